#pragma once
// The core library functions that the start-up calls by name. The engine
// binding of the network engine is not repeated here.
#include <string>

#include "runtime/task.h"

namespace velmo::app {

inline constexpr const char* kTorStop = "WremTorStop";
inline constexpr const char* kTorClientOnly = "WremTorClientOnly";
inline constexpr std::int64_t kTorControlLimitMs = 70'000;

// Runs a Tor control function of the core (no arguments, a text answer) on a
// worker of its own, at most 70 s; a missing function answers an error text.
rt::Task<std::string> torCtlOnWorker(std::string name);

}  // namespace velmo::app
