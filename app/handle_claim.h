#pragma once
// The checker and claimer of a public handle ("@name"): it asks the registry
// whether the name typed in its field is free, 500 ms after the last change,
// keeps an answer only for the text it was asked for, says when the registry
// keeps the user waiting more than 10 s, and claims a free name with the own
// invite. The handle page and the onboarding's name step both use it.
//
// In the decoy container checks go out under the decoy identity and a claim
// never reaches the registry: it fails after a random 2 s to 8 s as if the
// registry were out of reach. A computer linked to the user's phone never
// claims.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "runtime/clock.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
#include "ui/text_input.h"

namespace velmo::app {

inline constexpr std::int64_t kHandleDebounceMs = 500;
inline constexpr std::int64_t kHandleSlowMs = 10'000;
// How long a claim waits for the own invite (its onion address) to be ready.
inline constexpr std::int64_t kHandleInviteWaitMs = 90'000;
// What a claim answers when it never reached the registry.
inline constexpr const char* kHandleUnreached = "error: bad answer from the registry";

// The name rule: three to twenty of a-z, 0-9 and _.
bool handleShape(const std::string& name);

// What the claimer asks of the rest of the program.
struct HandleClaimCalls {
  std::function<rt::Task<std::string>(std::string name)> check;       // the registry's "free", "taken" or "error…"
  std::function<rt::Task<std::string>(std::string name)> decoyCheck;  // the same under the decoy identity
  std::function<rt::Task<std::string>(std::string name, std::string invite, std::string bio)> claim;
  // Records a claim the registry accepted (the handle, its bio and the invite it points at).
  std::function<rt::Task<void>(std::string name, std::string bio, std::string invite)> keep;
  // The own invite link a claim publishes ("" when none is ready).
  std::function<rt::Task<std::string>()> invite;
  // The decoy's answer, after its random wait.
  std::function<rt::Task<std::string>(std::string answer)> unreachedLater;
  std::function<bool()> decoy;
  std::function<bool()> linked;
};
// Over the running application: the engine's registry calls, the own handle's
// state, the claim invite and the decoy and linked-computer flags.
HandleClaimCalls appHandleClaimCalls();

class HandleClaimer : public rt::Notifier {
 public:
  // The field's controller stays its owner's.
  explicit HandleClaimer(ui::TextEditingController& name, HandleClaimCalls calls = appHandleClaimCalls());
  ~HandleClaimer();
  HandleClaimer(const HandleClaimer&) = delete;
  HandleClaimer& operator=(const HandleClaimer&) = delete;

  // The field's text, trimmed and lower-cased.
  std::string typed() const;
  // "", "shape", "checking", or the registry's answer ("free", "taken", "error…").
  const std::string& state() const { return state_; }
  bool free() const { return state_ == "free"; }
  bool busy() const { return busy_; }
  bool slow() const { return slow_; }
  bool disposed() const { return *gone_; }

  // The name field's change action.
  void onTyped(const std::string& text);
  // Starts (true) or stops (false) the slow clock.
  void asking(bool on);
  // Claims the typed name when it is free and nothing else runs: the
  // registry's answer ("ok" or an error text), none when it did not try.
  rt::Task<std::optional<std::string>> claim(std::string bio = {});
  // A release the handle page runs holds the claimer busy meanwhile.
  void holdBusy(bool on);
  // Stops any check and empties the state text.
  void reset();
  // "error: bad answer from the registry" after the random 2 s to 8 s wait.
  static rt::Task<std::string> unreached();
  void dispose();

 private:
  void changed();
  void ask(std::string name);

  ui::TextEditingController& name_;
  HandleClaimCalls calls_;
  std::string state_;
  bool busy_ = false;
  bool slow_ = false;
  rt::Timer debounce_;
  rt::Timer slowTimer_;
  // Set when the claimer is disposed or gone: late answers look here first.
  std::shared_ptr<bool> gone_ = std::make_shared<bool>(false);
};

}  // namespace velmo::app
