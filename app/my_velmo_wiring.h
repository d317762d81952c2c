#pragma once
// The address page over the running program: the serving identity's id,
// onion address, invite link and its QR form, the own handle, the link
// intake for a handle look-up and the clipboard that clears itself.
#include "ui/element.h"

namespace velmo::app {

// The page, ready to push (it opens the handle and pair-code pages).
ui::El myVelmoPage();

}  // namespace velmo::app
