#pragma once
// The own profile page (the home's "me" tab) and the scan page over the
// running program.
#include <functional>

#include "screens/scan_screen.h"
#include "ui/element.h"

namespace velmo::app {

ui::El profilePage(std::function<void()> toSupport);
ui::El scanPage(screens::ScanMode mode);

}  // namespace velmo::app
