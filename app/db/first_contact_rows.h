#pragma once
// First-contact rows: kept first-contact messages for later retries, the
// stranger shelf of sealed frames held until accept or block, openers sent
// again, early take-backs, and whether a peer asked through a one-time hello.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/db/media_forms.h"
#include "app/db/rows_base.h"

namespace velmo::db {

struct FirstOpened {
  std::string id;
  std::string plain;
};
struct FirstReach {
  std::int64_t from = 0;
  std::int64_t until = 0;
};
struct FirstKept {
  std::int64_t at = 0;
  std::string cipher;
  std::string hash;
  std::int64_t nextAt = 0;
  std::optional<FirstOpened> opened;
  std::string peer;
  std::optional<FirstReach> reached;
  std::int64_t tries = 0;
};
struct HeldFrame {
  std::int64_t at = 0;
  std::string cipher;
  std::int64_t id = 0;
};
struct Opener {
  bool both = false;
  std::int64_t lastAt = 0;
  std::int64_t tries = 0;
  std::optional<std::string> wire;
};
struct HoldOptions {
  std::optional<std::int64_t> chunk;
  std::optional<std::string> mediaId;
  bool overflow = false;
  std::optional<std::int64_t> total;
};

inline constexpr std::size_t kFirstMaxRows = 64;
inline constexpr std::size_t kFirstMaxPerPeer = 20;
inline constexpr std::size_t kFirstMaxUnknown = 8;
inline constexpr std::int64_t kFirstMaxChars = 20'971'520;

// Whether a new first-contact message is refused: with the rows kept, those of
// the same peer, whether the peer is unknown (empty), and the characters of all
// kept ciphers with the new one.
bool keepFirstRefused(std::size_t rows, std::size_t samePeer, bool emptyPeer, std::int64_t chars);

class FirstContactRows : protected RowsBase {
 public:
  Task<bool> keepFirst(std::string_view hash, std::string_view cipher, std::int64_t keptAt,
                       const std::optional<FirstOpened>& opened, std::string_view peer,
                       std::optional<FirstReach> reached, std::optional<std::string_view> uid);
  Task<std::vector<FirstKept>> firstKept();
  Task<void> retryFirstAt(std::string_view hash, std::int64_t tries, std::int64_t nextAt);
  Task<void> forgetFirst(std::string_view hash);
  Task<void> forgetFirstOf(std::string_view peer, std::string_view uid);
  Task<void> forgetFirstBefore(std::int64_t at);
  Task<void> forgetAllFirst();
  Task<bool> firstKeptHas(std::string_view peer, std::string_view uid);
  Task<void> noteTakenBack(std::string_view peerKey, std::string_view uid);

  Task<Shelved> holdCipher(std::string_view peer, std::string_view cipher, const HoldOptions& opts);
  Task<Shelved> holdCipher(std::string_view peer, std::string_view cipher) {
    return holdCipher(peer, cipher, HoldOptions{});
  }
  Task<Shelf> shelfOf(std::string_view peer);
  // The bytes (UTF-8) held on all shelves of the database.
  Task<std::int64_t> shelvesTotal();
  Task<std::map<std::string, std::set<std::string>>> fullShelves(std::optional<std::string_view> peer);
  Task<std::vector<HeldFrame>> heldOf(std::string_view peer);
  Task<std::vector<std::string>> heldOfAccepted();
  Task<void> forgetHeld(std::int64_t id);
  Task<void> dropHeld(std::string_view peer);

  // Updates the opener row's given columns, or makes the row (last_at now).
  Task<void> openerRow(std::string_view uid, const std::map<std::string, Value>& values);
  Task<void> noteOpenerBoth(std::string_view uid);
  Task<void> keepOpenerWire(std::string_view uid, std::string_view wire);
  Task<std::optional<Opener>> openerAgain(std::string_view uid);
  Task<void> forgetOpenersBefore(std::int64_t at);
  Task<std::vector<std::string>> sentUidsTo(std::string_view peer);
  Task<Rows> sentUnconfirmed(std::string_view peer);
  Task<std::vector<std::string>> notBackPaired();
  Task<bool> theyAsked(std::string_view peer);
  // Marks the one-time openers sent to a first-contact address as gone
  // ("went_at" = at on the rows not marked yet).
  Task<void> markOnceWent(std::string_view fc, std::int64_t at);

 protected:
  explicit FirstContactRows(WremDb& db) : RowsBase(db) {}
};

}  // namespace velmo::db
