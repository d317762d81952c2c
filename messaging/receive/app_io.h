#pragma once
// AppIo: the narrow input and output of the messaging pipeline: relay
// subscriptions and sends, onion sends, the core's held events and serving
// order, the main Signal store's sessions, and notifications. It holds no
// state; the real one goes to the network engine, the Signal store and the
// notification layer, and tests put their own in its place.
//
// OpenChats: the registry of the chat on screen, which notifications and
// typing read and whose key the engine is told to serve first.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "messaging/ports.h"
#include "runtime/task.h"

namespace velmo::messaging {

using IdentKeys = std::vector<std::pair<std::int32_t, std::string>>;

class AppIo {
 public:
  virtual ~AppIo() = default;
  // The own X25519 public key in hex.
  virtual std::string xPub();
  // A relay send to the peer's key under an identity, padded to the relay
  // steps (60 s; "error: pair refused" without a usable pair).
  virtual Task<std::string> relaySend(std::int32_t ident, std::string peerKey, std::string text);
  // A direct send to the peer's onion service (15 s).
  virtual Task<std::string> onionSend(std::string onion, std::string text);
  // The engine's typing send of a sealed typing envelope to the peer's onion
  // service (10 s); "ok" means sent.
  virtual Task<std::string> typingSend(std::string onion, std::string sealed);
  // The first-contact send to a peer's first-contact address (60 s).
  virtual Task<std::string> firstContactSend(std::int32_t ident, std::string peerKey, std::string address,
                                             std::string text);
  // Relay subscriptions, started in the background; nobody waits for them.
  virtual void listen(std::int32_t ident, std::string key, bool fresh = false);
  virtual void listenHidden(std::int32_t ident, std::string key, bool fresh);
  virtual void unlisten(std::int32_t ident, std::string key);
  // What becomes of the peer's held relay events: "mark", "free" or "drop".
  virtual Task<std::string> letHeld(std::int32_t ident, std::string key, std::string verdict);
  // The core's peer lists: accepted contacts for the held events, pinned
  // chats, chats served first.
  virtual Task<std::string> markHeld(IdentKeys keys);
  virtual Task<std::string> pinFirst(IdentKeys keys);
  virtual Task<std::string> firstChats(IdentKeys keys);
  // Tells the engine the one key to serve first ("" for none).
  virtual void tellFirst(std::string key);
  // The main Signal store: a peer's session dropped (fails while the store is
  // not open), the identity key of the session of the identity that serves
  // the peer, and the addresses of all sessions (none while not open).
  virtual Task<void> dropSession(std::string peer);
  virtual Task<std::optional<std::string>> sessionXPub(std::string peer);
  virtual Task<std::vector<std::string>> sessionAddresses();
  // Posts a message notification (nothing while the lock is quiet) and keeps
  // its ring.
  virtual Task<void> notify(std::string body, std::optional<std::int64_t> burnAt, std::optional<std::string> uid,
                            DbPtr db, std::string chat, std::string title);
  virtual Task<void> unnotifyGone(std::string chat, std::set<std::string> tags);

  // The neighbours the real one reaches (the lock's quiet state, the
  // notification layer, the trace).
  void bindPorts(std::shared_ptr<Containers> containers, std::shared_ptr<NoticePoster> notices,
                 std::shared_ptr<AppCore> core = nullptr);

 protected:
  std::shared_ptr<Containers> containers_;
  std::shared_ptr<NoticePoster> notices_;
  std::shared_ptr<AppCore> core_;
};

// The lowercase hex of a session's identity key: a 33-byte key loses its
// type byte; none for an empty key.
std::optional<std::string> identityKeyHex(const std::vector<std::uint8_t>& key);

class OpenChats {
 public:
  // keyOf: a peer's X25519 key (from its reach record; may fail); tagKeyOf:
  // the first key of the relay tag map whose peer is the given id.
  OpenChats(std::shared_ptr<AppIo> io, std::shared_ptr<AppCore> core,
            std::function<Task<std::string>(std::string peer)> keyOf,
            std::function<std::optional<std::string>(const std::string& peer)> tagKeyOf);
  ~OpenChats();
  OpenChats(const OpenChats&) = delete;
  OpenChats& operator=(const OpenChats&) = delete;

  // The chat on screen, and the container that served it when claimed (the
  // container of the session facade's everyday database).
  void claimChat(std::string id, std::string container);
  void releaseChat(const std::string& id);
  const std::optional<std::string>& openChatId() const { return _openChatId; }
  const std::optional<std::string>& openChatContainer() const { return _openChatContainer; }
  // The chat whose key the engine serves first.
  void chatFirst(std::optional<std::string> id);
  Task<void> _tellFirst();
  const std::optional<std::string>& firstChatId() const { return _firstChatId; }
  const std::optional<std::string>& firstKeyTold() const { return _firstKeyTold; }

 private:
  std::shared_ptr<AppIo> io_;
  std::shared_ptr<AppCore> core_;
  std::function<Task<std::string>(std::string)> keyOf_;
  std::function<std::optional<std::string>(const std::string&)> tagKeyOf_;
  std::optional<std::string> _openChatId;
  std::optional<std::string> _openChatContainer;
  std::optional<std::string> _firstChatId;
  std::optional<std::string> _firstKeyTold;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmo::messaging
