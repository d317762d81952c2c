// First-contact keys of peers ("peer_fc"), the own first-contact address
// ("fc_counter") with its relay subscription and the 60 s check that renews a
// deaf one, and the pair-seen set ("pair_read").
#include <nlohmann/json.hpp>

#include "app/db/common.h"
#include "contacts/first_contact.h"
#include "runtime/stores.h"
#include "signal/entry.h"

namespace velmo::contacts {

namespace {

constexpr const char* kPeerFc = "peer_fc";
constexpr const char* kPeerFcSwept = "peer_fc_swept";
constexpr const char* kFcCounter = "fc_counter";
constexpr const char* kPairRead = "pair_read";

// The load retry after failed counter reads in a row, and the relisten after failed subscriptions.
std::int64_t loadRetryMs(int tries) {
  static constexpr std::int64_t gaps[] = {2'000, 10'000, 60'000, 300'000};
  return gaps[std::min(std::max(tries, 1), 4) - 1];
}
std::int64_t relistenMs(int failsBefore) {
  static constexpr std::int64_t gaps[] = {5'000, 15'000, 60'000, 300'000};
  return gaps[std::min(std::max(failsBefore, 0), 3)];
}

std::int64_t counterOf(const std::optional<rt::SecureString>& text) {
  if (!text || text->empty()) return 0;
  const std::string t(text->view());
  try {
    std::size_t used = 0;
    const long long v = std::stoll(t, &used);
    return used == t.size() ? v : 0;
  } catch (...) {
    return 0;
  }
}

}  // namespace

FirstKeys::FirstKeys(std::shared_ptr<FirstContactCore> core, std::shared_ptr<FirstKeyNeeds> needs,
                     messaging::FirstFails* fails)
    : core_(std::move(core)), needs_(std::move(needs)), fails_(fails ? fails : &messaging::firstFails()) {}

void FirstKeys::trace(const std::string& line) {
  db::note(line);
  if (trace_) trace_(line);
}

// ---- peers' keys ---------------------------------------------------------------------------------

std::optional<std::string> FirstKeys::peerFcFor(const std::string& id) {
  if (signal::isDevId(id)) return needs_->devCardFc(id);
  auto it = peerFc_.find(id);
  if (it == peerFc_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> FirstKeys::fcNotedFor(const std::string& id) const {
  auto it = peerFc_.find(id);
  if (it == peerFc_.end()) return std::nullopt;
  return it->second;
}

bool FirstKeys::hasFc(const std::string& id) {
  auto fc = peerFcFor(id);
  return fc && !fc->empty();
}

Task<void> FirstKeys::keepMap() {
  if (peerFcStuck_ || !mapRead_) co_return;
  nlohmann::json map = nlohmann::json::object();
  for (auto& [id, key] : peerFc_) map[id] = key;
  auto writing = rt::secureStorage().write(kPeerFc, rt::SecureString(map.dump()));
  co_await writing;
}

Task<void> FirstKeys::rememberPeerFc(std::string id, std::string key) {
  if (needs_->devCardClaim(id, std::nullopt) || needs_->devCardClaim("", key)) co_return;
  peerFc_[id] = key;
  fcDropAtLoad_.erase(id);
  auto keeping = keepMap();
  co_await keeping;
}

Task<void> FirstKeys::forgetPeerFc(std::string id) {
  auto forgetting = forgetPairSeen({id});
  co_await forgetting;
  if (!mapRead_) fcDropAtLoad_.insert(id);
  if (peerFc_.erase(id) == 0) co_return;
  auto keeping = keepMap();
  co_await keeping;
}

// ---- loading, listening, checking ---------------------------------------------------------------

Task<void> FirstKeys::loadFirstContact() {
  loadTimer_.cancel();
  try {
    auto reading = loadPairSeen();
    co_await reading;
  } catch (...) {
    trace("pair read: not loaded (" + db::errorType(std::current_exception()) + ")");
  }
  std::exception_ptr counterError;
  try {
    auto reading = rt::secureStorage().read(kFcCounter);
    std::optional<rt::SecureString> text = co_await reading;
    counter_ = counterOf(text);
    counterStuck_ = false;
    counterTries_ = 0;
  } catch (...) {
    counterError = std::current_exception();
  }
  if (counterError) {
    counterStuck_ = true;
    counterTries_ += 1;
    fails_->note("counter");
    trace("first contact: counter unreadable (" + db::errorType(counterError) + ")");
    loadTimer_ = rt::Timer::once(loadRetryMs(counterTries_), [this] {
      rt::detach(loadFirstContact(), "first contact load");
    });
    co_return;
  }
  if (loaded_) co_return;
  std::exception_ptr mapError;
  bool merged = false;
  try {
    auto reading = rt::secureStorage().read(kPeerFc);
    std::optional<rt::SecureString> text = co_await reading;
    std::map<std::string, std::string> stored;
    if (text && !text->empty()) {
      const nlohmann::json map = nlohmann::json::parse(text->view());
      if (!map.is_object()) throw std::runtime_error("peer_fc is not an object");
      for (auto& [id, key] : map.items()) {
        if (key.is_string()) stored[id] = key.get<std::string>();
      }
    }
    // What changed in memory before the read wins over the stored map.
    for (auto& [id, key] : stored) {
      if (fcDropAtLoad_.count(id)) {
        merged = true;
        continue;
      }
      auto [it, fresh] = peerFc_.emplace(id, key);
      if (!fresh && it->second != key) merged = true;
    }
    if (peerFc_.size() != stored.size()) merged = true;
  } catch (...) {
    mapError = std::current_exception();
  }
  fcDropAtLoad_.clear();
  if (mapError) {
    peerFcStuck_ = true;
    trace("peer fc map unreadable, kept as it is: " + db::errorType(mapError));
  } else {
    mapRead_ = true;
    if (merged) {
      try {
        auto keeping = keepMap();
        co_await keeping;
      } catch (...) {
        trace("peer fc: not kept (" + db::errorType(std::current_exception()) + ")");
      }
    }
  }
  auto sweeping = sweep();
  co_await sweeping;
  loaded_ = true;
  auto listening = listenFirstContact();
  co_await listening;
  needs_->notify();
}

Task<void> FirstKeys::sweep() {
  if (peerFcStuck_ || peerFc_.empty()) co_return;
  std::exception_ptr error;
  try {
    auto reading = rt::secureStorage().read(kPeerFcSwept);
    std::optional<rt::SecureString> mark = co_await reading;
    if (mark && mark->view() == "1") co_return;
    bool changed = false;
    for (auto it = peerFc_.begin(); it != peerFc_.end();) {
      bool drop = false;
      if (!signal::isDevId(it->first)) {
        auto asking = needs_->backPairedOrVouched(it->first);
        drop = co_await asking;
      }
      if (drop) {
        it = peerFc_.erase(it);
        changed = true;
      } else {
        ++it;
      }
    }
    if (changed) {
      auto keeping = keepMap();
      co_await keeping;
    }
    auto marking = rt::secureStorage().write(kPeerFcSwept, rt::SecureString("1"));
    co_await marking;
  } catch (...) {
    error = std::current_exception();
  }
  if (error) trace("peer fc: not swept (" + db::errorType(error) + ")");
}

Task<void> FirstKeys::listenFirstContact() {
  // One pass under way: a second call joins it instead of counting its answer twice.
  if (listening_) return *listening_;
  Task<void> once = listenOnce();
  if (once.done()) return once;
  listening_ = once;
  once.onDone([this, alive = alive_] {
    if (*alive) listening_.reset();
  });
  return once;
}

Task<void> FirstKeys::listenOnce() {
  listenTimer_.cancel();
  if (needs_->linkedDevice()) co_return;
  std::string answer;
  // The core's answer may come after this object is gone.
  std::shared_ptr<bool> alive = alive_;
  try {
    // The core's call runs on its own worker, one at a time, with its limit.
    std::shared_ptr<FirstContactCore> core = core_;
    auto subscribing = core->subscribeFirstContact(0, counter_);
    answer = co_await subscribing;
  } catch (...) {
    answer = "error: " + db::errorType(std::current_exception());
  }
  if (!*alive) co_return;
  if (answer == "ok") {
    listenFails_ = 0;
    co_return;
  }
  fails_->note("listen");
  trace("first contact: not listened on (" + answer + ")");
  const std::int64_t wait = relistenMs(listenFails_);
  listenFails_ += 1;
  listenTimer_ = rt::Timer::once(wait, [this] { rt::detach(listenFirstContact(), "first contact relisten"); });
}

Task<void> FirstKeys::checkFirstListener() {
  if (needs_->quiet() || needs_->linkedDevice()) co_return;
  if (!loaded_) {
    if (counterStuck_ && !loadTimer_.active()) {
      auto loading = loadFirstContact();
      co_await loading;
    }
    co_return;
  }
  if (listenTimer_.active() || listening_) co_return;
  int relays = 0;
  try {
    auto asking = core_->firstContactRelays();
    relays = co_await asking;
  } catch (...) {
    co_return;
  }
  if (relays > 0) co_return;
  fails_->note("deaf");
  trace("first contact: listener on no relay (" + std::to_string(relays) + "), listening again");
  auto listening = listenFirstContact();
  co_await listening;
}

// ---- the pair-seen set ---------------------------------------------------------------------------

Task<void> FirstKeys::loadPairSeen() {
  if (pairSeenLoaded_) co_return;
  if (!pairSeenRead_) {
    pairSeenRead_ = readPairSeen();
    pairSeenReadNo_ += 1;
  }
  Task<void> shared = *pairSeenRead_;
  const std::uint64_t readNo = pairSeenReadNo_;
  std::exception_ptr error;
  try {
    co_await shared;
  } catch (...) {
    error = std::current_exception();
  }
  // A read that did not load is forgotten, so that the next call reads again.
  if (pairSeenRead_ && readNo == pairSeenReadNo_) pairSeenRead_.reset();
  if (error) std::rethrow_exception(error);
}

Task<void> FirstKeys::readPairSeen() {
  std::vector<std::string> stored;
  std::exception_ptr error;
  try {
    auto reading = rt::secureStorage().read(kPairRead);
    std::optional<rt::SecureString> text = co_await reading;
    if (text && !text->empty()) {
      const nlohmann::json list = nlohmann::json::parse(text->view());
      if (!list.is_array()) throw std::runtime_error("pair_read is not a list");
      for (auto& v : list) {
        if (v.is_string()) stored.push_back(v.get<std::string>());
      }
    }
  } catch (...) {
    error = std::current_exception();
  }
  if (error) {
    trace("pair read: unreadable, kept as it is (" + db::errorType(error) + ")");
    co_return;
  }
  std::set<std::string> drop = std::move(pairSeenDrop_);
  pairSeenDrop_.clear();
  bool dropped = false;
  for (auto& id : stored) {
    bool out = drop.count(id) != 0 || needs_->routerKeeps(id);
    if (!out) {
      try {
        auto asking = needs_->backPaired(id);
        out = co_await asking;
      } catch (...) {
        trace("pair read: not checked (" + db::errorType(std::current_exception()) + ")");
      }
    }
    if (out) {
      dropped = true;
    } else {
      pairSeen_.insert(id);
    }
  }
  pairSeenLoaded_ = true;
  if (dropped) {
    auto keeping = keepPairSeen();
    co_await keeping;
  }
}

Task<void> FirstKeys::keepPairSeen() {
  try {
    nlohmann::json list = nlohmann::json::array();
    for (auto& id : pairSeen_) list.push_back(id);
    auto writing = rt::secureStorage().write(kPairRead, rt::SecureString(list.dump()));
    co_await writing;
  } catch (...) {
    trace("pair read: not kept (" + db::errorType(std::current_exception()) + ")");
  }
}

Task<void> FirstKeys::notePairSeen(std::string id) {
  auto loading = loadPairSeen();
  co_await loading;
  if (!pairSeenLoaded_) co_return;
  if (!pairSeen_.insert(id).second) co_return;
  auto keeping = keepPairSeen();
  co_await keeping;
}

Task<void> FirstKeys::forgetPairSeen(std::set<std::string> ids) {
  try {
    auto loading = loadPairSeen();
    co_await loading;
  } catch (...) {
  }
  if (!pairSeenLoaded_) {
    pairSeenDrop_.insert(ids.begin(), ids.end());
    co_return;
  }
  bool shrank = false;
  for (auto& id : ids) shrank = pairSeen_.erase(id) != 0 || shrank;
  if (!shrank) co_return;
  auto keeping = keepPairSeen();
  co_await keeping;
}

}  // namespace velmo::contacts
