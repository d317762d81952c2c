#pragma once
// The common entry of the application: makes AppState, installs the hooks
// other subsystems call back through, starts the sweeps of what earlier runs
// left, answers "wrem/job", loads the language and the theme, and shows the
// root screen (or, without a window, boots without one and shows the root once
// the window exists).
#include <cstdint>
#include <optional>
#include <string>

#include "app/ports.h"
#include "messaging/ports.h"
#include "runtime/clock.h"
#include "runtime/task.h"

namespace velmo::app {

inline constexpr std::int64_t kFaceWaitMs = 300;
inline constexpr std::int64_t kWindowLookMs = 400;

// Runs once per process on the interface thread; never fails outward. Makes
// the application state over the ports handed down from the composition root
// (unless a state was made already, which keeps its own).
// The messaging pipeline is made over its own ports.
rt::Task<void> main(AppPorts ports, messaging::MessagingPorts messagingPorts = {});

// Installs the handler of "wrem/job" (a background job asks the application
// to take in what waits).
void installJobHandler();
// The arguments of a "drain" job.
struct DrainJob {
  std::optional<std::int64_t> at;  // ms since the epoch
  bool up = false;
  std::string why = "job";
};

// Shreds "vn_*.wav" files directly in the folder; a file that cannot be
// shredded stays; a failing listing reaches the caller.
rt::Task<void> sweepVoiceLeftovers(std::string folder);
rt::Task<void> _sweepNotesAtLaunch();
rt::Task<void> _sweepPlaintextLeftovers();

// Tests: forget that main ran (and its window timer).
void resetEntryForTesting();

}  // namespace velmo::app
