#include "app/handle_claim.h"

#include <cctype>
#include <utility>

#include "app/app_contacts.h"
#include "app/app_state.h"
#include "app/state_handle.h"
#include "app/watchdog.h"
#include "contacts/handle_claim.h"
#include "engine/tor_web.h"
#include "messaging/messaging.h"
#include "vault/router.h"

namespace velmo::app {

namespace {

std::string claimTrimmedLower(const std::string& text) {
  std::size_t from = 0;
  std::size_t to = text.size();
  while (from < to && std::isspace(static_cast<unsigned char>(text[from]))) ++from;
  while (to > from && std::isspace(static_cast<unsigned char>(text[to - 1]))) --to;
  std::string out = text.substr(from, to - from);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The own invite, or "" when none came within the wait (a hook that throws
// gives none as well).
rt::Task<std::string> claimInviteWithin(std::function<rt::Task<std::string>()> invite, std::int64_t waitMs) {
  if (!invite) co_return std::string();
  rt::Completer<std::string> first;
  rt::Task<std::string> asked;
  try {
    asked = invite();
  } catch (...) {
    co_return std::string();
  }
  rt::detach(
      [](rt::Task<std::string> t, rt::Completer<std::string> c) -> rt::Task<void> {
        std::string link;
        try {
          link = co_await t;
        } catch (...) {
          link.clear();
        }
        c.complete(std::move(link));
      }(asked, first),
      "claim invite");
  rt::Timer limit = rt::Timer::once(waitMs, [first] { first.complete(std::string()); });
  auto waiting = first.task();
  std::string link = co_await waiting;
  co_return link;
}

}  // namespace

bool handleShape(const std::string& name) {
  if (name.size() < 3 || name.size() > 20) return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

HandleClaimCalls appHandleClaimCalls() {
  HandleClaimCalls c;
  c.check = [](std::string name) { return engine::handleCheck(std::move(name)); };
  c.decoyCheck = [](std::string name) { return engine::decoyHandleCheck(std::move(name)); };
  c.claim = [](std::string name, std::string invite, std::string bio) {
    return engine::handleClaim(std::move(name), std::move(invite), std::move(bio));
  };
  c.keep = [](std::string name, std::string bio, std::string invite) {
    return appState().contactsLayer().handle().setMyHandle(std::move(name), std::move(bio), std::move(invite));
  };
  c.invite = []() -> rt::Task<std::string> {
    auto& hook = contacts::claimInvite();
    if (!hook) return rt::ready(std::string());
    return hook();
  };
  c.unreachedLater = [](std::string answer) { return unreachedLater(std::move(answer)); };
  c.decoy = [] {
    AppState* s = currentAppState();
    return !s || s->messaging().ports().containers->everydayQuiet();
  };
  c.linked = [] {
    AppState* s = currentAppState();
    return s && s->ports().devices->linkedDevice();
  };
  return c;
}

HandleClaimer::HandleClaimer(ui::TextEditingController& name, HandleClaimCalls calls)
    : name_(name), calls_(std::move(calls)) {}

HandleClaimer::~HandleClaimer() { dispose(); }

std::string HandleClaimer::typed() const { return claimTrimmedLower(name_.text()); }

void HandleClaimer::changed() {
  if (!*gone_) notifyListeners();
}

void HandleClaimer::asking(bool on) {
  slowTimer_.cancel();
  slow_ = false;
  if (!on) return;
  slowTimer_ = rt::Timer::once(kHandleSlowMs, [this] {
    slow_ = true;
    changed();
  });
}

void HandleClaimer::onTyped(const std::string& text) {
  debounce_.cancel();
  asking(false);
  const std::string t = claimTrimmedLower(text);
  if (t.empty() || !handleShape(t)) {
    state_ = t.empty() ? "" : "shape";
    changed();
    return;
  }
  state_ = "checking";
  changed();
  debounce_ = rt::Timer::once(kHandleDebounceMs, [this, t] { ask(t); });
}

void HandleClaimer::ask(std::string name) {
  asking(true);
  const bool decoy = calls_.decoy && calls_.decoy();
  rt::detach(
      [](HandleClaimer* self, std::shared_ptr<bool> gone, std::string t, bool quiet) -> rt::Task<void> {
        std::string answer;
        try {
          auto checking = quiet ? self->calls_.decoyCheck(t) : self->calls_.check(t);
          answer = co_await checking;
        } catch (...) {
          answer = "error: check failed";
        }
        // An answer for an older text is dropped: a newer change is on its way.
        if (*gone || self->typed() != t) co_return;
        self->asking(false);
        self->state_ = std::move(answer);
        self->changed();
      }(this, gone_, std::move(name), decoy),
      "handle check");
}

rt::Task<std::optional<std::string>> HandleClaimer::claim(std::string bio) {
  const std::string name = typed();
  if (name.empty() || !free() || busy_ || (calls_.linked && calls_.linked())) co_return std::nullopt;
  std::shared_ptr<bool> gone = gone_;
  HandleClaimCalls calls = calls_;
  const bool decoy = calls.decoy && calls.decoy();

  busy_ = true;
  contacts::claimsInFlight().setValue(contacts::claimsInFlight().value() + 1);
  asking(true);
  changed();

  std::string answer;
  std::exception_ptr failure;
  try {
    std::string invite;
    if (!decoy) {
      auto getting = claimInviteWithin(calls.invite, kHandleInviteWaitMs);
      invite = co_await getting;
    }
    if (decoy) {
      auto later = calls.unreachedLater(kHandleUnreached);
      answer = co_await later;
    } else if (invite.empty()) {
      answer = kHandleUnreached;
    } else {
      auto claiming = calls.claim(name, invite, bio);
      answer = co_await claiming;
    }
    if (answer == "ok") {
      auto keeping = calls.keep(name, bio, invite);
      co_await keeping;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // On every way out: the count lowered, the flag cleared, the slow clock stopped.
  contacts::claimsInFlight().setValue(contacts::claimsInFlight().value() - 1);
  if (!*gone) {
    busy_ = false;
    asking(false);
    changed();
  }
  if (failure) std::rethrow_exception(failure);
  co_return answer;
}

void HandleClaimer::holdBusy(bool on) {
  busy_ = on;
  asking(on);
  changed();
}

void HandleClaimer::reset() {
  debounce_.cancel();
  asking(false);
  state_.clear();
  changed();
}

rt::Task<std::string> HandleClaimer::unreached() { return unreachedLater(std::string(kHandleUnreached)); }

void HandleClaimer::dispose() {
  *gone_ = true;
  debounce_.cancel();
  slowTimer_.cancel();
}

}  // namespace velmo::app
