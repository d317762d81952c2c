#pragma once
// What the messaging pipeline asks of its neighbours, one small interface
// each, named for what it serves. The messaging objects take them through
// their constructors (MessagingPorts); until a neighbour exists its port is a
// NotYet stand-in (messaging/not_yet_ports.h) that says so once and refuses
// where the call decides safety: a block test answers blocked, a hold answers
// held, a send answers "error: not yet".
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/db/message_rows.h"
#include "app/db/session.h"
#include "runtime/task.h"

namespace velmo::messaging {

using db::Row;
using rt::Task;
using DbPtr = std::shared_ptr<db::WremDb>;

// ---- the application core ----------------------------------------------------------------------

// The state's own identity, the listeners and the wipe.
class AppCore {
 public:
  virtual ~AppCore() = default;
  // The own wrem id and onion address of the everyday identity (empty before
  // the identity is loaded).
  virtual std::string myWremId() = 0;
  virtual std::string myOnion() = 0;
  // The own Ed25519 and X25519 public keys in hex (empty before loading).
  virtual std::string myEdPub() = 0;
  virtual std::string myXPub() = 0;
  // The own supporter badge to put into outgoing envelopes, or none.
  virtual Task<std::optional<std::string>> sharedBadge() = 0;
  // Makes open screens reload.
  virtual void notifyListeners() = 0;
  // A wipe has begun: nothing more is sent or started.
  virtual bool wipeBegun() = 0;
  // A line for the trace file (what the trace keeps, never message content).
  virtual void trace(const std::string& line) = 0;
};

// The route (the network engine's link state and catch-up).
class RouteState {
 public:
  virtual ~RouteState() = default;
  virtual bool linkUp() = 0;
  // The core's relay catch-up state: (relays catching up, events counted);
  // (0, 0) when unreadable.
  virtual std::pair<std::int64_t, std::int64_t> catchupState() = 0;
};

// ---- containers, vault and app lock -----------------------------------------------------------

// A hidden chat's card as the vault router keeps it.
struct RouterCard {
  std::string id;
  std::string onion;
  std::string x;   // X25519 key
  std::string vk;  // verified key, lower-case hex; may be empty
  bool hasVk = false;
  bool backPaired = false;
};

// A note sealed for the shut vault.
struct Unsealed {
  std::string peer;
  std::string envelope;
  bool backPair = false;
  std::int64_t at = 0;
  bool resend = false;
  bool keyChanged = false;
  std::optional<std::string> receiptUid;
  bool fromDevice = false;
};

class Containers {
 public:
  virtual ~Containers() = default;
  // The everyday container's binding is quiet (the decoy identity is shown).
  virtual bool everydayQuiet() = 0;
  // The lock state is quiet now (notifications post nothing).
  virtual bool quietNow() = 0;
  // The open vault's database, none while the vault is shut.
  virtual DbPtr openVault() = 0;
  // The stored lock state's quiet flag: true/false, none when unreadable.
  virtual Task<std::optional<bool>> quietRead() = 0;
  // Whether a PIN table is kept.
  virtual Task<bool> pinTableKept() = 0;
  // The vault router: its card of a hidden peer, whether it blocks or keeps
  // the peer, and the notes it seals for the shut vault.
  virtual Task<std::optional<RouterCard>> cardOf(std::string peer) = 0;
  virtual Task<bool> routerBlocks(std::string peer) = 0;
  virtual bool routerKeeps(const std::string& peer) = 0;
  virtual Task<bool> seal(std::string id, Unsealed note) = 0;
  virtual Task<bool> sealedHas(std::string id) = 0;
  virtual Task<void> refreshHiddenCards() = 0;
  // Whether the peer is one of the open vault's hidden chats.
  virtual bool isHidden(const std::string& peer) = 0;
};

// ---- contacts ----------------------------------------------------------------------------------

// How a peer is reached.
struct Reach {
  bool backPaired = false;
  std::optional<std::string> bundle;
  DbPtr on;  // the database that holds the contact; none when known only from a vault card
  std::string onion;
  std::string xpub;
};

class ContactReach {
 public:
  virtual ~ContactReach() = default;
  virtual Task<std::optional<Reach>> reach(std::string peer) = 0;
  // Blocked in any container; a failed read counts as blocked.
  virtual Task<bool> blockedAnywhere(std::string peer) = 0;
  // The first-contact address to use for a peer that has not written back
  // (the developers' card's for the developers chat); empty when none.
  virtual Task<std::string> peerFcFor(std::string peer) = 0;
  // The first-contact address noted for the peer; empty when none.
  virtual Task<std::string> fcNotedFor(std::string peer) = 0;
  virtual Task<bool> hasFc(std::string peer) = 0;
  virtual bool pairSeen(const std::string& peer) = 0;
  // An opener of the peer's invite still waits for its answer.
  virtual Task<bool> openerWaits(std::string peer) = 0;
};

// Starting afresh, heals, bundle requests, hellos and acknowledgements.
class ContactUpkeep {
 public:
  virtual ~ContactUpkeep() = default;
  // Asks the peer to start a fresh session; true when the ask is under way.
  virtual Task<bool> askToStartAfresh(std::string peer) = 0;
  virtual Task<bool> healSession(std::string peer) = 0;
  virtual void wantHeal(std::string peer) = 0;
  virtual Task<bool> sendBundleCtl(std::string peer, bool want) = 0;
  // The peer's start-afresh ask that is running, if any.
  virtual std::optional<Task<void>> pendingAsk(const std::string& peer) = 0;
  virtual Task<void> sendHellosOwed(bool due) = 0;
  virtual Task<void> keepMyInvitesDue() = 0;
  virtual Task<void> drainAcks() = 0;
  virtual Task<void> askAfresh() = 0;
  // Removes the accept-acknowledgement back-offs (all, or those of one peer);
  // gives how many were removed.
  virtual int clearAckBackoffs(std::optional<std::string> peer) = 0;
  virtual Task<void> maybeRepoint() = 0;
};

// ---- groups, devices, history, notes -----------------------------------------------------------

class GroupLanes {
 public:
  virtual ~GroupLanes() = default;
  // The peer is a group member whose roster pairing is still awaited.
  virtual Task<bool> rosterPairWaits(std::string peer, DbPtr on) = 0;
  virtual Task<void> drainGroupCtl() = 0;
  virtual Task<void> drainGroupOwed() = 0;
  virtual Task<void> drainGroupMedia(Row row, std::string group, std::string uid, std::string path, bool isFile,
                                     DbPtr on) = 0;
  // Parses a stored poll and gives its wire object; none when it does not parse.
  virtual std::optional<nlohmann::json> pollWire(const std::string& stored) = 0;
};

class OwnDevices {
 public:
  virtual ~OwnDevices() = default;
  // This computer is a device linked to the user's phone.
  virtual bool linkedRole() = 0;
  // Sends through the phone; true when it answered that the copy was sent.
  virtual Task<bool> sendFromDevice(std::string peer, std::string envelope) = 0;
  virtual Task<void> pumpDeviceSends() = 0;
  virtual Task<void> ownHeldGo() = 0;
  virtual Task<void> ownNotesGo() = 0;
};

// ---- media -------------------------------------------------------------------------------------

// One media send, as the media sender takes it.
struct MediaSend {
  std::optional<db::AlbumTag> album;
  bool backPaired = false;
  std::function<Task<bool>()> blocked;
  std::optional<std::int64_t> burnSecs;
  std::string caption;
  std::optional<std::string> fileName;
  std::string uid;
  std::string path;
  std::string peer;
  std::string onion;
  std::string xpub;
  std::string progressKey;
  std::optional<std::string> replyTo;
  bool secure = false;
  bool voice = false;
  bool voiceDisguised = false;
  std::int64_t sentAt = 0;
  std::optional<std::set<std::int64_t>> only;
  // The first-contact proof of work over the caption that every slice carries
  // (none: the peer takes the media without one).
  std::optional<std::int64_t> powNonce;
};

class MediaSender {
 public:
  virtual ~MediaSender() = default;
  // The answer: "ok", "blocked", "busy", "parked" or an error text.
  virtual Task<std::string> sendChunked(MediaSend send) = 0;
  // The message is being sent as media now.
  virtual bool inFlight(const std::string& uid) = 0;
  virtual Task<void> fetchDrops() = 0;
  virtual void refreshTransferNote() = 0;
  virtual bool isVoiceName(const std::string& name) = 0;
  // Ends the incoming progress shown under the key.
  virtual void incomingDone(const std::string& progressKey) = 0;
  // Parses a stored sticker reference and writes it again in its wire form.
  virtual std::optional<std::string> stickerWire(const std::string& stored) = 0;
};

// ---- Signal sessions ---------------------------------------------------------------------------

struct Sealed {
  std::string cipher;
  int ident = 0;
};

class Sessions {
 public:
  virtual ~Sessions() = default;
  // Seals for the peer (the one way every envelope is sealed).
  virtual Task<Sealed> seal(std::string peer, std::string envelope) = 0;
  virtual Task<bool> hasSessionWith(std::string peer) = 0;
  // When the peer's session last answered (ms), none when never.
  virtual std::optional<std::int64_t> answeredAt(const std::string& peer) = 0;
  // When the next start-afresh ask to the peer is due, none when none.
  virtual Task<std::optional<std::int64_t>> askDueAt(std::string peer) = 0;
  virtual Task<void> acceptNewKey(std::string peer) = 0;
};

// ---- the notification layer --------------------------------------------------------------------

struct MessageNotice {
  std::string body;
  std::optional<std::int64_t> burnAt;
  std::string chat;
  bool vault = false;
  std::optional<std::string> uid;
  std::optional<std::string> tag;
  std::string title;
};

class NoticePoster {
 public:
  virtual ~NoticePoster() = default;
  // Posts a message notification; its id, none when nothing was posted.
  virtual Task<std::optional<std::int64_t>> showMessage(MessageNotice notice) = 0;
  virtual bool isSharedId(std::int64_t id) = 0;
  virtual Task<bool> ringIsFirst(std::string chat) = 0;
  virtual Task<void> clearFor(std::string chat, std::set<std::string> tags) = 0;
  // Clears the notification of one message (an unsend, a burn); never fails.
  virtual Task<void> clearMessage(std::string uid) = 0;
};

// ---- all of them ------------------------------------------------------------------------------

struct InboundPorts;  // messaging/inbound_ports.h

struct MessagingPorts {
  std::shared_ptr<AppCore> core;
  std::shared_ptr<RouteState> route;
  std::shared_ptr<Containers> containers;
  std::shared_ptr<ContactReach> reach;
  std::shared_ptr<ContactUpkeep> upkeep;
  std::shared_ptr<GroupLanes> groups;
  std::shared_ptr<OwnDevices> devices;
  std::shared_ptr<MediaSender> media;
  std::shared_ptr<Sessions> sessions;
  std::shared_ptr<NoticePoster> notices;
  // The receiving side's own neighbours; none: all of them stand-ins.
  std::shared_ptr<InboundPorts> inbound;
};

// Fills every empty member with its NotYet stand-in.
void fillNotYet(MessagingPorts& ports);
// The names of the members still at NotYet ("messaging.media").
void listNotYet(const MessagingPorts& ports, std::vector<std::string>& out);

}  // namespace velmo::messaging
