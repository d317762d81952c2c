#pragma once
// The files of received messages that are not stored yet: one wait per message
// uid (its size, whether it waits for the user's tap, is coming or is paused,
// the automatic download rule that held it back, and the part already there).
// The transfer layer creates and updates the waits; the chat parts draw them.
// Until the transfer layer fills it the table is empty. Interface thread.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "runtime/notifier.h"

namespace velmo::media {

// The automatic download rule of a kind of media.
enum class AutoGet { always, wifi, never };

// In this order: waits for the user's tap, downloading, paused.
enum class WaitState { asks, coming, paused };

struct FileWait {
  std::int64_t size = 0;  // the whole file, bytes
  WaitState state = WaitState::asks;
  AutoGet rule = AutoGet::never;
  double share = 0;  // 0 .. 1 already downloaded

  // The same size and rule in another state, with the given share or the old one.
  FileWait copyWith(WaitState s, std::optional<double> newShare = std::nullopt) const {
    return FileWait{size, s, rule, newShare.value_or(share)};
  }
  bool operator==(const FileWait&) const = default;
};

using FileWaits = std::map<std::string, FileWait>;

// The process-wide table, message uid to wait; each change replaces the map.
rt::ValueNotifier<FileWaits>& fileWaits();
// Replaces the uid's wait, or removes it when none is given.
void setFileWait(const std::string& uid, std::optional<FileWait> wait);
std::optional<FileWait> fileWaitOf(const std::string& uid);
// Whole seconds left of the uid's running download from the pace the
// transfer layer recorded under the uid; none while unknown.
std::optional<std::int64_t> fileWaitLeft(const std::string& uid);

// Empties the table (tests).
void resetFileWaitsForTest();

}  // namespace velmo::media
