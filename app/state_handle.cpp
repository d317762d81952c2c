#include "app/state_handle.h"

#include "app/app_state.h"
#include "app/db/secure_store.h"
#include "contacts/handle_lookup.h"
#include "engine/tor_web.h"
#include "engine/wrem_engine.h"
#include "messaging/messaging.h"
#include "runtime/error_type.h"
#include "runtime/stores.h"
#include "vault/wipe.h"

namespace velmo::app {

namespace {

constexpr std::int64_t kBetweenOpsMs = 1'100;

class AppHandleNeeds final : public HandleNeeds {
 public:
  explicit AppHandleNeeds(std::shared_ptr<HandleNeighbours> n) : n_(std::move(n)) {}
  bool quietContainer() override { return appState().ports().containers->quietContainer(); }
  bool onionKnown() override { return !appState().myOnion.empty(); }
  bool firstContactLoaded() override { return n_->firstContactLoaded(); }
  bool linkUp() override {
    const AppState& s = appState();
    return !s.torAsleep && engine::bootstrappedOrLater(s.torStatus);
  }
  bool everydayHeld() override { return appState().messaging().outbox().everydayHeld(); }
  bool wiping() override { return vault::wipeUnderWay(); }
  rt::Task<std::optional<std::string>> myV4Invite() override { return n_->myV4Invite(); }
  void changed() override { appState().keyChanged(); }
  void trace(const std::string& line) override { appState().ports().platform->trace(line); }

 private:
  std::shared_ptr<HandleNeighbours> n_;
};

rt::Task<std::optional<std::string>> readStored(std::string item) {
  auto reading = db::keyStoreCall<std::optional<rt::SecureString>>([item] { return rt::secureStorage().read(item); });
  std::optional<rt::SecureString> v = co_await reading;
  if (!v) co_return std::nullopt;
  co_return std::string(v->view());
}

rt::Task<void> writeStored(std::string item, std::optional<std::string> value) {
  std::optional<rt::SecureString> secure;
  if (value) secure.emplace(*value);
  auto writing = db::keyStoreCall<void>([item, secure] { return rt::secureStorage().write(item, secure); });
  co_await writing;
}

// The main identity's v4 invite, with a failure traced and read as none.
rt::Task<std::optional<std::string>> currentInvite(std::shared_ptr<HandleNeeds> needs) {
  try {
    auto inviting = needs->myV4Invite();
    auto link = co_await inviting;
    if (!link) needs->trace("repoint: no v4 invite (none)");
    co_return link;
  } catch (const std::exception& e) {
    needs->trace("repoint: no v4 invite (" + rt::errorTypeName(e) + ")");
  } catch (...) {
    needs->trace("repoint: no v4 invite (Object)");
  }
  co_return std::nullopt;
}

contacts::RepointOps opsOf(const std::shared_ptr<HandleNeeds>& needs, const HandleCalls& c) {
  contacts::RepointOps ops;
  ops.invite = [needs] { return currentInvite(needs); };
  ops.claim = c.claim;
  ops.ownGet = c.ownGet;
  ops.edPub = c.edPub;
  ops.read = c.read;
  ops.write = c.write;
  return ops;
}

std::string trimmed(const std::string& s) { return contacts::trimTyped(s); }

}  // namespace

rt::Task<std::optional<std::string>> NotYetHandleNeighbours::myV4Invite() {
  asked("myV4Invite");
  return rt::ready(std::optional<std::string>());
}

bool NotYetHandleNeighbours::firstContactLoaded() {
  asked("firstContactLoaded");
  return false;
}

std::shared_ptr<HandleNeeds> appHandleNeeds(std::shared_ptr<HandleNeighbours> neighbours) {
  return std::make_shared<AppHandleNeeds>(std::move(neighbours));
}

HandleCalls engineHandleCalls() {
  HandleCalls c;
  c.claim = [](std::string h, std::string invite, std::string bio) {
    return engine::handleClaim(std::move(h), std::move(invite), std::move(bio));
  };
  c.ownGet = [](std::string url) { return engine::ownHandleGetJson(std::move(url)); };
  c.release = [](std::string h) { return engine::handleRelease(std::move(h)); };
  c.listing = [](std::string h, bool listed, std::string name) {
    return engine::handleListing(std::move(h), listed, std::move(name));
  };
  c.edPub = [] { return engine::_engine().myEdPubkey(); };
  c.read = [](std::string item) { return readStored(std::move(item)); };
  c.write = [](std::string item, std::optional<std::string> value) { return writeStored(std::move(item), std::move(value)); };
  return c;
}

StateHandle::StateHandle(std::shared_ptr<HandleNeeds> needs, HandleCalls calls)
    : needs_(std::move(needs)), calls_(std::move(calls)), repoint_(opsOf(needs_, calls_)) {}

StateHandle::~StateHandle() { *alive_ = false; }

std::optional<std::string> StateHandle::myHandle() const {
  if (needs_->quietContainer()) return std::nullopt;
  return handle_;
}
bool StateHandle::handleListed() const { return !needs_->quietContainer() && listed_; }
std::string StateHandle::handleName() const { return needs_->quietContainer() ? std::string() : name_; }
bool StateHandle::handleForeign() const { return !needs_->quietContainer() && foreign_; }

rt::Task<void> StateHandle::loadMyHandle() {
  auto alive = alive_;
  const HandleCalls calls = calls_;  // the coroutine's own copy, whatever becomes of the state
  auto h = calls.read(contacts::kMyHandleItem);
  std::optional<std::string> handle = co_await h;
  auto l = calls.read(contacts::kMyHandleListedItem);
  const std::optional<std::string> listed = co_await l;
  auto n = calls.read(contacts::kMyHandleNameItem);
  const std::optional<std::string> name = co_await n;
  if (!*alive) co_return;
  // A stored text that is no handle is never sent or put into an address.
  if (handle && !contacts::isHandle(*handle)) handle.reset();
  handle_ = handle;
  listed_ = listed && *listed == "1";
  name_ = name.value_or("");
  needs_->changed();
}

rt::Task<void> StateHandle::setMyHandle(std::optional<std::string> handle, std::string bio,
                                        std::optional<std::string> invite) {
  auto alive = alive_;
  const HandleCalls calls = calls_;
  handle_ = handle;
  foreign_ = false;
  if (handle) {
    auto w1 = calls.write(contacts::kMyHandleItem, *handle);
    co_await w1;
    auto w2 = calls.write(contacts::kMyHandleBioItem, bio);
    co_await w2;
    if (invite) {
      if (!*alive) co_return;
      auto marking = repoint_.claimed(*handle, *invite);
      co_await marking;
    }
  } else {
    auto forgetting = repoint_.forget();
    co_await forgetting;
    for (const char* item : {contacts::kMyHandleItem, contacts::kMyHandleBioItem, contacts::kMyHandleListedItem,
                             contacts::kMyHandleNameItem}) {
      auto deleting = calls.write(item, std::nullopt);
      co_await deleting;
    }
    if (!*alive) co_return;
    listed_ = false;
    name_.clear();
  }
  if (!*alive) co_return;
  timer_.cancel();
  gate_.reset();
  maybeRepoint();
  needs_->changed();
}

void StateHandle::maybeRepoint() {
  if (!handle_ || !needs_->onionKnown() || !needs_->firstContactLoaded()) return;
  if (gate_.isSettled() || gate_.isRunning() || !needs_->linkUp()) return;
  gate_.going();
  timer_ = rt::Timer::once(contacts::repointDelay(calls_.below), [this] { rt::detach(repointHandle(), "handle repoint"); });
}

void StateHandle::repointAtOnce() {
  timer_.cancel();
  gate_.reset();
  gate_.going();
  rt::detach(repointHandle(), "handle repoint");
}

rt::Task<void> StateHandle::repointHandle() {
  auto running = inTurn([this] { return repointHandleNow(); });
  co_await running;
}

rt::Task<std::optional<std::string>> StateHandle::repointHandleNow() {
  auto alive = alive_;
  if (needs_->wiping()) co_return std::nullopt;
  if (!handle_ || !needs_->onionKnown() || needs_->everydayHeld() || !needs_->linkUp()) {
    gate_.putBack();
    co_return std::nullopt;
  }
  const std::string handle = *handle_;
  std::optional<std::string> answer;
  bool failed = false;
  try {
    auto still = [this, alive, handle] { return *alive && handle_ == handle && !needs_->wiping(); };
    auto repointing = repoint_.repoint(handle, false, still);
    answer = co_await repointing;
  } catch (const std::exception& e) {
    answer = "error: " + rt::errorTypeName(e);
    failed = true;
  } catch (...) {
    answer = "error: " + rt::errorTypeName(std::current_exception());
    failed = true;
  }
  if (!*alive) co_return answer;
  if (answer && !failed) setForeign(answer->find("taken") != std::string::npos);
  repointLater(answer);
  co_return answer;
}

void StateHandle::repointLater(const std::optional<std::string>& answer) {
  if (const auto delay = gate_.settled(answer)) {
    timer_ = rt::Timer::once(*delay, [this] { maybeRepoint(); });
  }
}

void StateHandle::setForeign(bool on) {
  if (foreign_ == on) return;
  foreign_ = on;
  needs_->changed();
}

rt::Task<std::optional<std::string>> StateHandle::inTurn(
    std::function<rt::Task<std::optional<std::string>>()> body) {
  auto alive = alive_;
  std::optional<rt::Task<void>> before = lastOp_;
  rt::Completer<void> ended;
  lastOp_ = ended.task();
  const std::uint64_t seq = ++opSeq_;
  if (before) {
    try {
      co_await *before;
    } catch (...) {
    }
  }
  if (!*alive) co_return std::nullopt;
  if (lastOpEnd_) {
    const std::int64_t wait = *lastOpEnd_ + kBetweenOpsMs - rt::appClock().monoMs();
    if (wait > 0) {
      auto pausing = rt::sleepMs(wait);
      co_await pausing;
      if (!*alive) co_return std::nullopt;
    }
  }
  std::optional<std::string> answer;
  std::exception_ptr error;
  try {
    auto running = body();
    answer = co_await running;
  } catch (...) {
    error = std::current_exception();
  }
  if (*alive) {
    lastOpEnd_ = rt::appClock().monoMs();
    if (opSeq_ == seq) lastOp_.reset();
  }
  ended.complete();
  if (error) std::rethrow_exception(error);
  co_return answer;
}

rt::Task<std::string> StateHandle::releaseHandle(std::string handle) {
  // A release stops the repoint that waits; when it does not go through, the
  // gate is put back so that a later trigger can start one again.
  const bool waiting = timer_.active();
  timer_.cancel();
  auto alive = alive_;
  std::optional<std::string> answer;
  try {
    auto running = inTurn([this, handle] { return releaseNow(handle); });
    answer = co_await running;
  } catch (...) {
    answer.reset();
  }
  if (!*alive) co_return answer.value_or("error: not sent");
  if (answer && *answer == "ok" && handle_ == handle) {
    auto forgetting = setMyHandle(std::nullopt);
    co_await forgetting;
  } else if (waiting && gate_.isRunning()) {
    gate_.putBack();
  }
  co_return answer.value_or("error: not sent");
}

rt::Task<std::optional<std::string>> StateHandle::releaseNow(std::string handle) {
  const auto release = calls_.release;
  auto releasing = release(std::move(handle));
  std::string answer = co_await releasing;
  co_return answer;
}

rt::Task<void> StateHandle::checkHandle() {
  if (!handle_ || !needs_->onionKnown() || needs_->quietContainer()) co_return;
  auto alive = alive_;
  const std::string handle = *handle_;
  try {
    auto running = inTurn([this, handle] { return checkNow(handle); });
    const std::optional<std::string> at = co_await running;
    if (!*alive || !at) co_return;
    if (*at == contacts::nameOf(contacts::HandleAtRegistry::mine)) setForeign(false);
    if (*at == contacts::nameOf(contacts::HandleAtRegistry::foreign)) setForeign(true);
  } catch (...) {
    // A check that fails leaves the state as it was.
  }
}

rt::Task<std::optional<std::string>> StateHandle::checkNow(std::string handle) {
  auto checking = repoint_.check(std::move(handle));
  const contacts::HandleAtRegistry at = co_await checking;
  co_return std::string(contacts::nameOf(at));
}

rt::Task<std::string> StateHandle::setHandleListing(bool listed, std::string name) {
  if (!handle_ || needs_->quietContainer()) co_return "error: no handle";
  auto alive = alive_;
  const HandleCalls calls = calls_;
  const std::string handle = *handle_;
  const std::string sent = listed ? trimmed(name) : std::string();
  auto listing = calls.listing(handle, listed, sent);
  const std::string answer = co_await listing;
  if (answer != "ok" || !*alive) co_return answer;
  listed_ = listed;
  name_ = sent;
  auto w1 = calls.write(contacts::kMyHandleListedItem, std::string(listed ? "1" : "0"));
  co_await w1;
  auto w2 = calls.write(contacts::kMyHandleNameItem, sent);
  co_await w2;
  if (*alive) needs_->changed();
  co_return answer;
}

void StateHandle::stopRepoint() {
  timer_.cancel();
  handle_.reset();
}

}  // namespace velmo::app
