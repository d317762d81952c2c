#pragma once
// The stand-ins of the engine layer's neighbours that are not built yet. Each
// says so once per call; where the call decides safety it refuses: every key
// and address counts as the developers' (nothing is sent to or listened on
// here), the bridge part counts as in the decoy view and the lock as quiet
// (nothing of the everyday bridge setup changes or shows), and a pair is
// neither held nor added.
#include "engine/ports.h"
#include "runtime/not_yet.h"

namespace velmo::engine {

class NotYetRumorPadding final : public RumorPadding, public rt::NotYet {
 public:
  NotYetRumorPadding() : rt::NotYet("RumorPadding") {}
  std::string pad(const std::string& payload) override;
};

class NotYetHiddenPeers final : public HiddenPeers, public rt::NotYet {
 public:
  NotYetHiddenPeers() : rt::NotYet("HiddenPeers") {}
  bool hiddenSend(const std::string&) override;
};

class NotYetDevPeers final : public DevPeers, public rt::NotYet {
 public:
  NotYetDevPeers() : rt::NotYet("DevPeers") {}
  bool isDevKey(const std::string&) override;
  bool isDevOnion(const std::string&) override;
};

class NotYetRouteEvents final : public RouteEvents, public rt::NotYet {
 public:
  NotYetRouteEvents() : rt::NotYet("RouteEvents") {}
  std::string transportState() override;
  void outboxRouteBack() override;
  void maybeRepoint() override;
  void networkChanged(bool) override;
  void connectivitySeen(bool) override;
  void needRouteUp() override;
  void checkFirstListener() override;
  void typingFresh() override;
  void clearRetryTables() override;
  void drainAcks() override;
};

class NotYetBridgeCalls final : public BridgeCalls, public rt::NotYet {
 public:
  NotYetBridgeCalls() : rt::NotYet("BridgeCalls") {}
  std::string setBridgeMode(const std::string&, const std::string&) override;
  std::string restoreBridgeMode(const std::string&, const std::string&) override;
  std::string bridgeLineChecks() override;
  std::vector<std::string> builtinBridges() override;
  std::string autoMemory() override;
  std::string bridgeCache() override;
  std::string setAutoMemory(const std::string&) override;
  std::string setBridgeCache(const std::string&) override;
  std::string bridgeStatus() override;
  void bridgeRetry() override;
};

class NotYetBridgeSides final : public BridgeSides, public rt::NotYet {
 public:
  NotYetBridgeSides() : rt::NotYet("BridgeSides") {}
  bool inDecoyView() override;
  bool onboardingDone() override;
  bool locked() override;
  bool vaultOpen() override;
  bool decoySide() override;
  void onLockChange(std::function<void()>) override;
};

class NotYetBridgeNotices final : public BridgeNotices, public rt::NotYet {
 public:
  NotYetBridgeNotices() : rt::NotYet("BridgeNotices") {}
  void typingBridgesMoved() override;
  void newRoute() override;
  void notify() override;
  void tellEngineDecoy(bool) override;
  void setBooted() override;
  void blankCaption(bool) override;
};

class NotYetRouteReadings final : public RouteReadings, public rt::NotYet {
 public:
  NotYetRouteReadings() : rt::NotYet("RouteReadings") {}
  std::string sendMode() override;
  bool online() override;
  bool torAsleep() override;
  bool routeOk() override;
  TorStatus torStatus() override;
  bool torLooksBlockedAt(std::int64_t) override;
};

class NotYetPairInvites final : public PairInvites, public rt::NotYet {
 public:
  NotYetPairInvites() : rt::NotYet("PairInvites") {}
  rt::Task<std::optional<PairMine>> pairInvite() override;
  rt::Task<void> pairHold(const PairMine&, const PairPeer&) override;
  rt::Task<PairAdded> addByLink(const std::string&, const PairMine*) override;
  rt::Task<void> refreshContacts() override;
  rt::Task<void> pairDrop(const PairMine&) override;
  std::optional<ReadInvite> readInvite(const std::string&) override;
};

}  // namespace velmo::engine
