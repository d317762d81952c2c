#pragma once
// The decisions of the top of the chats tab, kept apart from its drawing: which
// status card shows for a snapshot of the facts and with which words, the
// offline card's time words and its first button at each valve stage, the
// waiting strip's words, the link pill's colours, its pulse and where a tap
// on it leads, and the head's compact form.
#include <cstdint>
#include <optional>
#include <string>

#include "controls/theme_colors.h"
#include "controls/valve_card.h"
#include "screens/home_top_ports.h"

namespace velmo::screens {

// The cards of the column, in its order (the update notice is the design
// system's own slot and not listed).
enum class HomeCardId {
  strip, autoStrip, autoOffer, bridgeHint, bridgeStuck, relayDown, merged, offline,
  keepsStopping, helperGone, shotsPerChat, linkNotice, historyCopy
};
// The identity a card shows under ("offline", "auto", …; "strip", "merged").
const char* homeCardKey(HomeCardId id);
// Whether a card shows for the facts (the notifications hint keeps its own check).
bool homeCardShown(HomeCardId id, const HomeTopFacts& f, bool desktop);

// The bridge answer the four bridge cards read: none in the decoy view and
// while the vault is open, and none for an answer no card knows.
std::optional<HomeCardId> bridgeCardOf(const HomeTopFacts& f);

// ---- the waiting strip
struct StripWords {
  bool offline = false;  // rose, else yellow
  std::string label, line;
};
std::int64_t stripWaiting(const HomeTopFacts& f);
StripWords stripWords(const HomeTopFacts& f);

// ---- the offline card
constexpr std::int64_t kOfflineCardMs = 300'000;
constexpr std::int64_t kOfflineCardTickMs = 20'000;
// "12 minutes", "an hour", "2 hours".
std::string offlineTimeWords(std::int64_t offlineMs);
// The first button at a valve stage.
enum class ValveAct { none, reconnect, restart };
struct ValveButton {
  std::string label;
  ValveAct act = ValveAct::none;  // none: disabled
};
ValveButton valveButton(controls::ValveCardStage stage);

// ---- the helper card
std::string helperGoneTitle(const std::string& note);

// ---- the history copy card: its line and its bar (none: no bar)
std::string historyCopyLine(const HistoryCopyView& v);
std::optional<double> historyCopyProgress(const HistoryCopyView& v);
// Whole MB rounded up (at least 1) below 1 GiB, else GB with one decimal.
std::string historyCopySizeWords(std::int64_t bytes);

// ---- the link pill
struct PillColours {
  ui::Color dot, text;
  ui::Color ring;
  double ringOpacity = 1;
  bool mutedRing = false;  // "off": text3 at 40 %
  bool pulseRing = false;  // the growing ring while Tor starts
};
// The link is solid when ready, not held and reachable.
bool linkSolid(const LinkFactsView& v);
bool pillPulses(const LinkFactsView& v);
PillColours pillColours(const LinkFactsView& v);

// Where a tap on the pill leads: nothing off the private route; the bridges
// screen when they are exhausted or another one is tried, outside the decoy
// view; else the Tor sheet.
enum class PillTap { none, bridges, sheet };
PillTap pillTap(const HomeTopFacts& f);

// The pulse of the pill: run on every change and after every firing of its
// clock. Answers how many cycles to run now (none: leave it as it is); `stop`
// says a running pulse ends.
class PillPulse {
 public:
  struct Step {
    bool stop = false;
    std::optional<int> cycles;
  };
  Step step(bool pulsingKind, int attempt, bool running, bool still);
  bool pulsed() const { return pulsed_; }
  int lastAttempt() const { return lastAttempt_; }

  static constexpr int firstCycles = 8;
  static constexpr int laterCycles = 3;

 private:
  bool pulsed_ = false;
  int lastAttempt_ = 0;
};

// ---- the head
// Compact on the desktop or from a text scale of 1.3.
bool headCompact(bool desktop, double textScale);
// The date lines' text scale, kept within 1.0 to 1.15.
double headDateScale(double textScale);

}  // namespace velmo::screens
