#pragma once
// What relay and onion receive ask of their neighbours: the Signal sessions
// that open arrivals, the developers lane, the device copies of a linked
// computer, rooms, first contact (hellos, invites, bundle control, back-pairs,
// kept first contacts, heals, strikes), typing, the vault's kept chats and the
// heartbeat. Each is a small interface; until a neighbour is built it stands
// behind its NotYet stand-in (receive_not_yet.h), which refuses where the call
// decides safety and never answers in a way that loses an arrival: a path
// that cannot file fails, so the event comes again or the frame stays in the
// onion retry list.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "messaging/inbound.h"
#include "messaging/wire/ids.h"
#include "runtime/task.h"

namespace velmo::messaging {

// Peer id → the media ids on that peer's full stranger shelf.
using ShelfMap = std::map<std::string, std::set<std::string>>;
// The arrival note of one pass: its first call notes a drain in the heartbeat.
using Arrived = std::function<void()>;

// One relay event as a pass hands it on.
struct RelayEvent {
  std::int64_t at = 0;  // its index in the poll's list
  std::string cipher;
  std::string peer;     // the relay tag
};

// Opening with Signal sessions. Decryption runs off the interface thread.
class Opener {
 public:
  virtual ~Opener() = default;
  // Opens with the peer's session: the unpadded envelope text, or none. keep,
  // when given, sees the text before the session moves on; when it answers
  // false the session stays as it was and signal::ShelfFull is thrown.
  virtual Task<std::optional<std::string>> open(std::string peer, std::string cipher, bool flagKeyChange,
                                                std::function<bool(const std::string&)> keep) = 0;
  // A trial: of the peers, in their order, those whose session may open the
  // cipher. No session moves on; every peer asked is one trial.
  virtual Task<std::vector<std::string>> mayOpen(std::vector<std::string> peers, std::string cipher) = 0;
  // The addresses with a session in the main identity's store, in its order.
  virtual Task<std::vector<std::string>> sessionAddresses() = 0;
  // The identity key (lowercase hex) of the peer's session, or none.
  virtual Task<std::optional<std::string>> sessionXPub(std::string peer) = 0;
  // Takes the cipher's hash out of the set of duplicates the Signal layer
  // refused; whether it was there.
  virtual bool takeOpenedBefore(const std::string& cipher) = 0;
};

// The developers lane.
class DevLaneIn {
 public:
  virtual ~DevLaneIn() = default;
  // The tag is one of the developers' keys (a pinned developer card).
  virtual bool isDevKey(const std::string& key) = 0;
  // Files a developers-lane event; true when a message was filed.
  virtual Task<bool> receiveDev(std::string tag, std::string cipher, std::string hash, std::int64_t generation,
                                std::optional<Reached> reached) = 0;
  // The id or the key claims the developers' card.
  virtual bool devCardClaim(const std::string& id, const std::optional<std::string>& xPub) = 0;
};

// Own devices.
class DeviceCopiesIn {
 public:
  virtual ~DeviceCopiesIn() = default;
  virtual bool isDeviceTag(const std::string& tag) = 0;
  // Files a device copy; calls arrived itself.
  virtual Task<void> receiveDeviceCopy(RelayEvent event, std::string hash, std::int64_t generation, Arrived arrived,
                                       std::optional<Reached> reached, std::optional<std::int64_t> writtenAt) = 0;
  // This installation is a linked computer: the phone receives peer messages.
  virtual bool linkedComputer() = 0;
};

// Rooms.
class RoomsIn {
 public:
  virtual ~RoomsIn() = default;
  // The room frame's place: its room sequence number, and whether it shrinks the room.
  virtual RoomPlace placeOf(const std::string& text) = 0;
  // A join of the room the envelope names is under way.
  virtual bool roomBusy(const std::string& text) = 0;
  virtual Task<void> handleRoomFrame(std::string tag, std::string text, std::optional<Reached> reached) = 0;
  // Handles the frame later in the background, marks it seen when done.
  virtual void knockLater(std::string tag, std::string text, std::string hash, std::optional<Reached> reached) = 0;
};

// First contact refused an arrival for good; the reason goes to FirstFails.
class FirstRefused : public std::runtime_error {
 public:
  explicit FirstRefused(std::string why) : std::runtime_error("FirstRefused: " + why), reason(std::move(why)) {}
  std::string reason;
};

struct HelloWire {
  std::vector<std::uint8_t> bytes;
  std::int64_t pow = 0;
};

struct BackPaired {
  std::string peer;
  RouteTo route = RouteTo::everyday;
};

class FirstContactIn {
 public:
  virtual ~FirstContactIn() = default;
  // The hello's bytes and proof-of-work number, or none when it does not parse.
  virtual std::optional<HelloWire> helloOfWire(const std::string& text) = 0;
  virtual Task<void> receiveHello(int ident, std::string key, HelloWire hello, std::string hash, Arrived arrived) = 0;
  virtual Task<void> receiveAtInvite(int ident, std::string inviteId, std::string cipher, std::string hash,
                                     Arrived arrived, std::optional<Reached> reached) = 0;
  virtual Task<void> handleBundleCtl(std::string tag, std::string text, std::string hash) = 0;
  // Opens a first contact's opener: the peer and route, or none; throws FirstRefused.
  virtual Task<std::optional<BackPaired>> backPairFromCipher(std::string cipher, std::optional<Reached> reached) = 0;
  // Puts an opened first contact aside for a later try; true when stored.
  virtual Task<bool> keepFirst(std::string hash, std::string cipher, std::optional<Reached> reached) = 0;
  virtual void healSoon(std::string peer) = 0;
  // A removal of the peer ("not them") is under way: its session is not tried.
  virtual bool removalUnderWay(const std::string& peer) = 0;
  // Reloads the contact lists.
  virtual Task<void> refreshContacts() = 0;
};

// Counts failed decryptions; the third strike against a hash buries it.
class Strikes {
 public:
  virtual ~Strikes() = default;
  virtual Task<void> strike(std::string hash, std::string area) = 0;
};

class TypingIn {
 public:
  virtual ~TypingIn() = default;
  virtual void typingCame(const std::string& peer, const UnwrappedMessage& message) = 0;
  virtual void typingClear() = 0;
};

// The vault side of opening.
class KeptChats {
 public:
  virtual ~KeptChats() = default;
  // The hidden chats the vault router knows, the chats being moved and, while
  // the vault is open, its hidden peers.
  virtual Task<std::set<std::string>> keptIds() = 0;
  // The vault router keeps the peer.
  virtual bool routerKeeps(const std::string& peer) = 0;
  // Completes when a closing of the vault under way has finished.
  virtual Task<void> afterClose() = 0;
};

struct ReceivePorts {
  std::shared_ptr<AppCore> core;
  std::shared_ptr<Opener> opener;
  std::shared_ptr<DevLaneIn> dev;
  std::shared_ptr<DeviceCopiesIn> devices;
  std::shared_ptr<RoomsIn> rooms;
  std::shared_ptr<FirstContactIn> first;
  std::shared_ptr<Strikes> strikes;
  std::shared_ptr<TypingIn> typing;
  std::shared_ptr<KeptChats> kept;
  // Notes a drain in the heartbeat.
  std::function<void()> noteDrain;
  // Drops the parked early frames (run by dropOpened).
  std::function<void()> dropEarly;
  // Empties first contact's cache of opened first contacts (run by dropOpened).
  std::function<void()> dropFirstOpened;
  // A plain message that needs a new place on a stranger's shelf (none of
  // the frames, receipts or further slices of a file already on it). Unset,
  // every message counts as one that does.
  std::function<bool(const UnwrappedMessage&, const std::set<std::string>& mediaIds)> wantsShelfPlace;
  // The Signal store can open arrivals now. While it cannot, nothing is
  // opened, struck or buried: relay events come again and onion frames wait in
  // the retry list. Unset: always.
  std::function<bool()> openersReady;
};

}  // namespace velmo::messaging
