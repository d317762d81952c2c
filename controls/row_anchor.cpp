#include "controls/row_anchor.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "ui/render.h"
#include "ui/view.h"

namespace velmo::controls {

namespace {

// A change that moves the held row by less than this is left alone.
constexpr double kHoldMinShift = 0.5;
// A landing: the row counts as centred within this distance, after this many
// settled steps in a row; a far row is paged to in steps of this share of the
// view, after one jump to the estimate unless it lies within this many rows of
// a built one; the landing gives up after this many counted steps.
constexpr double kLandNear = 2;
constexpr int kLandSettledSteps = 6;
constexpr double kLandPage = 0.85;
constexpr int kLandNearRows = 60;
constexpr int kLandMaxFrames = 90;

bool oneSizedPosition(const ui::ScrollController& c) {
  return c.positionCount() == 1 && c.position().haveDimensions();
}

bool measurableRow(const RowAnchors& anchors, const std::string& id) {
  ui::Node* n = anchors.nodeOf(id);
  if (!n || !n->mounted()) return false;
  ui::RenderBox* b = n->renderBox();
  return b && b->attached();
}

}  // namespace

// ---- Registry ------------------------------------------------------------------------------------------------------

std::vector<std::string> RowAnchors::built() const {
  std::vector<std::string> out;
  out.reserve(order_.size());
  for (const auto& [id, node] : order_) out.push_back(id);
  return out;
}

ui::Node* RowAnchors::nodeOf(const std::string& id) const {
  auto it = index_.find(id);
  return it == index_.end() ? nullptr : it->second->second;
}

void RowAnchors::enter(const std::string& id, ui::Node* node) {
  if (node && node->view()) scheduler_ = node->view()->scheduler();
  if (auto it = index_.find(id); it != index_.end()) {
    it->second->second = node;
    return;
  }
  order_.emplace_back(id, node);
  index_[id] = std::prev(order_.end());
}

void RowAnchors::leave(const std::string& id, ui::Node* node) {
  auto it = index_.find(id);
  if (it == index_.end() || it->second->second != node) return;
  order_.erase(it->second);
  index_.erase(it);
}

// ---- Anchor --------------------------------------------------------------------------------------------------------

namespace {

class RowAnchorState final : public ui::State<RowAnchor> {
 public:
  void initState() override {
    anchors_ = element().props.anchors;
    id_ = element().props.id;
    if (anchors_) anchors_->enter(id_, &context());
  }
  void didUpdateElement(const RowAnchor&) override {
    const auto& p = element().props;
    if (p.anchors != anchors_ || p.id != id_) {
      if (anchors_) anchors_->leave(id_, &context());
      anchors_ = p.anchors;
      id_ = p.id;
    }
    // Entering again under an unchanged id keeps the entry's place.
    if (anchors_) anchors_->enter(id_, &context());
  }
  void dispose() override {
    if (anchors_) anchors_->leave(id_, &context());
    anchors_.reset();
  }
  ui::El build(ui::BuildContext&) override { return element().props.child; }

 private:
  std::shared_ptr<RowAnchors> anchors_;
  std::string id_;
};

}  // namespace

std::unique_ptr<ui::StateBase> RowAnchor::createState() const { return std::make_unique<RowAnchorState>(); }

// ---- Controller ----------------------------------------------------------------------------------------------------

void HoldScrollController::shiftTo(double offset) {
  if (positionCount() != 1) return;
  ui::ScrollPosition& p = position();
  // A correction restarts a running fling from the new place with its
  // velocity now; anything else keeps its state.
  p.correctBy(offset - p.pixels());
}

// ---- Measuring -----------------------------------------------------------------------------------------------------

std::optional<double> rowRevealOffset(const RowAnchors& anchors, const std::string& id, double alignment) {
  if (!measurableRow(anchors, id)) return std::nullopt;
  ui::Node* n = anchors.nodeOf(id);
  try {
    ui::RenderBox* row = n->renderBox();
    auto* s = n->findAncestorState<ui::ScrollableState>();
    if (!s || !row->hasSize()) return std::nullopt;
    ui::RenderBox* vp = s->viewportBox();
    if (!vp || !vp->hasSize() || !vp->attached()) return std::nullopt;
    // The row's box in the viewport's coordinates (a row of no width still
    // has its place along the axis).
    auto toViewport = vp->localToWindow().inverted();
    if (!toViewport) return std::nullopt;
    const ui::Matrix m = *toViewport * row->localToWindow();
    const ui::Offset a = m.apply(ui::Offset{0, 0});
    const ui::Offset b = m.apply(ui::Offset{row->size().width, row->size().height});
    const bool vertical = s->element().props.axis == ui::Axis::vertical;
    const bool reverse = s->element().props.reverse;
    const double view = vertical ? vp->size().height : vp->size().width;
    const double start = vertical ? std::min(a.dy, b.dy) : std::min(a.dx, b.dx);
    const double end = vertical ? std::max(a.dy, b.dy) : std::max(a.dx, b.dx);
    const double ext = end - start;
    // The row's leading edge, measured from the side where offsets begin.
    const double lead = reverse ? view - end : start;
    const double wanted = alignment * (view - ext);
    return s->position().pixels() + (lead - wanted);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// ---- Holding -------------------------------------------------------------------------------------------------------

namespace {

void holdWith(std::function<bool()> alive, const std::shared_ptr<RowAnchors>& anchors, ui::ScrollController& controller,
              HoldScrollController* hold) {
  if (!anchors || controller.positionCount() != 1) return;
  const double offset = controller.position().pixels();
  std::optional<std::string> chosen;
  double chosenReveal = 0, best = 0;
  for (const std::string& id : anchors->built()) {
    auto at = rowRevealOffset(*anchors, id, 0);
    if (!at) continue;
    const double d = std::abs(*at - offset);
    // Strictly nearer only: on a tie the row that entered first stays.
    if (!chosen || d < best) {
      chosen = id;
      chosenReveal = *at;
      best = d;
    }
  }
  auto sched = anchors->scheduler();
  if (!chosen || !sched) return;
  // Where the row sits relative to the offset. The list itself may keep keyed
  // rows in place by moving the offset; measured this way such a change
  // shows no shift, so the two never both correct.
  const double before = chosenReveal - offset;
  ui::ScrollController* c = &controller;
  sched->addPostFrameCallback([alive = std::move(alive), anchors, c, hold, id = *chosen, before] {
    if (!alive || !alive() || c->positionCount() != 1) return;
    auto at = rowRevealOffset(*anchors, id, 0);
    if (!at) return;
    ui::ScrollPosition& p = c->position();
    const double shift = (*at - p.pixels()) - before;
    if (shift == 0 || std::abs(shift) < kHoldMinShift) return;
    const double to = std::clamp(p.pixels() + shift, p.minScrollExtent(), p.maxScrollExtent());
    if (hold) {
      hold->shiftTo(to);
      return;
    }
    p.correctBy(to - p.pixels());
    if (ui::Node* n = anchors->nodeOf(id)) {
      if (ui::RenderBox* b = n->renderBox()) {
        if (ui::RenderObject* vp = ui::enclosingViewport(*b)) vp->markNeedsLayout();
      }
    }
  });
}

}  // namespace

void holdRowsInView(std::function<bool()> alive, const std::shared_ptr<RowAnchors>& anchors,
                    ui::ScrollController& controller) {
  holdWith(std::move(alive), anchors, controller, nullptr);
}

void holdRowsInView(std::function<bool()> alive, const std::shared_ptr<RowAnchors>& anchors,
                    HoldScrollController& controller) {
  holdWith(std::move(alive), anchors, controller, &controller);
}

// ---- Landing -------------------------------------------------------------------------------------------------------

namespace {

struct Landing : std::enable_shared_from_this<Landing> {
  LandOnRow args;
  std::weak_ptr<ui::FrameScheduler> scheduler;
  int frames = 0;
  int settled = 0;
  bool estimateUsed = false;
  bool finished = false;

  void finish(bool ok) {
    if (finished) return;
    finished = true;
    if (args.done) args.done(ok);
  }

  void next() {
    auto s = scheduler.lock();
    if (!s) return;
    auto self = shared_from_this();
    s->addPostFrameCallback([self] { self->step(); });
    s->requestFrame();
  }

  void countFrame() {
    ++frames;
    if (frames > kLandMaxFrames) finish(false);
    else next();
  }

  void step() {
    if (finished) return;
    if (!args.alive || !args.alive()) return;
    ui::ScrollController& c = *args.controller;
    if (!oneSizedPosition(c)) {
      countFrame();
      return;
    }
    ui::ScrollPosition& p = c.position();
    if (frames >= 1 && p.userScrollDirection() != ui::ScrollDirection::idle) {
      finish(false);
      return;
    }
    const std::optional<int> target = args.indexOf ? args.indexOf(args.id) : std::nullopt;
    if (!target) {
      finish(false);
      return;
    }
    const double lo = p.minScrollExtent(), hi = p.maxScrollExtent();
    if (measurableRow(*args.anchors, args.id)) {
      try {
        auto centred = rowRevealOffset(*args.anchors, args.id, 0.5);
        if (centred && std::abs(std::clamp(*centred, lo, hi) - p.pixels()) > kLandNear) {
          c.jumpTo(std::clamp(*centred, lo, hi));
          settled = 0;
        } else {
          ++settled;
        }
      } catch (const std::exception&) {
        settled = 0;
      }
      if (settled >= kLandSettledSteps) {
        finish(true);
        return;
      }
    } else {
      settled = 0;
      std::optional<int> smallest;
      for (const std::string& id : args.anchors->built()) {
        if (auto i = args.indexOf(id)) smallest = smallest ? std::min(*smallest, *i) : *i;
      }
      double to;
      if (estimateUsed || (smallest && std::abs(*target - *smallest) <= kLandNearRows)) {
        // A lower index lies further along the offsets (the newest-first list).
        const bool forward = !smallest || *target < *smallest;
        to = p.pixels() + (forward ? 1 : -1) * kLandPage * p.viewportDimension();
      } else {
        estimateUsed = true;
        to = args.estimate ? args.estimate() : p.pixels();
      }
      c.jumpTo(std::clamp(to, lo, hi));
    }
    countFrame();
  }
};

}  // namespace

void landOnRow(LandOnRow landing) {
  auto l = std::make_shared<Landing>();
  l->args = std::move(landing);
  if (!l->args.anchors) l->args.anchors = std::make_shared<RowAnchors>();
  l->scheduler = l->args.anchors->scheduler();
  if (!l->args.controller || l->scheduler.expired()) {
    // No list has ever shown a row here: nothing can be brought into view.
    if (l->args.alive && l->args.alive()) l->finish(false);
    return;
  }
  l->next();
}

}  // namespace velmo::controls
