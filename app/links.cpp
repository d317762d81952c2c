#include "app/links.h"

#include <utility>

#include "app/app_state.h"
#include "app/db/session.h"
#include "l10n/l10n.h"
#include "messaging/messaging.h"
#include "runtime/not_yet.h"
#include "signal/entry.h"
#include "signal/identity_life.h"
#include "signal/signal_session.h"

namespace velmo::app {
namespace {

// Chats and rooms open this long after an add, when the sheet that asked has gone.
constexpr std::int64_t kOpenAfterMs = 450;
// A second ask for one chat within this span of its opening is folded into it.
constexpr std::int64_t kFoldMs = 1000;

class NotYetLinkOpeners final : public LinkOpeners, public rt::NotYet {
 public:
  NotYetLinkOpeners() : rt::NotYet("LinkOpeners") {}
  void openChat(const std::string&) override { asked("openChat"); }
  void openRoom(const std::string&) override { asked("openRoom"); }
  void askInboxMove(const std::string&) override { asked("askInboxMove"); }
  bool servicesReady() override {
    asked("servicesReady");
    return false;
  }
};

db::SessionPtr session() { return db::currentSession(); }

}  // namespace

std::shared_ptr<LinkOpeners> notYetLinkOpeners() { return std::make_shared<NotYetLinkOpeners>(); }

TakeNameTexts takeNameTexts(const std::string& words, bool chat, bool deleted, bool tombed) {
  const auto& l = loc::l10n();
  std::string line = chat      ? l.nameTakenChatLine()
                     : tombed  ? l.nameTakenTombLineShown()
                     : deleted ? l.nameTakenDeletedLine()
                               : l.nameTakenLine();
  // The confirmation sheet has no figure of its own: the words lead the line.
  return TakeNameTexts{l.nameTakenTitle(), words + "\n\n" + line, l.nameTakenUse(), l.nameTakenKeep()};
}

// ---- AppLinkHost ----------------------------------------------------------------------------------------------------

AppLinkHost::AppLinkHost(AppState& app, std::shared_ptr<LinkOpeners> openers)
    : app_(app), openers_(openers ? std::move(openers) : notYetLinkOpeners()) {}

AppLinkHost::~AppLinkHost() { *alive_ = false; }

bool AppLinkHost::quiet() { return app_.ports().containers->quietContainer(); }
std::string AppLinkHost::sessionId() { return app_.ports().containers->sessionId(); }
bool AppLinkHost::servicesReady() { return openers_->servicesReady(); }
rt::Task<void> AppLinkHost::afterClose() { return app_.messaging().receive().afterClose(); }
void AppLinkHost::trace(const std::string& line) { app_.ports().platform->trace(line); }

rt::Task<bool> AppLinkHost::keyBlocked(std::string xpub) {
  auto s = session();
  auto t = s->keyBlocked(xpub);
  co_return co_await t;
}
rt::Task<bool> AppLinkHost::isBlocked(std::string id) {
  auto s = session();
  auto t = s->isBlocked(id);
  co_return co_await t;
}
rt::Task<std::optional<db::Row>> AppLinkHost::contactRow(std::string id) {
  auto s = session();
  auto t = s->getContact(id);
  co_return co_await t;
}
rt::Task<bool> AppLinkHost::isAccepted(std::string id) {
  auto s = session();
  auto t = s->isAccepted(id);
  co_return co_await t;
}
rt::Task<bool> AppLinkHost::askedBefore(std::string id) {
  auto s = session();
  auto t = s->askedBefore(id);
  co_return co_await t;
}
rt::Task<void> AppLinkHost::upsertContact(std::string id, std::string onion, std::string xpub, bool asked) {
  auto s = session();
  auto t = s->upsertContact(id, onion, xpub, asked);
  co_await t;
}
rt::Task<void> AppLinkHost::setPeerBundle(std::string id, std::string bundle) {
  auto s = session();
  auto t = s->setPeerBundle(id, bundle);
  co_await t;
}

rt::Task<void> AppLinkHost::processPeerBundle(std::string id, std::string bundle) {
  return signal::processPeerBundle(std::move(id), std::move(bundle));
}
bool AppLinkHost::classicCardHolds(const std::string& bundle) {
  return signal::classicCardHolds(signal::VelmoSignal::shared(), bundle);
}
rt::Task<void> AppLinkHost::subscribePeer(std::string id, bool fresh) {
  return signal::IdentityLife::instance().subscribePeer(std::move(id), fresh);
}
rt::Task<void> AppLinkHost::refreshContacts() { return app_.refreshContacts(); }

rt::Task<bool> AppLinkHost::askTakeName(std::string words, bool chat, bool deleted, bool tombed) {
  const auto& ports = app_.ports();
  // Never over the lock, and only while the root navigator is on screen.
  if (!ports.basics->rootMounted() || ports.lock->lockShut()) co_return false;
  TakeNameTexts t = takeNameTexts(words, chat, deleted, tombed);
  auto sheet = ports.overlays->confirmSheet(t.title, t.line, t.use, t.keep);
  co_return co_await sheet;
}

void AppLinkHost::later(std::function<void()> fn) {
  std::erase_if(timers_, [](const rt::Timer& t) { return !t.active(); });
  timers_.push_back(rt::Timer::once(kOpenAfterMs, std::move(fn)));
}

void AppLinkHost::afterUnlockOnce(const std::string& key, std::function<void()> fn) {
  if (waiting_.count(key)) return;
  waiting_.insert(key);
  std::weak_ptr<bool> alive = alive_;
  app_.ports().lock->afterUnlock([this, alive, key, fn = std::move(fn)] {
    if (alive.expired() || !*alive.lock()) return;
    waiting_.erase(key);
    const std::int64_t now = rt::appClock().nowMs();
    auto it = ranAt_.find(key);
    if (it != ranAt_.end() && now - it->second < kFoldMs) return;
    ranAt_[key] = now;
    fn();
  });
}

void AppLinkHost::openChatForWrem(const std::string& id) {
  afterUnlockOnce("chat:" + id, [this, id] { openers_->openChat(id); });
}

void AppLinkHost::openAddedChatLater(const std::string& id) {
  later([this, id] { openChatForWrem(id); });
}
void AppLinkHost::openDevChatLater(const std::string& chatId) { openAddedChatLater(chatId); }
void AppLinkHost::askInboxMove(const std::string& id) { openers_->askInboxMove(id); }

void AppLinkHost::openRoomSoon(const std::string& roomId) {
  later([this, roomId] {
    if (app_.ports().lock->lockShut()) {
      afterUnlockOnce("room:" + roomId, [this, roomId] { openers_->openRoom(roomId); });
      return;
    }
    openers_->openRoom(roomId);
  });
}

// ---- AppLinks -----------------------------------------------------------------------------------------------------

AppLinks::AppLinks(AppState& app, std::shared_ptr<contacts::IntakeNeeds> needs, std::shared_ptr<LinkOpeners> openers)
    : app_(app),
      host_(std::make_shared<AppLinkHost>(app, std::move(openers))),
      intake_(needs ? std::move(needs) : contacts::notYetIntakeNeeds(), host_) {}

rt::Task<contacts::LinkAnswer> AppLinks::handleWremUriAdded(std::string text, contacts::IntakeOptions options) {
  return intake_.handleWremUriAdded(std::move(text), std::move(options));
}

rt::Task<std::string> AppLinks::handleWremUri(std::string text, bool scanned) {
  return intake_.handleWremUri(std::move(text), scanned);
}

void AppLinks::sayLinkResult(const std::string& text) {
  if (text.empty()) return;
  const auto& ports = app_.ports();
  if (!ports.basics->rootMounted()) return;
  ports.overlays->showToast(text);
}

}  // namespace velmo::app
