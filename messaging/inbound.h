#pragma once
// The seams of the receiving side. The openers (relay and onion receive) hand
// every opened envelope to filing as one Incoming; filing answers the route it
// took, or throws HeldIn (keep the envelope on the sender's stranger shelf of
// that database) or NoProof (a first contact without its proof of work).
// ArrivalState is what the openers, filing and listening share for the life
// of the process; FirstFails keeps the newest reasons first contacts failed.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "messaging/ports.h"
#include "messaging/wire/envelope.h"
#include "vault/ports.h"
#include "vault/router.h"

namespace velmo::messaging {

using vault::HeldIn;
using vault::NoProof;
using vault::RouteTo;

// The span (ms since the epoch) in which an arrival reached the relay, the push
// helper or this device's inbox.
struct Reached {
  std::int64_t from = 0;
  std::int64_t until = 0;
  bool operator==(const Reached&) const = default;
};

// The chat keys whose rows a filing changed: the peer id, and "group:" + the
// group id for a group message.
using Marks = std::set<std::string>;

// One opened arrival as filing takes it.
struct Incoming {
  std::string peer;           // the chat's peer: a wrem id, a room member key or a developers id
  UnwrappedMessage message;   // the parsed envelope
  std::string wire;           // the envelope text it was parsed from
  std::optional<Reached> reached;
  std::optional<std::int64_t> wrappedAt;  // when the sender sealed it
  std::optional<std::int64_t> arrivedAt;  // when a kept arrival first arrived
  bool fromBackPair = false;  // it opened a first contact
  bool fromDevice = false;    // a device copy or a copy from one of the user's own devices
  DbPtr into;                 // the open vault's database, for an arrival of a hidden chat filed now
  bool late = false;          // a room frame taken after its sender left the roster
};

// Filing, as the openers, the parked early frames and the neighbours call it.
class ArrivalFiling {
 public:
  virtual ~ArrivalFiling() = default;
  // The one entry of every opened arrival (typing frames answer dropped).
  virtual Task<RouteTo> applyIncomingPayload(Incoming in) = 0;
  // The filing itself, with the marks of an outer filing (none: no marks).
  virtual Task<RouteTo> fileArrival(Incoming in, Marks* marks) = 0;
  // The route of a peer's arrivals now.
  virtual RouteTo routeOf(const std::string& peer, const std::optional<std::string>& group) = 0;
  // The open vault's database for arrivals; none while shut and in the decoy.
  virtual DbPtr openVault() = 0;
};

// What the receiving parts share for the life of the process.
struct ArrivalState {
  // Message and media ids a filing has claimed and not yet finished.
  std::set<std::string> claimedUids;
  // Raised each time the opened copies are dropped; work that began under an
  // older generation writes nothing.
  std::int64_t openedGen = 0;
  // Filings in progress per peer id and per bare group id.
  std::map<std::string, int> filingNow;
  // Tags of notifications raised for chats of the open vault.
  std::set<std::string> vaultTags;
  // Groups this user was dropped from by a roster: group id → name.
  std::map<std::string, std::string> removedGroups;
  // Relay tag or X25519 key (hex) → peer id: whose session opens events under a tag.
  std::map<std::string, std::string> peerOfTag;
};

// The newest reasons first contacts failed ("pow", "file", the refusals of
// first contact), for the trace and the issue report. Never stored.
class FirstFails {
 public:
  static constexpr std::size_t kCapacity = 12;
  explicit FirstFails(std::function<std::int64_t()> now = nullptr);
  void note(const std::string& reason);
  void clear();
  // Newest first: "<reason> <minutes>m", joined by ", "; empty when none.
  std::string summary() const;
  // Called with each noted reason (the desktop traces "first contact: " + reason).
  void setListener(std::function<void(const std::string&)> listener) { listener_ = std::move(listener); }
  std::size_t size() const { return entries_.size(); }

 private:
  std::function<std::int64_t()> now_;
  std::function<void(const std::string&)> listener_;
  std::deque<std::pair<std::string, std::int64_t>> entries_;  // oldest first
};

// The process's one FirstFails.
FirstFails& firstFails();

}  // namespace velmo::messaging
