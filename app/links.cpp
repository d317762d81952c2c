#include "app/links.h"

#include <utility>

#include "app/app_state.h"
#include "app/db/session.h"
#include "contacts/frame.h"
#include "engine/wrem_engine.h"
#include "l10n/l10n.h"
#include "messaging/messaging.h"
#include "runtime/not_yet.h"
#include "signal/entry.h"
#include "signal/identity_life.h"
#include "signal/signal_session.h"

namespace velmo::app {
namespace {

// Chats and rooms open this long after an add, when the sheet that asked has gone.
constexpr std::int64_t kLinkOpenAfterMs = 450;
// A second ask for one chat within this span of its opening is folded into it.
constexpr std::int64_t kLinkFoldMs = 1000;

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

db::SessionPtr linkSession() { return db::currentSession(); }

using contacts::IntakeNeeds;

class StandingIntakeNeeds final : public IntakeNeeds {
 public:
  explicit StandingIntakeNeeds(std::shared_ptr<IntakeNeeds> others) : o_(std::move(others)) {}

  // Served here.
  signal::LsInvite readInviteFrame(contacts::ByteView frame,
                                   const std::function<bool(const signal::LsInvite&)>& timeless) override {
    return contacts::readInvite(signal::VelmoSignal::shared(), frame, timeless);
  }
  std::string idFromEdPub(const std::string& hex) override { return engine::_engine().idFromEdPub(hex); }
  std::string onionOfKey(const std::string& hex) override { return engine::_engine().onionOfKey(hex); }
  void cardBundle(const std::string& bundle) override { (void)signal::SignalSession::cardBundle(bundle); }

  // The neighbours'.
  std::optional<contacts::Bytes> inviteOfLink(const std::string& t) override { return o_->inviteOfLink(t); }
  bool isV4Link(const std::string& t) override { return o_->isV4Link(t); }
  std::string velmoInviteOf(const std::string& t) override { return o_->velmoInviteOf(t); }
  bool devInviteTimeless(const signal::LsInvite& i) override { return o_->devInviteTimeless(i); }
  std::optional<std::string> handleFromInput(const std::string& t) override { return o_->handleFromInput(t); }
  rt::Task<std::string> resolveHandle(std::string h, bool quiet) override {
    return o_->resolveHandle(std::move(h), quiet);
  }
  std::optional<std::string> firstVelmoLink(const std::string& t) override { return o_->firstVelmoLink(t); }
  std::optional<std::string> roomIdOf(const std::string& l) override { return o_->roomIdOf(l); }
  rt::Task<std::string> joinRoom(std::string l) override { return o_->joinRoom(std::move(l)); }
  contacts::DevCard devCardOf(const std::string& b, const std::string& id, const std::string& x) override {
    return o_->devCardOf(b, id, x);
  }
  rt::Task<std::optional<contacts::DevChatSeen>> devChatLoad() override { return o_->devChatLoad(); }
  std::string firstDevChatId() override { return o_->firstDevChatId(); }
  std::optional<contacts::Bytes> xIdentity(const std::string& h) override { return o_->xIdentity(h); }
  std::optional<contacts::Bytes> bundleIdentity(const std::string& c) override { return o_->bundleIdentity(c); }
  rt::Task<std::optional<contacts::Bytes>> boundIdentity(std::string id) override {
    return o_->boundIdentity(std::move(id));
  }
  rt::Task<bool> hasSessionWith(std::string id) override { return o_->hasSessionWith(std::move(id)); }
  rt::Task<bool> hiddenWhileShut(std::string id) override { return o_->hiddenWhileShut(std::move(id)); }
  rt::Task<bool> keyBlockedWhileShut(std::string id) override { return o_->keyBlockedWhileShut(std::move(id)); }
  rt::Task<bool> tombed(std::string id) override { return o_->tombed(std::move(id)); }
  rt::Task<contacts::IntakeNameHold> nameHold(std::string id, std::optional<db::Row> row) override {
    return o_->nameHold(std::move(id), std::move(row));
  }
  rt::Task<void> untomb(std::string id) override { return o_->untomb(std::move(id)); }
  rt::Task<void> untombShut(std::string id) override { return o_->untombShut(std::move(id)); }
  rt::Task<void> releaseName(std::string id) override { return o_->releaseName(std::move(id)); }
  rt::Task<bool> helloWaitsFrom(contacts::Bytes key) override { return o_->helloWaitsFrom(std::move(key)); }
  rt::Task<void> startFromInvite(std::string id, signal::LsInvite invite) override {
    return o_->startFromInvite(std::move(id), std::move(invite));
  }
  rt::Task<contacts::LinkAnswer> addByPairCode(contacts::PairAdd add) override {
    return o_->addByPairCode(std::move(add));
  }
  rt::Task<contacts::LinkAnswer> addV3ByHello(contacts::HelloAdd add) override {
    return o_->addV3ByHello(std::move(add));
  }
  rt::Task<void> rememberPeerFc(std::string id, std::string fc) override {
    return o_->rememberPeerFc(std::move(id), std::move(fc));
  }
  rt::Task<void> afterAccept(std::string id) override { return o_->afterAccept(std::move(id)); }
  rt::Task<void> noteHowAdded(std::string id, bool accepted, bool scanned, bool tookName, bool tookTomb) override {
    return o_->noteHowAdded(std::move(id), accepted, scanned, tookName, tookTomb);
  }
  rt::Task<bool> inboxChatOf(std::string id) override { return o_->inboxChatOf(std::move(id)); }

 private:
  std::shared_ptr<IntakeNeeds> o_;
};

}  // namespace

std::shared_ptr<contacts::IntakeNeeds> standingIntakeNeeds(std::shared_ptr<contacts::IntakeNeeds> others) {
  return std::make_shared<StandingIntakeNeeds>(others ? std::move(others) : contacts::notYetIntakeNeeds());
}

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
  auto s = linkSession();
  auto t = s->keyBlocked(xpub);
  co_return co_await t;
}
rt::Task<bool> AppLinkHost::isBlocked(std::string id) {
  auto s = linkSession();
  auto t = s->isBlocked(id);
  co_return co_await t;
}
rt::Task<std::optional<db::Row>> AppLinkHost::contactRow(std::string id) {
  auto s = linkSession();
  auto t = s->getContact(id);
  co_return co_await t;
}
rt::Task<bool> AppLinkHost::isAccepted(std::string id) {
  auto s = linkSession();
  auto t = s->isAccepted(id);
  co_return co_await t;
}
rt::Task<bool> AppLinkHost::askedBefore(std::string id) {
  auto s = linkSession();
  auto t = s->askedBefore(id);
  co_return co_await t;
}
rt::Task<void> AppLinkHost::upsertContact(std::string id, std::string onion, std::string xpub, bool asked) {
  auto s = linkSession();
  auto t = s->upsertContact(id, onion, xpub, asked);
  co_await t;
}
rt::Task<void> AppLinkHost::setPeerBundle(std::string id, std::string bundle) {
  auto s = linkSession();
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
  timers_.push_back(rt::Timer::once(kLinkOpenAfterMs, std::move(fn)));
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
    if (it != ranAt_.end() && now - it->second < kLinkFoldMs) return;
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
      intake_(needs ? std::move(needs) : standingIntakeNeeds(), host_) {}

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
