#pragma once
// Hellos to old peers. A person added from a link that carries no invite id
// may run a version that cannot take a hello yet: such an old peer is owed a
// fresh hello on a widening schedule (10 minutes, 1, 3 and 6 hours after it
// was noted, then every 12 hours in its first week and every 24 hours after)
// until a session exists, it is blocked or gone, or an answer arrives. Only
// the main identity (slot 0) keeps old peers; nothing here runs in the decoy
// container. Interface thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/db/sql.h"
#include "runtime/not_yet.h"
#include "runtime/task.h"

namespace velmo::db {
class WremDb;
}

namespace velmo::contacts {

using rt::Task;

inline constexpr std::int64_t kOldPeerFirstWeekMs = 604'800'000;
inline constexpr std::int64_t kUpdateNoticeAfterMs = 600'000;

// The next hello to an old peer first noted at `at` and last owed one at
// `wentAt` is due at this time (ms).
std::int64_t oldPeerHelloDue(std::int64_t at, std::int64_t wentAt);

// What a chat screen shows of the hello to or from a person.
struct HelloWait {
  bool update = false;                  // say the other side may have to update
  std::optional<std::int64_t> updateAt;  // when `update` turns true
  bool waits = false;                   // a hello to or from this person is open
  bool operator==(const HelloWait&) const = default;
};

// A contact as old peers read it.
struct OldPeerContact {
  std::string id;
  std::string ikey;  // 66 hex digits, or empty
  std::string xpub;  // 64 hex digits, or empty
  bool blocked = false;
  bool contactRow = true;
  std::string caps;  // the capabilities it announced
};

// A member of a group as read for the update notice.
struct GroupSeat {
  std::string id;
  std::optional<std::int64_t> joinedAt;
};
struct GroupSeats {
  std::string me;                       // the user's member id in the group
  std::optional<std::int64_t> joinedAt;  // when the user joined
  std::vector<GroupSeat> members;       // in the group's member order
};

// What old peers need of their neighbours.
class OldPeerNeeds {
 public:
  virtual ~OldPeerNeeds() = default;
  virtual bool decoy() = 0;
  // The main Signal session has started.
  virtual bool mainStarted() = 0;
  virtual std::shared_ptr<db::WremDb> everyday() = 0;
  virtual bool isDevId(const std::string& id) = 0;
  // The contact whose identity key (66 hex digits) this is.
  virtual Task<std::optional<OldPeerContact>> contactOfKey(std::string ikey) = 0;
  virtual Task<std::optional<OldPeerContact>> contactOf(std::string id) = 0;
  virtual Task<bool> hasSessionWith(std::string id) = 0;
  // The own invite of the slot exists.
  virtual Task<bool> inviteExists(int slot, std::string inviteId) = 0;
  // Spends a one-time invite: its pre-keys and first-contact key go, used_at is set.
  virtual Task<void> spendOneTime(std::string inviteId) = 0;
  virtual Task<std::string> unsubscribeFcKey(int slot, std::string inviteId) = 0;
  // The outbox's retry waits of the contact's messages go, so they are due at once.
  virtual void dropRetryWaitsOf(const std::string& id) = 0;
  virtual void bumpRevision(const std::string& id) = 0;
  virtual void notifyListeners() = 0;
  virtual void drainOutbox() = 0;

  // Groups.
  virtual Task<bool> rosterGroup(std::string group) = 0;
  virtual Task<std::optional<GroupSeats>> seatsOf(std::string group) = 0;
  virtual std::string ownId() = 0;
  // A roster invite of the member is held (in any group).
  virtual Task<bool> holdsRosterInvite(std::string member) = 0;
};

// The stand-in: no session started, so nothing is owed, noted or read.
class NotYetOldPeerNeeds final : public OldPeerNeeds, public rt::NotYet {
 public:
  NotYetOldPeerNeeds() : rt::NotYet("OldPeerNeeds") {}
  bool decoy() override;
  bool mainStarted() override;
  std::shared_ptr<db::WremDb> everyday() override;
  bool isDevId(const std::string&) override;
  Task<std::optional<OldPeerContact>> contactOfKey(std::string) override;
  Task<std::optional<OldPeerContact>> contactOf(std::string) override;
  Task<bool> hasSessionWith(std::string) override;
  Task<bool> inviteExists(int, std::string) override;
  Task<void> spendOneTime(std::string) override;
  Task<std::string> unsubscribeFcKey(int, std::string) override;
  void dropRetryWaitsOf(const std::string&) override;
  void bumpRevision(const std::string&) override;
  void notifyListeners() override;
  void drainOutbox() override;
  Task<bool> rosterGroup(std::string) override;
  Task<std::optional<GroupSeats>> seatsOf(std::string) override;
  std::string ownId() override;
  Task<bool> holdsRosterInvite(std::string) override;
};

class OldPeers {
 public:
  explicit OldPeers(std::shared_ptr<OldPeerNeeds> needs);
  OldPeers(const OldPeers&) = delete;
  OldPeers& operator=(const OldPeers&) = delete;

  // Notes or renews the old peer of the key (66 hex digits) with its
  // first-contact key; a classic link makes the update notice due at once.
  // Noting again restarts the schedule. Never fails.
  Task<void> noteOldPeer(std::string key, std::string fc, bool classic);
  // Owes the hellos that are due; run at the start of every sending pass,
  // whose error handling takes its errors. (HelloSendNeeds::oweOldPeerHellos.)
  Task<void> oweOldPeerHellos(db::Db conn, std::int64_t now);
  Task<void> oweOldPeerHellos();
  // Lets every sent hello to the key go except the newest.
  Task<void> dropOlderHellosOut(db::Db conn, std::string key);
  // The first message opening a session arrived at the invite of a sent
  // hello: the old-peer mark goes and the held messages are due. Never fails.
  Task<void> helloAnswered(std::string contactId);
  // The hello wait of a chat. Never fails.
  Task<HelloWait> helloWaitOf(std::string contactId);
  // Members of a roster group taken to need an update. Never fails.
  Task<std::vector<std::string>> groupWaitsForUpdate(std::string group);

 private:
  Task<std::optional<std::string>> keyOf(const OldPeerContact& c);

  std::shared_ptr<OldPeerNeeds> needs_;
};

}  // namespace velmo::contacts
