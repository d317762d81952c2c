#pragma once
// The public handle page over the running program: the handle claimer, the
// own handle's state and its registry calls, the clipboard that clears itself
// and the toasts.
#include "ui/element.h"

namespace velmo::app {

ui::El handlePage();

}  // namespace velmo::app
