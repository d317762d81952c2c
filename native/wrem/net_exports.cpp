// The network exports of the core. Tor, the onion listener, the relays and the
// rooms run in the core's network (net/); so do the services beside them: web
// requests and the handle registry (net/web.h), the file service
// (net/drops.h), pair codes (net/pair.h), bridges (net/bridges.h), helper
// knocks and push sealing (net/knock.h) and the crash file (net/crash.h).
// Every export may be called from any number of threads at once.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "native/common/native_text.h"
#include "native/wrem/wrem.h"
#include "native/wrem/wrem_net.h"
#include "native/wrem/hello_seal.h"
#include "native/wrem/identity_keys.h"
#include "native/wrem/net/bridges.h"
#include "native/wrem/net/crash.h"
#include "native/wrem/net/drops.h"
#include "native/wrem/net/knock.h"
#include "native/wrem/net/net_core.h"
#include "native/wrem/net/pair.h"
#include "native/wrem/net/web.h"

#include <sodium.h>

#include <chrono>
#include <condition_variable>
#include <thread>

namespace {

using velmo::native::arg;
using velmo::native::guarded;
using velmo::native::ok;
using velmo::native::textOut;

struct NetState {
  std::mutex mu;
  std::string mode = "private";
  std::string relayList;
  int relayCount = 0;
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

}  // namespace

namespace {
using velmo::wrem::net::NetCore;
namespace netns = velmo::wrem::net;

netns::DropService& drops();

// The one network of the process, with the identity keys of the core, the
// bridge setup of every Tor start and the file host on the onion service.
NetCore& net() {
  static NetCore& core = [] () -> NetCore& {
    netns::setIdentityKeys([](std::int32_t ident, netns::Bytes32& priv) {
      auto pair = velmo::wrem::identityX(ident);
      if (!pair) return false;
      std::copy(pair->priv.b.begin(), pair->priv.b.end(), priv.begin());
      return true;
    });
    netns::installBridgeConfig();
    NetCore& c = NetCore::get();
    std::array<char, 4> magic{};
    std::copy(std::begin(netns::kDropMagic), std::end(netns::kDropMagic), magic.begin());
    c.listener().serveMagic(magic, [](int fd) { drops().serve(fd); });
    return c;
  }();
  return core;
}

std::int64_t wallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The drop host's author key for one tag (derived, so it is the same each time).
netns::SchnorrKey dropAuthor(const std::string& tag) {
  velmo::wrem::Key32 s;
  std::string m;
  if (velmo::wrem::dropSecret(s)) m.assign(reinterpret_cast<const char*>(s.data()), 32);
  m += tag;
  auto k = netns::schnorrKeyDerived("velmo/drop-host-author/v1", reinterpret_cast<const unsigned char*>(m.data()),
                                    m.size());
  velmo::native::wipe(m);
  return k;
}

// Frames of one lane written in the last `days`, gathered for up to waitMs
// (a little less once something came).
std::vector<std::string> lookupLane(const std::string& tag, int waitMs, int days) {
  struct Got {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::pair<std::int64_t, std::string>> frames;
  };
  auto got = std::make_shared<Got>();
  unsigned char r[10];
  randombytes_buf(r, sizeof r);
  std::string sub = "dl" + netns::hex(r, sizeof r);
  net().listenRaw(sub, tag, wallMs() / 1000 - days * 86400LL, [got](const netns::NostrEvent& e) {
    std::lock_guard<std::mutex> l(got->mu);
    if (got->frames.size() < 16) got->frames.emplace_back(e.createdAt, e.content);
    got->cv.notify_all();
  });
  {
    std::unique_lock<std::mutex> l(got->mu);
    got->cv.wait_for(l, std::chrono::milliseconds(waitMs), [&] { return !got->frames.empty(); });
    if (!got->frames.empty()) got->cv.wait_for(l, std::chrono::milliseconds(1500), [] { return false; });
  }
  net().dropRaw(sub);
  std::lock_guard<std::mutex> l(got->mu);
  std::sort(got->frames.begin(), got->frames.end(), [](auto& a, auto& b) { return a.first > b.first; });
  std::vector<std::string> out;
  for (auto& f : got->frames) out.push_back(f.second);
  return out;
}

netns::DropService& drops() {
  static netns::DropService* d = new netns::DropService(netns::DropEnv{
      [] { return net().folder(); },
      [](std::array<unsigned char, 32>& out) {
        velmo::wrem::Key32 s;
        if (!velmo::wrem::dropSecret(s)) return false;
        std::copy(s.b.begin(), s.b.end(), out.begin());
        return true;
      },
      [] { return net().onionAddress(); },
      [](const std::string& tag, const std::string& content) {
        return net().publishLane(tag, dropAuthor(tag), content, 30000);
      },
      [](const std::string& tag, int waitMs) { return lookupLane(tag, waitMs, 9); },
      [](const std::string& onion, netns::Deadline until, std::string* why) {
        if (!net().torUsable()) {
          if (why) *why = "tor";
          return netns::Fd();
        }
        std::string host = onion.size() == 56 ? onion + ".onion" : onion;
        return netns::socksConnector(net().tor().socksPort())(host, netns::kOnionVirtPort, netns::Circuit::files,
                                                              until, why);
      },
  });
  return *d;
}

netns::PairService& pairs() {
  static netns::PairService* p = new netns::PairService(netns::PairEnv{
      [](const std::string& tag, const netns::SchnorrKey& author, const std::string& content) {
        return net().publishLane(tag, author, content, 20000);
      },
      [](const std::string& subId, const std::string& tag, std::int64_t since,
         std::function<void(const netns::NostrEvent&)> fn) { net().listenRaw(subId, tag, since, std::move(fn)); },
      [](const std::string& subId) { net().dropRaw(subId); },
      [] { return net().relaysUp(); },
      [] { return wallMs(); },
      [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); },
  });
  return *p;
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
// The invite lane's poll tag, "f" + the identity slot + ":" + the invite id
// (32 hex digits, lower case); none for a slot or an id of another form.
std::optional<std::string> inviteTag(std::int32_t ident, std::string_view inviteId) {
  if (ident < 0 || ident > 9999 || inviteId.size() != 32) return std::nullopt;
  std::string id;
  for (char c : inviteId) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    id.push_back(c);
  }
  return "f" + std::to_string(ident) + ":" + id;
}
// The author of hellos and first-contact frames from the identity to the
// peer: the key WremHelloSealPk gives the peer for the identity.
std::optional<netns::SchnorrKey> sealAuthor(std::int32_t ident, const velmo::wrem::Key32& peer) {
  return velmo::wrem::helloSealAuthor(ident, peer);
}
std::string laneId(const std::string& kind, const std::string& key) {
  auto h = netns::sha256(kind + "/" + key);
  return "l" + netns::hex(h.data(), 10);
}
}  // namespace

extern "C" {

// --- Tor, the onion listener and the status reads ---
char* WremStartListener(const char* folder) {
  return guarded([&] {
    std::string r = net().startListener(std::string(arg(folder)));
    if (r.rfind("error", 0) != 0 && r != "client") {
      // Offers made while the host was away become findable now.
      std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        drops().publishPending();
      }).detach();
    }
    return textOut(r);
  });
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
  return guarded([] {
    // A wipe's hold lasts until the process ends: Tor stays down for it.
    if (WremWipeHeld() != 0) return textOut("error: held");
    return textOut(net().torResume());
  });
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
  netns::bridgeNoteOnline(online != 0);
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
char* WremTraceCrash(const char* path) {
  return guarded([&] { return textOut(netns::traceCrashTo(std::string(arg(path)))); });
}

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
    return net().firstContactRelays();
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
char* WremNostrSubscribeFirstContact(int32_t ident, int32_t counter) {
  return guarded([&] {
    // The "firstcontact" tag names no identity: only the main one listens there.
    if (ident != 0) return velmo::native::error("bad identity");
    if (counter < 0) return velmo::native::error("bad counter");
    auto pair = velmo::wrem::firstContactPair(ident, counter);
    if (!pair) return velmo::native::error("no identity");
    return textOut(net().listenFirstContact(ident, fcTag(pair->pub)));
  });
}
char* WremNostrSubscribeFcKey(int32_t ident, const char* inviteId, const char* fcSecretHex) {
  return guarded([&] {
    auto tag = inviteTag(ident, arg(inviteId));
    if (!tag) return velmo::native::error("bad invite id");
    velmo::wrem::Key32 secret;
    if (!velmo::wrem::fromHex32(arg(fcSecretHex), secret)) return velmo::native::error("bad key");
    auto pair = velmo::wrem::inviteFirstContactPair(secret);
    if (!pair) return velmo::native::error("bad key");
    return textOut(
        net().listenLane(laneId("fc", *tag), *tag, fcTag(pair->pub), "", false, netns::LaneForm::keyed, ident));
  });
}
char* WremNostrUnsubscribeFcKey(int32_t ident, const char* inviteId) {
  return guarded([&] {
    auto tag = inviteTag(ident, arg(inviteId));
    if (!tag) return velmo::native::error("bad invite id");
    return textOut(net().dropLane(laneId("fc", *tag)));
  });
}
char* WremNostrSend(int32_t ident, const char* destination, const char* payload) {
  return guarded([&] {
    std::string p(arg(payload));
    std::string r = net().send(ident, std::string(arg(destination)), p, kRelayLimitMs);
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
    velmo::wrem::Key32 peer;
    std::copy(dest->key.begin(), dest->key.end(), peer.b.begin());
    // The author is the seal key of the two identities, which the receiver
    // checks against the identity key inside the message.
    auto author = sealAuthor(ident, peer);
    if (!author) return velmo::native::error(velmo::wrem::identityX(ident) ? "bad key" : "no identity");
    std::string p(arg(payload));
    std::string r = net().publishLane(fcTag(fc), *author, p, kRelayLimitMs);
    velmo::native::wipe(p);
    return textOut(r);
  });
}
char* WremNostrSendDeviceOpener(int32_t ident, const char* destination, const char* payload) {
  return WremNostrSend(ident, destination, payload);
}
char* WremNostrSendHello(int32_t ident, const char* peerKey, const char* fcAddress, const char* hello) {
  return guarded([&] {
    velmo::wrem::Key32 peer, fc;
    if (!velmo::wrem::fromHex32(arg(peerKey), peer)) return velmo::native::error("bad key");
    // To the peer's first-contact address (its own or an invite's), else to
    // the hello lane of its identity key.
    const std::string_view address = arg(fcAddress);
    const bool toAddress = !address.empty();
    if (toAddress && !velmo::wrem::fromHex32(address, fc)) return velmo::native::error("bad key");
    auto author = sealAuthor(ident, peer);
    if (!author) return velmo::native::error(velmo::wrem::identityX(ident) ? "bad key" : "no identity");
    netns::Bytes32 to{};
    std::copy(peer.b.begin(), peer.b.end(), to.begin());
    const std::string tag = toAddress ? fcTag(fc) : netns::recipientTag("hello", to);
    std::string p(arg(hello));
    std::string r = net().publishLane(tag, *author, p, kRelayLimitMs);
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

char* WremSetBridgeMode(const char* mode, const char* json) {
  return guarded([&] {
    net();
    return textOut(netns::bridgeSetMode(std::string(arg(mode)), std::string(arg(json))));
  });
}
char* WremRestoreBridgeMode(const char* mode, const char* json) {
  return guarded([&] {
    net();
    return textOut(netns::bridgeRestoreMode(std::string(arg(mode)), std::string(arg(json))));
  });
}
char* WremBridgeStatus(void) {
  return guarded([] {
    net();
    return textOut(netns::bridgeStatusJson());
  });
}
char* WremBridgeRetry(void) {
  return guarded([] { return textOut(netns::bridgeRetry()); });
}
char* WremBridgeLineChecks(void) {
  return guarded([] { return textOut(netns::bridgeLineChecksJson()); });
}
char* WremBuiltinBridges(const char* kind) {
  return guarded([&] { return textOut(netns::builtinBridgesJson(std::string(arg(kind)))); });
}
char* WremBridgeCache(void) {
  return guarded([] { return textOut(netns::bridgeCacheGet()); });
}
char* WremSetBridgeCache(const char* json) {
  return guarded([&] { return textOut(netns::bridgeCacheSet(std::string(arg(json)))); });
}
char* WremAutoMemory(void) {
  return guarded([] { return textOut(netns::autoMemoryGet()); });
}
char* WremSetAutoMemory(const char* json) {
  return guarded([&] { return textOut(netns::autoMemorySet(std::string(arg(json)))); });
}

// --- Files ---

char* WremFileSend(const char* job) {
  return guarded([&] {
    net();
    std::string r = drops().send(std::string(arg(job)));
    return answer(r);
  });
}
char* WremFileFetch(const char* job) {
  return guarded([&] {
    net();
    std::string j(arg(job));
    std::string r = drops().fetch(j);
    velmo::native::wipe(j);
    return textOut(r);
  });
}
char* WremFileGot(const char* host, const char* id, const char* token) {
  return guarded([&] {
    net();
    return textOut(drops().got(std::string(arg(host)), std::string(arg(id)), std::string(arg(token))));
  });
}
char* WremFileDrop(const char* job) {
  return guarded([&] { return textOut(drops().drop(std::string(arg(job)))); });
}
char* WremFileValues(const char* job) {
  return guarded([&] { return answer(drops().values(std::string(arg(job)))); });
}
char* WremFileProgress(const char* key) {
  return guarded([&] { return textOut(drops().progress(std::string(arg(key)))); });
}
char* WremFileCancel(const char* key) {
  return guarded([&] { return textOut(drops().cancel(std::string(arg(key)))); });
}

// --- Web over Tor, handles, search and pictures ---

char* WremTorGetJSON(const char* url) {
  return guarded([&] { return textOut(netns::webGetJson(std::string(arg(url)), netns::Circuit::everyday)); });
}
char* WremTorGetStrict(const char* url) {
  return guarded([&] { return textOut(netns::webGetStrict(std::string(arg(url)))); });
}
char* WremTorPost(const char* url, const char* body) {
  return guarded([&] {
    return textOut(netns::webPost(std::string(arg(url)), std::string(arg(body)), netns::Circuit::everyday));
  });
}
char* WremDecoyTorGetJSON(const char* url) {
  return guarded([&] { return textOut(netns::webGetJson(std::string(arg(url)), netns::Circuit::decoy)); });
}
char* WremDecoyTorPost(const char* url, const char* body) {
  return guarded([&] {
    return textOut(netns::webPost(std::string(arg(url)), std::string(arg(body)), netns::Circuit::decoy));
  });
}
char* WremSearchPost(const char* url, const char* body) {
  return guarded([&] {
    return textOut(netns::webPost(std::string(arg(url)), std::string(arg(body)), netns::Circuit::everyday));
  });
}
char* WremGifPost(const char* url, const char* body) {
  return guarded([&] {
    return textOut(netns::webPost(std::string(arg(url)), std::string(arg(body)), netns::Circuit::media, 55000));
  });
}
char* WremGifGet(const char* url) {
  return guarded([&] { return textOut(netns::webGetJson(std::string(arg(url)), netns::Circuit::media)); });
}
char* WremGifGetFile(const char* url, const char* path) {
  return guarded([&] { return textOut(netns::gifGetFile(std::string(arg(url)), std::string(arg(path)))); });
}
char* WremUpdateGet(const char* url) {
  return guarded([&] { return textOut(netns::updateGet(std::string(arg(url)))); });
}
char* WremOwnHandleGetJSON(const char* url) {
  return guarded([&] { return textOut(netns::webGetJson(std::string(arg(url)), netns::Circuit::everyday)); });
}
char* WremHandleClaim(const char* handle, const char* invite, const char* bio) {
  return guarded([&] {
    return textOut(netns::handleClaim(std::string(arg(handle)), std::string(arg(invite)), std::string(arg(bio))));
  });
}
char* WremHandleRelease(const char* handle) {
  return guarded([&] { return textOut(netns::handleRelease(std::string(arg(handle)))); });
}
char* WremHandleCheck(const char* handle) {
  return guarded([&] { return textOut(netns::handleCheck(std::string(arg(handle)), netns::Circuit::everyday)); });
}
char* WremDecoyHandleCheck(const char* handle) {
  return guarded([&] { return textOut(netns::handleCheck(std::string(arg(handle)), netns::Circuit::decoy)); });
}
char* WremHandleListing(const char* handle, const char* listed, const char* name) {
  return guarded([&] {
    return textOut(netns::handleListing(std::string(arg(handle)), std::string(arg(listed)), std::string(arg(name))));
  });
}

// --- Pair codes, seeded pairs, helper knocks and push ---

char* WremPairShare(const char* inviteB64) {
  return guarded([&] {
    net();
    std::string inv(arg(inviteB64));
    std::string r = pairs().share(inv);
    velmo::native::wipe(inv);
    return textOut(r);
  });
}
char* WremPairJoin(const char* code, const char* inviteB64) {
  return guarded([&] {
    net();
    std::string c(arg(code)), inv(arg(inviteB64));
    std::string r = pairs().join(c, inv);
    velmo::native::wipe(c);
    velmo::native::wipe(inv);
    return textOut(r);
  });
}
char* WremPairStep(int64_t handle) {
  return guarded([&] {
    std::string r = pairs().step(handle);
    return answer(r);
  });
}
char* WremPairCancel(int64_t handle) {
  return guarded([&] { return textOut(pairs().cancel(handle)); });
}
char* WremDecoyPairLook(const char* prefix) {
  return guarded([&] {
    net();
    return textOut(pairs().decoyLook(std::string(arg(prefix))));
  });
}
char* WremPairSeed(int32_t ident, const char* peer, const char* seedHex) {
  return guarded([&] {
    std::string seed(arg(seedHex));
    std::string r = netns::pairSeedKeep(ident, std::string(arg(peer)), seed);
    velmo::native::wipe(seed);
    return textOut(r);
  });
}

char* WremDevicePairsOn(int32_t on) {
  auto& s = state();
  std::lock_guard<std::mutex> l(s.mu);
  s.devicePairs = on != 0;
  return ok();
}

char* WremKnockRegister(const char* json) {
  return guarded([&] {
    net();
    return textOut(netns::knockRegister(std::string(arg(json))));
  });
}
char* WremKnockAddresses(const char* json) {
  return guarded([&] {
    net();
    return textOut(netns::knockAddresses(std::string(arg(json))));
  });
}
char* WremKnockCheck(void) {
  return guarded([] { return textOut(netns::knockCheck()); });
}
char* WremPushSeal(const char* key, const char* text) {
  return guarded([&] {
    std::string t(arg(text));
    std::string r = netns::pushSeal(std::string(arg(key)), t);
    velmo::native::wipe(t);
    return textOut(r);
  });
}

}  // extern "C"
