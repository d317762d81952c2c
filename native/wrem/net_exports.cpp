// The network exports of the core before its network has started: the status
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

bool isHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// One relay URL: "wss://" or "ws://" and a host name, nothing else.
bool validRelayUrl(std::string_view u) {
  std::string_view host;
  if (u.starts_with("wss://")) {
    host = u.substr(6);
  } else if (u.starts_with("ws://")) {
    host = u.substr(5);
  } else {
    return false;
  }
  if (host.empty() || host.size() > 253 || host.front() == '.' || host.back() == '.') return false;
  for (char c : host) {
    if (!isHostChar(c)) return false;
  }
  return true;
}

// Relay URLs joined by ",", at most one "|" between two groups. Answers the
// number of relays, or -1 when the text is not such a list.
int relayListCount(std::string_view list) {
  if (list.empty()) return -1;
  int groups = 1;
  int count = 0;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find_first_of(",|", start);
    if (end == std::string_view::npos) end = list.size();
    if (!validRelayUrl(list.substr(start, end - start))) return -1;
    ++count;
    if (end < list.size() && list[end] == '|' && ++groups > 2) return -1;
    start = end + 1;
    if (end == list.size()) break;
  }
  return count;
}

bool isJson(std::string_view s) { return nlohmann::json::accept(s.begin(), s.end()); }

}  // namespace

extern "C" {

// --- Tor, the onion listener and the status reads ---

char* WremStartListener(const char*) { return notStarted(); }

char* WremDrainInbox(void) { return textOut(""); }

char* WremGetStatus(void) { return textOut("off|0|0|1|0"); }

char* WremMemStats(void) {
  return guarded([] {
    auto& s = state();
    std::lock_guard<std::mutex> l(s.mu);
    nlohmann::json j = {{"relays", s.relayCount}, {"subs", 0}, {"held", 0}, {"inbox", 0}};
    return textOut(j.dump());
  });
}

char* WremTransportState(void) {
  return guarded([] {
    auto& s = state();
    std::lock_guard<std::mutex> l(s.mu);
    nlohmann::json j = {{"mode", s.mode}, {"tor", "off"}, {"relays", nlohmann::json::array()}, {"ctrl_silent", 0}};
    return textOut(j.dump());
  });
}

int32_t WremTorPaused(void) { return 0; }

char* WremRestartTor(void) { return notStarted(); }

char* WremSetTransportMode(const char* mode) {
  return guarded([&] {
    const std::string_view m = arg(mode);
    if (m != "private" && m != "balanced" && m != "fast") return velmo::native::error("unknown mode");
    auto& s = state();
    std::lock_guard<std::mutex> l(s.mu);
    s.mode = std::string(m);
    return ok();
  });
}

char* WremTransportMode(void) {
  return guarded([] {
    auto& s = state();
    std::lock_guard<std::mutex> l(s.mu);
    return textOut(s.mode);
  });
}

char* WremStartSteps(void) { return textOut(""); }

char* WremStartCaught(void) { return textOut("1"); }

char* WremCatchupState(void) { return textOut("0 0"); }

char* WremLastReconnect(void) { return textOut(""); }

char* WremNetworkState(int32_t online) {
  auto& s = state();
  std::lock_guard<std::mutex> l(s.mu);
  s.online = online != 0;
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
    const std::string_view list = arg(relayList);
    const int n = relayListCount(list);
    if (n < 0) return velmo::native::error("bad relay list");
    auto& s = state();
    std::lock_guard<std::mutex> l(s.mu);
    s.relayList = std::string(list);
    s.relayCount = n;
    return ok();
  });
}

char* WremNostrKick(void) { return notStarted(); }

char* WremNostrPoll(void) { return textOut(R"({"k":"","m":[]})"); }

char* WremNostrAck(const char*, const char*) { return velmo::native::error("unknown token"); }

char* WremNostrFirst(const char* peerKey) {
  return guarded([&] {
    auto& s = state();
    std::lock_guard<std::mutex> l(s.mu);
    s.firstPeer = std::string(arg(peerKey));
    return ok();
  });
}

char* WremNostrWarmHello(void) { return ok(); }

int32_t WremFirstContactRelays(void) { return 0; }

char* WremNostrSubscribe(int32_t, const char*) { return notStarted(); }
char* WremNostrSubscribeNew(int32_t, const char*) { return notStarted(); }
char* WremNostrSubscribeHidden(int32_t, const char*) { return notStarted(); }
char* WremNostrSubscribeHiddenNew(int32_t, const char*) { return notStarted(); }
char* WremNostrUnsubscribe(int32_t, const char*) { return notStarted(); }
char* WremNostrSubscribeFcKey(int32_t, const char*, const char*) { return notStarted(); }
char* WremNostrUnsubscribeFcKey(int32_t, const char*) { return notStarted(); }
char* WremNostrSend(int32_t, const char*, const char*) { return notStarted(); }
char* WremNostrSendHidden(int32_t, const char*, const char*) { return notStarted(); }
char* WremNostrSendFirstContact(int32_t, const char*, const char*, const char*) { return notStarted(); }
char* WremNostrSendDeviceOpener(int32_t, const char*, const char*) { return notStarted(); }
char* WremNostrSendHello(int32_t, const char*, const char*, const char*) { return notStarted(); }
char* WremNostrLetHeld(int32_t, const char*, const char*) { return notStarted(); }
char* WremNostrPinned(const char*) { return notStarted(); }
char* WremNostrMarkHeld(const char*) { return notStarted(); }
char* WremNostrFirstChats(const char*) { return notStarted(); }

// --- Onion sends ---

char* WremSendTo(const char*, const char*) { return notStarted(); }
char* WremSendTyping(const char*, const char*) { return notStarted(); }

// --- Rooms ---

char* WremRoomSubscribe(const char*, const char*) { return notStarted(); }
char* WremRoomSubscribeFirstContact(const char*) { return notStarted(); }
char* WremRoomSend(const char*, const char*, const char*) { return notStarted(); }
char* WremRoomSendFirstContact(const char*, const char*, const char*, const char*) { return notStarted(); }
char* WremRoomUnsubscribe(const char*) { return notStarted(); }
char* WremRoomUnsubscribeMember(const char*, const char*) { return notStarted(); }
char* WremRoomForget(const char*, const char*) { return notStarted(); }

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
