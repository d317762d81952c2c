#pragma once
// The platform's file dialogs: the save dialog and the open dialog for one file.
// Without a display both answer none at once.
#include <optional>
#include <string>
#include <vector>

#include "runtime/task.h"

namespace velmo::desktop {

struct OpenFilter {
  std::string label;
  std::vector<std::string> extensions;  // without dots
};

// The filter of an open dialog by kind: "image", "video", or none for any other.
std::optional<OpenFilter> openFilterOf(const std::string& kind);

rt::Task<std::optional<std::string>> saveDialog(std::string suggestedName);
rt::Task<std::optional<std::string>> openDialog(std::string kind);

}  // namespace velmo::desktop
