#pragma once
// The engine side of pair codes: share an invite under a new eight-digit code,
// join a code with an own invite, step a running exchange, close it, and read
// the peer's invite. The pair flow of the contacts layer drives these through
// its pair calls (PairCodeCalls); the decoy identity's only pretend, and their
// one core call is decoyPairLook.
//
// Joining waits on the network (the core looks for the code on the relays), so
// it runs on a worker of its own with a limit, like sharing and stepping; a
// join that passes its limit answers "error: unreached".
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/ports.h"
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

// The pair calls the contacts layer's pair flow drives (the everyday
// identity's stand on the core and the contacts layer; the decoy identity's
// only pretend).
class PairCodeCalls {
 public:
  virtual ~PairCodeCalls() = default;
  virtual rt::Task<std::optional<PairMine>> ownInvite() = 0;
  virtual rt::Task<std::string> shareCode(std::vector<std::uint8_t> bytes) = 0;
  virtual rt::Task<std::string> joinCode(std::string code, std::vector<std::uint8_t> bytes) = 0;
  virtual rt::Task<std::string> stepRun(std::int64_t handle) = 0;
  virtual void closeRun(std::int64_t handle) = 0;
  virtual std::optional<PairPeer> peerOfBytes(const std::vector<std::uint8_t>& bytes) = 0;
  virtual rt::Task<void> holdMatch(const PairMine& mine, const PairPeer& peer) = 0;
  virtual rt::Task<PairAdded> addPeer(const PairPeer& peer, const PairMine& mine, bool sharer) = 0;
  virtual rt::Task<void> dropInvite(const PairMine& mine) = 0;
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

// The everyday identity's pair calls, bound to the core and the contacts layer's
// invites (none: the NotYet stand-in).
std::shared_ptr<PairCodeCalls> everydayPairCalls(std::shared_ptr<PairInvites> invites);

}  // namespace velmo::engine
