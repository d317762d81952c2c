#pragma once
// The application's one bottom sheet and the questions built on it.
//
// showWremSheet puts a content into the toolkit's modal sheet with the house
// look (surface2 below, an ink barrier at 0.62, at most 560 wide on the
// desktop) and timing (260 ms in along ease-out cubic, 200 ms out along
// ease-in cubic, none at all when animations are off), keeps it below the
// ceiling and lets it be pulled closed through its own content. Escape closes
// a dismissible sheet as a tap on the barrier does.
//
// The pieces of a question (sheetFrame, sheetTitle, sheetLine, sheetStep,
// sheetPrimary, sheetQuiet, sheetOutline) make the confirmation, notice,
// input, choice, change-or-remove and confirm-or-more sheets; ShutOnLock
// closes the route it sits in when the application locks.
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/announce.h"
#include "runtime/task.h"
#include "ui/element.h"
#include "ui/geometry.h"
#include "ui/text_input.h"

namespace velmo::controls {

// ---- The sheet -------------------------------------------------------------------------------------------------

struct SheetMetrics {
  static constexpr double maxWidth = 560;
  static constexpr double barrierAlpha = 0.62;
  static constexpr double ceilingFraction = 0.9;
  static constexpr double ceilingRoom = 12;
  // The handle: 36 × 4, radius 2, 10 above and 6 below.
  static constexpr double handleWidth = 36;
  static constexpr double handleHeight = 4;
  static constexpr double handleRadius = 2;
  static constexpr double handleAbove = 10;
  static constexpr double handleBelow = 6;
  // The frame: a 12 gap below the handle, 20 at the sides and 16 below.
  static constexpr double frameGap = 12;
  static constexpr double frameSide = 20;
  static constexpr double frameBottom = 16;
};

struct WremSheetOptions {
  bool dismissible = true;  // a tap on the barrier, a pull and Escape close it
  bool scroll = false;      // the content scrolls by itself with the primary controller
  std::string label;        // the barrier's screen-reader label
};

// Shows `content` (built from the sheet's context) and completes with what the
// sheet was closed with (empty when dismissed or closed on lock).
rt::Task<std::any> showWremSheetAny(ui::BuildContext& ctx, std::function<ui::El(ui::BuildContext&)> content,
                                    WremSheetOptions o = {});

template <class T>
rt::Task<std::optional<T>> showWremSheet(ui::BuildContext& ctx, std::function<ui::El(ui::BuildContext&)> content,
                                         WremSheetOptions o = {}) {
  auto shown = showWremSheetAny(ctx, std::move(content), std::move(o));
  std::any v = co_await shown;
  if (const T* t = std::any_cast<T>(&v)) co_return *t;
  co_return std::nullopt;
}

// Closes the sheet (or page) that ctx sits in with `value`, when it is still
// the top route of its navigator.
void closeSheet(ui::BuildContext& ctx, std::any value = {});

// The most a sheet's body may be: min(0.9 H, H − K − T − 12), with K the
// keyboard's inset and T the window's own top inset.
double sheetCeiling(double height, double keyboard, double top);

// The grip at the top of a sheet.
ui::El sheetHandle();

// ---- Closing on lock -------------------------------------------------------------------------------------------

// Registers with the lock (the application's signals, or `guard` when given)
// while it is on screen; when the lock goes up it removes the route it sits
// in if that route is still active, so the sheet closes without a value. One
// built while locked closes on the next turn. It shows its child unchanged.
class ShutOnLock final : public ui::StatefulElement {
 public:
  struct Props {
    std::shared_ptr<AppSignals> guard;  // appSignals() when none
    ui::El child;
  };
  explicit ShutOnLock(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

// ---- The pieces ------------------------------------------------------------------------------------------------

ui::El sheetFrame(std::vector<ui::El> children);
ui::El sheetTitle(const std::string& text, std::optional<ui::Color> color = std::nullopt,
                  std::optional<int> lines = std::nullopt);
ui::El sheetLine(const std::string& text);
ui::El sheetDetail(const std::string& text);
// "1." ... in the interface language's number format, then the text; read as one item.
ui::El sheetStep(int number, const std::string& text);
ui::El sheetPrimary(const std::string& label, std::function<void()> onTap, bool rose = false);
ui::El sheetQuiet(const std::string& label, std::function<void()> onTap, std::optional<ui::Color> color = std::nullopt);
ui::El sheetOutline(const std::string& label, std::function<void()> onTap);

// ---- Questions -------------------------------------------------------------------------------------------------

struct ConfirmSheet {
  std::string line, title, confirm;
  std::optional<std::string> detail, figure, keep;
  bool rose = true;
  bool shutOnLock = false;
  std::shared_ptr<AppSignals> guard;  // appSignals() when none
  std::vector<std::string> steps;
  std::optional<int> titleLines;
};
// True only through the confirm button.
rt::Task<bool> showConfirmSheet(ui::BuildContext& ctx, ConfirmSheet s);
// The body alone (the design page draws it).
ui::El confirmSheetBody(ui::BuildContext& ctx, const ConfirmSheet& s);

struct NoticeSheet {
  std::string line, button, title;
  bool shutOnLock = false;
  std::shared_ptr<AppSignals> guard;
  std::optional<int> titleLines;
};
// Not dismissible: only its button (or the lock) closes it.
rt::Task<void> showNoticeSheet(ui::BuildContext& ctx, NoticeSheet s);

struct InputSheet {
  std::string title;
  std::string hint, initial;
  std::optional<std::string> line;
  int maxLength = 60;  // UTF-16 units; single line only
  bool mono = false, multiline = false, rose = false;
  std::optional<std::string> save;
};
// The text as typed (untrimmed, maybe empty) when confirmed, none otherwise.
rt::Task<std::optional<std::string>> showInputSheet(ui::BuildContext& ctx, InputSheet s);
// Keeps at most n UTF-16 units, refusing an edit that would go past them.
ui::TextInputFormatter utf16Limit(int n);

template <class T>
struct SheetChoice {
  T value;
  std::string label;
};

namespace detail {
rt::Task<std::optional<int>> choiceSheetIndex(ui::BuildContext& ctx, std::vector<std::string> labels,
                                              std::optional<int> current, std::string line, std::string title);
}
// Answers the chosen value, none when dismissed. The choice equal to `current` carries the check.
template <class T>
rt::Task<std::optional<T>> showChoiceSheet(ui::BuildContext& ctx, std::vector<SheetChoice<T>> choices, T current,
                                           std::string line, std::string title) {
  std::vector<std::string> labels;
  std::optional<int> at;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    labels.push_back(choices[i].label);
    if (!at && choices[i].value == current) at = int(i);
  }
  auto asked = detail::choiceSheetIndex(ctx, std::move(labels), at, std::move(line), std::move(title));
  std::optional<int> i = co_await asked;
  if (!i || *i < 0 || std::size_t(*i) >= choices.size()) co_return std::nullopt;
  co_return choices[std::size_t(*i)].value;
}

// "change", "remove", "more" or none.
rt::Task<std::optional<std::string>> showChangeOrRemoveSheet(ui::BuildContext& ctx, std::string change,
                                                             std::string line, std::string remove, std::string title,
                                                             std::optional<std::string> more = std::nullopt);

struct ConfirmOrMoreSheet {
  std::string line, more, title, confirm;
  std::optional<std::string> detail;
  bool rose = true;
  bool shutOnLock = false;
  std::shared_ptr<AppSignals> guard;
};
// "yes", "more" or none.
rt::Task<std::optional<std::string>> showConfirmOrMoreSheet(ui::BuildContext& ctx, ConfirmOrMoreSheet s);

// ---- The take-name question ------------------------------------------------------------------------------------

// Where sheets of the application open: the root navigator's context, when it is on screen.
std::function<ui::BuildContext*()>& rootSheetContext();

struct TakeNameAsk {
  std::string words;
  bool chat = false, deleted = false, tombed = false;
};
// False when the root navigator is gone or the application is locked, before
// showing anything; else the confirmation's answer (closed on lock).
rt::Task<bool> askTakeNameSheet(TakeNameAsk a);
// The process-wide hook the link intake calls (askTakeNameSheet unless replaced).
std::function<rt::Task<bool>(TakeNameAsk)>& askTakeName();

}  // namespace velmo::controls
