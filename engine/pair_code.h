#pragma once
// The engine side of pair codes: share an invite under a new eight-digit code,
// join a code with an own invite, step a running exchange, close it, and read
// the peer's invite. The pair flow of the contacts layer drives these through
// its hooks (PairHooks); the decoy identity's hooks only pretend, and their
// one core call is decoyPairLook.
//
// Joining waits on the network (the core looks for the code on the relays), so
// it runs on a worker of its own with a limit, like sharing and stepping; a
// join that passes its limit answers "error: unreached".
#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/secure.h"
#include "runtime/task.h"

namespace velmo::engine {

// The own pairing invite: its bytes and its invite row (of the contacts layer).
struct PairMine {
  std::vector<std::uint8_t> bytes;
  std::any row;
};

// The peer's invite: its link, the peer's identity id and the read invite.
struct PairPeer {
  std::string link;
  std::string peerId;
  std::any invite;
};

// What the contacts layer reads from a version 4 invite link.
struct ReadInvite {
  bool oneTime = false;    // bit 0 of the flags
  bool hasBundle = false;  // carries a pre-key bundle block
  std::optional<std::string> id;  // none when the fields do not read
  std::any invite;
};
using InviteReader = std::function<std::optional<ReadInvite>(const std::string& link)>;

struct PairAdded {
  std::string text;
  bool added = false;
};

struct PairHooks {
  std::function<rt::Task<std::optional<PairMine>>()> ownInvite;
  std::function<rt::Task<std::string>(std::vector<std::uint8_t> bytes)> shareCode;
  std::function<rt::Task<std::string>(std::string code, std::vector<std::uint8_t> bytes)> joinCode;
  std::function<rt::Task<std::string>(std::int64_t handle)> stepRun;
  std::function<void(std::int64_t handle)> closeRun;
  std::function<std::optional<PairPeer>(const std::vector<std::uint8_t>& bytes)> peerOfBytes;
  std::function<rt::Task<void>(const PairMine&, const PairPeer&)> holdMatch;
  std::function<rt::Task<PairAdded>(const PairPeer&, const PairMine&, bool sharer)> addPeer;
  std::function<rt::Task<void>(const PairMine&)> dropInvite;
};

// The contacts layer's operations the everyday hooks stand on.
struct PairContacts {
  std::function<rt::Task<std::optional<PairMine>>()> pairInvite;
  std::function<rt::Task<void>(const PairMine&, const PairPeer&)> pairHold;
  // Adds a contact from a link, with the own invite row as the pairing invite
  // when given; answers the handling's text and whether it added the peer.
  std::function<rt::Task<PairAdded>(const std::string& link, const std::any* pairingRow)> addByLink;
  std::function<rt::Task<void>()> refreshContacts;
  std::function<rt::Task<void>(const PairMine&)> pairDrop;
  InviteReader readInvite;
};

constexpr std::int64_t kPairShareMs = 150'000;
constexpr std::int64_t kPairJoinMs = 150'000;
constexpr std::int64_t kPairStepMs = 100'000;
constexpr std::int64_t kDecoyLookMs = 100'000;

// The core calls (workers of their own; shares and steps are taken as secrets).
rt::Task<rt::SecureString> pairShare(std::vector<std::uint8_t> bytes);
rt::Task<std::string> pairJoin(std::string code, std::vector<std::uint8_t> bytes);
rt::Task<rt::SecureString> pairStep(std::int64_t handle);
rt::Task<void> pairClose(std::int64_t handle);
rt::Task<std::string> decoyPairLook(std::string prefix);

// "velmo://share?v=4&i=" + URL-safe base64 of the bytes without "=".
std::string pairLinkOf(const std::vector<std::uint8_t>& bytes);
std::optional<PairPeer> pairPeerOf(const std::vector<std::uint8_t>& bytes, const InviteReader& read);

// A first answer: the run handle when its words are "ok" and an integer (at
// least two words; five for a share, whose code is its last three words).
struct PairStart {
  std::int64_t handle = 0;
  std::string code;  // "12 345 678" for a share, "" for a join
};
std::optional<PairStart> pairStartOf(std::string_view answer, bool share);

// The everyday identity's hooks, bound to the core and the contacts layer.
PairHooks _pairHooks(PairContacts contacts);

}  // namespace velmo::engine
