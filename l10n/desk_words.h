#pragma once
// The desktop wording switch. Every message worded apart on the desktop has two
// members, <key> (phone) and <key>Desk (desktop); screens ask for the accessor
// <key>Shown (see DeskWords in the catalogue interface), which reads the flag
// below at every call.
#include "l10n/app_localizations.h"

namespace velmo::loc {

// The process-wide desktop flag: false unless set. The desktop start sets it as
// its very first step, before any text is built.
bool desktopFlag();
void setDesktopFlag(bool on);

}  // namespace velmo::loc
