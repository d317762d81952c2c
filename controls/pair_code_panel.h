#pragma once
// What the pair-code views show of a pair run: its phase and its status
// line, and the words of each line on the sharing panel and on the joining
// side. And the views themselves: PairCodePanel, which makes the own code
// and shows it with its countdown (full on the pair-code page, compact on
// the address page), and PairMatched, the card on which a side confirms the
// matched person. The joining side's view is PairJoin (pair_join.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/pair_code.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
#include "ui/animation.h"
#include "ui/element.h"
#include "ui/text.h"

namespace velmo::controls {

enum class PairPhase { idle, making, live, matched, adding, added, ended };

// The status line a run shows (its words differ between the two sides).
enum class PairLine {
  none,
  making,
  inviteNotReady,
  unreached,
  failed,
  looking,
  nothingYet,
  nothingAtCode,
  waiting,
  stillWaiting,
  wrongTyped,
  threeWrong,
  burned,
  ranOut,
  tooManyTries,
  unanswered,
  oldCode,
  eightDigits,
  notAdded,
};
std::string_view nameOf(PairLine line);
std::string_view nameOf(PairPhase phase);

// The words of a line: `panel` for the sharing panel, else the joining side;
// `torWait` is the wait notice for the send route while Tor is not up (empty
// when none), which takes the place of the relays line. Empty: no line.
std::string pairLineText(PairLine line, bool panel, std::string_view torWait = {});

// The countdown under a shown code for the whole seconds left: "Burns in 9:59",
// minutes whole and seconds in two digits, both in the locale's digits.
std::string pairBurnsIn(std::int64_t secondsLeft);

// ---- The views ----------------------------------------------------------------------------------------------

// What the views read of a run and ask of it (the pairing screens' run).
class PairShown {
 public:
  virtual ~PairShown() = default;
  virtual PairPhase phase() const = 0;
  virtual PairLine line() const = 0;
  virtual bool warn() const = 0;
  // Sharer: the code as shown, in groups of two, three and three digits.
  virtual const std::optional<std::string>& code() const = 0;
  virtual std::int64_t wrongTries() const = 0;
  virtual const std::optional<engine::PairPeer>& peer() const = 0;
  // What the add answered.
  virtual const std::optional<std::string>& message() const = 0;
  virtual bool endShown() const = 0;
  virtual void setEndShown() = 0;
  // Joiner: join the typed code.
  virtual rt::Task<void> begin(std::string typed) = 0;
  virtual rt::Task<void> confirm() = 0;
  virtual rt::Task<void> notThem() = 0;
  // Cancels without waiting and lets the listeners go.
  virtual void dispose() = 0;
  // Told after every change of line.
  virtual rt::Notifier& changes() = 0;
};

// What the views ask of the rest of the program: the sharing run of the
// serving container in the process's registry, fresh joining runs, and the
// clipboard and toasts.
class PairViews {
 public:
  virtual ~PairViews() = default;
  // The registry's sharing run under the serving container; none without one.
  virtual std::shared_ptr<PairShown> sharing() = 0;
  // A new sharing run under the serving container (the old one cancelled), started.
  virtual void share() = 0;
  // Removes the serving container's sharing run (cancelled without waiting).
  virtual void dropSharing() = 0;
  // Told when a sharing run is stored or removed.
  virtual rt::Notifier& registry() = 0;
  // Whole seconds until the run's code burns (0 when it has none or it passed).
  virtual std::int64_t secondsLeft(const PairShown& run) = 0;
  // A fresh joining run, owned by the join view that asked.
  virtual std::shared_ptr<PairShown> newJoin() = 0;
  // The send route's wait notice while Tor is not up ("" when none).
  virtual std::string torWait() = 0;
  // Copies text that identifies the user; the clipboard is cleared after 60 s.
  virtual rt::Task<void> copySensitive(std::string text) = 0;
  virtual void toast(const std::string& text) = 0;
};

// The views' sizes and timings.
struct PairViewMetrics {
  static constexpr double digitsCompact = 32, digitsFull = 38, digitGap = 0.42, riseBy = 10;
  static constexpr int riseMs = 300, riseStepMs = 28;
  static constexpr double dot = 6, gap = 10, gapWide = 18, status = 12.5, statusIdle = 10.5, warnIdle = 12.5;
  static constexpr double warnSize = 13, lead = 13, note = 12;
  static constexpr int viewInMs = 300, viewOutMs = 160, heightMs = 260;
  static constexpr double viewInPart = 0.6, viewFrom = 0.94;
  static constexpr int tickMs = 1000;
  // The matched card.
  static constexpr double face = 64, faceFrom = 0.86, matchedId = 15, matchedPad = 18, matchedRadius = 18;
  static constexpr int faceMs = 300;
  static constexpr double check = 16;
  // The join view's field and its shake.
  static constexpr double field = 28, fieldWidth = 220, fieldPadY = 12, fieldRadius = 14, fieldBorder = 1;
  static constexpr double warnBorderAlpha = 0.6, focusBorderAlpha = 0.7;
  static constexpr int shakeMs = 420, statusGrowMs = 200;
  static constexpr double shakeBy = 10, shakeTurns = 6;
  static constexpr double textButton = 44;
};

// The warning style of the lines: sans at the size, weight 600, in the rose text colour.
ui::TextStyle pairWarnStyle(double size);

// A code's digits, one rising in after the other (28 ms apart), always left
// to right; a blank is a gap of 0.42 times the size. Read as one label.
class PairCodeDigits final : public ui::StatelessElement {
 public:
  struct Props {
    std::string code;
    double size = PairViewMetrics::digitsFull;
  };
  explicit PairCodeDigits(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// The matched person: their face, their id, "The code matched. Add each
// other?", "Add" (busy while adding) and "Not them".
class PairMatched final : public ui::StatefulElement {
 public:
  struct Props {
    std::string id;
    bool busy = false;
    std::function<void()> onAdd, onNotThem;
  };
  explicit PairMatched(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

// A change of view: the new one fades in over 300 ms (in its first 60 %)
// growing from 0.94, the old one out over 160 ms; the height eases over 260 ms.
// The child is told apart by its key.
ui::El pairViewSwap(ui::El child);

// A status line that rises in when its text changes; no text takes no room.
ui::El pairStatus(const std::string& text, ui::TextStyle style);

// The sharing panel over the registry's run of the serving container. It
// never owns the run: the run goes on while the panel is closed, and an end
// is shown once.
class PairCodePanel final : public ui::StatefulElement {
 public:
  struct Props {
    std::shared_ptr<PairViews> views;
    bool compact = false;
    // After an add, with its message.
    std::function<void(const std::string& message)> onAdded;
  };
  explicit PairCodePanel(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

}  // namespace velmo::controls
