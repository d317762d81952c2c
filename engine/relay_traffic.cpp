#include "engine/relay_traffic.h"

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/db/common.h"
#include "app/db/dropped_hellos.h"
#include "engine/pair_args.h"
#include "engine/ports.h"
#include "runtime/clock.h"
#include "runtime/error_type.h"
#include "runtime/native_text.h"

namespace velmo::engine {

namespace {
// A direct call with one text argument; the copy is zero-filled when asked.
template <class Fn>
std::string callText(Fn fn, const std::string& a, bool secret) {
  std::vector<std::string> texts{a};
  NativeArgs args(texts, secret);
  return engineTake(fn(args[0]));
}
}  // namespace

rt::Task<std::string> pairDestination(std::int32_t ident, std::string key) { return pairArgOf(ident, std::move(key)); }

namespace {
// Which lane a destination names, for the debug lines: the start of the
// peer's public key and whether the pair's seed is in it (never the seed).
std::string laneOf(const std::string& dest) {
  const std::size_t dot = dest.find('.');
  return dest.substr(0, std::min<std::size_t>(8, dot)) + (dot == std::string::npos ? " (plain)" : " (seeded)");
}

// The seeded destination of a relay send, or nothing when the pair is refused; a refused
// send wipes its payload, since nothing will carry it.
rt::Task<std::optional<std::string>> sendDestination(std::int32_t ident, std::string peerKey, std::string& payload) {
  try {
    auto destination = pairDestination(ident, std::move(peerKey));
    std::string dest = co_await destination;
    co_return dest;
  } catch (const PairRefused&) {
    rt::secureZero(payload.data(), payload.size());
  }
  co_return std::nullopt;
}
}  // namespace

RelayPoll parseRelayPoll(std::string_view text) {
  RelayPoll p;
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object() || !j.contains("k") || !j["k"].is_string() || !j.contains("m") || !j["m"].is_array())
    return p;
  const auto& m = j["m"];
  for (std::size_t i = 0; i < m.size(); ++i) {
    const auto& e = m[i];
    if (!e.is_object() || !e.contains("t") || !e["t"].is_string() || !e.contains("c") || !e["c"].is_string()) continue;
    p.msgs.push_back({rt::SecureString(e["c"].get_ref<const std::string&>()), e["t"].get<std::string>()});
    p.places.push_back(static_cast<std::int64_t>(i));
    auto positive = [&](const char* k) -> std::optional<std::int64_t> {
      if (!e.contains(k) || !e[k].is_number_integer()) return std::nullopt;
      auto v = e[k].get<std::int64_t>();
      if (v <= 0) return std::nullopt;
      return v;
    };
    auto a = positive("a");
    p.written.push_back(a ? std::optional<std::int64_t>(*a * 1000) : std::nullopt);
    auto u = positive("u");
    if (u) {
      auto f = positive("f");
      std::int64_t from = (f && *f <= *u) ? *f : 0;
      p.reached.push_back(std::make_pair(from, *u));
    } else {
      p.reached.push_back(std::nullopt);
    }
  }
  p.token = j["k"].get<std::string>();
  return p;
}

std::vector<std::int64_t> failedPlaces(const RelayPoll& poll, const std::vector<std::int64_t>& indexes) {
  std::vector<std::int64_t> out;
  for (auto i : indexes)
    if (i >= 0 && static_cast<std::size_t>(i) < poll.places.size()) out.push_back(poll.places[i]);
  std::sort(out.begin(), out.end());
  return out;
}

std::string ackBody(const std::vector<std::int64_t>& failed, const std::vector<std::string>& heldTexts,
                    const std::vector<std::int64_t>& heldPlaces) {
  if (heldPlaces.empty()) return nlohmann::json(failed).dump();
  // Members in the order f, h, g.
  return "{\"f\":" + nlohmann::json(failed).dump() + ",\"h\":" + nlohmann::json(heldPlaces).dump() +
         ",\"g\":" + nlohmann::json(heldTexts).dump() + "}";
}

std::vector<std::string> splitInbox(const std::string& text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  std::size_t start = 0;
  for (;;) {
    auto nl = text.find('\n', start);
    out.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

rt::Task<std::string> withLimit(rt::Task<std::string> call, std::int64_t limitMs, std::string text) {
  rt::Completer<std::string> done;
  auto timer = std::make_shared<rt::Timer>(rt::Timer::once(limitMs, [done, text] { done.complete(text); }));
  call.onDone([done, call, timer] {
    timer->cancel();
    if (call.failed()) done.fail(call.error());
    else done.complete(call.get());
  });
  return done.task();
}

rt::Task<std::string> nostrSend(std::int32_t ident, std::string peerKey, std::string payload) {
  const EnginePorts h = ports();
  if (h.devPeers->isDevKey(peerKey)) co_return "error: not sent";
  auto destination = sendDestination(ident, peerKey, payload);
  std::optional<std::string> dest = co_await destination;
  if (!dest) co_return "error: pair refused";
  SendRequest req;
  req.destination = std::move(*dest);
  req.payload = h.padding->pad(payload);
  rt::secureZero(payload.data(), payload.size());
  req.hidden = h.hidden->hiddenSend(peerKey);
  req.ident = ident;
  req.relay = true;
  auto call = sendOnWorker(std::move(req));
  auto limited = withLimit(std::move(call), 60'000, "error: relay timeout");
  co_return co_await limited;
}

rt::Task<std::string> sendTo(std::string onion, std::string payload) {
  if (ports().devPeers->isDevOnion(onion)) co_return "error: not sent";
  SendRequest req;
  req.destination = std::move(onion);
  req.payload = std::move(payload);
  req.relay = false;
  auto call = sendOnWorker(std::move(req));
  auto limited = withLimit(std::move(call), 15'000, "error: onion timeout");
  co_return co_await limited;
}

rt::Task<std::string> sendTyping(std::string onion, std::string frame) {
  std::vector<std::string> texts{std::move(onion), std::move(frame)};
  std::string name = "WremSendTyping";
  std::string what = "typing";
  try {
    auto call = coreCallOnWorker(std::move(name), std::move(texts), 10'000, std::move(what));
    co_return co_await call;
  } catch (const std::exception& e) {
    co_return std::string("error: typing (") + typeid(e).name() + ")";
  }
}

rt::Task<std::string> sendHello(std::string key, std::string address, std::string hello) {
  std::vector<std::string> texts{std::move(key), std::move(address), ports().padding->pad(hello)};
  std::string name = "WremNostrSendHello";
  auto call = identityCallOnWorker(std::move(name), 0, std::move(texts));
  auto limited = withLimit(std::move(call), 60'000, "error: relay timeout");
  co_return co_await limited;
}

rt::Task<std::string> sendFirstContact(std::int32_t ident, std::string peerKey, std::string fcAddress,
                                       std::string payload) {
  const EnginePorts h = ports();
  if (h.devPeers->isDevKey(peerKey) || h.devPeers->isDevKey(fcAddress)) {
    rt::secureZero(payload.data(), payload.size());
    co_return "error: not sent";
  }
  auto destination = sendDestination(ident, peerKey, payload);
  std::optional<std::string> dest = co_await destination;
  if (!dest) co_return "error: pair refused";
  std::string padded = h.padding->pad(payload);
  rt::secureZero(payload.data(), payload.size());
  auto call = firstContactSendOnWorker(ident, std::move(*dest), std::move(fcAddress), std::move(padded));
  auto limited = withLimit(std::move(call), 60'000, "error: relay timeout");
  co_return co_await limited;
}

namespace {
// A subscription call nobody waits for: its answer is not read, a failure is noted.
void notedInBackground(rt::Task<std::string> call, const char* area) {
  if (!call.valid()) return;
  call.onDone([call, area] {
    if (call.failed()) db::note(std::string(area) + ": " + rt::errorTypeName(call.error()));
  });
}

void subscribeBg(std::int32_t ident, std::string peerKey, bool fresh, bool hidden) {
  if (ports().devPeers->isDevKey(peerKey)) return;
  auto call = _onPair(ident, std::move(peerKey), [ident, fresh, hidden](std::string dest) {
    db::note("relay listen: " + laneOf(dest));
    return subscribeOnWorker(ident, std::move(dest), fresh, hidden);
  });
  notedInBackground(std::move(call), "relay listen");
}
}  // namespace

void nostrSubscribeBg(std::int32_t ident, std::string peerKey, bool fresh) {
  subscribeBg(ident, std::move(peerKey), fresh, false);
}

void nostrSubscribeHiddenBg(std::int32_t ident, std::string peerKey, bool fresh) {
  subscribeBg(ident, std::move(peerKey), fresh, true);
}

void nostrUnsubscribeBg(std::int32_t ident, std::string peerKey) {
  auto call = _onPair(ident, std::move(peerKey), [ident](std::string dest) {
    return identityCallOnWorker("WremNostrUnsubscribe", ident, {std::move(dest)});
  });
  notedInBackground(std::move(call), "unlisten");
}

rt::Subscription endDroppedHelloListens() {
  return db::droppedHelloInvites().listen([](const std::string& inviteId) {
    background(identityCallOnWorker("WremNostrUnsubscribeFcKey", 0, {inviteId}), "roster invite unsubscribe");
  });
}

rt::Task<std::string> nostrLetHeld(std::int32_t ident, std::string peerKey, std::string word) {
  return _onPair(ident, std::move(peerKey), [ident, word = std::move(word)](std::string dest) {
    return identityCallOnWorker("WremNostrLetHeld", ident, {std::move(dest), word});
  });
}

RelayPoll nostrPoll(WremEngine& e) {
  rt::SecureString text = engineTakeSecret(e._nostrPoll());
  return parseRelayPoll(text.view());
}

std::string nostrAck(WremEngine& e, const std::string& token, const std::vector<std::int64_t>& failed,
                     const std::vector<std::string>& heldTexts, const std::vector<std::int64_t>& heldPlaces) {
  auto fn = e.bound(e._nostrAck);
  std::vector<std::string> texts{token, ackBody(failed, heldTexts, heldPlaces)};
  NativeArgs args(texts, false);
  return engineTake(fn(args[0], args[1]));
}

std::vector<std::string> drainInbox(WremEngine& e) { return splitInbox(engineTake(e._drainInbox())); }

std::string nostrKick(WremEngine& e) { return engineTake(e._nostrKick()); }

void nostrFirst(WremEngine& e, const std::string& key) {
  try {
    auto fn = e.bound(e._nostrFirst);
    (void)callText(fn, key, false);
  } catch (...) {
    db::note("relay: first-key hint not taken (" + rt::errorTypeName(std::current_exception()) + ")");
  }
}

void nostrWarmHello(WremEngine& e) {
  try {
    auto fn = e.bound(e._warmHello);
    (void)engineTake(fn());
  } catch (...) {
    db::note("relay: hello warm-up not taken (" + rt::errorTypeName(std::current_exception()) + ")");
  }
}

rt::Task<std::string> identPeers(std::vector<std::pair<std::int32_t, std::string>> peers) {
  nlohmann::json out = nlohmann::json::array();
  for (auto& [ident, key] : peers) {
    std::string arg;
    try {
      auto destination = pairDestination(ident, key);
      arg = co_await destination;
    } catch (const PairRefused& refused) {
      db::note(std::string("pairs: a peer left out (") + refused.what() + ")");
      continue;
    }
    std::string x = arg, s;
    auto dot = arg.find('.');
    if (dot != std::string::npos && arg.find('.', dot + 1) == std::string::npos) {
      x = arg.substr(0, dot);
      s = arg.substr(dot + 1);
    }
    nlohmann::json o = {{"i", ident}, {"x", x}};
    if (!s.empty()) o["s"] = s;
    out.push_back(std::move(o));
    rt::secureZero(arg);
  }
  co_return out.dump();
}

namespace {
rt::Task<std::string> peerListCall(const char* exportName, std::vector<std::pair<std::int32_t, std::string>> peers) {
  auto listing = identPeers(std::move(peers));
  std::string list = co_await listing;
  auto call = roomCallOnWorker(exportName, {std::move(list)});
  co_return co_await call;
}
}  // namespace

rt::Task<std::string> nostrPinned(std::vector<std::pair<std::int32_t, std::string>> peers) {
  return peerListCall("WremNostrPinned", std::move(peers));
}
rt::Task<std::string> nostrMarkHeld(std::vector<std::pair<std::int32_t, std::string>> peers) {
  return peerListCall("WremNostrMarkHeld", std::move(peers));
}
rt::Task<std::string> nostrFirstChats(std::vector<std::pair<std::int32_t, std::string>> peers) {
  return peerListCall("WremNostrFirstChats", std::move(peers));
}

std::string setTransportMode(WremEngine& e, const std::string& mode) { return callText(e._setMode, mode, false); }
std::string nostrInit(WremEngine& e, const std::string& list) { return callText(e._nostrInit, list, false); }
std::string getStatus(WremEngine& e) { return engineTake(e._getStatus()); }

std::string transportState(WremEngine& e) {
  try {
    std::string t = engineTake(e._txState());
    auto j = nlohmann::json::parse(t, nullptr, false);
    return j.is_object() ? t : "{}";
  } catch (...) {
    return "{}";
  }
}

}  // namespace velmo::engine
