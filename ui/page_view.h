#pragma once
// Pages side by side, one page the full width of the view: a page controller
// (the page shown now, jumps and animated moves to a page) and the page view
// (built lazily, a page as the view needs it; a release settles on a page,
// towards the direction of a fling; page 0 at the reading start, so in
// right-to-left text the pages run from the right). Swiping can be turned
// off (a zoomed picture pans instead). Only drags page; a wheel does not.
//
//   PageController pages(start);
//   make<PageView>({.itemCount = n, .itemBuilder = build, .controller = &pages,
//                   .onPageChanged = [](int i) { ... }})
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "runtime/notifier.h"
#include "runtime/task.h"
#include "ui/animation.h"
#include "ui/element.h"
#include "ui/events.h"
#include "ui/scroll.h"

namespace velmo::ui {

class PageController {
 public:
  explicit PageController(int initialPage = 0) : initialPage(initialPage) {}
  PageController(const PageController&) = delete;
  PageController& operator=(const PageController&) = delete;
  ~PageController();

  const int initialPage;
  // Attached to a page view that has been laid out.
  bool hasClients() const;
  // The page shown now (a fraction while between pages); the initial page
  // until a view is laid out.
  double page() const;
  void jumpToPage(int page);
  rt::Task<void> animateToPage(int page, Duration d, CurvePtr curve);
  // Fires whenever the attached view moves.
  rt::Notifier& changes() { return changes_; }

  // For the page view.
  void attach(ScrollPosition* p);
  void detach(ScrollPosition* p);
  ScrollPosition* position() const { return position_; }

 private:
  ScrollPosition* position_ = nullptr;
  rt::ListenerHandle moved_;
  rt::Notifier changes_;
};

// Stops at the first and last page; a release goes to the page it is nearest,
// or, moving faster than the fling threshold, to the next page that way.
class PageScrollPhysics final : public ScrollPhysics {
 public:
  PageScrollPhysics() { alwaysScrollable = false; }
  double applyPhysicsToUserOffset(const ScrollMetrics&, double offset) const override { return offset; }
  double applyBoundaryConditions(const ScrollMetrics& m, double value) const override;
  SimulationPtr createBallisticSimulation(const ScrollMetrics& m, double velocity) const override;
  // Where a release at these metrics with this velocity settles (pixels).
  static double targetPixels(const ScrollMetrics& m, double velocity);
};

class PageView final : public StatefulElement {
 public:
  struct Props {
    int itemCount = 0;
    std::function<El(BuildContext&, int index)> itemBuilder;
    // Where a page with this key is now (keeps pages across changes of the list).
    std::function<std::optional<int>(const Key&)> findChildIndex;
    PageController* controller = nullptr;  // a private one when absent
    // The page nearest the middle of the view changed (during a swipe too).
    std::function<void(int page)> onPageChanged;
    bool swipeable = true;
    std::set<PointerDevice> dragDevices;  // touch and stylus when empty
  };
  explicit PageView(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

}  // namespace velmo::ui
