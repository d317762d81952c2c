#include "messaging/receive/app_io.h"

#include <stdexcept>

#include "app/db/common.h"
#include "app/db/container.h"
#include "engine/relay_traffic.h"
#include "engine/wrem_engine.h"
#include "runtime/encoding.h"
#include "runtime/error_type.h"
#include "signal/entry.h"
#include "signal/signal_session.h"

namespace velmo::messaging {

namespace {

std::string typeOf(std::exception_ptr e) { return rt::errorTypeName(std::move(e)); }

// A relay subscription call started in the background: nobody waits for it,
// and a call that throws at once is only noted.
template <class Fn>
void inBackground(const char* area, Fn fn) {
  try {
    fn();
  } catch (...) {
    db::note(std::string(area) + ": " + typeOf(std::current_exception()));
  }
}

bool isVaultDb(const DbPtr& db) {
  if (!db) return false;
  const auto& c = db->container();
  return c.id == db::WremContainer::vault().id || c.id == db::WremContainer::decoyVault().id;
}

}  // namespace

void AppIo::bindPorts(std::shared_ptr<Containers> containers, std::shared_ptr<NoticePoster> notices,
                      std::shared_ptr<AppCore> core) {
  containers_ = std::move(containers);
  notices_ = std::move(notices);
  core_ = std::move(core);
}

// ---- the network engine ------------------------------------------------------------------------

std::string AppIo::xPub() { return engine::_engine().myXPubkey(); }

Task<std::string> AppIo::relaySend(std::int32_t ident, std::string peerKey, std::string text) {
  return engine::nostrSend(ident, std::move(peerKey), std::move(text));
}

Task<std::string> AppIo::onionSend(std::string onion, std::string text) {
  return engine::sendTo(std::move(onion), std::move(text));
}

Task<std::string> AppIo::typingSend(std::string onion, std::string sealed) {
  return engine::sendTyping(std::move(onion), std::move(sealed));
}

Task<std::string> AppIo::firstContactSend(std::int32_t ident, std::string peerKey, std::string address,
                                          std::string text) {
  return engine::sendFirstContact(ident, std::move(peerKey), std::move(address), std::move(text));
}

void AppIo::listen(std::int32_t ident, std::string key, bool fresh) {
  inBackground("relay listen", [&] { engine::nostrSubscribeBg(ident, std::move(key), fresh); });
}

void AppIo::listenHidden(std::int32_t ident, std::string key, bool fresh) {
  inBackground("relay listen", [&] { engine::nostrSubscribeHiddenBg(ident, std::move(key), fresh); });
}

void AppIo::unlisten(std::int32_t ident, std::string key) {
  inBackground("unlisten", [&] { engine::nostrUnsubscribeBg(ident, std::move(key)); });
}

Task<std::string> AppIo::letHeld(std::int32_t ident, std::string key, std::string verdict) {
  return engine::nostrLetHeld(ident, std::move(key), std::move(verdict));
}

Task<std::string> AppIo::markHeld(IdentKeys keys) { return engine::nostrMarkHeld(std::move(keys)); }
Task<std::string> AppIo::pinFirst(IdentKeys keys) { return engine::nostrPinned(std::move(keys)); }
Task<std::string> AppIo::firstChats(IdentKeys keys) { return engine::nostrFirstChats(std::move(keys)); }

// The engine's own call swallows its failures; an engine that cannot be made
// fails here, for the caller to note.
void AppIo::tellFirst(std::string key) { engine::nostrFirst(engine::_engine(), key); }

// ---- the main Signal store ---------------------------------------------------------------------

Task<void> AppIo::dropSession(std::string peer) {
  signal::SignalSession& store = signal::SignalSession::main();
  if (!store.ready()) throw std::runtime_error("dropSession: the Signal store is not open");
  // On the peer's chain: an opening under way stores its session first.
  auto removing = store.serial(peer, [&store, peer] { return store.sessionStore().remove(peer); });
  co_await removing;
}

Task<std::optional<std::string>> AppIo::sessionXPub(std::string peer) {
  auto finding = signal::signalFor(peer);
  signal::SignalSession* store = co_await finding;
  if (!store || !store->ready()) co_return std::nullopt;
  auto reading = store->sessionIdentity(std::move(peer));
  std::optional<std::vector<std::uint8_t>> key = co_await reading;
  if (!key) co_return std::nullopt;
  co_return identityKeyHex(*key);
}

Task<std::vector<std::string>> AppIo::sessionAddresses() {
  signal::SignalSession& store = signal::SignalSession::main();
  if (!store.ready()) co_return std::vector<std::string>{};
  auto listing = store.sessionStore().allSessionAddresses();
  co_return co_await listing;
}

std::optional<std::string> identityKeyHex(const std::vector<std::uint8_t>& key) {
  if (key.empty()) return std::nullopt;
  std::span<const std::uint8_t> bytes(key);
  if (bytes.size() == 33) bytes = bytes.subspan(1);
  return rt::toHex(bytes);
}

// ---- notifications -----------------------------------------------------------------------------

Task<void> AppIo::notify(std::string body, std::optional<std::int64_t> burnAt, std::optional<std::string> uid,
                         DbPtr db, std::string chat, std::string title) {
  if (!containers_ || !notices_) throw std::logic_error("AppIo::notify: no ports bound");
  // Nothing is shown while the lock is in its quiet state, as the stored lock
  // state says now (an unreadable state counts as quiet).
  auto reading = containers_->quietRead();
  const std::optional<bool> quiet = co_await reading;
  if (quiet.value_or(true)) co_return;
  if (!db) throw std::invalid_argument("AppIo::notify: no database");
  auto tagging = db->notifTag(chat);
  std::string tag = co_await tagging;
  MessageNotice notice;
  notice.body = std::move(body);
  notice.burnAt = burnAt;
  notice.chat = chat;
  notice.vault = isVaultDb(db);
  notice.uid = uid;
  notice.tag = std::move(tag);
  notice.title = std::move(title);
  auto posting = notices_->showMessage(std::move(notice));
  std::optional<std::int64_t> id = co_await posting;
  if (!id || !uid || notices_->isSharedId(*id)) co_return;
  try {
    auto first = notices_->ringIsFirst(chat);
    const bool isFirst = co_await first;  // (an await in a condition mislays the frame)
    if (!isFirst) co_return;
    auto noting = db->noteRing(*id, chat, *uid);
    co_await noting;
    if (core_) core_->trace("toast ring kept");
  } catch (...) {
    db::note("ring: not kept (" + typeOf(std::current_exception()) + ")");
  }
}

Task<void> AppIo::unnotifyGone(std::string chat, std::set<std::string> tags) {
  if (!notices_) throw std::logic_error("AppIo::unnotifyGone: no ports bound");
  return notices_->clearFor(std::move(chat), std::move(tags));
}

// ---- the chat on screen ------------------------------------------------------------------------

OpenChats::OpenChats(std::shared_ptr<AppIo> io, std::shared_ptr<AppCore> core,
                     std::function<Task<std::string>(std::string)> keyOf,
                     std::function<std::optional<std::string>(const std::string&)> tagKeyOf)
    : io_(std::move(io)), core_(std::move(core)), keyOf_(std::move(keyOf)), tagKeyOf_(std::move(tagKeyOf)) {}

OpenChats::~OpenChats() { *alive_ = false; }

void OpenChats::claimChat(std::string id, std::string container) {
  if (id != _openChatId && core_) core_->trace("chat open");
  _openChatId = id;
  _openChatContainer = std::move(container);
  chatFirst(std::move(id));
}

void OpenChats::releaseChat(const std::string& id) {
  if (id != _openChatId) return;
  if (core_) core_->trace("chat closed");
  _openChatId.reset();
  _openChatContainer.reset();
  chatFirst(std::nullopt);
}

void OpenChats::chatFirst(std::optional<std::string> id) {
  // The developers chat has its own lane: no relay key of it is served first.
  if (id && signal::isDevId(*id)) id.reset();
  _firstChatId = std::move(id);
  rt::detach(_tellFirst(), "first chat");
}

Task<void> OpenChats::_tellFirst() {
  std::shared_ptr<bool> alive = alive_;
  const std::optional<std::string> id = _firstChatId;
  std::string key;
  if (id) {
    try {
      auto reading = keyOf_(*id);
      key = co_await reading;
    } catch (...) {
      db::note("first: no row (" + typeOf(std::current_exception()) + ")");
      key.clear();
    }
    if (!*alive) co_return;
    if (key.empty() && tagKeyOf_) {
      if (auto tagged = tagKeyOf_(*id)) key = *tagged;
    }
  }
  // A claim that came in meanwhile wins: this run tells nothing.
  if (_firstChatId != id) co_return;
  if (_firstKeyTold && *_firstKeyTold == key) co_return;
  _firstKeyTold = key;
  try {
    io_->tellFirst(key);
  } catch (...) {
    db::note("first: not told (" + typeOf(std::current_exception()) + ")");
  }
}

}  // namespace velmo::messaging
