#pragma once
// The decisions of the desktop two-pane home, kept apart from its elements:
// which arrangement a body width gets (with a gap between the widths that
// widen and narrow, so a window dragged across one edge does not flicker),
// how wide the chat list may be for a body, the stored width as read back,
// and the running width of a divider drag.
#include <optional>
#include <utility>

namespace velmo::wide {

// The measures of the two-pane home, in logical pixels.
struct WideMetrics {
  static constexpr double railWidth = 76;
  static constexpr double minPaneWidth = 380;  // the list shrinks before the pane goes below this
  static constexpr double listMin = 320;
  static constexpr double listMax = 520;
  static constexpr double listDefault = 460;  // at start, and after a double click on the divider
  static constexpr double widthStep = 16;     // one key or screen-reader step of the divider
  static constexpr double wideFrom = 900;     // narrow becomes wide at this body width or more
  static constexpr double narrowBelow = 840;  // wide stays wide down to this body width
  static constexpr double dividerStrip = 11;  // the draggable strip over the 1 px rule
  static constexpr double rule = 1;
  static constexpr double railEntry = 68;     // a tab button of the rail
  static constexpr double railGap = 4;        // above and below each rail entry
  static constexpr double railEnds = 12;      // above the first and below the last
  static constexpr double railBorder = 0.5;
  static constexpr double barThin = 1;        // the divider's bar at rest
  static constexpr double barThick = 3;       // hovered, focused or dragged
  static constexpr double barRadius = 2;
  static constexpr double barDragAlpha = 0.9;
  static constexpr double barHoverAlpha = 0.6;
  static constexpr double barMotionMs = 160;
  static constexpr int railTipWaitMs = 500;
};

// The preference that keeps the chat list width the user chose.
inline constexpr const char* kListWidthPref = "wide_list_width";

// The arrangement for a body of `width`, after a layout that was wide or not.
bool chooseWide(bool wasWide, double width);

// The list width the wide arrangement uses for a body width and a wanted
// width: never below 320 or above 520, and shrunk first so the pane keeps 380.
// A wanted width that is not a number gives the default, bounded the same way.
double listWidthIn(double body, double wanted);

// What a stored width gives: a finite number as stored (the layout bounds it),
// nothing for a missing or non-finite one (the default stays).
std::optional<double> storedListWidth(std::optional<double> stored);

// The running width of a drag of the divider. The running width follows the
// pointer unbounded; only the width handed on is bounded, so after the pointer
// has gone past a bound the list moves again only once the pointer is back.
class DividerDrag {
 public:
  void start(double shownWidth) {
    dragging_ = true;
    running_ = shownWidth;
  }
  // The pointer moved by dx; in right-to-left text a move to the left widens.
  // Answers the running width to hand to setWidth.
  double update(double dx, bool rightToLeft) {
    running_ += dx * (rightToLeft ? -1 : 1);
    return running_;
  }
  // Answers whether the width is to be saved (an ended drag is, a cancelled one not).
  bool end() { return std::exchange(dragging_, false); }
  void cancel() { dragging_ = false; }
  bool dragging() const { return dragging_; }
  double running() const { return running_; }

 private:
  bool dragging_ = false;
  double running_ = 0;
};

// The step of an arrow key on the divider: +1 widens the list. Arrow right
// widens in left-to-right text and narrows in right-to-left text, so the
// divider always moves the way the arrow points.
int arrowStep(bool arrowRight, bool rightToLeft);

}  // namespace velmo::wide
