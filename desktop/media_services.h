#pragma once
// The desktop's media and device services, installed once by the desktop entry
// in place of the platform's: the recorder over the recorder program found
// along PATH, voice playback through GStreamer (its registry cache in the data
// folder's cache folder), connectivity from the kernel's tables, the quiet
// notifications over the session bus, and a camera service that lists none.
#include <optional>
#include <string>

namespace velmo::desktop {

// cacheFolder: the data folder's "cache" (none when it is not known).
void installDeskMediaServices(const std::optional<std::string>& cacheFolder);

// Puts every service installed above back to none (tests).
void uninstallDeskMediaServices();

}  // namespace velmo::desktop
