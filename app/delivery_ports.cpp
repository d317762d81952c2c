#include "app/delivery_ports.h"


#include <sodium.h>

#include "app/app_contacts.h"
#include "app/app_state.h"
#include "app/db/session.h"
#include "app/messaging_ports.h"
#include "desktop/mode_hooks.h"
#include "engine/relay_traffic.h"
#include "engine/wrem_engine.h"
#include "messaging/messaging.h"
#include "runtime/channels.h"
#include "runtime/error_type.h"
#include "runtime/native_text.h"
#include "vault/containers.h"

namespace velmo::app {

namespace {

StateDelivery*& rootDeliverySlot() {
  static StateDelivery* d = nullptr;
  return d;
}

const rt::MethodChannel& platformChannel() {
  static const rt::MethodChannel channel("wrem/platform");
  return channel;
}

rt::Task<void> askPlatformMode() {
  auto asking = platformChannel().invokeMethod("applyDeliveryMode");
  co_await asking;
}

rt::Task<std::optional<std::int64_t>> askBootedAt() {
  auto asking = platformChannel().invokeMethod("bootedAtMs");
  const codec::Value v = co_await asking;
  if (auto n = v.asInt()) co_return *n;
  co_return std::nullopt;
}

rt::Task<void> noState() { return rt::failedWith<void>(std::logic_error("no application state")); }

}  // namespace

bool StateDeliveryHost::desktop() { return desktop::deskMode.load(); }

DeliveryMode StateDeliveryHost::mode() {
  AppState* s = currentAppState();
  return s ? s->deliveryMode : DeliveryMode::always;
}
void StateDeliveryHost::setMode(DeliveryMode mode) {
  if (AppState* s = currentAppState()) s->deliveryMode = mode;
}
bool StateDeliveryHost::inFront() {
  AppState* s = currentAppState();
  return s && s->inFront;
}
void StateDeliveryHost::setInFront(bool front) {
  if (AppState* s = currentAppState()) s->inFront = front;
}
bool StateDeliveryHost::torAsleep() {
  AppState* s = currentAppState();
  return s && s->torAsleep;
}
void StateDeliveryHost::setTorAsleep(bool asleep) {
  if (AppState* s = currentAppState()) s->torAsleep = asleep;
}
std::string StateDeliveryHost::engineFolder() {
  AppState* s = currentAppState();
  return s ? s->engineDir : std::string();
}
void StateDeliveryHost::setMyOnion(std::string onion) {
  if (AppState* s = currentAppState()) s->myOnion = std::move(onion);
}
bool StateDeliveryHost::wipeBegun() {
  AppState* s = currentAppState();
  return s && s->ports().flags->wipeBegun();
}
bool StateDeliveryHost::quiet() {
  db::SessionPtr s = db::currentSession();
  return s && s->primary() && vault::isQuiet(s->primary()->container());
}
bool StateDeliveryHost::vaultOpen() {
  db::SessionPtr s = db::currentSession();
  return s && s->vault() != nullptr;
}
void StateDeliveryHost::notify() {
  if (AppState* s = currentAppState()) s->notifyListeners();
}
void StateDeliveryHost::trace(const std::string& line) {
  if (AppState* s = currentAppState()) s->ports().platform->trace(line);
}

rt::Task<void> StateDeliveryHost::applyDeliveryMode() { return askPlatformMode(); }
rt::Task<std::optional<std::int64_t>> StateDeliveryHost::bootedAtMs() { return askBootedAt(); }

rt::Task<std::string> StateDeliveryHost::torControl(std::string name) {
  AppState* s = currentAppState();
  if (!s) return rt::ready(std::string("error: no application state"));
  return s->ports().network->torControl(std::move(name));
}
rt::Task<std::string> StateDeliveryHost::startListener(std::string folder) {
  AppState* s = currentAppState();
  if (!s) return rt::ready(std::string("error: no application state"));
  return s->ports().network->startListener(std::move(folder));
}
bool StateDeliveryHost::torPaused() {
  try {
    auto& e = engine::_engine();
    return e._torPaused.bound() && e._torPaused() == 1;
  } catch (...) {
    return false;
  }
}
bool StateDeliveryHost::torReady() {
  AppState* s = currentAppState();
  return s && (s->sendMode != "private" || engine::bootstrappedOrLater(s->torStatus));
}
std::string StateDeliveryHost::routeMode() {
  AppState* s = currentAppState();
  return s ? s->sendMode : std::string("private");
}
void StateDeliveryHost::checkInWindow(bool open, std::int64_t agoSecs) {
  try {
    auto& e = engine::_engine();
    (void)engineTake(e.bound(e._checkInWindow)(open ? static_cast<std::int32_t>(agoSecs + 1) : 0));
  } catch (...) {
    // The window is the core's help for a catch-up; without it the relays catch up as usual.
  }
}
std::pair<std::int64_t, std::int64_t> StateDeliveryHost::catchupState() {
  return StateRouteState().catchupState();
}
std::string StateDeliveryHost::nostrKick() {
  auto& e = engine::_engine();
  return engine::nostrKick(e);
}
nlohmann::json StateDeliveryHost::transportState() {
  try {
    nlohmann::json v = nlohmann::json::parse(engine::transportState(engine::_engine()), nullptr, false);
    return v.is_object() ? v : nlohmann::json::object();
  } catch (...) {
    return nlohmann::json::object();
  }
}
std::int64_t StateDeliveryHost::outboxPending() {
  AppState* s = currentAppState();
  return s ? s->messaging().outbox().queued() : 0;
}
// The media layer tells no sends in flight yet; its queue counts as idle.
bool StateDeliveryHost::mediaSending() { return false; }
bool StateDeliveryHost::outboxDecoyMark() {
  AppState* s = currentAppState();
  return s && s->messaging().outbox().decoyMark;
}
void StateDeliveryHost::needRouteUp() {
  if (AppState* s = currentAppState()) s->messaging().outbox()._needRouteUp();
}
rt::Task<void> StateDeliveryHost::listenedFirst(std::int64_t waitMs) {
  AppState* s = currentAppState();
  if (!s) return noState();
  return s->messaging().listening().listenedFirst(waitMs);
}
rt::Task<void> StateDeliveryHost::askMissingSlices() {
  AppState* s = currentAppState();
  if (!s) return noState();
  return s->messaging().outbox().askForMissingSlices(true);
}
void StateDeliveryHost::frontMoved(bool front, DeliveryMode mode) {
  AppState* s = currentAppState();
  if (!s) return;
  if (!front) {
    // The owed tidy of the everyday database and, while the decoy serves, of
    // the decoy's (it never fails).
    std::shared_ptr<db::WremDb> decoy;
    if (db::SessionPtr session = db::currentSession(); session && s->ports().containers->quietContainer()) {
      if (session->primary() != db::liveDb()) decoy = session->primary();
    }
    rt::detach(s->contactsLayer().care().tidyOnLeavingFront(db::liveDb(), std::move(decoy)), "tidy");
    return;
  }
  if (mode == DeliveryMode::helper || mode == DeliveryMode::google) rt::detach(s->delivery._lookAtHelper(), "helper");
  s->messaging().outbox().outboxRouteBack();
}
void StateDeliveryHost::retryStuckAuto() {
  trace("delivery: stuck bridges are retried by the route layer once it is built");
}
void StateDeliveryHost::backInFront() {}
bool StateDeliveryHost::linkedComputer() {
  AppState* s = currentAppState();
  return s && s->ports().devices->linkedDevice();
}
rt::SerialChain& StateDeliveryHost::helperChain() {
  AppState* s = currentAppState();
  return s ? s->helperOps : spareChain_;
}

namespace {
rt::Task<void> stopHelper(engine::HelperDelivery* d, engine::HelperPush* provider) {
  try {
    auto stopping = d->stop(provider);
    co_await stopping;
  } catch (...) {
    if (AppState* s = currentAppState())
      s->ports().platform->trace("helper: stop (" + rt::errorTypeName(std::current_exception()) + ")");
  }
  if (AppState* s = currentAppState()) s->delivery.helperAppName.reset();
  if (StateDelivery* d2 = rootDelivery()) d2->state().helperSoon();
}
}  // namespace

void StateDeliveryHost::helperOff(DeliveryMode old) {
  AppState* s = currentAppState();
  if (!s) return;
  engine::HelperPush* provider = old == DeliveryMode::google ? &googlePush() : &helperPush();
  engine::HelperDelivery* d = &s->helper();
  rt::detach(s->helperOps.run([d, provider] { return stopHelper(d, provider); }), "helper off");
}
void StateDeliveryHost::knockAgain() { rt::detach(helperPush().knockAgain(), "helper knock again"); }

namespace {
rt::Task<messaging::delivery::HelperSyncResult> syncHelper(engine::HelperDelivery* d) {
  auto syncing = d->sync();
  const int n = co_await syncing;
  co_return messaging::delivery::HelperSyncResult{n, d->registered, d->more};
}
}  // namespace

rt::Task<messaging::delivery::HelperSyncResult> StateDeliveryHost::helperSync() {
  AppState* s = currentAppState();
  if (!s) return rt::failedWith<messaging::delivery::HelperSyncResult>(std::logic_error("no application state"));
  return syncHelper(&s->helper());
}
rt::Task<int> StateDeliveryHost::helperForgetRound() {
  AppState* s = currentAppState();
  if (!s) return rt::ready(0);
  return s->helper().forgetRound();
}
rt::Task<bool> StateDeliveryHost::helperForgetsLeft() {
  AppState* s = currentAppState();
  if (!s) return rt::ready(false);
  return s->helper().forgetsLeft();
}
rt::Task<bool> StateDeliveryHost::helperRefusedLasting() {
  AppState* s = currentAppState();
  if (!s) return rt::ready(false);
  return s->helper().refusedLasting();
}
std::uint32_t StateDeliveryHost::random(std::uint32_t n) { return n == 0 ? 0 : randombytes_uniform(n); }

namespace {
rt::Task<void> refreshBoth(AppState* s) {
  auto contacts = s->refreshContacts();
  co_await contacts;
  auto groups = s->refreshGroups();
  co_await groups;
}
}  // namespace

rt::Task<void> StateDeliveryHost::refreshPreviews() {
  AppState* s = currentAppState();
  if (!s) return rt::ready();
  return refreshBoth(s);
}
// Notification channels exist on phone hosts only; the desktop poster has none to rename.
rt::Task<void> StateDeliveryHost::renameNoticeChannel() { return rt::ready(); }

// ---- the port ----

StateDelivery::StateDelivery()
    : state_(std::make_unique<messaging::delivery::DeliveryState>(std::make_shared<StateDeliveryHost>())) {
  rootDeliverySlot() = this;
}

StateDelivery::~StateDelivery() {
  if (rootDeliverySlot() == this) rootDeliverySlot() = nullptr;
}

void StateDelivery::noteJobRun() { state_->noteJobRun(); }
rt::Task<std::int64_t> StateDelivery::drainNow(std::optional<std::int64_t> at, bool up, std::string why) {
  // The job channel hands the trigger time; the drain takes how long ago it was.
  std::optional<std::int64_t> ago;
  if (at) ago = rt::appClock().nowMs() - *at;
  return state_->drainNow(ago, up, std::move(why));
}
rt::Task<DeliveryMode> StateDelivery::loadDeliveryMode() { return state_->loadDeliveryMode(); }
rt::Task<void> StateDelivery::saveDeliveryMode(DeliveryMode mode) { return state_->saveDeliveryMode(mode); }
rt::Task<void> StateDelivery::judgeLastRun() { return state_->judgeLastRun(); }
void StateDelivery::helperSoon() { state_->helperSoon(); }
rt::Task<void> StateDelivery::loadDeliveryTimes() { return state_->loadDeliveryTimes(); }
rt::Task<void> StateDelivery::loadHeartbeat() { return state_->loadHeartbeat(); }
void StateDelivery::beat() { state_->beat(); }
rt::Task<void> StateDelivery::languageChanged() { return state_->languageChanged(); }

StateDelivery* rootDelivery() { return rootDeliverySlot(); }

}  // namespace velmo::app
