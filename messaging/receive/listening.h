#pragma once
// Listening on the relays. Peer messages reach this device through the relays
// only for the X25519 keys the engine is subscribed to; Listening decides
// those subscriptions. It starts shortly after boot, subscribes every known
// peer's key under the identity that serves the peer, subscribes the keys of
// hidden chats hidden, tells the engine which chats to serve first and which
// are pinned, tries once more what fell short, moves subscriptions when chats
// go into or out of the vault, and drops the keys that old blocks no longer
// need. It keeps the relay tag map (ArrivalState::peerOfTag) that the openers
// read.
//
// All of it runs on the interface thread; the subscriptions themselves run in
// the background through AppIo.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "messaging/inbound.h"
#include "messaging/ports.h"
#include "messaging/receive/app_io.h"
#include "messaging/receive/listen_ports.h"
#include "runtime/clock.h"
#include "runtime/task.h"

namespace velmo::messaging {

// The secure-storage item of the visible subscriptions (key → peer id).
inline constexpr const char* kXPubCacheItem = "xpub_cache";

// The rows to subscribe at start: contacts, vouched pending peers, then
// requests (each peer once, no blocked row, no developers chat), then the
// listening blocked peers not chosen yet.
db::Rows bootSubscribeRows(const db::Rows& contacts, const db::Rows& blockedListening, const db::Rows& requests,
                           const db::Rows& vouched);

class Listening {
 public:
  using EverydayDb = std::function<DbPtr()>;
  static constexpr std::int64_t kStartMs = 2'000;        // after listenAtStart
  static constexpr std::int64_t kAfterFrameMs = 300;     // after the next frame, when that comes first
  static constexpr std::int64_t kAgainMs = 30'000;       // the one more try of a short start
  static constexpr std::int64_t kListenedWaitMs = 30'000;
  static constexpr std::int64_t kSignalWaitMs = 20'000;
  static constexpr std::size_t kFirstChats = 5;

  // everyday: the database of the container in use; booting: boot is running;
  // hiddenListens: the set of keys subscribed hidden that the application
  // state shares (none: Listening keeps its own).
  Listening(ArrivalState& state, std::shared_ptr<AppIo> io, ListenPorts ports, EverydayDb everyday,
            std::function<bool()> booting = nullptr, std::set<std::string>* hiddenListens = nullptr);
  ~Listening();
  Listening(const Listening&) = delete;
  Listening& operator=(const Listening&) = delete;

  // Schedules the start of listening once: 2 s from now, or 300 ms after the
  // next frame when that comes first.
  void listenAtStart();
  // Told after each frame the window draws.
  void frameDrawn();
  // The start of listening itself (runs once through listenAtStart).
  Task<void> listenNow();
  // Completes once the start of listening has run, or after wait; at once
  // when it was never scheduled and boot is not running.
  Task<void> listenedFirst(std::int64_t waitMs = kListenedWaitMs);

  struct Known {
    std::set<std::string> keys;  // every key subscribed or mapped
    bool fellShort = false;      // something failed, or a peer's key was not at hand yet
  };
  // Subscribes the known peers (skip: keys already subscribed; cache: write
  // the visible subscriptions to "xpub_cache").
  Task<Known> listenKnown(bool cache = false, std::set<std::string> skip = {});
  // One more listenKnown 30 s from now, skipping the keys given.
  void listenAgainLater(std::set<std::string> keys);
  // Subscribes one key: hidden as given, or (none) when the router hides it
  // or it is subscribed hidden already.
  void listen(int ident, const std::string& key, bool fresh = false, std::optional<bool> hidden = std::nullopt);
  Task<void> saveXPubCache(std::map<std::string, std::string> keyToPeer);
  // Tells the engine the pinned keys of the rows, when they changed.
  Task<void> pinFirst(const db::Rows& rows);
  // Tells the engine the chats to serve first (at most 5 accepted ones,
  // pinned first), when they changed.
  Task<void> firstChats(const db::Rows& rows);
  // Drops the subscriptions that blocks no longer need.
  Task<void> unlistenOldBlocks();
  // Subscribes again after chats moved into or out of the vault (out: the
  // keys that left the router's list).
  Task<void> relistenMoved(std::set<std::string> out = {});

  // Tells the core which relay keys belong to the database's accepted
  // contacts (the row's xpub, else the Signal store's key); nothing in the
  // quiet container or when there is none. A failure reaches the caller.
  Task<void> markHeldOf(DbPtr db);

  bool listenStarted() const { return listenStarted_; }
  bool listened() const { return listened_.isCompleted(); }
  bool listenShort() const { return listenShort_; }
  const std::set<std::string>& hiddenListens() const { return *hidden_; }
  const std::optional<std::string>& pinsTold() const { return pinsTold_; }
  const std::optional<std::string>& firstChatsTold() const { return firstChatsTold_; }

 private:
  void go();
  Task<void> listenAgain(std::set<std::string> keys);
  Task<void> markHeldAtStart();
  bool quiet();

  ArrivalState& state_;
  std::shared_ptr<AppIo> io_;
  ListenPorts ports_;
  EverydayDb everyday_;
  std::function<bool()> booting_;
  std::set<std::string> ownHidden_;
  std::set<std::string>* hidden_;
  bool listenStarted_ = false;
  bool waitingFrame_ = false;
  bool going_ = false;
  rt::Completer<void> listened_;
  rt::Timer startTimer_, frameTimer_, againTimer_;
  // Tells the engine a list through tell and, once it took it, keeps its
  // signature in told (a list the engine refused is told again next time).
  Task<void> tellOnce(std::optional<std::string> Listening::*told, std::string signature, std::string what,
                      std::function<Task<std::string>()> tell);
  std::optional<std::string> pinsTold_;
  std::optional<std::string> firstChatsTold_;
  bool listenShort_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmo::messaging
