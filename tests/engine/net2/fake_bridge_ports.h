#pragma once
// Fakes of the bridge part's neighbours behind its ports: the core's bridge
// calls, and the application state (its sides, notices and route readings) as
// a test sets them, answering as the everyday state would when left alone.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/bridges.h"
#include "engine/ports.h"

namespace velmo::engine {

struct FakeBridgeCalls : BridgeCalls {
  std::function<std::string(const std::string&, const std::string&)> onSet, onRestore;
  std::function<std::string()> onChecks, onMemory, onCache, onStatus;
  std::function<std::vector<std::string>()> onBuiltin;
  std::function<std::string(const std::string&)> onSetMemory, onSetCache;
  std::function<void()> onRetry;
  std::string setBridgeMode(const std::string& m, const std::string& j) override { return onSet ? onSet(m, j) : ""; }
  std::string restoreBridgeMode(const std::string& m, const std::string& j) override {
    return onRestore ? onRestore(m, j) : "";
  }
  std::string bridgeLineChecks() override { return onChecks ? onChecks() : "[]"; }
  std::vector<std::string> builtinBridges() override { return onBuiltin ? onBuiltin() : std::vector<std::string>{}; }
  std::string autoMemory() override { return onMemory ? onMemory() : ""; }
  std::string bridgeCache() override { return onCache ? onCache() : ""; }
  std::string setAutoMemory(const std::string& j) override { return onSetMemory ? onSetMemory(j) : ""; }
  std::string setBridgeCache(const std::string& j) override { return onSetCache ? onSetCache(j) : ""; }
  std::string bridgeStatus() override { return onStatus ? onStatus() : "{}"; }
  void bridgeRetry() override {
    if (onRetry) onRetry();
  }
};

struct FakeBridgeApp : BridgeSides, BridgeNotices, RouteReadings {
  std::function<bool()> inDecoyView_ = [] { return false; };
  std::function<void()> typingBridgesMoved_ = [] {};
  std::function<void()> newRoute_ = [] {};
  std::function<void()> notify_ = [] {};
  std::function<bool()> onboardingDone_ = [] { return true; };
  std::function<bool()> locked_ = [] { return false; };
  std::function<bool()> vaultOpen_ = [] { return false; };
  std::function<bool()> decoySide_ = [] { return false; };
  std::function<void(bool)> tellEngineDecoy_ = [](bool) {};
  std::function<void()> setBooted_ = [] {};
  std::function<void(bool)> blankCaption_ = [](bool) {};
  std::function<void(std::function<void()>)> onLockChange_ = [](std::function<void()>) {};
  std::function<std::string()> sendMode_ = [] { return std::string("private"); };
  std::function<bool()> online_ = [] { return true; };
  std::function<bool()> torAsleep_ = [] { return false; };
  std::function<bool()> routeOk_ = [] { return false; };
  std::function<TorStatus()> torStatus_ = [] { return TorStatus::off; };
  std::function<bool(std::int64_t)> torLooksBlockedAt_ = [](std::int64_t) { return false; };

  bool inDecoyView() override { return inDecoyView_(); }
  bool onboardingDone() override { return onboardingDone_(); }
  bool locked() override { return locked_(); }
  bool vaultOpen() override { return vaultOpen_(); }
  bool decoySide() override { return decoySide_(); }
  void onLockChange(std::function<void()> f) override { onLockChange_(std::move(f)); }
  void typingBridgesMoved() override { typingBridgesMoved_(); }
  void newRoute() override { newRoute_(); }
  void notify() override { notify_(); }
  void tellEngineDecoy(bool d) override { tellEngineDecoy_(d); }
  void setBooted() override { setBooted_(); }
  void blankCaption(bool b) override { blankCaption_(b); }
  std::string sendMode() override { return sendMode_(); }
  bool online() override { return online_(); }
  bool torAsleep() override { return torAsleep_(); }
  bool routeOk() override { return routeOk_(); }
  TorStatus torStatus() override { return torStatus_(); }
  bool torLooksBlockedAt(std::int64_t t) override { return torLooksBlockedAt_(t); }
};

inline BridgePorts bridgePorts(std::shared_ptr<BridgeCalls> calls, const std::shared_ptr<FakeBridgeApp>& app) {
  BridgePorts p;
  p.calls = std::move(calls);
  p.sides = app;
  p.notices = app;
  p.route = app;
  return p;
}

}  // namespace velmo::engine
