#pragma once
// The engine's crash file: once a path is given, a fatal signal or an uncaught
// exception in the process writes a short report there (the signal, the time,
// the return addresses of the stack) before the process ends the way it would
// have. Nothing else goes into the file: no arguments, no memory, no keys.
#include <string>

namespace velmo::wrem::net {

// "ok", or an error for a path that cannot take the file.
std::string traceCrashTo(const std::string& path);

}  // namespace velmo::wrem::net
