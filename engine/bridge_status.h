#pragma once
// The core's bridge report, read once a second, and the words built from it:
// the status line of the bridges screen, the home card and the notification
// settings, the words for the method in use, the desktop variant, and the
// running clock of an attempt.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "l10n/app_localizations.h"

namespace velmo::engine {

struct BridgeStatus {
  std::string mode, phase, method, source;
  std::int64_t progress = 0, attempt = 0, attempts = 0, sinceMs = 0;
  bool canSend = false, blocked = false, limited = false;
  std::string snowflake, errorCode;
  bool askConsent = false, onBridge = false;

  // Any text that is not a JSON object gives the empty status; values of
  // the wrong type read as empty, 0 or false.
  static BridgeStatus parse(std::string_view json);
  // Equal in every field but sinceMs.
  bool operator==(const BridgeStatus& o) const;
  // Over every field but source and sinceMs.
  std::size_t hash() const;
  BridgeStatus withSince(std::int64_t ms) const {
    BridgeStatus s = *this;
    s.sinceMs = ms;
    return s;
  }

  bool exhausted() const { return phase == "exhausted"; }
  bool tryingAnother() const;
  bool throughBridge() const { return phase == "connected" && !method.empty() && method != "direct"; }
  bool mayRideBridge() const { return onBridge || (!method.empty() && method != "direct"); }
};

enum class BridgeTone { quiet, amber, green, rose };
enum class BridgeAction { tryAgain, getBridge, openWifi };

struct BridgeLine {
  std::string headline;
  std::optional<std::string> detail;
  std::string key;
  BridgeTone tone = BridgeTone::quiet;
  bool busy = false;
  std::optional<double> progress;
  std::optional<BridgeAction> action;
  std::optional<std::int64_t> sinceMs;
  bool offerFast = false;
  bool operator==(const BridgeLine&) const = default;
};

BridgeLine bridgeStatusLine(const BridgeStatus& status, const std::string& consent, bool decoyView,
                            const loc::AppLocalizations& l);
BridgeLine bridgeStatusLine(const BridgeStatus& status, const std::string& consent, bool decoyView);
// On the desktop a Wi-Fi sign-in line says how to sign in from a computer.
BridgeLine deskBridgeLine(BridgeLine line);
// The separator of detail parts: "، " in Arabic and Persian, " · " otherwise.
std::string bridgeSep();
std::string bridgeSepFor(std::string_view language);
// Minutes and seconds of an attempt: "1:01" for 61,500 ms.
std::string bridgeClock(std::int64_t ms);

}  // namespace velmo::engine
