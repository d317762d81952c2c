#pragma once
// The desktop's attach port for the conversation screens: each conversation's
// tray (desktop/attach_tray.h) with its strip, the drop zone over a screen, the
// composer's paste of copied files and pictures, and the open dialog.
#include <memory>

#include "controls/desk_attach.h"

namespace velmo::desktop {

std::shared_ptr<controls::DeskAttach> deskAttachPort();

}  // namespace velmo::desktop
