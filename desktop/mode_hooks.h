#pragma once
// The desktop-mode values of code shared with the phone build: whether the
// desktop start runs, its launch link and its notification sound. (What the
// sealed layer changes for the code below is the runtime's port,
// runtime/sealed_layer.h, which the desktop start installs.)
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "runtime/notifier.h"
#include "runtime/task.h"

namespace velmo::desktop {

// Process-wide values of the desktop mode (set by the desktop entry).
extern std::atomic<bool> deskMode;
extern std::atomic<bool> deskLinkAsked;
extern std::optional<std::string> deskLaunchLink;  // interface thread only
// Whether desktop notifications make a sound (true until read).
rt::ValueNotifier<bool>& deskSound();

// The first argument of at most 8192 characters whose scheme is "velmo:" (any case).
std::optional<std::string> launchLinkOf(const std::vector<std::string>& args);
// The launch link once (then none); none when it does not parse as a link.
std::optional<std::string> takeDeskLaunchLink();

rt::Task<void> setDeskSound(bool on);
rt::Task<void> readDeskSound();

}  // namespace velmo::desktop
