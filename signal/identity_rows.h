#pragma once
// What the container database knows of the account's own identities: the
// identity rows with their X25519 private keys and registration ids, the
// device pairs and their seeds, the first-contact keys of invites, the marks
// compared around a session rebuild, and key numbers.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/db/sql.h"
#include "runtime/secure.h"
#include "runtime/task.h"
#include "signal_ffi/velmo_signal.h"

namespace velmo::signal {

using rt::Task;

struct IdentityRow {
  std::int64_t id = 0;
  std::string kind;
  Secret xPriv;
  std::int64_t regId = 0;
  std::optional<std::int64_t> retiredAt;
  std::optional<std::int64_t> photo;
  // Builds a row, checking "created_at" is an integer and "name" and "about"
  // are texts or absent (std::invalid_argument otherwise).
  static IdentityRow of(const db::Row& row);
};

Task<std::optional<IdentityRow>> identityRow(db::Executor& ex, std::int64_t ident);
Task<std::vector<IdentityRow>> identityRows(db::Executor& ex);
// Writes row 0 unless it already holds this private key; keeps the old photo.
Task<void> putMainIdentity(db::Executor& ex, const Secret& xPriv, std::optional<std::int64_t> regId);
std::int64_t newRegistrationId();  // 1 to 16380
// 64 hex digits (any case) → "05" and the lower-case digits; none otherwise.
std::optional<std::string> identityKeyHex(std::string_view xpubHex);
// Gives each contact's identity key to at most one contact (see the database core).
Task<void> claimContactKeys(db::Executor& ex, std::optional<std::string> only = std::nullopt);

struct PairRow {
  int conv = 3;
  std::optional<Bytes> seed;
};
Task<PairRow> pairOf(db::Executor& ex, std::int64_t ident, std::string peer);
Task<void> putSeededPair(db::Executor& txn, std::int64_t ident, std::string peer, Bytes seed);

Task<std::map<std::string, Secret>> fcKeysOf(db::Executor& ex, std::int64_t ident);
// Draws first-contact secrets until `accept` takes one and stores it; after
// kFcKeyTries refusals it stores nothing and throws StateError.
inline constexpr int kFcKeyTries = 16;
Task<Secret> makeFcKey(db::Executor& ex, std::int64_t ident, std::string inviteId,
                                std::function<bool(const Secret&)> accept, std::int64_t createdAt);

struct IdentityMarks {
  std::optional<Bytes> key;
  // True only when both marks hold a key and the keys differ.
  bool movedTo(const IdentityMarks& after) const { return key && after.key && *key != *after.key; }
};

// Four groups of five digits; none for a key that is not 32 bytes or 33 bytes of type 5.
std::optional<std::array<std::string, 4>> keyNumberGroups(ByteView key);
std::optional<std::string> keyNumber(ByteView key);

}  // namespace velmo::signal
