#pragma once
// The design system's page of Tor status controls: the warm-up graph at each
// phase, each hold and finishing; the send pill in its three looks; breathing
// dots; the reconnect valve card at each stage. Every specimen is drawn under
// reduced motion, so the page is the same on every frame; and the boot
// splash at each bottom block and right to left; the Tor sheet's body while
// Tor starts and once the route is up.
#include "ui/element.h"

namespace velmo::controls::design::tor {

inline constexpr const char* kPageLabel = "Tor status controls";
inline constexpr const char* kGraphsLabel = "Warm-up graph";
inline constexpr const char* kPillsLabel = "Send pill and breathing dots";
inline constexpr const char* kValveLabel = "Reconnect valve";
inline constexpr const char* kSplashLabel = "Boot splash";
inline constexpr const char* kSheetLabel = "Tor sheet";
inline constexpr const char* kBackLabel = "Back to the design system";
// The button that opens the Tor sheet over the page, and the splash frozen
// with its lights mid-hop (at this point of the hop cycle).
inline constexpr const char* kOpenSheetLabel = "Open the Tor sheet";
inline constexpr const char* kMidHopLabel = "splash mid-hop";
inline constexpr double kMidHopClock = 0.5;
inline constexpr const char* kRowLabel = "Tor status controls";
inline constexpr const char* kPageName = "design-tor";

ui::El torPage();
ui::El torApp();
inline constexpr double kPageHeight = 3360;

}  // namespace velmo::controls::design::tor
