#pragma once
// The desktop trace: when VELMO_TRACE is exactly "1" at start, one time-stamped
// line per event is appended to "trace.txt" in the data folder (opened, written,
// flushed and closed per line). Only the interface thread writes; a line that
// cannot be written is dropped. Lines are fixed words, counts, durations, type
// names of errors and the application's own stack frames, never secrets.
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::desktop {

void startTrace(const std::string& dataDir);
// Sets the trace file (once per process), writes "start linux" and installs
// the tracing of uncaught errors as the runtime's error reporter.
void traceTo(const std::string& file);
void trace(std::string_view message);
// area + " failed: " + the error's type name + " at " + up to six own frames.
void traceError(std::string_view area, std::exception_ptr error, std::string_view stack = {});
// Chains the tracing of uncaught errors ("uncaught") before the reporter installed now.
void traceUncaught();
// The developer build's debug lines (db::note: a send that did not go, a row
// left for a later pass) go to standard error unless the program set a sink
// of its own; a release build writes none, and none reach the trace file.
void noteToStandardError();
bool engineLogWanted();
std::optional<std::string> traceDir();
bool traceOn();
std::string arrivalTraceLine(bool accepted, bool file, bool group, bool media, bool poll, bool quiet, bool onScreen,
                             bool sticker, bool text);

// The pieces, for tests.
std::string traceTime(std::chrono::system_clock::time_point t);
std::vector<std::string> ownFrames(std::string_view stack);
void resetTraceForTesting();

}  // namespace velmo::desktop
