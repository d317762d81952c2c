#pragma once
// The stand-ins for the messaging pipeline's neighbours that are not built yet.
// Each says so once; where the call decides safety it refuses: a block test
// answers blocked, a hold or the lock answers held, the route answers down,
// a seal fails, a media send answers "error: not yet".
#include "messaging/ports.h"
#include "runtime/not_yet.h"

namespace velmo::messaging {

class NotYetAppCore final : public AppCore, public rt::NotYet {
 public:
  NotYetAppCore() : rt::NotYet("AppCore") {}
  std::string myWremId() override;
  std::string myOnion() override;
  std::string myEdPub() override;
  std::string myXPub() override;
  Task<std::optional<std::string>> sharedBadge() override;
  void notifyListeners() override;
  bool wipeBegun() override;
  void trace(const std::string& line) override;
};

class NotYetRouteState final : public RouteState, public rt::NotYet {
 public:
  NotYetRouteState() : rt::NotYet("RouteState") {}
  bool linkUp() override;
  std::pair<std::int64_t, std::int64_t> catchupState() override;
};

class NotYetContainers final : public Containers, public rt::NotYet {
 public:
  NotYetContainers() : rt::NotYet("Containers") {}
  bool everydayQuiet() override;
  bool quietNow() override;
  DbPtr openVault() override;
  Task<std::optional<bool>> quietRead() override;
  Task<bool> pinTableKept() override;
  Task<std::optional<RouterCard>> cardOf(std::string peer) override;
  Task<bool> routerBlocks(std::string peer) override;
  bool routerKeeps(const std::string& peer) override;
  Task<bool> seal(std::string id, Unsealed note) override;
  Task<bool> sealedHas(std::string id) override;
  Task<void> refreshHiddenCards() override;
  bool isHidden(const std::string& peer) override;
};

class NotYetContactReach final : public ContactReach, public rt::NotYet {
 public:
  NotYetContactReach() : rt::NotYet("ContactReach") {}
  Task<std::optional<Reach>> reach(std::string peer) override;
  Task<bool> blockedAnywhere(std::string peer) override;
  Task<std::string> peerFcFor(std::string peer) override;
  Task<std::string> fcNotedFor(std::string peer) override;
  Task<bool> hasFc(std::string peer) override;
  bool pairSeen(const std::string& peer) override;
  Task<bool> openerWaits(std::string peer) override;
};

class NotYetContactUpkeep final : public ContactUpkeep, public rt::NotYet {
 public:
  NotYetContactUpkeep() : rt::NotYet("ContactUpkeep") {}
  Task<bool> askToStartAfresh(std::string peer) override;
  Task<bool> healSession(std::string peer) override;
  void wantHeal(std::string peer) override;
  Task<bool> sendBundleCtl(std::string peer, bool want) override;
  std::optional<Task<void>> pendingAsk(const std::string& peer) override;
  Task<void> sendHellosOwed(bool due) override;
  Task<void> keepMyInvitesDue() override;
  Task<void> drainAcks() override;
  Task<void> askAfresh() override;
  int clearAckBackoffs(std::optional<std::string> peer) override;
  Task<void> maybeRepoint() override;
};

class NotYetGroupLanes final : public GroupLanes, public rt::NotYet {
 public:
  NotYetGroupLanes() : rt::NotYet("GroupLanes") {}
  Task<bool> rosterPairWaits(std::string peer, DbPtr on) override;
  Task<void> drainGroupCtl() override;
  Task<void> drainGroupOwed() override;
  Task<void> drainGroupMedia(Row row, std::string group, std::string uid, std::string path, bool isFile, DbPtr on) override;
  std::optional<nlohmann::json> pollWire(const std::string& stored) override;
};

class NotYetOwnDevices final : public OwnDevices, public rt::NotYet {
 public:
  NotYetOwnDevices() : rt::NotYet("OwnDevices") {}
  bool linkedRole() override;
  Task<bool> sendFromDevice(std::string peer, std::string envelope) override;
  Task<void> pumpDeviceSends() override;
  Task<void> ownHeldGo() override;
  Task<void> ownNotesGo() override;
};

class NotYetMediaSender final : public MediaSender, public rt::NotYet {
 public:
  NotYetMediaSender() : rt::NotYet("MediaSender") {}
  Task<std::string> sendChunked(MediaSend send) override;
  bool inFlight(const std::string& uid) override;
  Task<void> fetchDrops() override;
  void refreshTransferNote() override;
  bool isVoiceName(const std::string& name) override;
  void incomingDone(const std::string& progressKey) override;
  std::optional<std::string> stickerWire(const std::string& stored) override;
};

class NotYetSessions final : public Sessions, public rt::NotYet {
 public:
  NotYetSessions() : rt::NotYet("Sessions") {}
  Task<Sealed> seal(std::string peer, std::string envelope) override;
  Task<bool> hasSessionWith(std::string peer) override;
  std::optional<std::int64_t> answeredAt(const std::string& peer) override;
  Task<std::optional<std::int64_t>> askDueAt(std::string peer) override;
  Task<void> acceptNewKey(std::string peer) override;
};

class NotYetNoticePoster final : public NoticePoster, public rt::NotYet {
 public:
  NotYetNoticePoster() : rt::NotYet("NoticePoster") {}
  Task<std::optional<std::int64_t>> showMessage(MessageNotice notice) override;
  bool isSharedId(std::int64_t id) override;
  Task<bool> ringIsFirst(std::string chat) override;
  Task<void> clearFor(std::string chat, std::set<std::string> tags) override;
  Task<void> clearMessage(std::string uid) override;
};

}  // namespace velmo::messaging
