#pragma once
// The decisions of the blocked list, apart from its drawing: the order of
// blocked contacts (accepted contacts first in the contact list's order, then
// the rest by id), one entry per blocked key with its latest time (newest
// first), the hex reading of a key for its key number, and the unblock flow
// with its busy set: a second tap on a row being unblocked is ignored, the row
// folds at once, and its busy mark is cleared on every way out (a failed
// unblock unfolds its row again).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/db/sql.h"
#include "runtime/not_yet.h"
#include "runtime/task.h"

namespace velmo::screens {

struct BlockedContact {
  std::string id;
  std::optional<std::string> nickname;
  bool operator==(const BlockedContact&) const = default;
};

struct BlockedKeyEntry {
  std::int64_t at = 0;
  std::string x;  // lower-case hex
  bool operator==(const BlockedKeyEntry&) const = default;
};

// A contact row of the session's contact list (most recently seen first).
struct ListedContact {
  std::string id;
  std::optional<std::string> nickname;
  bool accepted = false;
};

std::vector<BlockedContact> blockedContactsInOrder(const std::set<std::string>& blockedIds,
                                                   const std::vector<ListedContact>& contacts);
std::vector<BlockedKeyEntry> blockedKeysNewestFirst(const std::vector<BlockedKeyEntry>& keys);
// Two characters at a time; a pair that is not hexadecimal gives 0; a last single character is ignored.
std::vector<std::uint8_t> blockedKeyBytes(const std::string& hex);
// The busy entry of a key row.
std::string blockedKeyEntry(const std::string& key);

class BlockedNeighbours {
 public:
  virtual ~BlockedNeighbours() = default;
  virtual rt::Task<std::set<std::string>> blockedIds() = 0;
  virtual rt::Task<std::vector<ListedContact>> contacts() = 0;
  virtual rt::Task<std::vector<BlockedKeyEntry>> blockedKeys() = 0;
  virtual rt::Task<void> unblock(std::string id) = 0;
  virtual rt::Task<void> unblockKey(std::string key) = 0;
  // The key number of a key's bytes, none when it has none.
  virtual std::optional<std::string> keyNumber(const std::vector<std::uint8_t>& key) = 0;
  // The avatar style of the contact's chat-list entry.
  virtual std::optional<std::int64_t> avatarOf(const std::string& id) = 0;
};

// Lists nothing and lifts nothing (an unblock fails: the neighbour decides a block).
class NotYetBlockedNeighbours final : public BlockedNeighbours, public rt::NotYet {
 public:
  NotYetBlockedNeighbours() : rt::NotYet("BlockedNeighbours") {}
  rt::Task<std::set<std::string>> blockedIds() override;
  rt::Task<std::vector<ListedContact>> contacts() override;
  rt::Task<std::vector<BlockedKeyEntry>> blockedKeys() override;
  rt::Task<void> unblock(std::string id) override;
  rt::Task<void> unblockKey(std::string key) override;
  std::optional<std::string> keyNumber(const std::vector<std::uint8_t>& key) override;
  std::optional<std::int64_t> avatarOf(const std::string& id) override;
};

class BlockedFlow {
 public:
  static constexpr int kSettleMs = 300;
  BlockedFlow(std::shared_ptr<BlockedNeighbours> n, std::function<void()> changed);
  ~BlockedFlow();
  BlockedFlow(const BlockedFlow&) = delete;
  BlockedFlow& operator=(const BlockedFlow&) = delete;

  rt::Task<void> load();
  // A contact's id, or blockedKeyEntry(key) for a key.
  rt::Task<void> unblock(std::string entry);

  bool loading() const { return loading_; }
  bool empty() const { return contacts_.empty() && keys_.empty(); }
  const std::vector<BlockedContact>& contacts() const { return contacts_; }
  const std::vector<BlockedKeyEntry>& keys() const { return keys_; }
  bool busy(const std::string& entry) const { return busy_.count(entry) > 0; }

 private:
  std::shared_ptr<BlockedNeighbours> n_;
  std::function<void()> changed_;
  std::vector<BlockedContact> contacts_;
  std::vector<BlockedKeyEntry> keys_;
  std::set<std::string> busy_;
  bool loading_ = true;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmo::screens
