#pragma once
// The one status line under a contact's name, and the verified mark: the user
// confirms the contact's key after comparing it in person, and the mark holds
// only while the contact keeps that key.
#include <optional>
#include <string>
#include <vector>

#include "app/db/contact_rows.h"
#include "app/db/sql.h"
#include "runtime/not_yet.h"
#include "runtime/task.h"

namespace velmo::contacts {

// "Blocked", "Keys verified in person", the vouched-by line, nothing for an
// accepted contact, else "Waiting in requests"; the first that applies.
std::optional<std::string> contactStatusLine(bool accepted, bool blocked, bool verified,
                                             const std::vector<std::string>& names);

// The mark's fields of a contact row.
struct VerifiedMark {
  bool verified = false;
  std::optional<std::string> key;  // lower-case hex
  bool keyChanged = false;
  bool operator==(const VerifiedMark&) const = default;
};

// The reading of the peer's held key: the key, none, or the marker that it
// could not be read.
struct HeldKeyRead {
  std::optional<std::string> key;  // lower-case hex
  bool unread = false;
};

// What the mark needs of the peer's row, in the database that serves it. The
// calls run inside the peer's lane, so no other write for the peer overlaps.
class VerifiedRows {
 public:
  virtual ~VerifiedRows() = default;
  // The peer's key as held here (for the vault, the everyday identity's key first).
  virtual rt::Task<HeldKeyRead> heldKey(std::string peer) = 0;
  // The mark; none without a row.
  virtual rt::Task<std::optional<VerifiedMark>> mark(std::string peer) = 0;
  virtual rt::Task<void> setMark(std::string peer, VerifiedMark mark) = 0;
  // Sets the mark only while the row's verified key equals key (the row still
  // holds this write).
  virtual rt::Task<void> setMarkWhileKey(std::string peer, std::string key, VerifiedMark mark) = 0;
};

// The rows of an open database (or transaction); the key as held here comes
// from the database's identity rows, or first from the source (the vault asks
// the everyday identity store). Run it in the peer's lane.
class ExecutorVerifiedRows final : public VerifiedRows {
 public:
  ExecutorVerifiedRows(db::Executor& ex, const db::IdentitySource* source) : ex_(ex), source_(source) {}
  rt::Task<HeldKeyRead> heldKey(std::string peer) override;
  rt::Task<std::optional<VerifiedMark>> mark(std::string peer) override;
  rt::Task<void> setMark(std::string peer, VerifiedMark mark) override;
  rt::Task<void> setMarkWhileKey(std::string peer, std::string key, VerifiedMark mark) override;

 private:
  db::Executor& ex_;
  const db::IdentitySource* source_;
};

// Sets or clears the mark. Clearing (which leaves a key change shown)
// always answers true. Setting answers true
// when the typed key (trimmed, any case) is the held key and the key is still
// held after the write; a key that moved during the write has the write undone.
rt::Task<bool> markVerified(VerifiedRows& rows, std::string peer, bool on, std::string typedKey);

}  // namespace velmo::contacts
