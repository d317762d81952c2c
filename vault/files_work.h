#pragma once
// Blocking file work of the vault code, run off the interface thread, and the
// chat-file paths of a container.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "app/db/container.h"
#include "runtime/sealed_layer.h"
#include "runtime/task.h"

namespace velmo::vault {

// Runs a blocking job on a worker that sees the application's file layer (the
// sealed one once the desktop start has installed it).
template <class F, class R = std::invoke_result_t<F>>
rt::Task<R> runBlocking(F job) {
  return rt::onFileWorker(std::move(job));
}

// The absolute path of a chat file named relative to its container: "media/…"
// or "wallpapers/…" (the name not empty, not absolute, no ".." segment), inside
// the documents folder's kind + folder suffix. None for anything else.
std::optional<std::string> chatFilePath(const std::string& path, const db::WremContainer& container);

// Moves a file to a target path (its folder made first): a rename, or when the
// rename fails with a file-layer error, a copy to a temporary name beside the
// target, flushed and renamed into place, after which the source is shredded.
// Other errors fail the call; a failed copy leaves no target behind.
rt::Task<void> moveFile(std::string source, std::string target);

}  // namespace velmo::vault
