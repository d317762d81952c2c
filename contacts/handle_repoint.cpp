#include "contacts/handle_repoint.h"

#include <sodium.h>

#include <algorithm>

#include "engine/tor_web.h"

namespace velmo::contacts {

bool v4LinkForm(std::string_view link) {
  constexpr std::string_view kHead = "velmo://share?v=4&i=";
  return link.size() > kHead.size() && link.substr(0, kHead.size()) == kHead;
}

rt::Task<std::optional<std::string>> HandleRepoint::repoint(std::string handle, bool force,
                                                            std::function<bool()> still) {
  const RepointOps ops = ops_;  // the coroutine's own copy, whatever becomes of its owner
  auto inviting = ops.invite();
  const std::optional<std::string> invite = co_await inviting;
  // Never an older link: its keys are bound to nothing, so the registry could
  // not tell anyone that the link is really this account's.
  if (!invite || !v4LinkForm(*invite)) co_return std::string(kNoV4Invite);
  const std::string mark = claimMark(handle, *invite);
  if (!force) {
    auto reading = ops.read(kMyHandleClaimedItem);
    const std::optional<std::string> stored = co_await reading;
    if (stored && *stored == mark) co_return std::nullopt;
  }
  auto bioReading = ops.read(kMyHandleBioItem);
  const std::optional<std::string> bio = co_await bioReading;
  if (still && !still()) co_return std::nullopt;
  auto claiming = ops.claim(handle, *invite, bio.value_or(""));
  const std::string answer = co_await claiming;
  if (answer == "ok") {
    auto writing = ops.write(kMyHandleClaimedItem, mark);
    co_await writing;
  }
  co_return answer;
}

rt::Task<HandleAtRegistry> HandleRepoint::check(std::string handle) {
  const RepointOps ops = ops_;
  auto inviting = ops.invite();
  const std::optional<std::string> invite = co_await inviting;
  if (!invite || !v4LinkForm(*invite)) co_return HandleAtRegistry::unknown;
  auto getting = ops.ownGet(engine::handleRecordUrl(handle));
  const std::string document = co_await getting;
  const HandleAtRegistry at = judgeHandle(document, handle, *invite, ops.edPub());
  switch (at) {
    case HandleAtRegistry::mine: {
      auto writing = ops.write(kMyHandleClaimedItem, claimMark(handle, *invite));
      co_await writing;
      co_return HandleAtRegistry::mine;
    }
    case HandleAtRegistry::foreign:
    case HandleAtRegistry::unknown: co_return at;
    case HandleAtRegistry::stale:
    case HandleAtRegistry::missing: break;
  }
  auto repointing = repoint(handle, true);
  const std::optional<std::string> answer = co_await repointing;
  if (answer && *answer == "ok") co_return HandleAtRegistry::mine;
  if (answer && answer->find("taken") != std::string::npos) co_return HandleAtRegistry::foreign;
  co_return HandleAtRegistry::unknown;
}

rt::Task<void> HandleRepoint::claimed(std::string handle, std::string invite) {
  const auto write = ops_.write;
  auto writing = write(kMyHandleClaimedItem, claimMark(handle, invite));
  co_await writing;
}

rt::Task<void> HandleRepoint::forget() {
  const auto write = ops_.write;
  auto writing = write(kMyHandleClaimedItem, std::nullopt);
  co_await writing;
}

std::optional<std::int64_t> RepointGate::settled(const std::optional<std::string>& answer) {
  running_ = false;
  const bool refusedForGood =
      answer && (answer->find("taken") != std::string::npos || answer->find("not yours") != std::string::npos);
  if (answer && *answer != "ok" && !refusedForGood) {
    settled_ = false;
    ++fails_;
    return repointRetry(fails_);
  }
  settled_ = true;
  fails_ = 0;
  return std::nullopt;
}

std::int64_t repointDelay(const std::function<std::uint32_t(std::uint32_t)>& below) {
  return 5'000 + static_cast<std::int64_t>(below(56) % 56) * 1'000;
}

std::uint32_t secureBelow(std::uint32_t n) { return n == 0 ? 0 : randombytes_uniform(n); }

std::int64_t repointRetry(int failures) {
  const int n = std::max(failures, 1);
  const int power = std::min(n - 1, 4);
  const std::int64_t minutes = std::min<std::int64_t>(std::int64_t{1} << power, 15);
  return minutes * 60'000;
}

}  // namespace velmo::contacts
