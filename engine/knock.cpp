#include "engine/knock.h"

#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include <nlohmann/json.hpp>

#include "app/db/common.h"
#include "engine/decimal.h"
#include "engine/ffi_paths.h"
#include "runtime/clock.h"
#include "runtime/error_type.h"
#include "runtime/stores.h"

namespace velmo::engine {

using Json = nlohmann::ordered_json;

namespace {

constexpr std::int64_t kRegisterMs = 100'000;
constexpr std::int64_t kListMs = 10'000;
constexpr std::int64_t kCheckMs = 100'000;
constexpr std::int64_t kHourMs = 3'600'000;
constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kDupMs = 1'200'000;
constexpr std::int64_t kTakenMs = 345'600'000;   // four days
constexpr std::int64_t kTakenJitter = 172'800'000;  // up to two more
constexpr std::int64_t kQuietMs = 7'200'000;
constexpr std::int64_t kSetUpMs = 12'000;
constexpr std::int64_t kSetUpStepMs = 300;

const char* kSlotsKey = "helper_slots";
const char* kSyncedKey = "helper_synced";
const char* kForgetKey = "helper_forget";
const char* kTriedKey = "helper_forget_tried";
const char* kQuietKey = "helper_quiet";
const char* kAskedKey = "helper_asked";
const char* kRelayKnocksKey = "helper_relay_knocks";
const char* kGoneKey = "helper_gone";

// A knock call that never throws.
rt::Task<std::string> knockCall(std::string name, std::vector<std::string> texts, std::int64_t limitMs) {
  try {
    std::string what = "knock";
    auto call = coreCallOnWorker(std::move(name), std::move(texts), limitMs, std::move(what));
    co_return co_await call;
  } catch (const std::exception& e) {
    co_return "error: " + rt::errorTypeName(e);
  } catch (...) {
    co_return std::string("error: unknown");
  }
}

rt::Task<rt::Preferences*> preferences() { return rt::Preferences::instance(); }

rt::Task<void> saveText(rt::Preferences* p, std::string key, std::string value) {
  auto w = p->setString(key, std::move(value));
  co_await w;
}

rt::Task<void> removeKey(rt::Preferences* p, std::string key) {
  auto w = p->remove(key);
  co_await w;
}

std::optional<std::int64_t> slotOfKey(const std::string& k) {
  auto v = decimalOf(k);
  if (!v || *v < 0 || *v >= kSlots) return std::nullopt;
  return v;
}

// --- "helper_forget" ---
using ForgetList = std::vector<Json>;

ForgetList readForget(const std::optional<std::string>& text) {
  ForgetList out;
  if (!text) return out;
  auto j = Json::parse(*text, nullptr, false);
  if (!j.is_array()) return out;
  for (auto& m : j) {
    if (m.is_null()) return {};
    if (m.is_object()) out.push_back(m);
  }
  return out;
}

std::string writeForget(const ForgetList& list) {
  Json a = Json::array();
  for (auto& e : list) a.push_back(e);
  return a.dump();
}

std::string textOf(const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

std::optional<std::string> forgetAddress(const Json& e) {
  if (!e.contains("i")) return std::nullopt;
  return textOf(e["i"]);
}

std::string forgetName(const Json& e) {
  if (auto i = forgetAddress(e)) return *i;
  return "s" + (e.contains("s") ? textOf(e["s"]) : std::string());
}

// --- "helper_forget_tried" ---
std::map<std::string, std::int64_t> readTried(const std::optional<std::string>& text) {
  std::map<std::string, std::int64_t> out;
  if (!text) return out;
  auto j = Json::parse(*text, nullptr, false);
  if (!j.is_object()) return out;
  for (auto& [k, v] : j.items())
    if (v.is_number_integer()) out[k] = v.get<std::int64_t>();
  return out;
}

std::string writeTried(const std::map<std::string, std::int64_t>& tried) {
  Json o = Json::object();
  for (auto& [k, v] : tried) o[k] = v;
  return o.dump();
}

// --- "helper_asked" ---
std::map<std::int64_t, std::int64_t> readAsked(const std::optional<std::string>& text) {
  std::map<std::int64_t, std::int64_t> out;
  if (!text) return out;
  auto j = Json::parse(*text, nullptr, false);
  if (!j.is_object()) return out;
  for (auto& [k, v] : j.items())
    if (auto s = decimalOf(k); s && v.is_number_integer()) out[*s] = v.get<std::int64_t>();
  return out;
}

std::string writeAsked(const std::map<std::int64_t, std::int64_t>& asked) {
  Json o = Json::object();
  for (auto& [k, v] : asked) o[std::to_string(k)] = v;
  return o.dump();
}

// The register answer's name lists; none when the list is absent or no array.
std::optional<std::set<std::string>> namesOf(const Json& answer, const char* key) {
  if (!answer.is_object() || !answer.contains(key) || !answer[key].is_array()) return std::nullopt;
  std::set<std::string> out;
  for (auto& m : answer[key]) out.insert(textOf(m));
  return out;
}

struct Answer {
  std::optional<std::set<std::string>> done;
  std::set<std::string> dup, refused, unknown;
};

Answer readAnswer(const std::string& text) {
  auto j = Json::parse(text, nullptr, false);
  Answer a;
  a.done = namesOf(j, "done");
  a.dup = namesOf(j, "dup").value_or(std::set<std::string>{});
  a.refused = namesOf(j, "refused").value_or(std::set<std::string>{});
  a.unknown = namesOf(j, "unknown").value_or(std::set<std::string>{});
  return a;
}

// The watch's wait doubles with each try; stored tries are clamped so that a
// value read from preferences can never overflow the shift.
std::int64_t quietWait(std::int64_t tries) { return kQuietMs << std::clamp<std::int64_t>(tries, 0, 30); }
std::int64_t longestQuiet(std::int64_t tries) { return 3 * quietWait(tries) / 2; }

// One more try; a stored count at or past the last try stays there.
std::int64_t nextTry(std::int64_t tries) { return std::clamp<std::int64_t>(tries, 0, 2) + 1; }

std::uint32_t secureUniform(std::uint32_t n) { return n <= 1 ? 0 : randombytes_uniform(n); }

}  // namespace

// --- The knock operations ---

rt::Task<std::string> knockRegister(std::string request) {
  return knockCall("WremKnockRegister", {std::move(request)}, kRegisterMs);
}
rt::Task<std::string> knockAddresses(std::string hidden) {
  return knockCall("WremKnockAddresses", {std::move(hidden)}, kListMs);
}
rt::Task<std::string> knockCheck() { return knockCall("WremKnockCheck", {}, kCheckMs); }

rt::Task<std::string> EngineKnocks::knockRegister(std::string request) {
  return engine::knockRegister(std::move(request));
}
rt::Task<std::string> EngineKnocks::knockAddresses(std::string hidden) {
  return engine::knockAddresses(std::move(hidden));
}
rt::Task<std::string> EngineKnocks::knockCheck() { return engine::knockCheck(); }

// --- Stored state ---

std::int64_t SyncedState::refusals() const {
  static const std::string prefix = "!refused:";
  if (state.rfind(prefix, 0) != 0) return 0;
  auto rest = std::string_view(state).substr(prefix.size());
  auto colon = rest.find(':');
  auto n = decimalOf(rest.substr(0, colon));
  return n.value_or(0);
}

std::string SyncedState::refusedEndpoint() const {
  static const std::string prefix = "!refused:";
  if (state.rfind(prefix, 0) != 0) return {};
  auto colon = state.find(':', prefix.size());
  return colon == std::string::npos ? std::string() : state.substr(colon + 1);
}

SyncedMap readSynced(const std::optional<std::string>& text) {
  SyncedMap out;
  if (!text) return out;
  auto j = Json::parse(*text, nullptr, false);
  if (!j.is_object()) return out;
  for (auto& [k, v] : j.items()) {
    if (!v.is_array() || v.size() != 3 || !v[0].is_string() || !v[1].is_number_integer() ||
        !v[2].is_number_integer())
      continue;
    out.set(k, {v[0].get<std::string>(), v[1].get<std::int64_t>(), v[2].get<std::int64_t>()});
  }
  return out;
}

std::string writeSynced(const SyncedMap& states) {
  Json o = Json::object();
  for (auto& [k, s] : states) o[k] = Json::array({s.state, s.at, s.until});
  return o.dump();
}

std::map<int, QuietWatch> readQuiet(const std::optional<std::string>& text, const SlotBook& book) {
  std::map<int, QuietWatch> out;
  if (!text) return out;
  auto j = Json::parse(*text, nullptr, false);
  if (!j.is_object()) return out;
  for (auto& [k, v] : j.items()) {
    auto slot = slotOfKey(k);
    if (!slot || !v.is_array() || v.size() != 3) continue;
    if (!v[0].is_number_integer() || !v[1].is_number_integer() || !v[2].is_number_integer()) continue;
    int s = static_cast<int>(*slot);
    if (v[0].get<std::int64_t>() != book.generation(s)) continue;
    out[s] = {v[1].get<std::int64_t>(), v[2].get<std::int64_t>()};
  }
  return out;
}

std::string writeQuiet(const std::map<int, QuietWatch>& quiet, const SlotBook& book) {
  Json o = Json::object();
  for (auto& [s, w] : quiet) o[std::to_string(s)] = Json::array({book.generation(s), w.tries, w.until});
  return o.dump();
}

bool knockDue(const std::string& endpoint, const SyncedState* state, std::int64_t nowMs) {
  if (!state) return true;
  if (state->refusals() > 0 && state->refusedEndpoint() != endpoint) return true;
  if (!state->state.empty() && state->state[0] == '!') return nowMs >= state->until;
  return !(state->state == endpoint && state->at <= nowMs && nowMs < state->until);
}

std::int64_t signedTime(std::int64_t nowMs, std::optional<std::int64_t> lastMs,
                        const std::function<std::uint32_t(std::uint32_t)>& random) {
  const std::int64_t seconds = nowMs / 1000;
  const std::int64_t floor = lastMs ? *lastMs / 1000 + 1 : 0;
  std::int64_t t = std::max<std::int64_t>(seconds - random(1201), floor);
  return std::min(t, seconds);
}

// --- Helper delivery ---

HelperDelivery::HelperDelivery(std::shared_ptr<KnockOps> k, std::function<std::vector<std::string>()> h,
                               HelperPush* p)
    : knocks(std::move(k)),
      push(p),
      hidden(std::move(h)),
      random(secureUniform),
      clock([] { return rt::appClock().nowMs(); }) {}

std::string HelperDelivery::hiddenJson() const {
  Json a = Json::array();
  if (hidden)
    for (auto& h : hidden()) a.push_back(h);
  return a.dump();
}

rt::Task<int> HelperDelivery::sync() {
  if (running && !running->done()) return *running;
  auto pass = _sync();
  running = pass;
  pass.onDone([this] {
    if (running && running->done()) running.reset();
  });
  return pass;
}

rt::Task<int> HelperDelivery::_sync() {
  const std::int64_t now = clock();
  registered = false;

  // The addresses to register; lasting groups rest now and then.
  auto listCall = knocks->knockAddresses(hiddenJson());
  std::string listing = co_await listCall;
  std::vector<KnockAddress> addresses;
  for (auto& a : knockAddressesOf(listing))
    if (!(lastingGroup(a.group) && restsNow(a.id, now))) addresses.push_back(a);

  auto pt = preferences();
  rt::Preferences* prefs = co_await pt;
  SlotPlan plan = planSlots(SlotBook::read(prefs->getString(kSlotsKey)), addresses);
  SlotBook book = plan.book;
  std::set<int> renewed(plan.renewed.begin(), plan.renewed.end());

  auto chosenCall = push->chosen();
  std::optional<std::string> chosen = co_await chosenCall;

  for (int s : plan.renewed) {
    auto gone = push->unregisterOne(slotInstance(s, book.generation(s) - 1));
    co_await gone;
  }
  auto savedBook = saveText(prefs, kSlotsKey, book.write());
  co_await savedBook;

  if (chosen && !plan.renewed.empty()) {
    std::vector<std::string> instances;
    for (int s : plan.renewed) instances.push_back(book.instance(s));
    auto reg = push->register_(*chosen, std::move(instances));
    co_await reg;
  }

  auto readEndpoints = [](HelperPush* p, SlotBook b) -> rt::Task<std::map<int, std::string>> {
    auto call = p->endpoints();
    auto byInstance = co_await call;
    co_return slotEndpoints(b, byInstance);
  };
  auto epCall = readEndpoints(push, book);
  std::map<int, std::string> endpoints = co_await epCall;

  // Ask the helper again, at most hourly, for endpoints it has not issued.
  auto asked = readAsked(prefs->getString(kAskedKey));
  std::vector<int> missing;
  for (int s = 0; s < kSlots; ++s) {
    if (endpoints.count(s) || renewed.count(s)) continue;
    auto it = asked.find(s);
    if ((it == asked.end() ? 0 : it->second) <= now - kHourMs) missing.push_back(s);
  }
  if (chosen && !missing.empty()) {
    std::vector<std::string> instances;
    for (int s : missing) {
      asked[s] = now;
      instances.push_back(book.instance(s));
    }
    auto savedAsked = saveText(prefs, kAskedKey, writeAsked(asked));
    co_await savedAsked;
    auto reg = push->register_(*chosen, std::move(instances));
    co_await reg;
    auto again = readEndpoints(push, book);
    endpoints = co_await again;
  }

  SyncedMap states = readSynced(prefs->getString(kSyncedKey));
  std::vector<KnockItem> wanted = wantedItems(book, endpoints);
  std::set<std::string> wantedNames;
  for (auto& w : wanted) wantedNames.insert(w.name());
  states.eraseIf([&](const std::string& name, const SyncedState&) { return !wantedNames.count(name); });

  ForgetList forget = readForget(prefs->getString(kForgetKey));
  const auto forgetBefore = forget.size();
  std::erase_if(forget, [&](const Json& e) {
    auto i = forgetAddress(e);
    return i && wantedNames.count(*i);
  });
  if (forget.size() != forgetBefore) {
    auto savedForget = saveText(prefs, kForgetKey, writeForget(forget));
    co_await savedForget;
  }

  // The quiet watch: a slot that was registered afresh expects a knock soon.
  auto knockedCall = push->knocked();
  std::optional<std::set<std::string>> knocked = co_await knockedCall;
  std::map<int, QuietWatch> quiet = readQuiet(prefs->getString(kQuietKey), book);
  bool quietDropped = false;
  std::set<int> stale;
  if (knocked) {
    for (auto it = quiet.begin(); it != quiet.end();) {
      if (knocked->count(book.instance(it->first))) {
        it = quiet.erase(it);
        quietDropped = true;
      } else {
        ++it;
      }
    }
    for (auto& [s, w] : quiet)
      if (now >= w.until || w.until - now > longestQuiet(w.tries)) stale.insert(s);  // until > now here
  }

  std::vector<KnockItem> due;
  for (auto& item : wanted) {
    const SyncedState* st = states.find(item.name());
    bool again = stale.count(item.slot) && !item.endpoint.empty() && st && !st->state.empty() &&
                 st->state[0] != '!' && st->state == item.endpoint;
    if (knockDue(item.endpoint, st, now) || again) due.push_back(item);
  }

  if (due.empty()) {
    more = false;
    auto savedStates = saveText(prefs, kSyncedKey, writeSynced(states));
    co_await savedStates;
    if (quietDropped) {
      auto savedQuiet = saveText(prefs, kQuietKey, writeQuiet(quiet, book));
      co_await savedQuiet;
    }
    co_return 0;
  }

  // Batches: the address items of one group, or one slot key.
  std::vector<std::string> batchKeys;
  std::map<std::string, std::vector<KnockItem>> batches;
  for (auto& item : due) {
    std::string key;
    if (!item.id) {
      key = "s" + std::to_string(item.slot);
    } else {
      const std::string* owner = book.owners.find(item.slot);
      key = "g:" + (owner ? *owner : std::string());
    }
    if (!batches.count(key)) batchKeys.push_back(key);
    batches[key].push_back(item);
  }
  std::vector<std::string> candidates;
  for (auto& k : batchKeys)
    if (std::any_of(batches[k].begin(), batches[k].end(),
                    [&](const KnockItem& i) { return !states.contains(i.name()); }))
      candidates.push_back(k);
  if (candidates.empty()) candidates = batchKeys;
  const std::vector<KnockItem> batch =
      batches[candidates[random(static_cast<std::uint32_t>(candidates.size()))]];
  more = batchKeys.size() >= 2;
  registered = true;

  Json items = Json::array();
  for (auto& item : batch) {
    Json j = item.json();
    const SyncedState* st = states.find(item.name());
    j["t"] = signedTime(now, st ? std::optional<std::int64_t>(st->at) : std::nullopt, random);
    items.push_back(std::move(j));
  }
  Json request = Json::object();
  request["items"] = std::move(items);
  request["hidden"] = Json::parse(hiddenJson());
  auto regCall = knocks->knockRegister(request.dump());
  std::string answerText = co_await regCall;
  Answer answer = readAnswer(answerText);
  if (!answer.done) {
    auto savedStates = saveText(prefs, kSyncedKey, writeSynced(states));
    co_await savedStates;
    co_return 0;
  }

  auto tried = readTried(prefs->getString(kTriedKey));
  Ordered<int, std::string> keys = book.keys;
  bool keyDropped = false;
  auto dropKey = [&](int s) { keyDropped = keys.erase(s) || keyDropped; };
  struct Marks {
    bool fresh = false, changed = false;
  };
  std::vector<int> noted;
  std::map<int, Marks> marks;
  const auto& done = *answer.done;
  for (auto& item : batch) {
    const std::string n = item.name();
    const std::string& e = item.endpoint;
    const bool inDone = done.count(n), inDup = answer.dup.count(n), inRefused = answer.refused.count(n);
    const SyncedState* prev = states.find(n);
    if (e.empty() && !inDone) {
      if (inRefused) {
        auto t = tried[n] = nextTry(tried[n]);
        if (inDup || t >= 3) {
          tried.erase(n);
          states.erase(n);
          dropKey(item.slot);
        }
      } else if (inDup) {
        tried.erase(n);
        states.erase(n);
        dropKey(item.slot);
      }
      continue;
    }
    if (inRefused) {
      std::int64_t t = prev && prev->refusals() > 0 && prev->refusedEndpoint() == e ? prev->refusals() : 0;
      const std::int64_t wait = std::min<std::int64_t>(kHourMs << std::min<std::int64_t>(t, 5), kDayMs);
      states.set(n, {"!refused:" + std::to_string(t + 1) + ":" + e, now, now + wait});
    } else if (inDup) {
      states.set(n, {"!dup", now, now + kDupMs});
    } else if (!inDone) {
      // no answer for this name
    } else if (e.empty()) {
      states.erase(n);
      dropKey(item.slot);
    } else {
      if (!marks.count(item.slot)) noted.push_back(item.slot);
      Marks& m = marks[item.slot];
      const bool endpointState = prev && !prev->state.empty() && prev->state[0] != '!';
      if (!prev || !endpointState || prev->state != e) m.fresh = true;
      if (endpointState && prev->state != e) m.changed = true;
      states.set(n, {e, now, now + kTakenMs + random(static_cast<std::uint32_t>(kTakenJitter))});
    }
  }

  if (knocked) {
    for (int s : noted) {
      auto w = quiet.find(s);
      const Marks& m = marks[s];
      if (knocked->count(book.instance(s))) {
        quiet.erase(s);
      } else if (m.changed || (w == quiet.end() && m.fresh)) {
        quiet[s] = {0, now + kQuietMs + random(static_cast<std::uint32_t>(kQuietMs / 2))};
      } else if (w == quiet.end() || !stale.count(s)) {
        // leave it
      } else {
        const std::int64_t tries = std::clamp<std::int64_t>(w->second.tries, 0, 2) + 1;
        if (tries >= 3) {
          quiet.erase(w);
        } else {
          const std::int64_t l = quietWait(tries);
          w->second = {tries, now + l + random(static_cast<std::uint32_t>(l / 2))};
        }
      }
    }
  }
  auto savedQuiet = saveText(prefs, kQuietKey, writeQuiet(quiet, book));
  co_await savedQuiet;
  if (keyDropped) {
    auto savedKeys = saveText(prefs, kSlotsKey, book.copyWith(keys).write());
    co_await savedKeys;
  }
  auto savedTried = saveText(prefs, kTriedKey, writeTried(tried));
  co_await savedTried;
  auto savedStates = saveText(prefs, kSyncedKey, writeSynced(states));
  co_await savedStates;
  co_return static_cast<int>(done.size());
}

rt::Task<int> HelperDelivery::forgetRound() {
  auto pt = preferences();
  rt::Preferences* prefs = co_await pt;
  ForgetList forget = readForget(prefs->getString(kForgetKey));
  if (forget.empty()) co_return 0;
  SyncedMap states = readSynced(prefs->getString(kSyncedKey));
  std::erase_if(forget, [&](const Json& e) {
    auto i = forgetAddress(e);
    return i && states.contains(*i);
  });
  auto saved = saveText(prefs, kForgetKey, writeForget(forget));
  co_await saved;
  if (forget.empty()) co_return 0;

  auto listCall = knocks->knockAddresses(hiddenJson());
  co_await listCall;  // the listing keeps the core's view of the addresses fresh; unused here

  const std::size_t pick = random(static_cast<std::uint32_t>(forget.size()));
  const Json entry = forget[pick];
  Json item = Json::object();
  for (auto& [k, v] : entry.items())
    if (k != "w") item[k] = v;
  item["e"] = "";
  std::optional<std::int64_t> last;
  if (entry.contains("w") && entry["w"].is_number_integer()) last = entry["w"].get<std::int64_t>();
  item["t"] = signedTime(clock(), last, random);
  registered = true;
  Json request = Json::object();
  request["items"] = Json::array({item});
  request["hidden"] = Json::parse(hiddenJson());
  auto regCall = knocks->knockRegister(request.dump());
  std::string answerText = co_await regCall;
  Answer answer = readAnswer(answerText);
  if (!answer.done) co_return 0;

  const std::string name = forgetName(entry);
  auto tried = readTried(prefs->getString(kTriedKey));
  const bool finished = answer.done->count(name) || answer.dup.count(name);
  auto removeEntry = [&]() -> rt::Task<void> {
    forget.erase(forget.begin() + static_cast<std::ptrdiff_t>(pick));
    tried.erase(name);
    return saveText(prefs, kForgetKey, writeForget(forget));
  };
  if (answer.unknown.count(name) || answer.refused.count(name)) {
    auto t = tried[name] = nextTry(tried[name]);
    if (finished || t >= 3) {
      auto removed = removeEntry();
      co_await removed;
    }
  } else if (finished) {
    auto removed = removeEntry();
    co_await removed;
  }
  auto savedTried = saveText(prefs, kTriedKey, writeTried(tried));
  co_await savedTried;
  co_return static_cast<int>(answer.done->size());
}

rt::Task<bool> HelperDelivery::forgetsLeft() {
  auto pt = preferences();
  rt::Preferences* prefs = co_await pt;
  co_return !readForget(prefs->getString(kForgetKey)).empty();
}

rt::Task<void> HelperDelivery::dropForgets() {
  auto pt = preferences();
  rt::Preferences* prefs = co_await pt;
  auto removed = removeKey(prefs, kForgetKey);
  co_await removed;
}

rt::Task<bool> HelperDelivery::refusedLasting() {
  auto pt = preferences();
  rt::Preferences* prefs = co_await pt;
  for (auto& [name, s] : readSynced(prefs->getString(kSyncedKey)))
    if (s.refusals() >= 3) co_return true;
  co_return false;
}

rt::Task<bool> HelperDelivery::setUp(std::string package) {
  auto pt = preferences();
  rt::Preferences* prefs = co_await pt;
  const SlotBook book = SlotBook::read(prefs->getString(kSlotsKey));
  std::vector<std::string> instances;
  for (int s = 0; s < kSlots; ++s) instances.push_back(book.instance(s));
  auto reg = push->register_(std::move(package), std::move(instances));
  const int accepted = co_await reg;
  if (accepted == 0) co_return false;
  const std::int64_t start = rt::appClock().monoMs();
  std::map<int, std::string> endpoints;
  for (;;) {
    auto call = push->endpoints();
    auto byInstance = co_await call;
    endpoints = slotEndpoints(book, byInstance);
    if (endpoints.size() == static_cast<std::size_t>(kSlots)) break;
    if (rt::appClock().monoMs() - start >= kSetUpMs) break;
    auto wait = rt::sleepMs(kSetUpStepMs);
    co_await wait;
  }
  co_return !endpoints.empty();
}

rt::Task<void> HelperDelivery::stop(HelperPush* provider) {
  auto pt = preferences();
  rt::Preferences* prefs = co_await pt;
  const SlotBook book = SlotBook::read(prefs->getString(kSlotsKey));
  const SyncedMap states = readSynced(prefs->getString(kSyncedKey));
  ForgetList forget = readForget(prefs->getString(kForgetKey));
  for (auto& [name, s] : states) {
    if (name.rfind("s", 0) == 0) {
      auto slot = decimalOf(std::string_view(name).substr(1));
      const std::string* key = slot && *slot >= 0 && *slot < kSlots ? book.keys.find(static_cast<int>(*slot)) : nullptr;
      if (key) {
        Json e = Json::object();
        e["k"] = *key;
        e["s"] = *slot;
        e["w"] = s.at;
        forget.push_back(std::move(e));
      }
    } else {
      Json e = Json::object();
      e["i"] = name;
      e["w"] = s.at;
      forget.push_back(std::move(e));
    }
  }
  auto savedForget = saveText(prefs, kForgetKey, writeForget(forget));
  co_await savedForget;
  if (provider) {
    auto gone = provider->unregister();
    co_await gone;
  }
  auto r1 = removeKey(prefs, kSyncedKey);
  co_await r1;
  auto r2 = removeKey(prefs, kQuietKey);
  co_await r2;
  SlotBook next;
  for (int s = 0; s < kSlots; ++s) next.generations.set(s, book.generation(s) + 1);
  auto savedBook = saveText(prefs, kSlotsKey, next.write());
  co_await savedBook;
}

rt::Task<bool> HelperDelivery::relayKnocks(bool ask) {
  auto pt = preferences();
  rt::Preferences* prefs = co_await pt;
  const std::string stored = prefs->getString(kRelayKnocksKey).value_or("");
  const std::int64_t now = clock();
  if (ask) {
    std::int64_t at = 0;
    if (auto a = stored.rfind('@'); a != std::string::npos) at = decimalOf(std::string_view(stored).substr(a + 1)).value_or(0);
    const bool fresh = at >= 1 && at <= now && now - at < kDayMs;
    if (!fresh) {
      auto check = knocks->knockCheck();
      std::string answer = co_await check;
      if (answer == "yes" || answer == "no") {
        auto saved = saveText(prefs, kRelayKnocksKey, answer + "@" + std::to_string(now));
        co_await saved;
        co_return answer == "yes";
      }
    }
  }
  co_return stored.rfind("yes@", 0) == 0;
}

rt::Task<std::optional<std::string>> HelperDelivery::relayAnswer() {
  auto pt = preferences();
  rt::Preferences* prefs = co_await pt;
  const std::string stored = prefs->getString(kRelayKnocksKey).value_or("");
  if (stored.rfind("yes@", 0) == 0) co_return std::string("yes");
  if (stored.rfind("no@", 0) == 0) co_return std::string("no");
  co_return std::nullopt;
}

// --- The delivery part of the application state ---

bool AppStateDelivery::helperOffered() const {
  if (linkedComputer()) return false;
  if (mode() == DeliveryMode::helper) return true;
  return helperRelayKnocks && sendMode() == "private";
}

rt::Task<bool> AppStateDelivery::useGoogle() {
  if (!helperOps) co_return false;
  auto job = helperOps->run([]() -> rt::Task<bool> { return rt::ready(false); });
  co_return co_await job;
}

rt::Task<void> AppStateDelivery::_loadHelper() {
  try {
    if (helper) {
      auto knocksTask = helper->relayKnocks(false);
      helperRelayKnocks = co_await knocksTask;
      auto answerTask = helper->relayAnswer();
      auto answer = co_await answerTask;
      helperRelaySaidNo = answer == "no";
      auto lastingTask = helper->refusedLasting();
      helperRefusedLasting = co_await lastingTask;
    }
    auto pt = preferences();
    rt::Preferences* prefs = co_await pt;
    helperGone = prefs->getString(kGoneKey).value_or("");
    const DeliveryMode m = mode();
    if (m == DeliveryMode::helper || m == DeliveryMode::google) {
      auto look = _lookAtHelper();
      co_await look;
    }
    notify();
  } catch (...) {
    db::note("knock: delivery state not loaded (" + rt::errorTypeName(std::current_exception()) + ")");
  }
}

rt::Task<void> AppStateDelivery::_lookAtHelper() {
  HelperPush* provider = mode() == DeliveryMode::google && googlePush ? googlePush : helperPush;
  if (!provider) co_return;
  auto chosenTask = provider->chosen();
  std::optional<std::string> chosen = co_await chosenTask;
  if (!chosen) co_return;
  auto appsTask = provider->apps();
  std::vector<HelperApp> apps = co_await appsTask;
  auto it = std::find_if(apps.begin(), apps.end(), [&](const HelperApp& a) { return a.package == *chosen; });
  helperAppName = it == apps.end() ? std::nullopt : std::optional<std::string>(it->name);
  if (it == apps.end()) {
    std::string reason = "gone";
    auto fall = _helperFallBack(std::move(reason), *chosen);
    co_await fall;
  }
  notify();
}

rt::Task<void> AppStateDelivery::_helperFallBack(std::string reason, std::string package) {
  const std::string tail = ":" + reason + ":" + package;
  const bool noticed = helperGone.size() >= tail.size() &&
                       helperGone.compare(helperGone.size() - tail.size(), tail.size(), tail) == 0;
  if (!noticed) {
    helperGone = "due" + tail;
    auto pt = preferences();
    rt::Preferences* prefs = co_await pt;
    auto saved = saveText(prefs, kGoneKey, helperGone);
    co_await saved;
  }
  const DeliveryMode m = mode();
  if (m == DeliveryMode::helper || m == DeliveryMode::google) {
    auto switched = toCheckins();
    co_await switched;
  }
  notify();
}

}  // namespace velmo::engine
