#include "messaging/receive/listening.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/db/common.h"
#include "runtime/error_type.h"
#include "runtime/secure.h"
#include "runtime/stores.h"
#include "signal/entry.h"

namespace velmo::messaging {

namespace {

std::string lsTypeOf(std::exception_ptr e) { return rt::errorTypeName(std::move(e)); }
std::string lsTextOf(std::exception_ptr e) { return rt::errorText(std::move(e)); }

bool lsFlag(const db::Row& row, const char* col) { return row[col].intOr(0) == 1; }
const std::string& lsPeer(const db::Row& row) { return row["wrem_id"].text(); }

// An engine answer that tells of a failure.
bool lsFailed(const std::string& answer) { return answer.rfind("error", 0) == 0; }

// Completes when the task has finished (in any way) or after ms, whichever
// comes first: true when the task finished.
Task<bool> lsAtMost(Task<void> task, std::int64_t ms) {
  rt::Completer<bool> done;
  task.onDone([done] { done.complete(true); });
  rt::Timer limit = rt::Timer::once(ms, [done] { done.complete(false); });
  auto waiting = done.task();
  const bool finished = co_await waiting;
  limit.cancel();
  co_return finished;
}

std::string lsJoined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += ",";
    out += p;
  }
  return out;
}

// The identities loaded and their pair seeds handed to the engine, as each
// listing needs them first.
Task<void> identitiesReady(ListenPorts p) {
  auto loading = p.identities->loadIdents();
  co_await loading;
  auto seeding = p.identities->pushPairSeeds();
  co_await seeding;
}

}  // namespace

db::Rows bootSubscribeRows(const db::Rows& contacts, const db::Rows& blockedListening, const db::Rows& requests,
                           const db::Rows& vouched) {
  db::Rows out;
  std::set<std::string> chosen;
  auto take = [&](const db::Rows& rows) {
    for (const auto& r : rows) {
      const std::string& peer = lsPeer(r);
      if (lsFlag(r, "blocked") || signal::isDevId(peer)) continue;
      if (!chosen.insert(peer).second) continue;
      out.push_back(r);
    }
  };
  take(contacts);
  take(vouched);
  take(requests);
  for (const auto& r : blockedListening) {
    if (!chosen.insert(lsPeer(r)).second) continue;
    out.push_back(r);
  }
  return out;
}

Listening::Listening(ArrivalState& state, std::shared_ptr<AppIo> io, ListenPorts ports, EverydayDb everyday,
                     std::function<bool()> booting, std::set<std::string>* hiddenListens)
    : state_(state),
      io_(std::move(io)),
      ports_(std::move(ports)),
      everyday_(std::move(everyday)),
      booting_(std::move(booting)),
      hidden_(hiddenListens ? hiddenListens : &ownHidden_) {
  fillNotYet(ports_);
}

Listening::~Listening() { *alive_ = false; }

bool Listening::quiet() { return ports_.containers->everydayQuiet(); }

// ---- the start ---------------------------------------------------------------------------------

void Listening::listenAtStart() {
  if (listenStarted_) return;
  listenStarted_ = true;
  waitingFrame_ = true;
  startTimer_ = rt::Timer::once(kStartMs, [this] { go(); });
}

void Listening::frameDrawn() {
  if (!waitingFrame_) return;
  waitingFrame_ = false;
  frameTimer_ = rt::Timer::once(kAfterFrameMs, [this] { go(); });
}

void Listening::go() {
  if (going_) return;
  going_ = true;
  waitingFrame_ = false;
  startTimer_.cancel();
  frameTimer_.cancel();
  if (listened_.isCompleted()) return;
  Task<void> running = listenNow();
  rt::Completer<void> listened = listened_;
  running.onDone([listened] { listened.complete(); });
  rt::detach(running, "listen now");
}

Task<void> Listening::listenNow() {
  std::shared_ptr<bool> alive = alive_;
  const ListenPorts p = ports_;
  // The chats the engine serves first (never those of the quiet container).
  if (!quiet()) {
    try {
      auto readying = identitiesReady(p);
      co_await readying;
      DbPtr db = everyday_();
      if (!db) throw std::runtime_error("no everyday database");
      auto reading = db->contacts();
      db::Rows rows = co_await reading;
      if (!*alive) co_return;
      auto telling = firstChats(rows);
      co_await telling;
    } catch (...) {
      db::note("listen: first chats not read (" + lsTypeOf(std::current_exception()) + ")");
    }
    if (!*alive) co_return;
  }
  try {
    auto rooms = p.neighbours->subscribeRooms();
    co_await rooms;
  } catch (...) {
    db::note("rooms: boot subscribe failed: " + lsTextOf(std::current_exception()));
  }
  try {
    auto lane = p.neighbours->subscribeDevLane();
    co_await lane;
  } catch (...) {
    db::note("dev lane: boot subscribe failed: " + lsTextOf(std::current_exception()));
  }
  // A sweep that fails must not keep the peers from being listened on.
  try {
    auto sweeping = p.neighbours->sweepCaptures();
    co_await sweeping;
  } catch (...) {
    db::note("captures: not swept (" + lsTypeOf(std::current_exception()) + ")");
  }
  if (!*alive) co_return;
  auto marking = markHeldAtStart();
  co_await marking;
  if (!*alive) co_return;
  {
    Task<void> ready;
    try {
      ready = p.identities->signalStoreReady();
    } catch (...) {
      ready = rt::failedTask<void>(std::current_exception());
    }
    auto waiting = lsAtMost(ready, kSignalWaitMs);
    co_await waiting;
  }
  try {
    auto invites = p.neighbours->keepMyInvites();
    co_await invites;
  } catch (...) {
    db::note("invites: not kept (" + lsTypeOf(std::current_exception()) + ")");
  }
  try {
    p.identities->pqUpkeepDue();
  } catch (...) {
    db::note("pq upkeep: not started (" + lsTypeOf(std::current_exception()) + ")");
  }
  if (!*alive) co_return;
  Known known;
  try {
    auto listening = listenKnown(true);
    known = co_await listening;
  } catch (...) {
    db::note("contacts: boot subscribe failed: " + lsTextOf(std::current_exception()));
    known = Known{{}, true};
  }
  if (!*alive) co_return;
  if (known.fellShort) listenAgainLater(std::move(known.keys));
  p.neighbours->retryFirsts();
}

// The engine learns the accepted contacts' keys for the relay events it holds.
Task<void> Listening::markHeldAtStart() {
  try {
    DbPtr db = everyday_();
    if (!db) throw std::runtime_error("no everyday database");
    auto marking = markHeldOf(db);
    co_await marking;
  } catch (...) {
    db::note("held: not marked (" + lsTypeOf(std::current_exception()) + ")");
  }
}

// Requests are not marked: their held events stay with the core until the
// request is accepted. Blocked contacts are not marked either.
Task<void> Listening::markHeldOf(DbPtr db) {
  if (quiet()) co_return;
  const ListenPorts p = ports_;
  auto reading = db->contacts();
  db::Rows rows = co_await reading;
  IdentKeys keys;
  for (const auto& r : rows) {
    const std::string& peer = lsPeer(r);
    if (peer.empty() || !lsFlag(r, "accepted") || lsFlag(r, "blocked")) continue;
    std::string key = r["xpub"].text();
    if (key.empty()) {
      // A store that cannot answer for one peer leaves that peer unmarked only.
      std::optional<std::string> known;
      try {
        auto asking = io_->sessionXPub(peer);
        known = co_await asking;
      } catch (...) {
        known.reset();
      }
      if (known) key = *known;
    }
    if (key.empty()) continue;
    auto finding = p.identities->identOfPeer(peer);
    const int ident = co_await finding;
    keys.emplace_back(ident, key);
  }
  if (keys.empty()) co_return;
  auto telling = io_->markHeld(std::move(keys));
  const std::string answer = co_await telling;
  if (lsFailed(answer)) db::note("held: not marked (" + answer + ")");
}

Task<void> Listening::listenedFirst(std::int64_t waitMs) {
  const bool booting = booting_ && booting_();
  if (!listenStarted_ && !booting) co_return;
  auto waiting = lsAtMost(listened_.task(), waitMs);
  co_await waiting;
}

void Listening::listenAgainLater(std::set<std::string> keys) {
  std::shared_ptr<bool> alive = alive_;
  againTimer_ = rt::Timer::once(kAgainMs, [this, alive, keys = std::move(keys)]() mutable {
    if (!*alive) return;
    rt::detach(listenAgain(std::move(keys)), "listen again");
  });
}

Task<void> Listening::listenAgain(std::set<std::string> keys) {
  if (ports_.core->wipeBegun()) co_return;
  std::shared_ptr<bool> alive = alive_;
  try {
    auto listening = listenKnown(true, std::move(keys));
    const Known known = co_await listening;
    if (!*alive) co_return;
    if (known.fellShort) listenShort_ = true;
    db::note(std::string("contacts: listened again") + (known.fellShort ? ", still short" : ""));
  } catch (...) {
    if (!*alive) co_return;
    listenShort_ = true;
    db::note("contacts: listen again failed: " + lsTextOf(std::current_exception()));
  }
}

// ---- the known peers ---------------------------------------------------------------------------

Task<Listening::Known> Listening::listenKnown(bool cache, std::set<std::string> skip) {
  std::shared_ptr<bool> alive = alive_;
  const ListenPorts p = ports_;
  auto readying = identitiesReady(p);
  co_await readying;
  DbPtr db = everyday_();
  if (!db) throw std::runtime_error("no everyday database");
  auto c = db->contacts();
  const db::Rows contacts = co_await c;
  auto v = db->vouchedPending();
  const db::Rows vouched = co_await v;
  auto pe = db->pendingRequests();
  db::Rows requests = co_await pe;
  auto pa = db->parkedRequests();
  const db::Rows parked = co_await pa;
  requests.insert(requests.end(), parked.begin(), parked.end());
  auto b = db->blockedRows(rt::appClock().nowMs());
  const db::Rows blocked = co_await b;
  db::Rows blockedListening;
  for (const auto& r : blocked) {
    if (lsFlag(r, "listen")) blockedListening.push_back(r);
  }
  if (!*alive) co_return Known{};
  const db::Rows chosen = bootSubscribeRows(contacts, blockedListening, requests, vouched);
  {
    auto pins = pinFirst(chosen);
    co_await pins;
  }
  if (!*alive) co_return Known{};

  Known out;
  const bool linked = p.devices->linkedRole();
  std::map<std::string, std::string> claimed;  // key → the accepted peer that claimed it
  std::map<std::string, std::string> visible;  // key → peer, for the cache
  for (const auto& row : chosen) {
    const std::string peer = lsPeer(row);
    if (peer.empty()) continue;
    try {
      std::string key = row["xpub"].text();
      if (key.empty()) {
        if (!p.identities->signalReady()) out.fellShort = true;
        auto asking = io_->sessionXPub(peer);
        std::optional<std::string> held = co_await asking;
        if (held && !held->empty()) {
          key = *held;
          try {
            auto keeping = db->setContactXPub(peer, key);
            co_await keeping;
          } catch (...) {
            db::note("listen: key not kept on the row (" + lsTypeOf(std::current_exception()) + ")");
          }
        }
      }
      if (!*alive) co_return Known{};
      if (key.empty()) continue;
      if (lsFlag(row, "blocked")) {
        auto it = state_.peerOfTag.find(key);
        if (it != state_.peerOfTag.end() && it->second != peer) continue;
      }
      if (auto it = claimed.find(key); it != claimed.end() && it->second != peer) continue;
      if (lsFlag(row, "accepted")) claimed[key] = peer;
      state_.peerOfTag[key] = peer;
      out.keys.insert(key);
      if (!skip.count(key) && !linked) {
        auto finding = p.identities->identOfPeer(peer);
        const int ident = co_await finding;
        if (!*alive) co_return Known{};
        listen(ident, key);
      }
      visible[key] = peer;
    } catch (...) {
      db::note("listen: one not listened for (" + lsTypeOf(std::current_exception()) + ")");
      out.fellShort = true;
    }
  }

  // The hidden chats that the router still listens on, subscribed hidden.
  for (const auto& [key, peer] : p.router->listenFor()) {
    try {
      if (p.router->blocks(peer)) {
        auto it = state_.peerOfTag.find(key);
        if (it != state_.peerOfTag.end() && it->second != peer) continue;
      }
      state_.peerOfTag[key] = peer;
      if (!skip.count(key)) {
        hidden_->insert(key);
        auto finding = p.identities->identOfPeer(peer);
        const int ident = co_await finding;
        if (!*alive) co_return Known{};
        io_->listenHidden(ident, key, false);
      }
      out.keys.insert(key);
    } catch (...) {
      db::note("listen: a hidden one not listened for (" + lsTypeOf(std::current_exception()) + ")");
      out.fellShort = true;
    }
  }
  {
    auto devices = p.neighbours->subscribeHiddenDevices();
    co_await devices;
  }
  if (cache) {
    // Only the visible subscriptions: a key the router hides stays out.
    std::erase_if(visible, [this](const auto& entry) { return hidden_->count(entry.first) != 0; });
    try {
      auto saving = saveXPubCache(std::move(visible));
      co_await saving;
    } catch (...) {
      db::note("listen: cache not saved (" + lsTypeOf(std::current_exception()) + ")");
    }
  }
  co_return out;
}

void Listening::listen(int ident, const std::string& key, bool fresh, std::optional<bool> hidden) {
  const bool asHidden = hidden ? *hidden : (ports_.router->hidesKey(key) || hidden_->count(key) != 0);
  if (asHidden) {
    hidden_->insert(key);
    io_->listenHidden(ident, key, fresh);
  } else {
    hidden_->erase(key);
    io_->listen(ident, key, fresh);
  }
}

Task<void> Listening::saveXPubCache(std::map<std::string, std::string> keyToPeer) {
  try {
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [key, peer] : keyToPeer) j[key] = peer;
    std::optional<rt::SecureString> text = rt::SecureString(j.dump());
    auto writing = rt::secureStorage().write(kXPubCacheItem, std::move(text));
    co_await writing;
  } catch (...) {
    db::note("xpub cache write: " + lsTextOf(std::current_exception()));
  }
}

// ---- what the engine serves first --------------------------------------------------------------

Task<void> Listening::pinFirst(const db::Rows& rows) {
  std::shared_ptr<bool> alive = alive_;
  const ListenPorts p = ports_;
  IdentKeys pins;
  std::vector<std::string> parts;
  for (const auto& row : rows) {
    if (!lsFlag(row, "pinned")) continue;
    const std::string peer = lsPeer(row);
    std::string key = row["xpub"].text();
    try {
      auto finding = p.identities->identOfPeer(peer);
      const int ident = co_await finding;
      if (key.empty() && !peer.empty()) {
        auto asking = io_->sessionXPub(peer);
        std::optional<std::string> held = co_await asking;
        if (held) key = *held;
      }
      if (key.empty()) continue;
      pins.emplace_back(ident, key);
      parts.push_back(std::to_string(ident) + ":" + key);
    } catch (...) {
      continue;  // a row whose key cannot be read is passed over
    }
  }
  if (!*alive) co_return;
  std::sort(parts.begin(), parts.end());
  const std::string signature = lsJoined(parts);
  if (pinsTold_ && *pinsTold_ == signature) co_return;
  auto telling = tellOnce(&Listening::pinsTold_, signature, "pins",
                          [io = io_, pins = std::move(pins)]() mutable { return io->pinFirst(std::move(pins)); });
  co_await telling;
}

Task<void> Listening::tellOnce(std::optional<std::string> Listening::*told, std::string signature, std::string what,
                               std::function<Task<std::string>()> tell) {
  std::shared_ptr<bool> alive = alive_;
  try {
    auto telling = tell();
    const std::string answer = co_await telling;
    if (!*alive) co_return;
    if (lsFailed(answer)) {
      db::note("listen: " + what + " not told (" + answer + ")");
      co_return;
    }
    this->*told = std::move(signature);
  } catch (...) {
    db::note("listen: " + what + " not told (" + lsTypeOf(std::current_exception()) + ")");
  }
}

Task<void> Listening::firstChats(const db::Rows& rows) {
  std::shared_ptr<bool> alive = alive_;
  const ListenPorts p = ports_;
  std::vector<const db::Row*> ordered;
  for (bool pinned : {true, false}) {
    for (const auto& row : rows) {
      if (lsFlag(row, "accepted") && lsFlag(row, "pinned") == pinned) ordered.push_back(&row);
    }
  }
  IdentKeys chosen;
  std::vector<std::string> parts;
  for (const db::Row* row : ordered) {
    if (chosen.size() >= kFirstChats) break;
    const std::string peer = lsPeer(*row);
    const std::string key = (*row)["xpub"].text();
    if (peer.empty() || key.empty() || lsFlag(*row, "blocked")) continue;
    if (p.router->hidesKey(key) || hidden_->count(key)) continue;
    auto finding = p.identities->identOfPeer(peer);
    const int ident = co_await finding;
    if (!*alive) co_return;
    chosen.emplace_back(ident, key);
    parts.push_back(std::to_string(ident) + ":" + key);
  }
  const std::string signature = lsJoined(parts);
  if (chosen.empty() || (firstChatsTold_ && *firstChatsTold_ == signature)) co_return;
  auto telling = tellOnce(&Listening::firstChatsTold_, signature, "first chats",
                          [io = io_, chosen = std::move(chosen)]() mutable { return io->firstChats(std::move(chosen)); });
  co_await telling;
}

// ---- blocks and moves --------------------------------------------------------------------------

Task<void> Listening::unlistenOldBlocks() {
  if (quiet()) co_return;
  std::shared_ptr<bool> alive = alive_;
  const ListenPorts p = ports_;
  try {
    DbPtr db = everyday_();
    if (!db) throw std::runtime_error("no everyday database");
    auto reading = db->blockedRows(rt::appClock().nowMs());
    const db::Rows blocked = co_await reading;
    if (!*alive) co_return;
    std::set<std::string> dropped;
    for (const auto& r : blocked) {
      if (!lsFlag(r, "listen")) dropped.insert(lsPeer(r));
    }
    const std::map<std::string, std::string> listed = p.router->listenFor();
    const std::map<std::string, std::string> copy = state_.peerOfTag;
    for (const auto& [key, peer] : copy) {
      bool drop;
      if (p.router->keeps(peer)) {
        auto it = listed.find(key);
        drop = p.router->blocks(peer) && !(it != listed.end() && it->second == peer);
      } else {
        drop = dropped.count(peer) != 0;
      }
      if (!drop) continue;
      auto now = state_.peerOfTag.find(key);
      if (now == state_.peerOfTag.end() || now->second != peer) continue;  // mapped anew meanwhile
      state_.peerOfTag.erase(now);
      auto finding = p.identities->identOfPeer(peer);
      const int ident = co_await finding;
      if (!*alive) co_return;
      io_->unlisten(ident, key);
    }
  } catch (...) {
    db::note("old blocks: still listened on (" + lsTextOf(std::current_exception()) + ")");
  }
}

Task<void> Listening::relistenMoved(std::set<std::string> out) {
  std::shared_ptr<bool> alive = alive_;
  const ListenPorts p = ports_;
  try {
    for (const auto& [key, peer] : p.router->listenFor()) {
      if (hidden_->count(key)) continue;
      auto finding = p.identities->identOfPeer(peer);
      const int ident = co_await finding;
      if (!*alive) co_return;
      listen(ident, key, false, p.router->hidesKey(key));
    }
    const std::set<std::string> copy = *hidden_;
    for (const auto& key : copy) {
      if (p.router->hidesKey(key) || !out.count(key)) continue;
      hidden_->erase(key);
      auto it = state_.peerOfTag.find(key);
      if (it == state_.peerOfTag.end()) continue;
      const std::string peer = it->second;
      auto finding = p.identities->identOfPeer(peer);
      const int ident = co_await finding;
      if (!*alive) co_return;
      io_->listen(ident, key, false);
    }
  } catch (...) {
    db::note("listen: moved chats not listened again (" + lsTypeOf(std::current_exception()) + ")");
  }
}

}  // namespace velmo::messaging
