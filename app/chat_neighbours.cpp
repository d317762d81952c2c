#include "app/chat_neighbours.h"

#include <exception>

#include "app/app_contacts.h"
#include "app/appearance.h"
#include "app/app_state.h"
#include "app/chat_media_neighbours.h"
#include "app/chat_walls.h"
#include "app/contact_wiring.h"
#include "app/db/common.h"
#include "app/drop_wiring.h"
#include "app/screen_life.h"
#include "app/pane_watch.h"
#include "app/route_stack.h"
#include "app/tor_ports.h"
#include "app/trust_wiring.h"
#include "contacts/accept.h"
#include "contacts/first_contact.h"
#include "contacts/first_contact_state.h"
#include "contacts/vouch_text.h"
#include "engine/link_view.h"
#include "engine/tor_status.h"
#include "engine/tor_valve.h"
#include "media/slice_send.h"
#include "messaging/chat/frames_out.h"
#include "messaging/messaging.h"
#include "messaging/outbox/outbox.h"
#include "runtime/clock.h"
#include "runtime/error_type.h"
#include "signal/entry.h"
#include "signal/ports.h"
#include "signal/signal_session.h"
#include "ui/navigator.h"

namespace velmo::app {

namespace {

using rt::Task;
using screens::chat::ChatHelloWait;
using screens::chat::RouteAsk;
using screens::chat::SealedText;
using screens::chat::SealFault;

// The pin frames through the messaging layer, the chat list's contacts as
// words targets, the chat's place in the lists and its wallpaper. The vault's
// hiding, the support inbox's filing and the introduce sheet are not part of
// this program yet: they refuse, and the chat menu says "Not yet".
class AppChatTools final : public screens::chat::ChatToolNeighbours {
 public:
  Task<void> pinInChat(std::string peer, std::string uid, bool pinned) override {
    auto* s = currentAppState();
    if (!s) throw rt::NotYetError("chat tools: pinInChat before the application state");
    co_await s->messaging().frames().pinInChat(std::move(peer), std::move(uid), pinned);
  }
  Task<std::vector<screens::chat::WordsContact>> wordsContacts() override {
    std::vector<screens::chat::WordsContact> out;
    if (auto* s = currentAppState())
      for (const ContactPreview& c : s->contacts)
        out.push_back({.id = c.id,
                       .nickname = c.nickname,
                       .avatar = c.avatar,
                       .blocked = c.blocked,
                       .pinned = c.pinned,
                       .lastAt = c.lastAt});
    co_return out;
  }
  Task<void> saveDisguise(std::string chat, bool on) override { co_await saveChatDisguise(std::move(chat), on); }

  Task<void> setArchived(std::string peer, bool on) override {
    db::SessionPtr s = db::currentSession();
    if (!s) throw rt::NotYetError("chat tools: setArchived before the session");
    co_await s->setArchived(peer, on);
    if (auto* st = currentAppState()) co_await st->refreshContacts();
  }
  bool vaultOpen() override {
    auto* s = currentAppState();
    return s && s->ports().lock->lockFacts().inVault;
  }
  Task<bool> moveHidden(ui::BuildContext&, std::string, bool) override {
    return rt::failedWith<bool>(rt::NotYetError("chat tools: hiding in the vault is not in this program yet"));
  }
  Task<bool> movableToInbox(std::string peer) override {
    auto* s = currentAppState();
    if (!s) co_return false;
    co_return co_await s->contactsLayer().care().place().movableToInbox(std::move(peer));
  }
  Task<void> moveToInbox(std::string peer) override {
    auto* s = currentAppState();
    if (!s) throw rt::NotYetError("chat tools: moveToInbox before the application state");
    co_await s->contactsLayer().care().place().moveToInbox(std::move(peer));
  }
  Task<void> introduce(ui::BuildContext&, std::string, std::string) override {
    return rt::failedWith<void>(rt::NotYetError("chat tools: the introduce sheet is not in this program yet"));
  }
  Task<controls::ChatWall> wallOf(std::string peer) override { return chatWall(std::move(peer)); }
  Task<controls::ChatWall> defaultWall() override { return app::defaultWall(); }
  Task<bool> followsDefault(std::string peer) override { return app::followsDefault(std::move(peer)); }
  Task<void> setAtmosphere(std::string peer, std::optional<std::string> name) override {
    db::SessionPtr s = db::currentSession();
    if (!s) throw rt::NotYetError("chat tools: setAtmosphere before the session");
    std::optional<std::string_view> named;
    if (name) named = *name;
    co_await s->setChatAtmosphere(peer, named);
  }
  Task<screens::chat::WallPhotoEnd> pickWallPhoto(std::string peer) override {
    using End = screens::chat::WallPhotoEnd;
    const Picked picked = co_await pickWallpaperPhoto(
        appWallPickLinks(), [](Picked) {},
        [peer](db::SessionPtr session, std::vector<std::uint8_t> cleaned) -> Task<bool> {
          co_return co_await session->setChatPhoto(peer, cleaned);
        });
    switch (picked) {
      case Picked::none:
        co_return End::none;
      case Picked::unclean:
        co_return End::unclean;
      case Picked::missed:
        co_return End::missed;
      case Picked::kept:
        co_return End::kept;
    }
    co_return End::none;
  }
};

class AppChatNeighbours final : public screens::chat::NotYetChatNeighbours {
 public:
  db::SessionPtr session() override { return db::currentSession(); }
  Task<void> openContactPage(ui::BuildContext& ctx, std::string peer, std::string theirKey,
                             std::optional<std::string> nickname) override {
    auto shown = app::openContactPage(ctx, std::move(peer), std::move(theirKey), std::move(nickname));
    co_await shown;
  }

  bool claimSend(const std::string& uid) override {
    auto* o = outbox();
    return o ? o->claimSend(uid) : NotYetChatNeighbours::claimSend(uid);
  }
  void releaseSend(const std::string& uid) override {
    if (auto* o = outbox()) {
      o->releaseSend(uid);
    } else {
      NotYetChatNeighbours::releaseSend(uid);
    }
  }
  bool sendClaimed(const std::string& uid) override {
    auto* o = outbox();
    return o ? o->sendClaims.count(uid) > 0 : NotYetChatNeighbours::sendClaimed(uid);
  }
  bool waitsForCard(const std::string& peer) override {
    auto* o = outbox();
    return o && o->waitsForCard(peer);
  }
  bool everydayHeld() override {
    auto* o = outbox();
    return !o || o->everydayHeld();
  }
  bool quietContainer() override {
    auto* o = outbox();
    return o && o->ports().containers && o->ports().containers->everydayQuiet();
  }
  bool mediaInflight(const std::string& uid) override { return media::mediaInflight().count(uid) > 0; }

  bool torReady() override {
    AppState* s = currentAppState();
    if (!s) return false;
    return s->sendMode != "private" || engine::bootstrappedOrLater(s->torStatus);
  }
  // Until the route layer keeps connectivity, the device counts as online.
  bool online() override { return currentAppState() != nullptr; }
  bool linkUp() override { return online() && torReady(); }
  bool sendReadsBlocked() override {
    AppState* s = currentAppState();
    if (!s) return true;
    return engine::sendReadsBlocked(linkViewOfState(*s, rt::appClock().nowMs()), online(), torReady());
  }
  std::optional<std::string> sendLine() override {
    AppState* s = currentAppState();
    if (!s) return std::nullopt;
    return linkViewOfState(*s, rt::appClock().nowMs()).sendLine();
  }

  Task<bool> hasSessionWith(std::string peer) override {
    auto* o = outbox();
    if (!o) co_return false;
    auto asking = o->ports().sessions->hasSessionWith(std::move(peer));
    const bool has = co_await asking;
    co_return has;
  }
  Task<std::int64_t> grindPow(std::string text) override { return messaging::Outbox::_outboxGrind(std::move(text)); }
  messaging::SenderInfo sender() override {
    auto* o = outbox();
    return o ? o->_mySender() : messaging::SenderInfo{};
  }
  Task<std::optional<std::string>> sharedBadge() override {
    auto* o = outbox();
    if (!o) co_return std::nullopt;
    auto badging = o->ports().core->sharedBadge();
    std::optional<std::string> badge = co_await badging;
    co_return badge;
  }
  Task<SealedText> seal(std::string peer, std::string envelope) override {
    auto* o = outbox();
    if (!o) throw refused("seal");
    auto sealing = o->ports().sessions->seal(std::move(peer), std::move(envelope));
    messaging::Sealed s = co_await sealing;
    co_return SealedText{.cipher = std::move(s.cipher), .ident = s.ident};
  }
  SealFault sealFault(std::exception_ptr e) override {
    try {
      std::rethrow_exception(e);
    } catch (const signal::DeviceSent&) {
      return SealFault::deviceSent;
    } catch (const signal::DeviceCannotReach&) {
      return SealFault::deviceCannotReach;
    } catch (const signal::KeyHeld&) {
      return SealFault::restarting;
    } catch (const signal::StartingAfresh&) {
      return SealFault::restarting;
    } catch (const messaging::StartingAfresh&) {
      return SealFault::restarting;
    } catch (...) {
    }
    // The developers chat's lane refused on its pinned key.
    if (signal::devKeyFailed(e)) return SealFault::devKeyCheck;
    return SealFault::other;
  }
  Task<bool> blockedAnywhere(std::string peer) override {
    auto* o = outbox();
    if (!o) co_return true;
    auto asking = o->ports().reach->blockedAnywhere(std::move(peer));
    const bool blocked = co_await asking;
    co_return blocked;
  }
  Task<std::string> routeText(RouteAsk ask) override {
    auto* o = outbox();
    if (!o) co_return std::string("error: no transport");
    auto reach = o->ports().reach;
    const std::string fcKey = co_await reach->peerFcFor(ask.peer);
    const std::optional<std::string> fc = fcKey.empty() ? std::nullopt : std::optional<std::string>(fcKey);
    const bool read = co_await o->pairRead(ask.peer, ask.backPaired);
    auto s = db::currentSession();
    auto vouched = [s](std::string peer) -> Task<bool> {
      auto rows = co_await s->vouchesFor(peer);
      co_return !rows.empty();
    };
    const bool pairRoute = co_await contacts::pairRoute(ask.peer, ask.backPaired, fc.has_value(), vouched);
    messaging::Outbox* box = o;
    const std::string cipher = ask.cipher, onion = ask.onion, peer = ask.peer;
    const int ident = ask.ident;
    const std::string known = ask.xpub;
    const std::optional<std::string> uid = ask.uid;
    contacts::RouteCalls calls;
    calls.log = [](const std::string& line) { db::note("chat send: " + line); };
    calls.directSend = [box, onion, cipher] { return box->io().onionSend(onion, cipher); };
    calls.relaySend = [box, ident, cipher](std::string key) { return box->io().relaySend(ident, std::move(key), cipher); };
    calls.firstContactSend = [box, ident, cipher](std::string key, std::string fcAddr) {
      return box->sendFirstContactNoted(ident, std::move(key), std::move(fcAddr), cipher);
    };
    calls.keyLookup = [reach, peer, known]() -> Task<std::optional<std::string>> {
      if (!known.empty()) co_return known;
      auto r = co_await reach->reach(peer);
      if (!r || r->xpub.empty()) co_return std::nullopt;
      co_return r->xpub;
    };
    if (uid) {
      calls.onBoth = [s, uid] {
        auto noting = [](db::SessionPtr session, std::string u) -> Task<void> {
          try {
            co_await session->noteOpenerBoth(u);
          } catch (const std::exception& e) {
            db::note("chat send: not noted (" + rt::errorTypeName(e) + ")");
          }
        };
        rt::detach(noting(s, *uid), "chat send: opener both");
      };
    }
    std::string result = co_await contacts::routeText(ask.backPaired, fc, onion, read, pairRoute, std::move(calls));
    co_return result;
  }
  std::optional<std::int64_t> waitFrom(const std::string& peer, std::optional<std::int64_t> oldest) override {
    auto* o = outbox();
    const std::optional<std::int64_t> answered = o ? o->ports().sessions->answeredAt(peer) : std::nullopt;
    // Whether the session still waits for the peer's answer is not kept below the
    // screens yet: a waiting session counts as answered at its last answer.
    return engine::valveWaitFrom(oldest, answered, false);
  }

  Task<void> reactInChat(std::string peer, std::string uid, std::string emoji) override {
    auto* s = currentAppState();
    if (!s) throw refused("reactInChat");
    co_await s->messaging().frames().reactInChat(std::move(peer), std::move(uid), std::move(emoji));
  }
  Task<void> editInChat(std::string peer, std::string uid, std::string text) override {
    auto* s = currentAppState();
    if (!s) throw refused("editInChat");
    co_await s->messaging().frames().editInChat(std::move(peer), std::move(uid), std::move(text));
  }
  Task<void> unsendInChat(std::string peer, std::string uid) override {
    auto* s = currentAppState();
    if (!s) throw refused("unsendInChat");
    co_await s->messaging().frames().unsendInChat(std::move(peer), std::move(uid));
  }
  Task<void> takeDropBackOf(std::string uid) override { return appDrops().takeDropBackOf(std::move(uid)); }
  void cancelMediaSend(const std::string& uid) override { media::cancelMediaSend(uid); }
  void refreshContacts() override {
    if (auto* s = currentAppState()) rt::detach(s->refreshContacts(), "chat: chat list");
  }
  void chatChanged(const std::string& peer) override {
    if (auto* s = currentAppState()) s->messaging().frames().chatChanged(peer);
  }
  // The messaging layer counts a one-to-one chat's changes under the peer's id.
  std::int64_t chatRev(const std::string& peer) override {
    auto* s = currentAppState();
    return s ? s->messaging().frames().chatRevOf(peer) : 0;
  }
  void clearNotificationsFor(const std::string& peer) override {
    AppState* s = currentAppState();
    auto notices = s ? s->messaging().ports().notices : nullptr;
    if (!notices) return;
    rt::Task<void> clearing;
    try {
      clearing = notices->clearFor(peer, {});
    } catch (...) {
      clearing = rt::failedTask<void>(std::current_exception());
    }
    clearing.onDone([clearing] {
      if (clearing.failed()) db::note("chat: notifications not cleared (" + rt::errorTypeName(clearing.error()) + ")");
    });
  }
  void trace(const std::string& line) override { db::note(line); }

  // The messaging layer's chat on screen: claimed again only when another one holds it.
  void claimChat(const std::string& peer) override {
    AppState* s = currentAppState();
    if (!s || s->messaging().openChats().openChatId() == peer) return;
    s->messaging().claimChat(peer);
  }
  void releaseChat(const std::string& peer) override {
    if (AppState* s = currentAppState()) s->messaging().openChats().releaseChat(peer);
  }
  bool lockShut() override {
    AppState* s = currentAppState();
    return !s || !s->ports().lock || s->ports().lock->lockShut();
  }
  messaging::chat::ScreenLife& life() override { return screenLife(); }
  rt::Subscription listenState(std::function<void()> changed) override {
    AppState* s = currentAppState();
    if (!s) return {};
    auto handle = std::make_shared<rt::ListenerHandle>(rt::listen(*s, std::move(changed)));
    return rt::Subscription([handle] { handle->reset(); });
  }
  // A page outside the watched navigators answers as the top of its own.
  bool pageInFront(ui::BuildContext& ctx) override {
    if (const NavRoute* r = navRouteOf(ctx)) return app::pageInFront(r);
    const ui::Route* route = ui::routeOf(ctx);
    return route && route->isCurrent();
  }

  Task<void> afterAccept(std::string peer) override {
    AppState* s = currentAppState();
    if (!s) throw refused("afterAccept");
    co_await s->contactsLayer().accepting().afterAccept(std::move(peer));
  }
  // Until the contacts layer blocks everywhere (own devices, hellos, relays,
  // notifications), the row is marked blocked, which also drops what is
  // queued to the person, and the chat list reloads; the same for lifting it.
  Task<void> block(std::string peer) override { co_await markBlocked(std::move(peer), true); }
  Task<void> unblock(std::string peer) override { co_await markBlocked(std::move(peer), false); }
  Task<void> retryAck(std::string peer) override {
    AppState* s = currentAppState();
    if (!s) throw refused("retryAck");
    co_await s->contactsLayer().first().acks().retryAck(std::move(peer));
  }
  std::string vouchNames(const std::vector<std::string>& names) override { return contacts::vouchNames(names); }
  std::shared_ptr<screens::TrustNeighbours> trust() override { return appTrustNeighbours(); }
  std::shared_ptr<screens::chat::ChatToolNeighbours> tools() override {
    static auto* t = new std::shared_ptr<screens::chat::ChatToolNeighbours>(std::make_shared<AppChatTools>());
    return *t;
  }
  std::shared_ptr<screens::chat::ChatMediaNeighbours> media() override { return appChatMedia(); }

 private:
  Task<void> markBlocked(std::string peer, bool on) {
    AppState* s = currentAppState();
    if (!s) throw refused(on ? "block" : "unblock");
    db::SessionPtr session = db::currentSession();
    co_await session->setBlocked(peer, on);
    co_await s->refreshContacts();
  }

  static messaging::Outbox* outbox() {
    AppState* s = currentAppState();
    return s ? &s->messaging().outbox() : nullptr;
  }
};

}  // namespace

std::unique_ptr<screens::chat::ChatNeighbours> makeChatNeighbours() { return std::make_unique<AppChatNeighbours>(); }

}  // namespace velmo::app
