#pragma once
// The user's bridge setup and the bridge part of the application state: which
// way of reaching Tor is chosen, the bridge lines, the consent to ask the Tor
// Project, the flag that keeps automatic mode from trying Tor without a bridge;
// stored as secure-storage items, turned into the core's bridge mode, handed to
// the core at start and on every change; and the live bridge status with the
// consent question, the retry of a stuck automatic mode and the home card.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/bridge_status.h"
#include "engine/ports.h"
#include "engine/tor_status.h"
#include "engine/wrem_engine.h"
#include "runtime/clock.h"
#include "runtime/stores.h"
#include "runtime/task.h"

namespace velmo::engine {

enum class BridgeChoice { auto_, direct, friend_, torProject, builtin, snowflake };
// The stored word of a choice ("auto", "direct", "own", "moat", "builtin", "snowflake").
const char* bridgeChoiceWord(BridgeChoice c);
std::optional<BridgeChoice> parseBridgeChoice(std::string_view word);
std::string bridgeChoiceName(BridgeChoice c, const loc::AppLocalizations& l);

struct BridgeSetup {
  BridgeChoice choice = BridgeChoice::auto_;
  std::string friendLines;
  std::string torProjectLines;
  std::string consent = "ask";
  bool skipDirect = false;
  bool offerAuto = false;

  // The core's bridge mode (word, compact JSON), or none when the chosen kind
  // has no lines. `builtin` holds the core's built-in lines for that choice.
  std::optional<std::pair<std::string, std::string>> engineMode(const std::vector<std::string>& builtin = {}) const;
  bool operator==(const BridgeSetup&) const = default;
};
// Equal but for offerAuto.
bool _sameSetup(const BridgeSetup& a, const BridgeSetup& b);

struct BridgeLineCheck {
  int index = -1;
  std::string state, why;
  bool broken() const { return state == "broken"; }
  bool tooLong() const { return why.find("too long") != std::string::npos; }
  static std::vector<BridgeLineCheck> parse(const std::string& json);
  bool operator==(const BridgeLineCheck&) const = default;
};

struct FriendLines {
  bool applied = false;
  int count = 0;
  std::vector<BridgeLineCheck> checks;
  int broken() const;
  bool tooLong() const;
};

std::vector<std::string> splitBridgeLines(const std::string& text);
std::vector<std::string> bridgeLinesFrom(const std::string& pasted);
std::optional<std::string> bridgeTransport(const std::string& line);
bool looksLikeBridges(const std::string& text);
BridgeSetup migrateBridges(const std::string& lines, const std::optional<std::string>& on,
                           const std::optional<std::string>& source, bool migrate);

// The core's bridge calls on the engine (the real BridgeCalls).
std::shared_ptr<BridgeCalls> engineBridgeCalls(WremEngine& e);

class BridgeState {
 public:
  BridgeState(rt::SecureStorage& storage, BridgePorts ports);

  // --- The setup ---
  BridgeSetup bridgeSetup;
  std::vector<BridgeLineCheck> bridgeChecks;
  std::optional<BridgeChoice> bridgeChecksFor;
  rt::Timer bridgeApplyTimer;
  bool bridgeFirstRun = false;
  rt::Completer<void> bridgeFirstRunPicked;
  std::optional<std::string> bridgeAutoMem, bridgeCacheText;
  bool bridgeMemoryHanded = false;
  bool bridgeLockHooked = false;
  bool bridgeHintOff = false;
  std::string bridgeOfferMark;
  bool bridgeOfferAgain = false;

  rt::Task<BridgeSetup> readBridgeSetup(bool fresh);
  rt::Task<void> markReady();
  rt::Task<bool> firstRunWanted();
  rt::Task<void> _loadBridges();
  rt::Task<std::string> restoreBridgeAtBoot();
  rt::Task<void> pickFirstRun(bool skipDirect);
  std::string applyBridgeNow();
  rt::Task<void> chooseBridge(BridgeChoice choice);
  rt::Task<FriendLines> useFriendLines(std::string pasted);
  rt::Task<std::optional<std::pair<BridgeSetup, BridgeSetup>>> removeBridgeLine(BridgeChoice choice, int index);
  rt::Task<bool> putBridgeSetupBack(BridgeSetup previous, BridgeSetup current);
  rt::Task<void> setBridgeConsent(bool yes);
  rt::Task<void> dismissAutoOffer();
  rt::Task<void> _writeBridgeSetup(BridgeSetup setup, bool lines = true);
  rt::Task<void> _keepBridgeMemory();
  void _handBridgeMemoryOver();
  void _bridgesOnLock();

  // --- The status ---
  BridgeStatus currentBridgeStatus;
  std::int64_t bridgeSinceMs = 0;
  bool bridgeAskWanted = false, bridgeAskShown = false;
  std::optional<std::int64_t> stuckRetryAt, stuckWatchUntil;
  std::pair<bool, bool> bridgeHints{false, false};

  void takeBridgeStatus(const std::string& json);
  void retryStuckAuto();
  void bridgeRetry();
  // The application came to the front: watch a stuck automatic mode for 30 s.
  void backInFront();
  rt::Task<void> answerBridgeAsk(bool yes, bool asked);
  bool bridgeAskDue() const;
  bool bridgeAskTaken() {
    bridgeAskShown = true;
    return true;
  }
  bool bridgeAskAgain() {
    bridgeAskShown = false;
    return false;
  }
  bool _torIn() const;

  BridgeLine bridgeLine() const;
  std::string bridgeMethodWords(const BridgeStatus& status, BridgeChoice choice) const;
  std::optional<std::string> homeBridgeCard() const;
  bool autoStruggling() const;
  bool autoPassRuns() const;
  bool captiveWait() const;
  bool suggestBridgesAt(std::int64_t t) const;
  bool suggestBridgesOffAt(std::int64_t t) const;
  bool suggestBridges() const { return suggestBridgesAt(rt::appClock().nowMs()); }
  bool suggestBridgesOff() const { return suggestBridgesOffAt(rt::appClock().nowMs()); }
  // The Tor status intake's step: the suggestions at the report's time; true
  // when they changed (the intake then notifies).
  bool takeBridgeHints(std::int64_t t);
  rt::Task<void> dismissBridgeHint();

 private:
  rt::Task<std::optional<std::string>> read(std::string key);
  rt::Task<void> write(std::string key, std::string value);
  rt::Task<void> remove(std::string key);
  rt::Task<void> _finishBridgeMove(std::optional<std::string> source, BridgeSetup setup);
  std::optional<std::pair<std::string, std::string>> modeOf(const BridgeSetup& s);
  void refreshChecks(BridgeChoice c);

  rt::SecureStorage& storage_;
  BridgePorts ports_;
};

}  // namespace velmo::engine
