#pragma once
// The capture watch and the start-up sweep of capture and share leftovers.
//
// The host tells on the message channel "velmo/capture" that the screen was
// captured ("shot") or that a recording started ("rec:1"); only the
// conversation opened last hears it. (The desktop runner never sends on it;
// the chat screens register all the same.)
//
// The sweep shreds what earlier runs left: camera captures, plain pictures and
// videos, backup files, copies handed to other applications and cleaned copies
// made for saving. It matches files by name only, so it works only inside the
// application's private temporary folder: any other folder (a shared /tmp, a
// folder others may write to, a link) is refused and nothing in it is touched.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/task.h"

namespace velmo::media {

enum class Capture { shot, recording };

class CaptureWatch {
 public:
  // Registers a callback; the answer removes it again. The first call on the
  // process's watch installs the channel handler.
  std::function<void()> watch(std::function<void(Capture)> callback);
  // One message of the channel: "shot" and "rec:1" reach the last callback;
  // anything else is dropped.
  void take(const std::string& message);
  std::size_t watchers() const { return callbacks_.size(); }

 private:
  struct Entry {
    std::uint64_t id;
    std::function<void(Capture)> callback;
  };
  std::vector<Entry> callbacks_;
  std::uint64_t next_ = 0;
  bool installed_ = false;
};

// The process's one watch, made at first use.
CaptureWatch& captureWatch();

inline constexpr const char* kCaptureChannel = "velmo/capture";

// Whether a folder may be swept by name: a real folder (not a link) that only
// its owner may enter, and none of the system's shared temporary folders.
bool privateFolder(const std::string& folder);

// Where the sweep looks. support: the application's support folder (its
// "captures"); temporary: its private temporary folder.
struct SweepFolders {
  std::optional<std::string> support;
  std::optional<std::string> temporary;
};

// The start-up sweep; a failure ends it and is noted ("sweep: " + the error).
rt::Task<void> sweepCaptures(SweepFolders folders);
// The folders of copies handed to other applications, swept by age.
rt::Task<void> sweepShareCopies(std::string temporary);
// The picker's leftovers in the temporary folder (by default the picker's two
// sweeps, media/picks.h).
std::function<rt::Task<void>(std::string temporary)>& pickerLeftoverSweep();

}  // namespace velmo::media
