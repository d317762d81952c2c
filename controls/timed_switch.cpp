#include "controls/timed_switch.h"

#include "ui/basic.h"
#include "ui/screen.h"

namespace velmo::controls {

ui::El timedSwitcher(ui::BuildContext& ctx, ui::AnimatedSwitcher::Props p) {
  using namespace ui;
  if (!motionStill(ctx)) return make<AnimatedSwitcher>(std::move(p));
  const ScreenInfo here = screenInfoOf(ctx);
  ScreenInfo moving = here;
  moving.disableAnimations = false;
  AnimatedSwitcher::TransitionBuilder t = p.transitionBuilder ? p.transitionBuilder : AnimatedSwitcher::defaultTransition;
  p.transitionBuilder = [t, here](El child, Anim a) { return t(screenScope(here, std::move(child)), std::move(a)); };
  return screenScope(moving, make<AnimatedSwitcher>(std::move(p)));
}

}  // namespace velmo::controls
