#include "controls/fade_over.h"

#include "controls/motion_theme.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"

namespace velmo::controls {

using namespace ui;

bool FadeOver::newCover(const El& prev, const El& next) {
  if (prev == next) return false;
  if (!prev || !next) return true;
  return !canUpdate(*prev, *next);
}

void FadeOverState::initState() { take(element().props.over); }

void FadeOverState::didUpdateElement(const FadeOver& old) {
  const El& next = element().props.over;
  if (FadeOver::newCover(old.props.over, next)) {
    take(next);
  } else if (cover_ && next) {
    cover_ = next;  // the same cover with its newest inputs
  }
}

void FadeOverState::take(El cover) {
  cover_ = std::move(cover);
  if (!cover_) return;
  if (!c_) {
    // The fade keeps its time under reduced motion (the cover is simply not drawn then).
    c_ = AnimationController::create(vsync(), {0.0, motion::fadeOver, std::nullopt, 0, 1,
                                               AnimationBehavior::preserve, "fade over"});
    status_ = rt::listen(c_->statusChanges(), [this] {
      if (c_->status() != AnimationStatus::completed || !mounted()) return;
      setState([this] { cover_ = nullptr; });
    });
  }
  c_->forward(0.0);
}

double FadeOverState::shown() const {
  if (!c_) return 0;
  return 1 - motion::fadeOverCurve()->transform(c_->value());
}

void FadeOverState::dispose() {
  status_.reset();
  if (c_) c_->dispose();
}

El FadeOverState::build(BuildContext& ctx) {
  std::vector<El> kids{element().props.child};
  if (cover_ && !motionStill(ctx)) {
    Anim fading = drive<double>(c_, [](double t) { return 1 - motion::fadeOverCurve()->transform(t); });
    kids.push_back(make<IgnorePointer>({true, excludeSemantics(make<FadeTransition>({fading, cover_}))}));
  }
  return make<Stack>({.alignment = Alignment::topStart, .fit = StackFit::expand, .children = std::move(kids)});
}

std::unique_ptr<StateBase> FadeOver::createState() const { return std::make_unique<FadeOverState>(); }

}  // namespace velmo::controls
