#pragma once
// The network of the core: Tor and the onion service, the onion inbox, the
// relay connections with their lanes, and the relay frames waiting for the
// application's poll. One NetCore per process; every method may be called from
// any thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "native/wrem/net/nostr_event.h"
#include "native/wrem/net/onion.h"
#include "native/wrem/net/relay_pool.h"
#include "native/wrem/net/tor.h"

namespace velmo::wrem::net {

// Where the network finds an identity's X25519 private key (32 bytes). The
// identity part of the core installs it; false when the identity is unknown.
using IdentityKeyFn = std::function<bool(std::int32_t ident, Bytes32& xPriv)>;
void setIdentityKeys(IdentityKeyFn fn);

// The event kind of our relay frames and the name of the lane tag.
constexpr int kFrameKind = 1059;

// A relay destination: a peer's X25519 key (64 hex), optionally followed by
// "." and a pair seed (hex), optionally followed by "/" and a device part.
struct Destination {
  Bytes32 key{};
  std::string keyHex;   // lower case
  std::string seedHex;  // lower case, may be empty
  std::string device;   // the part after "/", may be empty
  std::string text;     // normalised whole
};
std::optional<Destination> parseDestination(const std::string& text);

// Lane keys of a pair (both sides compute the same values).
struct PairLane {
  SchnorrKey author;  // the sender's author key for frames to the recipient
  std::string tag;    // the recipient's tag
};
// Lane of frames from `fromPub` to `toPub`, given the X25519 shared secret of
// the two and the pair seed (may be empty) and device part.
PairLane pairLane(const Bytes32& shared, const Bytes32& fromPub, const Bytes32& toPub, const std::string& seedHex,
                  const std::string& device);
std::string recipientTag(const std::string& lane, const Bytes32& pub);

// What the poll's content of a lane's frame is (the receiving core writes the
// key part from the frame's authenticated author, never from the content):
// - bare: the content as it came;
// - firstContact: the own first-contact address and the hello lane, tagged
//   "firstcontact": a hello wire (it begins "VkhMMQ") as "vhl:" + author + "|"
//   + wire, any other content as it came; a content that itself begins
//   "vhl:" is no frame anyone writes and is dropped, so no sender can name a
//   key for itself;
// - keyed: an invite's first-contact key, tagged "f<slot>:<invite id>":
//   author + "|" + content.
enum class LaneForm { bare, firstContact, keyed };
// The poll content of a frame of the given form from the author (64 hex,
// any case) with the content; none when the frame is dropped.
std::optional<std::string> laneContent(LaneForm form, const std::string& author, const std::string& content);

// The poll tag of the own first-contact address and the hello lane.
inline constexpr const char* kFirstContactTag = "firstcontact";

struct RelayFrame {
  std::string tag;      // "t": the subscription's key or lane tag
  std::string content;  // "c"
  std::int64_t written = 0;  // "a": seconds
  std::int64_t reachedFrom = 0, reachedUntil = 0;  // "f", "u": ms
  std::string eventId;
};

class NetCore {
 public:
  static NetCore& get();
  NetCore();
  ~NetCore();

  // Tor and the onion service.
  std::string startListener(const std::string& folder);
  std::string status();
  std::string transportState();
  int torPaused();
  std::string torStop();
  std::string torResume();
  std::string reconnectNow();
  std::string lastReconnect();
  std::string startSteps();
  std::string startCaught();
  std::string catchupState();
  std::string onionAddress();
  std::string sendTo(const std::string& address, const std::string& payload, char kind, int timeoutMs);
  std::string drainInbox();

  // Relays.
  std::string setTransportMode(const std::string& mode);
  std::string transportMode();
  std::string nostrInit(const std::string& list);
  std::string subscribe(std::int32_t ident, const std::string& dest, bool fresh, bool hidden);
  std::string unsubscribe(std::int32_t ident, const std::string& dest);
  std::string send(std::int32_t ident, const std::string& dest, const std::string& payload, int timeoutMs);
  std::string poll();
  std::string ack(const std::string& token, const std::string& body);
  std::string letHeld(std::int32_t ident, const std::string& dest, const std::string& word);
  std::string setPeerList(const std::string& which, const std::string& list);
  std::string nostrFirst(const std::string& key);
  std::string kick();
  // The own first-contact address of an identity: frames tagged `pTag`, from
  // any author, reported under "firstcontact" (LaneForm::firstContact). A new
  // address of the identity takes the place of the one it listened on.
  std::string listenFirstContact(std::int32_t ident, const std::string& pTag);
  // The relays on which the main identity's first-contact address is heard
  // (0 before listenFirstContact).
  int firstContactRelays();
  std::string warmHello();

  // Generic lanes (first contact, hellos, rooms): a subscription to frames
  // tagged `pTag` (from `author` only, unless empty) that the poll reports
  // under `tag`; and a frame published with a tag and an author key.
  std::string listenLane(const std::string& subId, const std::string& tag, const std::string& pTag,
                         const std::string& author, bool fresh, LaneForm form = LaneForm::bare,
                         std::int32_t ident = 0);
  void dropLanes(const std::string& tagPrefix);
  std::string dropLane(const std::string& subId);
  std::string publishLane(const std::string& pTag, const SchnorrKey& author, const std::string& payload,
                          int timeoutMs);
  int lanesHeard(const std::string& tagPrefix);

  // For tests of the core's own side: the author key a frame from `ident` to
  // the destination carries (x-only hex).
  std::string authorFor(std::int32_t ident, const std::string& dest);

  // Lanes of the core's own services (pair codes, file hosts): frames tagged
  // `pTag`, written since `sinceSeconds` (0: from now), go to `fn` on the relay
  // thread and never into the poll. Frames are checked as every other frame.
  using RawFn = std::function<void(const NostrEvent& e)>;
  std::string listenRaw(const std::string& subId, const std::string& pTag, std::int64_t sinceSeconds, RawFn fn);
  void dropRaw(const std::string& subId);

  // What the core's other services need of the network.
  TorRunner& tor() { return tor_; }
  OnionListener& listener() { return listener_; }
  // The engine folder given to the listener ("" before the first start).
  std::string folder();
  // Tor runs and has bootstrapped (its SOCKS port carries streams).
  bool torUsable();
  int relaysUp() { return pool_->connectedCount(); }
  // The relay lanes heard now: (identity, poll tag, lane tag, hidden).
  struct LaneInfo {
    std::int32_t ident = 0;
    std::string tag;
    std::string pTag;
    bool hidden = false;
  };
  std::vector<LaneInfo> lanes();

 private:
  struct Sub {
    std::int32_t ident = 0;
    std::string tag;       // poll "t"
    std::string subId;
    std::string author;    // expected author (hex); empty for any
    std::string pTag;      // the lane tag the frames must carry
    bool hidden = false;
    LaneForm form = LaneForm::bare;
  };
  void monitorLoop();
  void onEvent(const std::string& subId, const NostrEvent& e);
  void applyRoute();
  bool identityKey(std::int32_t ident, Bytes32& priv, Bytes32& pub);

  std::mutex mu_;
  TorRunner tor_;
  OnionListener listener_;
  std::unique_ptr<RelayPool> pool_;
  std::thread monitor_;
  std::atomic<bool> stop_{false};
  std::string folder_;
  std::string onion_;
  bool paused_ = false;
  std::string mode_ = "private";
  std::string relayList_;
  std::string lastReconnect_;
  std::int64_t startedMs_ = 0;
  bool caught_ = false;
  // Relay frames: waiting for a poll, offered in the current poll, held back.
  std::deque<RelayFrame> queue_;
  std::vector<RelayFrame> offered_;
  std::string token_;
  std::map<std::string, std::vector<RelayFrame>> held_;  // by tag
  std::set<std::string> seen_;
  std::deque<std::string> seenOrder_;
  std::map<std::string, Sub> subs_;  // by subId
  std::map<std::string, std::pair<std::string, RawFn>> raw_;  // by subId: lane tag, receiver
  std::map<std::string, std::vector<std::string>> peerLists_;
  std::string first_;
  std::int64_t received_ = 0;
};

}  // namespace velmo::wrem::net
