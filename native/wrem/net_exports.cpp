// The network exports of the core. Tor, the onion listener, the relays and the
// rooms run in the core's network (net/); the other families below answer as a
// core whose network for them has not started: the status
// reads answer an idle core ("off", the empty poll, an empty inbox), the settings
// the application hands over early (transport mode, relay list, bridge mode,
// caches) are checked and kept, and every call that needs Tor or the relays
// answers "error: tor not started". All state sits behind one lock, so every
// export may be called from any number of threads at once.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "native/common/native_text.h"
#include "native/wrem/wrem.h"
#include "native/wrem/wrem_net.h"
#include "native/wrem/identity_keys.h"
#include "native/wrem/net/net_core.h"

namespace {

using velmo::native::arg;
using velmo::native::guarded;
using velmo::native::ok;
using velmo::native::textOut;

constexpr std::string_view kNotStarted = "tor not started";

char* notStarted() { return velmo::native::error(kNotStarted); }

struct NetState {
  std::mutex mu;
  std::string mode = "private";
  std::string relayList;
  int relayCount = 0;
  std::string bridgeMode;
  std::string bridgeJson;
  std::string bridgeCache;
  std::string autoMemory;
  std::string firstPeer;
  bool online = true;
  bool connectivity = true;
  int32_t checkIn = 0;
  bool devicePairs = false;
};

NetState& state() {
  static NetState* s = new NetState();  // lives as long as the process
  return *s;
}

bool isJson(std::string_view s) { return nlohmann::json::accept(s.begin(), s.end()); }

}  // namespace

namespace {
using velmo::wrem::net::NetCore;
namespace netns = velmo::wrem::net;

// The one network of the process, with the identity keys of the core.
NetCore& net() {
  static NetCore& core = [] () -> NetCore& {
    netns::setIdentityKeys([](std::int32_t ident, netns::Bytes32& priv) {
      auto pair = velmo::wrem::identityX(ident);
      if (!pair) return false;
      std::copy(pair->priv.b.begin(), pair->priv.b.end(), priv.begin());
      return true;
    });
    return NetCore::get();
  }();
  return core;
}

char* answer(std::string s) {
  char* out = textOut(s);
  velmo::native::wipe(s);
  return out;
}

// Limits of the core's own sends (the application puts its own around them).
constexpr int kRelayLimitMs = 55000;
constexpr int kOnionLimitMs = 14000;
constexpr int kTypingLimitMs = 9000;

bool key64(std::string_view k) { return netns::isHex64(std::string(k)); }

// A room lane: its private key (64 hex) and the derived public key and author.
struct RoomLane {
  velmo::wrem::Key32 priv;
  velmo::wrem::Key32 pub;
  std::string pubHex;
};
std::optional<RoomLane> roomLane(std::string_view privHex) {
  RoomLane r;
  if (!velmo::wrem::fromHex32(privHex, r.priv)) return std::nullopt;
  r.pub = velmo::wrem::x25519Public(r.priv);
  r.pubHex = velmo::wrem::toHex(r.pub.span());
  return r;
}
netns::SchnorrKey roomAuthor(const RoomLane& r) {
  return netns::schnorrKeyDerived("velmo/room-author/v1", r.priv.data(), 32);
}
std::string roomMemberTag(const RoomLane& r, std::string_view member) {
  netns::Bytes32 b{};
  std::copy(r.pub.b.begin(), r.pub.b.end(), b.begin());
  return netns::recipientTag("room/" + std::string(member), b);
}
std::string fcTag(const velmo::wrem::Key32& pub) {
  netns::Bytes32 b{};
  std::copy(pub.b.begin(), pub.b.end(), b.begin());
  return netns::recipientTag("fc", b);
}
std::string laneId(const std::string& kind, const std::string& key) {
  auto h = netns::sha256(kind + "/" + key);
  return "l" + netns::hex(h.data(), 10);
}
}  // namespace

extern "C" {

// --- Tor, the onion listener and the status reads ---
char* WremStartListener(const char* folder) {
  return guarded([&] { return textOut(net().startListener(std::string(arg(folder)))); });
}
char* WremDrainInbox(void) {
  return guarded([] { return answer(net().drainInbox()); });
}
char* WremGetStatus(void) {
  return guarded([] { return textOut(net().status()); });
}
char* WremMemStats(void) {
  return guarded([] {
    auto& s = state();
    std::lock_guard<std::mutex> l(s.mu);
    nlohmann::json j = {{"relays", s.relayCount}, {"subs", 0}, {"held", 0}, {"inbox", 0}};
    return textOut(j.dump());
  });
}
char* WremTransportState(void) {
  return guarded([] { return textOut(net().transportState()); });
}
int32_t WremTorPaused(void) {
  try {
    return net().torPaused();
  } catch (...) {
    return 0;
  }
}
char* WremRestartTor(void) {
  return guarded([] { return textOut(net().reconnectNow()); });
}
char* WremReconnectNow(void) {
  return guarded([] { return textOut(net().reconnectNow()); });
}
char* WremTorStop(void) {
  return guarded([] { return textOut(net().torStop()); });
}
char* WremTorResume(void) {
  return guarded([] { return textOut(net().torResume()); });
}
char* WremSetTransportMode(const char* mode) {
  return guarded([&] {
    std::string r = net().setTransportMode(std::string(arg(mode)));
    if (r == "ok") {
      auto& s = state();
      std::lock_guard<std::mutex> l(s.mu);
      s.mode = net().transportMode();
    }
    return textOut(r);
  });
}
char* WremTransportMode(void) {
  return guarded([] { return textOut(net().transportMode()); });
}
char* WremStartSteps(void) {
  return guarded([] { return textOut(net().startSteps()); });
}
char* WremStartCaught(void) {
  return guarded([] { return textOut(net().startCaught()); });
}
char* WremCatchupState(void) {
  return guarded([] { return textOut(net().catchupState()); });
}
char* WremLastReconnect(void) {
  return guarded([] { return textOut(net().lastReconnect()); });
}
char* WremNetworkState(int32_t online) {
  auto& s = state();
  {
    std::lock_guard<std::mutex> l(s.mu);
    s.online = online != 0;
  }
  if (online) (void)net().kick();
  return ok();
}
char* WremConnectivitySeen(int32_t online) {
  auto& s = state();
  std::lock_guard<std::mutex> l(s.mu);
  s.connectivity = online != 0;
  return ok();
}
char* WremNetworkDetail(const char*) { return ok(); }
char* WremCheckIn(int32_t window) {
  auto& s = state();
  std::lock_guard<std::mutex> l(s.mu);
  s.checkIn = window;
  return ok();
}
char* WremTraceCrash(const char*) { return velmo::native::error("crash trace not available"); }

// --- Relays ---
char* WremNostrInit(const char* relayList) {
  return guarded([&] {
    const std::string list(arg(relayList));
    auto parsed = netns::parseRelayList(list);
    if (list.empty() || !parsed || parsed->empty()) return velmo::native::error("bad relay list");
    std::string r = net().nostrInit(list);
    if (r == "ok") {
      auto& s = state();
      std::lock_guard<std::mutex> l(s.mu);
      s.relayList = list;
      s.relayCount = static_cast<int>(parsed->size());
    }
    return textOut(r);
  });
}
char* WremNostrKick(void) {
  return guarded([] { return textOut(net().kick()); });
}
char* WremNostrPoll(void) {
  return guarded([] { return answer(net().poll()); });
}
char* WremNostrAck(const char* token, const char* body) {
  return guarded([&] { return textOut(net().ack(std::string(arg(token)), std::string(arg(body)))); });
}
char* WremNostrFirst(const char* peerKey) {
  return guarded([&] { return textOut(net().nostrFirst(std::string(arg(peerKey)))); });
}
char* WremNostrWarmHello(void) {
  return guarded([] { return textOut(net().warmHello()); });
}
int32_t WremFirstContactRelays(void) {
  try {
    return net().lanesHeard("fc:");
  } catch (...) {
    return 0;
  }
}
char* WremNostrSubscribe(int32_t ident, const char* key) {
  return guarded([&] { return textOut(net().subscribe(ident, std::string(arg(key)), false, false)); });
}
char* WremNostrSubscribeNew(int32_t ident, const char* key) {
  return guarded([&] { return textOut(net().subscribe(ident, std::string(arg(key)), true, false)); });
}
char* WremNostrSubscribeHidden(int32_t ident, const char* key) {
  return guarded([&] { return textOut(net().subscribe(ident, std::string(arg(key)), false, true)); });
}
char* WremNostrSubscribeHiddenNew(int32_t ident, const char* key) {
  return guarded([&] { return textOut(net().subscribe(ident, std::string(arg(key)), true, true)); });
}
char* WremNostrUnsubscribe(int32_t ident, const char* key) {
  return guarded([&] { return textOut(net().unsubscribe(ident, std::string(arg(key)))); });
}
char* WremNostrSubscribeFcKey(int32_t ident, const char* inviteId, const char* fcSecretHex) {
  return guarded([&] {
    const std::string id(arg(inviteId));
    if (id.empty() || id.size() > 128 || id.find_first_of("\n\"\\") != std::string::npos)
      return velmo::native::error("bad invite id");
    velmo::wrem::Key32 secret;
    if (!velmo::wrem::fromHex32(arg(fcSecretHex), secret)) return velmo::native::error("bad key");
    auto pair = velmo::wrem::inviteFirstContactPair(secret);
    if (!pair) return velmo::native::error("bad key");
    return textOut(net().listenLane(laneId("fc/" + std::to_string(ident), id), "fc:" + id, fcTag(pair->pub), "",
                                    false));
  });
}
char* WremNostrUnsubscribeFcKey(int32_t ident, const char* inviteId) {
  return guarded([&] {
    return textOut(net().dropLane(laneId("fc/" + std::to_string(ident), std::string(arg(inviteId)))));
  });
}
char* WremNostrSend(int32_t ident, const char* destination, const char* payload) {
  return guarded([&] {
    std::string p(arg(payload));
    std::string r = net().send(ident, std::string(arg(destination)), p, "frame", kRelayLimitMs);
    velmo::native::wipe(p);
    return textOut(r);
  });
}
char* WremNostrSendHidden(int32_t ident, const char* destination, const char* payload) {
  return WremNostrSend(ident, destination, payload);
}
char* WremNostrSendFirstContact(int32_t ident, const char* destination, const char* fcAddress,
                                const char* payload) {
  return guarded([&] {
    auto dest = netns::parseDestination(std::string(arg(destination)));
    velmo::wrem::Key32 fc;
    if (!dest || !velmo::wrem::fromHex32(arg(fcAddress), fc)) return velmo::native::error("bad key");
    auto me = velmo::wrem::identityX(ident);
    if (!me) return velmo::native::error("no identity");
    // The author is the sender's own for this first-contact address.
    std::string material(reinterpret_cast<const char*>(me->priv.data()), 32);
    material.append(reinterpret_cast<const char*>(fc.data()), 32);
    auto author = netns::schnorrKeyDerived("velmo/fc-author/v1",
                                           reinterpret_cast<const unsigned char*>(material.data()), material.size());
    velmo::native::wipe(material);
    std::string p(arg(payload));
    std::string r = net().publishLane(fcTag(fc), author, p, kRelayLimitMs);
    velmo::native::wipe(p);
    return textOut(r);
  });
}
char* WremNostrSendDeviceOpener(int32_t ident, const char* destination, const char* payload) {
  return WremNostrSend(ident, destination, payload);
}
char* WremNostrSendHello(int32_t ident, const char* peerKey, const char* fcAddress, const char* hello) {
  return guarded([&] {
    (void)fcAddress;
    if (!key64(arg(peerKey))) return velmo::native::error("bad key");
    std::string p(arg(hello));
    std::string r = net().send(ident, std::string(arg(peerKey)), p, "hello", kRelayLimitMs);
    velmo::native::wipe(p);
    return textOut(r);
  });
}
char* WremNostrLetHeld(int32_t ident, const char* destination, const char* word) {
  return guarded(
      [&] { return textOut(net().letHeld(ident, std::string(arg(destination)), std::string(arg(word)))); });
}
char* WremNostrPinned(const char* peersJson) {
  return guarded([&] { return textOut(net().setPeerList("pinned", std::string(arg(peersJson)))); });
}
char* WremNostrMarkHeld(const char* peersJson) {
  return guarded([&] { return textOut(net().setPeerList("held", std::string(arg(peersJson)))); });
}
char* WremNostrFirstChats(const char* peersJson) {
  return guarded([&] { return textOut(net().setPeerList("first", std::string(arg(peersJson)))); });
}

// --- Onion sends ---
char* WremSendTo(const char* onion, const char* payload) {
  return guarded([&] {
    std::string p(arg(payload));
    std::string r = net().sendTo(std::string(arg(onion)), p, 'm', kOnionLimitMs);
    velmo::native::wipe(p);
    return textOut(r);
  });
}
char* WremSendTyping(const char* onion, const char* frame) {
  return guarded([&] {
    std::string p(arg(frame));
    std::string r = net().sendTo(std::string(arg(onion)), p, 't', kTypingLimitMs);
    velmo::native::wipe(p);
    return textOut(r);
  });
}

// --- Rooms ---
char* WremRoomSubscribe(const char* lanePriv, const char* peerKey) {
  return guarded([&] {
    auto r = roomLane(arg(lanePriv));
    if (!r || !key64(arg(peerKey))) return velmo::native::error("bad key");
    std::string member = netns::parseDestination(std::string(arg(peerKey)))->keyHex;
    return textOut(net().listenLane(laneId("room/" + r->pubHex, member), "room:" + r->pubHex,
                                    roomMemberTag(*r, member), netns::hex(roomAuthor(*r).xonly), false));
  });
}
char* WremRoomSubscribeFirstContact(const char* roomPriv) {
  return guarded([&] {
    auto r = roomLane(arg(roomPriv));
    if (!r) return velmo::native::error("bad key");
    auto door = velmo::wrem::roomFirstContactPair(r->priv);
    return textOut(net().listenLane(laneId("roomfc", r->pubHex), "room:" + r->pubHex + "/fc", fcTag(door.pub), "",
                                    false));
  });
}
char* WremRoomSend(const char* lanePriv, const char* recipient, const char* payload) {
  return guarded([&] {
    auto r = roomLane(arg(lanePriv));
    if (!r || !key64(arg(recipient))) return velmo::native::error("bad key");
    std::string member = netns::parseDestination(std::string(arg(recipient)))->keyHex;
    std::string p(arg(payload));
    std::string out = net().publishLane(roomMemberTag(*r, member), roomAuthor(*r), p, kRelayLimitMs);
    velmo::native::wipe(p);
    return textOut(out);
  });
}
char* WremRoomSendFirstContact(const char* roomPriv, const char* creatorKey, const char* creatorFc,
                               const char* payload) {
  return guarded([&] {
    auto r = roomLane(arg(roomPriv));
    velmo::wrem::Key32 fc;
    if (!r || !key64(arg(creatorKey)) || !velmo::wrem::fromHex32(arg(creatorFc), fc))
      return velmo::native::error("bad key");
    std::string p(arg(payload));
    std::string out = net().publishLane(fcTag(fc), roomAuthor(*r), p, kRelayLimitMs);
    velmo::native::wipe(p);
    return textOut(out);
  });
}
char* WremRoomUnsubscribe(const char* roomPub) {
  return guarded([&] {
    if (!key64(arg(roomPub))) return velmo::native::error("bad key");
    std::string pub = netns::parseDestination(std::string(arg(roomPub)))->keyHex;
    net().dropLanes("room:" + pub);
    return ok();
  });
}
char* WremRoomUnsubscribeMember(const char* roomPriv, const char* memberKey) {
  return guarded([&] {
    auto r = roomLane(arg(roomPriv));
    if (!r || !key64(arg(memberKey))) return velmo::native::error("bad key");
    std::string member = netns::parseDestination(std::string(arg(memberKey)))->keyHex;
    return textOut(net().dropLane(laneId("room/" + r->pubHex, member)));
  });
}
char* WremRoomForget(const char* roomPriv, const char* keysJson) {
  return guarded([&] {
    auto r = roomLane(arg(roomPriv));
    if (!r) return velmo::native::error("bad key");
    auto keys = nlohmann::json::parse(arg(keysJson), nullptr, false);
    if (!keys.is_array()) return velmo::native::error("bad key list");
    for (auto& k : keys) {
      if (!k.is_string() || !key64(k.get<std::string>())) return velmo::native::error("bad key list");
    }
    for (auto& k : keys) {
      std::string member = netns::parseDestination(k.get<std::string>())->keyHex;
      net().dropLane(laneId("room/" + r->pubHex, member));
    }
    return ok();
  });
}

// --- Bridges ---

namespace {
char* keepBridgeMode(const char* mode, const char* json) {
  return guarded([&] {
    const std::string_view m = arg(mode);
    const std::string_view j = arg(json);
    if (m.empty()) return velmo::native::error("no bridge mode");
    if (!j.empty() && !isJson(j)) return velmo::native::error("bad bridge setup");
    auto& s = state();
    std::lock_guard<std::mutex> l(s.mu);
    s.bridgeMode = std::string(m);
    s.bridgeJson = std::string(j);
    return ok();
  });
}

char* keepJson(std::string NetState::*field, const char* json) {
  return guarded([&] {
    const std::string_view j = arg(json);
    if (!isJson(j)) return velmo::native::error("not json");
    auto& s = state();
    std::lock_guard<std::mutex> l(s.mu);
    s.*field = std::string(j);
    return ok();
  });
}

char* readJson(std::string NetState::*field) {
  return guarded([&] {
    auto& s = state();
    std::lock_guard<std::mutex> l(s.mu);
    const std::string& v = s.*field;
    return textOut(v.empty() ? std::string_view("{}") : std::string_view(v));
  });
}
}  // namespace

char* WremSetBridgeMode(const char* mode, const char* json) { return keepBridgeMode(mode, json); }
char* WremRestoreBridgeMode(const char* mode, const char* json) { return keepBridgeMode(mode, json); }

char* WremBridgeStatus(void) {
  return guarded([] {
    auto& s = state();
    std::lock_guard<std::mutex> l(s.mu);
    nlohmann::json j = nlohmann::json::object();
    if (!s.bridgeMode.empty()) j["mode"] = s.bridgeMode;
    return textOut(j.dump());
  });
}

char* WremBridgeRetry(void) { return notStarted(); }
char* WremBridgeLineChecks(void) { return textOut("[]"); }
char* WremBuiltinBridges(const char*) { return textOut(R"({"lines":[]})"); }
char* WremBridgeCache(void) { return readJson(&NetState::bridgeCache); }
char* WremSetBridgeCache(const char* json) { return keepJson(&NetState::bridgeCache, json); }
char* WremAutoMemory(void) { return readJson(&NetState::autoMemory); }
char* WremSetAutoMemory(const char* json) { return keepJson(&NetState::autoMemory, json); }

// --- Files ---

char* WremFileSend(const char*) { return notStarted(); }
char* WremFileFetch(const char*) { return notStarted(); }
char* WremFileGot(const char*, const char*, const char*) { return notStarted(); }
char* WremFileDrop(const char*) { return notStarted(); }
char* WremFileValues(const char*) { return notStarted(); }
// No transfer runs before the network: no progress to tell.
char* WremFileProgress(const char*) { return textOut(""); }
char* WremFileCancel(const char*) { return ok(); }

// --- Web over Tor, handles, search and pictures ---

char* WremTorGetJSON(const char*) { return notStarted(); }
char* WremTorGetStrict(const char*) { return notStarted(); }
char* WremTorPost(const char*, const char*) { return notStarted(); }
char* WremDecoyTorGetJSON(const char*) { return notStarted(); }
char* WremDecoyTorPost(const char*, const char*) { return notStarted(); }
char* WremSearchPost(const char*, const char*) { return notStarted(); }
char* WremGifPost(const char*, const char*) { return notStarted(); }
char* WremGifGet(const char*) { return notStarted(); }
char* WremGifGetFile(const char*, const char*) { return notStarted(); }
char* WremOwnHandleGetJSON(const char*) { return notStarted(); }
char* WremHandleClaim(const char*, const char*, const char*) { return notStarted(); }
char* WremHandleRelease(const char*) { return notStarted(); }
char* WremHandleCheck(const char*) { return notStarted(); }
char* WremDecoyHandleCheck(const char*) { return notStarted(); }
char* WremHandleListing(const char*, const char*, const char*) { return notStarted(); }

// --- Pair codes, seeded pairs, helper knocks and push ---

char* WremPairShare(const char*) { return notStarted(); }
char* WremPairJoin(const char*, const char*) { return notStarted(); }
char* WremPairStep(int64_t) { return notStarted(); }
// Nothing runs before the network, so there is nothing to close.
char* WremPairCancel(int64_t) { return ok(); }
char* WremDecoyPairLook(const char*) { return notStarted(); }
char* WremPairSeed(int32_t, const char*, const char*) { return notStarted(); }

char* WremDevicePairsOn(int32_t on) {
  auto& s = state();
  std::lock_guard<std::mutex> l(s.mu);
  s.devicePairs = on != 0;
  return ok();
}

char* WremKnockRegister(const char*) { return notStarted(); }
char* WremKnockAddresses(const char*) { return notStarted(); }
char* WremKnockCheck(void) { return notStarted(); }
char* WremPushSeal(const char*, const char*) { return velmo::native::error("push sealing not available"); }

}  // extern "C"
