#pragma once
// The repoint of the own handle: the registry keeps one invite link for the
// handle, and whenever the account's current invite no longer matches the last
// claim the registry accepted, the handle is claimed again with it. Only a
// version 4 invite is ever claimed: an older link binds its keys to nothing, so
// without a version 4 invite the repoint fails and is retried on its schedule.
// The gate lets one repoint be scheduled at a time and settles once the
// registry agrees, refuses for good ("taken", "not yours"), or nothing is due.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "contacts/handle_claim.h"
#include "runtime/task.h"

namespace velmo::contacts {

// What a repoint runs on: given at construction so that it can run against
// other stores and fetchers.
struct RepointOps {
  // The current version 4 invite link; none when there is none.
  std::function<rt::Task<std::optional<std::string>>()> invite;
  // The registry's answer to a claim of (handle, invite link, bio).
  std::function<rt::Task<std::string>(std::string handle, std::string invite, std::string bio)> claim;
  // The registry document at the URL, or an error text.
  std::function<rt::Task<std::string>(std::string url)> ownGet;
  // The own Ed25519 public key in hex.
  std::function<std::string()> edPub;
  // A secure-storage item (none when absent); writing none deletes it.
  std::function<rt::Task<std::optional<std::string>>(std::string item)> read;
  std::function<rt::Task<void>(std::string item, std::optional<std::string> value)> write;
};

// The answer of a repoint that found no version 4 invite to claim.
inline constexpr const char* kNoV4Invite = "error: no v4 invite";

// True for a link of the version 4 form ("velmo://share?v=4&i=...").
bool v4LinkForm(std::string_view link);

class HandleRepoint {
 public:
  explicit HandleRepoint(RepointOps ops) : ops_(std::move(ops)) {}

  // Claims the handle with the current invite unless the stored claim mark says
  // the registry has it already (force claims anyway). Nothing when no claim
  // was due or `still` no longer holds; else the registry's answer.
  rt::Task<std::optional<std::string>> repoint(std::string handle, bool force = false,
                                               std::function<bool()> still = {});
  // Asks the registry what it holds; a stale or missing entry is claimed at once.
  rt::Task<HandleAtRegistry> check(std::string handle);
  // Stores the claim mark of a claim the registry accepted.
  rt::Task<void> claimed(std::string handle, std::string invite);
  // Forgets the claim mark.
  rt::Task<void> forget();

 private:
  RepointOps ops_;
};

// The gate: settled, running, failures in a row.
class RepointGate {
 public:
  bool isSettled() const { return settled_; }
  bool isRunning() const { return running_; }
  int fails() const { return fails_; }
  void going() { running_ = true; }
  void putBack() { running_ = false; }
  void reset() { settled_ = running_ = false, fails_ = 0; }
  // The end of a repoint: the retry delay (ms) after a failure, none when settled.
  std::optional<std::int64_t> settled(const std::optional<std::string>& answer);

 private:
  bool settled_ = false;
  bool running_ = false;
  int fails_ = 0;
};

// The random start of a repoint: 5 s plus 0..55 whole seconds. `below(n)` is a
// secure random number in [0, n).
std::int64_t repointDelay(const std::function<std::uint32_t(std::uint32_t)>& below);
std::uint32_t secureBelow(std::uint32_t n);
// The wait after the nth failure in a row: 1, 2, 4, 8, then 15 minutes.
std::int64_t repointRetry(int failures);

}  // namespace velmo::contacts
