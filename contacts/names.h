#pragma once
// Names, tombs and seats. A contact's id (its name) is bound to one identity
// key; when another key turns up under the same id these tests decide whether
// it may take the name (free), must ask the user (ask) or is refused (kept).
// A seated name (a member of a live group or of a room) is never taken over,
// and a tomb left by a not-them removal makes later arrivals under the id
// count as a stranger's.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/db/session.h"
#include "runtime/task.h"

namespace velmo::contacts {

using rt::Task;
using DbPtr = std::shared_ptr<db::WremDb>;

enum class NameHold { kept, ask, free };
const char* nameHoldName(NameHold h);

// The name-check bits of a contact row (0 when there is no row).
std::int64_t nameCheckOf(const std::optional<db::Row>& row);
// Bit 2 set, not verified, not the developers' id.
bool nameUnchecked(const db::Row& row);
// Bit 1 set, not verified, accepted, not the developers' id.
bool nameAsks(const db::Row& row);
// The hold of a name: kept without a row, when seated, blocked, verified or
// the developers'; a deleted chat (not accepted, archived) with an unchecked
// name is free, a live unchecked one asks; a checked name is kept, or asks
// when the chat was deleted and the caller is asking the user anyway.
NameHold nameHoldOf(const std::optional<db::Row>& row, bool seated, bool asked = false);

// The vault router's marks as the names read them, for the chats hidden while
// the vault is shut.
class NameRouter {
 public:
  virtual ~NameRouter() = default;
  // A hidden chat, a member of a hidden group, or an id marked as gone.
  virtual bool keeps(const std::string& id) = 0;
  // Any tomb mark of the id; a plain (live) tomb mark of the id.
  virtual bool tombed(const std::string& id) = 0;
  virtual bool tombedLive(const std::string& id) = 0;
  // Clears the id's tomb mark; queues the id for "tombs_gone".
  virtual Task<void> clearTombMark(std::string id) = 0;
  virtual Task<void> queueTombGone(std::string id) = 0;
  // The queues kept while the vault was shut, and their clearing.
  virtual Task<std::vector<std::pair<std::string, std::string>>> seatsGone() = 0;
  virtual Task<void> clearSeatsGone() = 0;
  virtual Task<std::vector<std::string>> tombsGone() = 0;
  virtual Task<void> clearTombsGone() = 0;
  // Makes the key and tomb marks those of the vault database.
  virtual Task<void> remark(std::vector<std::string> keys, std::vector<std::string> tombs) = 0;
};

}  // namespace velmo::contacts
namespace velmo::vault {
class VaultRouter;
}
namespace velmo::contacts {

// The process's vault router (none while no router runs: nothing kept or marked).
class VaultNameRouter final : public NameRouter {
 public:
  explicit VaultNameRouter(std::function<vault::VaultRouter*()> router) : router_(std::move(router)) {}
  bool keeps(const std::string& id) override;
  bool tombed(const std::string& id) override;
  bool tombedLive(const std::string& id) override;
  Task<void> clearTombMark(std::string id) override;
  Task<void> queueTombGone(std::string id) override;
  Task<std::vector<std::pair<std::string, std::string>>> seatsGone() override;
  Task<void> clearSeatsGone() override;
  Task<std::vector<std::string>> tombsGone() override;
  Task<void> clearTombsGone() override;
  Task<void> remark(std::vector<std::string> keys, std::vector<std::string> tombs) override;

 private:
  std::function<vault::VaultRouter*()> router_;
};

// The name tests over the session's databases (the everyday one, then the
// open vault's) and the router's marks.
class Names {
 public:
  using SessionOf = std::function<db::SessionPtr()>;
  // decoy: the session serves the decoy container (its own databases; the
  // router is not asked there).
  Names(SessionOf session, std::shared_ptr<NameRouter> router, std::function<bool()> decoy);

  Task<NameHold> nameHold(std::string id, std::optional<db::Row> row);
  Task<bool> nameFree(std::string id, std::optional<db::Row> row);
  Task<bool> seated(std::string id);

  Task<bool> tombedIn(std::vector<DbPtr> dbs, std::string id);
  // Adding someone under the id.
  Task<bool> tombed(std::string id);
  // Something arrives under the id.
  Task<bool> tombedArriving(std::string id);
  Task<void> untomb(std::string id);
  Task<void> untombShut(std::string id);

  // When the vault opens: the seats let go and the tombs lifted while it was
  // shut reach its database, then the router's marks are read from it. Each
  // step logs its failure and the next one runs.
  Task<void> marksAtOpen(DbPtr vault);

 private:
  std::vector<DbPtr> openDbs() const;
  DbPtr everyday() const;
  DbPtr vault() const;
  SessionOf session_;
  std::shared_ptr<NameRouter> router_;
  std::function<bool()> decoy_;
};

}  // namespace velmo::contacts
