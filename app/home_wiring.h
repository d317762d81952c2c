#pragma once
// The home screen as the root shell shows it: the home of screens/ over the
// application's facts, with the application's lock, lifecycle and settings
// page, and the other neighbours at their stand-ins until they land.
#include <memory>

#include "app/ports.h"
#include "screens/home_ports.h"
#include "ui/element.h"

namespace velmo::app {

// What the home is given of the facts.
screens::HomeInputs homeInputsOf(const HomeFacts& facts);
// The neighbours the application gives the home (one object for the process).
std::shared_ptr<screens::HomeNeighbours> appHomeNeighbours();
ui::El homeScreenOf(const HomeFacts& facts);

}  // namespace velmo::app
