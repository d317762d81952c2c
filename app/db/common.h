#pragma once
// Small shared pieces of the database core: error kinds, the debug-note sink,
// time and the hooks through which neighbouring subsystems join in.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace velmo::db {

// A call made in a state that does not allow it ("wrem.db has no key here").
class StateError : public std::runtime_error {
 public:
  explicit StateError(const std::string& m) : std::runtime_error(m) {}
};
// A bad argument ("a raw key is 64 hex characters").
class ArgumentError : public std::invalid_argument {
 public:
  explicit ArgumentError(const std::string& m) : std::invalid_argument(m) {}
};
// A text that does not decode (hex).
class FormatError : public std::runtime_error {
 public:
  explicit FormatError(const std::string& m) : std::runtime_error(m) {}
};

// Debug lines of skipped steps: composed and handed to the sink (which drops
// them unless a test or the developer build installs one). Never the trace file.
using NoteSink = std::function<void(const std::string&)>;
void setNoteSink(NoteSink sink);
bool hasNoteSink();
void note(const std::string& line);
// The name of an exception's type for the "(type)" of a debug line.
std::string errorType(std::exception_ptr e);
std::string errorMessage(std::exception_ptr e);

// The wall clock in ms (the application clock).
std::int64_t nowMs();

// CAST(strftime('%s','now') AS INTEGER) * 1000: the time triggers and migrations write.
inline constexpr const char* kSqlNow = "CAST(strftime('%s','now') AS INTEGER) * 1000";

// Process-wide flags of backup and restore: while a backup is being written or a
// restore runs, opening a database shreds no adopted files.
int& backupsInFlight();
bool& restoreRunning();
// The panic wipe flag: loops stop when they see it.
bool& wipeStarted();

}  // namespace velmo::db
