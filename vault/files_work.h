#pragma once
// Blocking file work of the vault code, run off the interface thread, and the
// chat-file paths of a container.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "app/db/container.h"
#include "runtime/task.h"
#include "runtime/worker.h"

namespace velmo::vault {

// Runs a blocking job on a worker that sees the application's file layer. The
// desktop start installs its own runner (a worker with the sealed layer's
// snapshot); the default is a plain worker.
using BlockingRunner = std::function<rt::Task<void>(std::function<void()>)>;
BlockingRunner& blockingRunner();

template <class F, class R = std::invoke_result_t<F>>
rt::Task<R> runBlocking(F job) {
  auto& hook = blockingRunner();
  if (!hook) return rt::onWorker(std::move(job));
  if constexpr (std::is_void_v<R>) {
    return hook(std::function<void()>(std::move(job)));
  } else {
    auto out = std::make_shared<std::optional<R>>();
    auto done = hook([out, f = std::move(job)]() mutable { out->emplace(f()); });
    return [](rt::Task<void> d, std::shared_ptr<std::optional<R>> o) -> rt::Task<R> {
      co_await d;
      co_return std::move(**o);
    }(std::move(done), std::move(out));
  }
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
