#pragma once
// Relay and onion traffic of the application: the sends with their time limits,
// the relay poll and its acknowledgement, the onion inbox, and the peer lists
// the core keeps. The neighbours' rules (padding, the developers' gate, hidden
// peers) come through the layer's ports (engine/ports.h); pair seeds through
// the pair rows' reads.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/wrem_engine.h"
#include "runtime/notifier.h"
#include "runtime/secure.h"
#include "runtime/task.h"

namespace velmo::engine {

struct RelayMsg {
  rt::SecureString cipher;
  std::string peer;
};
struct RelayPoll {
  std::vector<RelayMsg> msgs;
  std::vector<std::int64_t> places;
  std::vector<std::optional<std::pair<std::int64_t, std::int64_t>>> reached;  // (from, until)
  std::string token;
  std::vector<std::optional<std::int64_t>> written;  // ms
};

RelayPoll parseRelayPoll(std::string_view text);
std::vector<std::int64_t> failedPlaces(const RelayPoll& poll, const std::vector<std::int64_t>& indexes);
// The acknowledgement body: "[..]" of the failed positions, or {"f","h","g"}
// when some frames are held.
std::string ackBody(const std::vector<std::int64_t>& failed, const std::vector<std::string>& heldTexts,
                    const std::vector<std::int64_t>& heldPlaces);
// The onion inbox text split into frames ("" gives none).
std::vector<std::string> splitInbox(const std::string& text);

// A refused pair.
struct PairRefused : std::runtime_error {
  PairRefused() : std::runtime_error("pair refused") {}
};

// The relay destination of a peer: the key in lower case, or the key, "." and
// the pair seed in hex for a seeded pair (the pair rows of the container
// databases, read through the reads installed with setPairDbs). Fails with
// PairRefused when the local data refuse the pair.
rt::Task<std::string> pairDestination(std::int32_t ident, std::string key);

// A task that answers `text` when the limit passes first (the call goes on).
rt::Task<std::string> withLimit(rt::Task<std::string> call, std::int64_t limitMs, std::string text);

// Sends ("ok" means done; any other text leaves the message to be retried).
rt::Task<std::string> nostrSend(std::int32_t ident, std::string peerKey, std::string payload);
rt::Task<std::string> sendTo(std::string onion, std::string payload);
rt::Task<std::string> sendTyping(std::string onion, std::string frame);
rt::Task<std::string> sendHello(std::string key, std::string address, std::string hello);
// A first contact to the peer's first-contact address, after the pair
// argument; 60 s. The developers' key or address answers "error: not sent":
// their lane is the developers chat's own.
rt::Task<std::string> sendFirstContact(std::int32_t ident, std::string peerKey, std::string fcAddress,
                                       std::string payload);

// Calls for one peer's relay traffic, after the pair argument: the
// unsubscription runs in the background and reports nothing; let-held tells
// the core what to do with the frames it holds back from the peer ("mark",
// "free" or "drop") and answers its text, or "error: pair refused".
void nostrUnsubscribeBg(std::int32_t ident, std::string peerKey);
// Relay subscriptions for a peer, after the pair argument ("fresh" for a peer
// whose request was just accepted; the hidden ones for hidden chats). They
// run in the background and report nothing; the developers' key is not
// subscribed here (the developers chat listens its own way).
void nostrSubscribeBg(std::int32_t ident, std::string peerKey, bool fresh = false);
void nostrSubscribeHiddenBg(std::int32_t ident, std::string peerKey, bool fresh = false);
rt::Task<std::string> nostrLetHeld(std::int32_t ident, std::string peerKey, std::string word);
// While held: ends the first-contact listening of each invite whose outgoing
// hellos the group rows dropped (WremNostrUnsubscribeFcKey on identity 0, in the
// background, reporting nothing).
[[nodiscard]] rt::Subscription endDroppedHelloListens();

// Arrivals and bookkeeping (direct calls on the interface thread).
RelayPoll nostrPoll(WremEngine& e);
std::string nostrAck(WremEngine& e, const std::string& token, const std::vector<std::int64_t>& failed,
                     const std::vector<std::string>& heldTexts, const std::vector<std::int64_t>& heldPlaces);
std::vector<std::string> drainInbox(WremEngine& e);
std::string nostrKick(WremEngine& e);
void nostrFirst(WremEngine& e, const std::string& key);
void nostrWarmHello(WremEngine& e);
// The peer list of the core: [{"i","x"[,"s"]}], refused pairs left out; any
// other failure fails the whole list.
rt::Task<std::string> identPeers(std::vector<std::pair<std::int32_t, std::string>> peers);
// The core's peer lists, each given as the peer list above on a worker: the
// pinned chats' peers, the accepted contacts' keys for the held relay events,
// and the chats to serve first. They answer the core's text.
rt::Task<std::string> nostrPinned(std::vector<std::pair<std::int32_t, std::string>> peers);
rt::Task<std::string> nostrMarkHeld(std::vector<std::pair<std::int32_t, std::string>> peers);
rt::Task<std::string> nostrFirstChats(std::vector<std::pair<std::int32_t, std::string>> peers);

// The route's core calls, checked: the answer of the core is passed back so
// that a refused switch is seen.
std::string setTransportMode(WremEngine& e, const std::string& mode);
std::string nostrInit(WremEngine& e, const std::string& list);
std::string transportState(WremEngine& e);
std::string getStatus(WremEngine& e);

}  // namespace velmo::engine
