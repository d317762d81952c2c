#pragma once
// A switcher that keeps its own time under reduced motion. The toolkit's
// switcher takes no time when motion is reduced; the chat parts' swaps still
// cross-fade then, only shorter. This one runs its switcher where motion is
// not reduced and gives each child back the screen information of its place,
// so the children themselves still see reduced motion.
#include "ui/animated.h"
#include "ui/element.h"

namespace velmo::controls {

// `p` as a switcher at ctx; under reduced motion its durations are kept as given.
ui::El timedSwitcher(ui::BuildContext& ctx, ui::AnimatedSwitcher::Props p);

}  // namespace velmo::controls
