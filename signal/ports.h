#pragma once
// What the Signal layer asks of its neighbours. Each port is implemented by the
// subsystem named beside it; until that subsystem exists a NotYet stand-in
// (signal/not_yet_ports.h) answers, refusing where the call decides safety.
//
// The free functions of the layer (sealing, opening, the stores) read the ports
// bound with bindPorts; IdentityLife and PqRestart take theirs per instance.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/db/sql.h"
#include "runtime/secure.h"
#include "runtime/task.h"
#include "signal_ffi/velmo_signal.h"

namespace velmo::signal {

using rt::Task;
class SignalSession;

using Sizer = std::function<Task<std::optional<std::size_t>>(const std::string& text)>;
using Sealer = std::function<Task<std::string>(const std::string& text, std::size_t size)>;

// The developers lane's refusals to seal: no seat for the chat, the outgoing
// filter refused the envelope, or the stored identity (or the contact's key)
// no longer is the pinned one.
enum class DevRefusal { noStore, frame, keyCheck };
std::string devRefusalName(DevRefusal refusal);
// Raised by DevLane::encrypt: nothing was sealed.
class DevSealRefused : public std::runtime_error {
 public:
  explicit DevSealRefused(DevRefusal r)
      : std::runtime_error("dev chat: " + devRefusalName(r) + ", nothing sealed"), refusal(r) {}
  DevRefusal refusal;
};
// The developers' pinned key did not check out (raised when the chat starts).
class DevKeyCheckFailed : public std::runtime_error {
 public:
  DevKeyCheckFailed() : std::runtime_error("dev chat: the pinned key did not check out") {}
};
// Whether the error means the developers' key failed its check: a
// DevKeyCheckFailed, or a DevSealRefused for the key check.
bool devKeyFailed(std::exception_ptr error);

// The developers chat (its own lane and built-in card).
class DevLane {
 public:
  virtual ~DevLane() = default;
  // Seals for the developers chat through its lane (fails without a seat).
  virtual Task<std::string> encrypt(const std::string& chatId, const std::string& text) = 0;
  // The lane's store for a developers chat, none without a seat.
  virtual SignalSession* store(const std::string& chatId) = 0;
  // The pinned identity key (33 bytes) of the built-in developer card with this
  // id; none when there is no such card (nothing is then stored for it).
  virtual std::optional<Bytes> pinnedIdentity(const std::string& cardId) = 0;
  // Listening on the lane, the own key it announces, a developers chat added.
  virtual void subscribe() = 0;
  virtual void myXPub(const std::string& xPubHex) = 0;
  virtual void added(const std::string& peer) = 0;
};

// Finishing an envelope for the peer (messaging): the screenshot rule and the
// capabilities, the v4 opener fields, the identity that serves the chat and its frame.
class SealFrames {
 public:
  virtual ~SealFrames() = default;
  virtual std::string shotsOnWire(const std::string& peer, const std::string& text) = 0;
  virtual Task<std::string> v4OpenerFields(const std::string& peer, const std::string& text) = 0;
  virtual Task<std::pair<int, std::string>> doorFor(const std::string& peer, const std::string& text) = 0;
};

// The identities of the account (the core and the everyday database).
class IdentityStore {
 public:
  virtual ~IdentityStore() = default;
  // The identity that serves a peer (0 the main one).
  virtual Task<int> identOfPeer(const std::string& peer) = 0;
  // The everyday database; none while it is not open.
  virtual Task<std::optional<db::Db>> everydayDb() = 0;
  // The core takes an identity's private key ("ok" or an error text; may fail).
  virtual Task<std::string> identityPut(int ident, const Secret& xPriv) = 0;
};

// Linked computers and device copies (devices).
class DeviceCopies {
 public:
  virtual ~DeviceCopies() = default;
  // This computer is linked to a phone (it never seals a message itself).
  virtual bool linkedRole() = 0;
  // A linked computer's device copies: true when they went out.
  virtual Task<bool> sealHere(int ident, SignalSession& store, const std::string& peer, const std::string& text) = 0;
  // The device copies of a message, sealed at their common size; none to seal as usual.
  virtual Task<std::optional<std::string>> seal(int ident, SignalSession& store, const std::string& peer,
                                                const std::string& text, Sizer sizer, Sealer sealer) = 0;
  // A session opened from another device of the peer.
  virtual Task<void> opened(SignalSession& store, const std::string& peer, const Bytes& identity,
                            const Secret& record) = 0;
};

// The held test of a peer's changed key and the key notices (the application state).
class KeyHolds {
 public:
  virtual ~KeyHolds() = default;
  // True while the peer's messages are held for the user's decision on a changed key.
  virtual Task<bool> held(const std::string& peer, bool strict) = 0;
  // The peer's key changed (the key-changed notice).
  virtual Task<void> changed(const std::string& peer) = 0;
  // A peer's identity key was stored for the first time or replaced (screens
  // that show key states refresh).
  virtual void stored() = 0;
};

// Peers' pre-key cards (contacts).
class PeerBundles {
 public:
  virtual ~PeerBundles() = default;
  // A fresh card of the peer for a restored session; none when there is none.
  virtual Task<std::optional<LsBundle>> freshCard(const std::string& peer) = 0;
};

// The restore cut of the vault's linked devices (contacts).
class RestoreCuts {
 public:
  virtual ~RestoreCuts() = default;
  // Cuts the devices of the vault linked before `at`; true when something was cut.
  virtual Task<bool> cutVaultDevices(const db::Db& vault, std::int64_t at) = 0;
};

// Whether the decoy container is in use, and its quiet identity.
struct QuietIdentity {
  std::string xPub, edPub, onion, inviteQr;
};
class DecoySide {
 public:
  virtual ~DecoySide() = default;
  // True while the decoy container is in use: nothing of the everyday identity runs or shows.
  virtual bool inUse() = 0;
  virtual std::optional<QuietIdentity> quiet() = 0;
};

// The core's own identity.
struct NewIdentity {
  std::string wremId;
  rt::SecureString edPrivHex, xPrivHex;
  std::string xPubHex, edPubHex;
};
class CoreIdentity {
 public:
  virtual ~CoreIdentity() = default;
  virtual Task<NewIdentity> generate() = 0;
  virtual Task<void> save(const std::string& id, const rt::SecureString& edHex, const rt::SecureString& xHex) = 0;
  virtual std::string xPub() = 0;
  virtual std::string edPub() = 0;
  virtual std::string onion() = 0;
  virtual Task<std::string> v4InviteQr() = 0;  // may fail
  virtual std::string sessionInvite() = 0;
  virtual std::string pairBox() = 0;
};

// Listening to chats and first contacts (contacts and the relay).
class ChatListens {
 public:
  virtual ~ChatListens() = default;
  // The database that holds the peer's contact row; none when no container holds it.
  virtual Task<std::optional<db::Db>> ownerOf(const std::string& peer) = 0;
  virtual Task<bool> isBlocked(db::Executor& ex, const std::string& peer) = 0;
  // A blocked peer's block span still asks to listen.
  virtual Task<bool> blockedListens(db::Executor& ex, const std::string& peer) = 0;
  virtual Task<std::optional<std::string>> contactXPub(db::Executor& ex, const std::string& peer) = 0;
  virtual Task<std::optional<std::string>> peerXPubOf(const std::string& peer) = 0;
  virtual Task<void> setContactXPub(db::Executor& ex, const std::string& peer, const std::string& xpub) = 0;
  virtual void mapKeyToPeer(const std::string& xpub, const std::string& peer) = 0;
  virtual void listen(int ident, const std::string& xpub, bool fresh) = 0;
  virtual std::optional<std::string> chatInFront() = 0;
  virtual void tellFirst() = 0;
  // First-contact listening.
  virtual void retryFirsts() = 0;
  virtual Task<void> forgetAllFirst() = 0;
  virtual bool firstContactLoaded() = 0;
  virtual Task<void> listenFirstContact() = 0;
  virtual Task<void> forgetOnMove() = 0;
};

// The identity's life as the rest of the application sees it.
class IdentityNotices {
 public:
  virtual ~IdentityNotices() = default;
  // The boot's Signal step (a regeneration waits for it).
  virtual Task<void> bootSignal() = 0;
  virtual void notify() = 0;
  // Told when something of the identity did not go through (a rekey, a listen).
  virtual void report(const std::string& line) = 0;
  virtual void trace(const std::string& line) = 0;
  // The text shared into the application before onboarding.
  virtual Task<std::optional<std::string>> peekSharedTextId() = 0;
  virtual void dropSharedText(const std::string& id) = 0;
};

// What the post-quantum restart reads of the vault and tells the chats.
class RestartSides {
 public:
  virtual ~RestartSides() = default;
  virtual Task<std::optional<db::Db>> openVault() = 0;  // the vault database while it is open
  virtual Task<bool> hidden(const std::string& peer) = 0;  // the vault router keeps the peer
  virtual bool everydayHeld() = 0;                       // the everyday side is held: no round runs
  virtual void bumpChatRev(const std::string& peer) = 0;
  virtual void notify() = 0;
};

// Single envelopes (messaging).
class EnvelopeSends {
 public:
  virtual ~EnvelopeSends() = default;
  // The envelope of an empty text with the own sender block, written at a time.
  virtual std::string emptyEnvelope(std::int64_t writtenAt) = 0;
  // True when the envelope was sealed and went out.
  virtual Task<bool> sendOne(const std::string& peer, const std::string& envelope) = 0;
};

// The ports of the layer's free functions. A default-constructed struct is
// complete: every member is the NotYet stand-in.
struct SignalPorts {
  SignalPorts();
  std::shared_ptr<DevLane> devLane;
  std::shared_ptr<SealFrames> frames;
  std::shared_ptr<IdentityStore> identities;
  std::shared_ptr<DeviceCopies> devices;
  std::shared_ptr<KeyHolds> keyHolds;
  std::shared_ptr<PeerBundles> bundles;
  std::shared_ptr<RestoreCuts> restoreCuts;
};

// The ports of one IdentityLife.
struct IdentityLifePorts {
  IdentityLifePorts();
  std::shared_ptr<DecoySide> decoy;
  std::shared_ptr<CoreIdentity> core;
  std::shared_ptr<IdentityStore> identities;
  std::shared_ptr<ChatListens> listens;
  std::shared_ptr<DevLane> devLane;
  std::shared_ptr<IdentityNotices> notices;
};

// The ports of one PqRestart.
struct PqRestartPorts {
  PqRestartPorts();
  std::shared_ptr<DecoySide> decoy;
  std::shared_ptr<IdentityStore> identities;
  std::shared_ptr<RestartSides> sides;
  std::shared_ptr<EnvelopeSends> envelopes;
  std::shared_ptr<DevLane> devLane;
};

// The layer's one binding point: set once by the composition root at start
// (tests bind their fakes; bindPorts({}) puts the NotYet stand-ins back). A
// member left empty is taken as its NotYet stand-in.
void bindPorts(SignalPorts ports);
const SignalPorts& ports();

// Puts the NotYet stand-in in each empty member.
void fillNotYet(IdentityLifePorts& ports);
void fillNotYet(PqRestartPorts& ports);

// The names of the members still at their NotYet stand-in ("signal.keyHolds").
void listNotYet(const SignalPorts& ports, std::vector<std::string>& out);
void listNotYet(const IdentityLifePorts& ports, std::vector<std::string>& out);
void listNotYet(const PqRestartPorts& ports, std::vector<std::string>& out);

}  // namespace velmo::signal
