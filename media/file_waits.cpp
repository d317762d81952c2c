// The table of file waits.
#include "media/file_waits.h"

#include <utility>

#include "media/transfer_progress.h"

namespace velmo::media {

rt::ValueNotifier<FileWaits>& fileWaits() {
  static auto* table = new rt::ValueNotifier<FileWaits>(FileWaits{});
  return *table;
}

void setFileWait(const std::string& uid, std::optional<FileWait> wait) {
  FileWaits next = fileWaits().value();
  if (wait) {
    auto it = next.find(uid);
    if (it != next.end() && it->second == *wait) return;
    next[uid] = *wait;
  } else if (next.erase(uid) == 0) {
    return;
  }
  fileWaits().setValue(std::move(next));
}

std::optional<FileWait> fileWaitOf(const std::string& uid) {
  const auto& m = fileWaits().value();
  auto it = m.find(uid);
  if (it == m.end()) return std::nullopt;
  return it->second;
}

std::optional<std::int64_t> fileWaitLeft(const std::string& uid) {
  auto& pace = transferTables().pace;
  auto it = pace.find(uid);
  if (it == pace.end()) return std::nullopt;
  return it->second.secondsLeft();
}

void resetFileWaitsForTest() { fileWaits().setValue(FileWaits{}); }

}  // namespace velmo::media
