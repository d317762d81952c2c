#pragma once
// The notifications' parts that are built: the settings in the preferences,
// the app lock through the lock guard and the containers, and the rows of the
// session facade in force.
#include <memory>

#include "messaging/notify/notify_ports.h"
#include "messaging/ports.h"
#include "vault/lock_guard.h"

namespace velmo::messaging::notify {

class PrefsNoticeSettings final : public NoticeSettings {
 public:
  Task<std::optional<bool>> readBool(std::string key) override;
  Task<void> writeBool(std::string key, bool value) override;
  Task<void> remove(std::string key) override;
};

// The quiet state and the decoy from the containers, the waits from the guard.
class GuardNoticeLock final : public NoticeLock {
 public:
  GuardNoticeLock(vault::LockGuard& guard, std::shared_ptr<Containers> containers)
      : guard_(guard), containers_(std::move(containers)) {}
  bool quietNow() override { return containers_->quietNow(); }
  bool decoyInUse() override { return containers_->everydayQuiet(); }
  Task<void> afterUnlock(std::function<Task<void>()> work, std::string key) override {
    return guard_.afterUnlock(std::move(work), std::move(key));
  }
  Task<void> anyUnlock() override { return guard_.anyUnlock(); }

 private:
  vault::LockGuard& guard_;
  std::shared_ptr<Containers> containers_;
};

// The rows of the session in force when each call is made.
class SessionNoticeRows final : public NoticeRows {
 public:
  Task<std::optional<std::string>> chatOfTag(std::string tag) override;
  Task<std::optional<std::string>> ringOf(std::int64_t id, std::string chat) override;
  Task<bool> groupExists(std::string group) override;
  Task<std::optional<Row>> listedContact(std::string peer) override;
  Task<std::optional<Row>> contactRow(std::string peer) override;
};

}  // namespace velmo::messaging::notify
