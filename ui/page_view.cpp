#include "ui/page_view.h"

#include <algorithm>
#include <cmath>

#include "ui/basic.h"
#include "ui/layout.h"

namespace velmo::ui {

// ---- controller -------------------------------------------------------------------------------------------

PageController::~PageController() { moved_.reset(); }

bool PageController::hasClients() const { return position_ && position_->haveDimensions(); }

double PageController::page() const {
  if (!position_ || !(position_->viewportDimension() > 0)) return initialPage;
  return position_->pixels() / position_->viewportDimension();
}

void PageController::jumpToPage(int page) {
  if (!hasClients()) return;
  position_->jumpTo(page * position_->viewportDimension());
}

rt::Task<void> PageController::animateToPage(int page, Duration d, CurvePtr curve) {
  if (!hasClients()) co_return;
  auto moving = position_->animateTo(page * position_->viewportDimension(), d, std::move(curve));
  co_await moving;
}

void PageController::attach(ScrollPosition* p) {
  position_ = p;
  moved_ = rt::listen(p->changes(), [this] { changes_.notifyListeners(); });
}

void PageController::detach(ScrollPosition* p) {
  if (position_ != p) return;
  moved_.reset();
  position_ = nullptr;
}

// ---- physics ----------------------------------------------------------------------------------------------

namespace {

// The settle of a released page: a little over critical damping.
const SpringDescription& pageSpring() {
  static const SpringDescription s = SpringDescription::withDampingRatio(0.5, 100, 1.1);
  return s;
}

}  // namespace

double PageScrollPhysics::applyBoundaryConditions(const ScrollMetrics& m, double value) const {
  if (value < m.minScrollExtent && value < m.pixels) return value - std::min(m.pixels, m.minScrollExtent);
  if (value > m.maxScrollExtent && value > m.pixels) return value - std::max(m.pixels, m.maxScrollExtent);
  return 0;
}

double PageScrollPhysics::targetPixels(const ScrollMetrics& m, double velocity) {
  const double w = m.viewportDimension;
  if (!(w > 0)) return m.pixels;
  double page = m.pixels / w;
  if (velocity < -kMinFlingVelocity) {
    page -= 0.5;
  } else if (velocity > kMinFlingVelocity) {
    page += 0.5;
  }
  return std::clamp(std::round(page) * w, m.minScrollExtent, m.maxScrollExtent);
}

SimulationPtr PageScrollPhysics::createBallisticSimulation(const ScrollMetrics& m, double velocity) const {
  const double target = targetPixels(m, velocity);
  if (std::fabs(target - m.pixels) < 0.5 && std::fabs(velocity) < kMinFlingVelocity) return nullptr;
  return std::make_shared<SpringSimulation>(pageSpring(), m.pixels, target, velocity, Tolerance{0.5, 1e-3, 10});
}

// ---- view ---------------------------------------------------------------------------------------------------

namespace {

class PageViewState final : public State<PageView> {
 public:
  void initState() override {
    static const PhysicsPtr physics = std::make_shared<PageScrollPhysics>();
    controller_ = element().props.controller;
    if (!controller_) {
      own_ = std::make_unique<PageController>();
      controller_ = own_.get();
    }
    reported_ = controller_->initialPage;
    position_ = std::make_unique<ScrollPosition>(physics, vsync(), 0);
    controller_->attach(position_.get());
    moved_ = rt::listen(position_->changes(), [this] { moved(); });
  }

  void didUpdateElement(const PageView& old) override {
    if (old.props.controller == element().props.controller) return;
    controller_->detach(position_.get());
    controller_ = element().props.controller;
    if (!controller_) {
      if (!own_) own_ = std::make_unique<PageController>();
      controller_ = own_.get();
    }
    controller_->attach(position_.get());
  }

  void dispose() override {
    moved_.reset();
    if (controller_) controller_->detach(position_.get());
    position_.reset();
  }

  El build(BuildContext& ctx) override {
    const auto& p = element().props;
    const bool rtl = directionOf(ctx) == TextDirection::rtl;
    position_->setAxis(Axis::horizontal, rtl);
    LazyListViewport::Props v;
    v.position = position_.get();
    v.axis = Axis::horizontal;
    v.reverse = rtl;
    v.itemCount = p.itemCount;
    v.itemBuilder = p.itemBuilder;
    v.findChildIndex = p.findChildIndex;
    v.cacheExtent = 0;
    El list = make<LayoutBuilder>({.builder = [this, v](BuildContext&, const BoxConstraints& c) {
      const double w = std::isfinite(c.maxWidth) ? c.maxWidth : 0;
      keepPage(w);
      LazyListViewport::Props vp = v;
      vp.itemExtent = w;
      return std::static_pointer_cast<const Element>(make<LazyListViewport>(std::move(vp)));
    }});
    // The detector stays when swiping is off (without its drags), so the
    // pages keep their place in the tree and their state.
    GestureDetector::Props g;
    g.behavior = HitTestBehavior::opaque;
    g.child = std::move(list);
    if (!p.swipeable) return make<GestureDetector>(std::move(g));
    g.onHorizontalDragStart = [this](const DragStartDetails&) { position_->beginDrag(); };
    g.onHorizontalDragUpdate = [this, rtl](const DragUpdateDetails& d) {
      position_->dragUpdate(rtl ? d.primaryDelta : -d.primaryDelta);
    };
    g.onHorizontalDragEnd = [this, rtl](const DragEndDetails& d) {
      position_->endDrag(rtl ? d.primaryVelocity : -d.primaryVelocity);
    };
    g.onHorizontalDragCancel = [this] { position_->cancelDrag(); };
    g.supportedDevices = p.dragDevices.empty() ? std::set<PointerDevice>{PointerDevice::touch, PointerDevice::stylus}
                                               : p.dragDevices;
    return make<GestureDetector>(std::move(g));
  }

 private:
  // The page shown stays shown when the width changes (and the first width
  // puts the initial page in view).
  void keepPage(double w) {
    if (w == width_ || !(w > 0)) return;
    const double page = width_ > 0 ? position_->pixels() / width_ : controller_->initialPage;
    width_ = w;
    position_->correctBy(page * w - position_->pixels());
  }

  void moved() {
    const auto& p = element().props;
    const double w = position_->viewportDimension();
    if (!(w > 0) || p.itemCount <= 0) return;
    const int now = std::clamp(static_cast<int>(std::lround(position_->pixels() / w)), 0, p.itemCount - 1);
    if (now == reported_) return;
    reported_ = now;
    if (p.onPageChanged) p.onPageChanged(now);
  }

  PageController* controller_ = nullptr;
  std::unique_ptr<PageController> own_;
  std::unique_ptr<ScrollPosition> position_;
  rt::ListenerHandle moved_;
  double width_ = 0;
  int reported_ = 0;
};

}  // namespace

std::unique_ptr<StateBase> PageView::createState() const { return std::make_unique<PageViewState>(); }

}  // namespace velmo::ui
