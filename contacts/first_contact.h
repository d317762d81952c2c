#pragma once
// First contact: the first sealed message of somebody with whom no session
// exists yet, from its opening to its filing as a request, the shelf of opened
// messages that could not be filed yet with their retries, the strikes against
// messages that never open, the first-contact keys of peers and the listener
// on the own first-contact address, the pair-seen set, the send router of a
// chat that is still in first contact, and the accept acknowledgements.
//
// Everything runs on the interface thread. What each unit needs of its
// neighbours comes through the small ports declared here; each has a NotYet
// stand-in (first_contact_not_yet.h) that refuses where it guards safety.
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "messaging/inbound.h"
#include "messaging/receive/kept.h"
#include "messaging/receive/receive_ports.h"
#include "messaging/wire/envelope.h"
#include "runtime/chain.h"
#include "runtime/clock.h"
#include "runtime/task.h"

namespace velmo::contacts {

using messaging::BackPaired;
using messaging::DbPtr;
using messaging::FirstRefused;
using messaging::Reached;
using messaging::RouteTo;
using messaging::UnwrappedMessage;
using rt::Task;
using Bytes = std::vector<std::uint8_t>;

// The peer name a first-contact message is decrypted under.
inline constexpr const char* kFirstPlaceholder = "_pending_back_pair_";

// The own invite a message came to (its identity, the invite row's id and kind, the address).
struct AtInvite {
  int ident = 0;
  std::string inviteId;  // 32 hex digits
  std::string kind;
  std::string address;
};

// The 32-byte address seed an invite opener carries, stored with its session.
struct SeededPair {
  int ident = 0;
  std::string keyHex;  // the full key, type byte included
  Bytes seed;
};

// ---- opening ------------------------------------------------------------------------------------

struct OpenedFirst {
  UnwrappedMessage env;
  std::string wremId;
  std::string plain;
};

// The main identity's Signal store as opening uses it.
class FirstSignalStore {
 public:
  virtual ~FirstSignalStore() = default;
  // The wire is a pre-key message built on the pre-keys of one of the main identity's invites.
  virtual Task<bool> onInviteKeys(std::string wire) = 0;
  // Deletes the session under the placeholder, and its stored identity key when asked.
  virtual Task<void> clearPlaceholder(bool identityToo) = 0;
  // Decrypts the wire as from the placeholder; the text, or none.
  virtual Task<std::optional<std::string>> decryptAsPlaceholder(std::string wire) = 0;
  // The identity key of the session under the placeholder (type byte first), or none.
  virtual Task<std::optional<Bytes>> placeholderIdentity() = 0;
  // Stores the placeholder's session under the id, with the seeded pair in the same transaction.
  virtual Task<void> keepOpenedSession(std::string id, std::optional<SeededPair> seed) = 0;
  // The identity key bound to the id (the store's, else the contact row's), or none.
  virtual Task<std::optional<Bytes>> boundIdentity(std::string id) = 0;
  // The core's id of an Ed25519 key (hex).
  virtual std::string idFromEdPub(const std::string& edPubHex) = 0;
  // The core's taking of a pair seed ("ok" or an error), off the interface thread.
  virtual Task<std::string> pairSeed(int ident, std::string keyHex, std::string seedHex) = 0;
};

// The guards opening asks: invites, the developers' card, blocks and names.
class FirstGuards {
 public:
  virtual ~FirstGuards() = default;
  virtual Task<void> spendOpenedInvite(AtInvite arrival) = 0;
  // The address seed of a generation-4 opener with a valid face signature, or none.
  virtual std::optional<Bytes> inviteOpenerSeed(const UnwrappedMessage& env, const Bytes& key,
                                                const std::string& inviteId) = 0;
  virtual bool devCardClaim(const std::string& id, const std::optional<std::string>& xPub) = 0;
  // Blocked in the current container (any of its routers and databases).
  virtual Task<bool> keyBlockedHere(std::string keyHex) = 0;
  // Blocked in the everyday database.
  virtual Task<bool> keyBlockedEveryday(std::string keyHex) = 0;
  virtual Task<bool> nameFree(std::string id) = 0;
  virtual Task<void> releaseName(std::string id) = 0;
  virtual Task<bool> tombedArriving(std::string id) = 0;
};

// A proof of work over the text as it arrived holds (at least 20 zero bits).
bool firstPowHolds(const UnwrappedMessage& env);
// The id of a key no claim holds for: the first 16 hex digits of its SHA-256.
std::string unboundIdOf(const Bytes& identityKey);
// The identity key of a 64-hex X25519 key: type byte 5 and its 32 bytes; none when it is no such key.
std::optional<Bytes> identityOfXPub(const std::string& xPubHex);

// Opens first-contact messages, one at a time (they share the placeholder).
class FirstOpening {
 public:
  FirstOpening(std::shared_ptr<FirstSignalStore> store, std::shared_ptr<FirstGuards> guards,
               messaging::FirstFails* fails = nullptr);
  // The opened message, or none; throws FirstRefused.
  Task<std::optional<OpenedFirst>> openFirst(std::string wire, std::optional<AtInvite> arrival);

 private:
  Task<std::optional<OpenedFirst>> openNow(std::string wire, std::optional<AtInvite> arrival);
  Task<std::optional<OpenedFirst>> steps(const std::string& wire, const std::optional<AtInvite>& arrival);
  std::shared_ptr<FirstSignalStore> store_;
  std::shared_ptr<FirstGuards> guards_;
  messaging::FirstFails* fails_;
  rt::SerialChain one_;
};

// ---- back-pairing -------------------------------------------------------------------------------

// An opened first-contact message not yet filed.
struct FirstOpen {
  std::string peer;
  std::string plain;
  UnwrappedMessage env;
  bool refiled = false;
  std::optional<bool> wasNew;
  bool ownerKnown = false;
  std::optional<std::string> ownerBefore;
};

// What filing an opened message asks of the messaging and contact layers.
class BackPairNeeds {
 public:
  virtual ~BackPairNeeds() = default;
  // Completes when a shut of the vault and moves of the peer's chat have finished.
  virtual Task<void> settled(std::string peer) = 0;
  virtual Task<bool> hiddenKeyDiffers(std::string peer, UnwrappedMessage env) = 0;
  // Files the session of peer under the id of its key; the new id, or none.
  virtual Task<std::optional<std::string>> refile(std::string peer) = 0;
  virtual RouteTo routeOf(const std::string& peer) = 0;
  // The database of an everyday or vault route.
  virtual DbPtr dbOf(RouteTo route) = 0;
  // The message exists, or its deletion was recorded.
  virtual Task<bool> hasMessage(DbPtr db, std::string peer, std::string uid) = 0;
  virtual Task<bool> goneFrom(DbPtr db, std::string peer, std::string uid) = 0;
  virtual Task<bool> isAccepted(DbPtr db, std::string peer) = 0;
  virtual Task<void> receiptAgain(std::string peer, std::string uid) = 0;
  virtual Task<bool> notThem(DbPtr db, std::string peer) = 0;
  virtual Task<bool> keyBlockedHere(std::string keyHex) = 0;
  virtual Task<bool> hasContact(DbPtr db, std::string peer) = 0;
  virtual Task<void> upsertRequest(DbPtr db, std::string peer, std::string onion, std::string xPub) = 0;
  virtual Task<bool> saidHeldHere(std::string claimed, DbPtr db) = 0;
  virtual Task<void> noteOtherKey(DbPtr db, std::string peer, std::string claimed) = 0;
  // The relay key map: X25519 key → peer.
  virtual std::optional<std::string> ownerOfKey(const std::string& xPub) = 0;
  virtual void mapKey(const std::string& xPub, const std::string& peer) = 0;
  virtual void unmapKey(const std::string& xPub) = 0;
  virtual void listen(const std::string& peer, const std::string& xPub, bool hidden) = 0;
  virtual void unlisten(const std::string& xPub) = 0;
  // The arrival pipeline: the route, or HeldIn / NoProof.
  virtual Task<RouteTo> applyIncoming(messaging::Incoming in) = 0;
  virtual Task<void> hold(DbPtr db, std::string peer, std::string wire, UnwrappedMessage env) = 0;
  virtual Task<void> dropSession(std::string peer) = 0;
  virtual Task<void> forgetRequest(DbPtr db, std::string peer) = 0;
  virtual Task<void> refreshContacts() = 0;
  virtual void forgetPeerFc(const std::string& peer) = 0;
  virtual bool devCardClaim(const std::string& id, const std::optional<std::string>& xPub) = 0;
};

// The SHA-256 hex of the wire's bytes.
std::string wireHash(const std::string& wire);

class BackPairing {
 public:
  static constexpr std::int64_t kOpenedBudget = 1'048'576;
  BackPairing(FirstOpening& opening, std::shared_ptr<BackPairNeeds> needs, messaging::ArrivalState& arrivals);

  // Throws FirstRefused, and "back-pair: a copy in hand" for a wire already being back-paired.
  Task<std::optional<BackPaired>> backPairFromCipher(std::string wire, std::optional<Reached> reached,
                                                     std::optional<AtInvite> arrival = std::nullopt);
  Task<std::optional<BackPaired>> backPairOpened(FirstOpen& open, std::optional<Reached> reached);

  // The opened copies (run by the receive side's dropOpened: clear).
  messaging::Kept<FirstOpen>& opened() { return opened_; }
  void dropOpened() { opened_.clear(); }
  bool inHand(const std::string& hash) const { return inHand_.count(hash) != 0; }

 private:
  FirstOpening& opening_;
  std::shared_ptr<BackPairNeeds> needs_;
  messaging::ArrivalState& arrivals_;
  messaging::Kept<FirstOpen> opened_;
  std::set<std::string> inHand_;
};

// ---- keeping, retrying and striking -------------------------------------------------------------

// Three strikes bury a wire that no session opens. Counts live in memory; above
// 512 counted hashes the oldest counts are dropped, never all of them (a flood
// of fresh hashes must not keep a repeated wire from its third strike).
class FirstStrikes final : public messaging::Strikes {
 public:
  static constexpr std::size_t kMaxCounted = 512;
  explicit FirstStrikes(std::function<DbPtr()> everyday) : everyday_(std::move(everyday)) {}
  Task<void> strike(std::string hash, std::string area) override;
  std::int64_t countOf(const std::string& hash) const;
  std::size_t counted() const { return counts_.size(); }

 private:
  std::function<DbPtr()> everyday_;
  std::list<std::string> order_;  // oldest first
  std::map<std::string, std::pair<std::int64_t, std::list<std::string>::iterator>> counts_;
};

// The gap before the next retry of a kept message: 2^min(tries, 9) minutes, at most 360.
std::int64_t firstRetryGapMs(std::int64_t tries);

inline constexpr std::int64_t kFirstKeptMaxAgeMs = 1'209'600'000;  // 14 days
inline constexpr std::int64_t kFirstMaxTries = 12;

// What the shelf asks of the state around it.
class ShelfNeeds {
 public:
  virtual ~ShelfNeeds() = default;
  virtual DbPtr everyday() = 0;
  virtual DbPtr openVault() = 0;
  virtual bool quiet() = 0;
  virtual bool wiping() = 0;
  // The peer's arrivals route to the everyday database.
  virtual bool routesEveryday(const std::string& peer) = 0;
  // Hands a kept wire to the relay receive path again (tag "firstcontact", again set).
  virtual Task<void> receiveAgain(std::string wire, std::optional<Reached> reached) = 0;
  // The error is the arrival shelf being full (the try does not count).
  virtual bool shelfFull(std::exception_ptr error) = 0;
};

class FirstShelf {
 public:
  FirstShelf(BackPairing& pairing, std::shared_ptr<ShelfNeeds> needs, messaging::FirstFails* fails = nullptr);
  ~FirstShelf() { *alive_ = false; }
  Task<bool> keepFirst(std::string hash, std::string wire, std::optional<Reached> reached);
  Task<void> forgetFirst(DbPtr db, std::string hash);
  Task<void> forgetAllFirst();
  Task<void> trimFirstIn(DbPtr db);
  // The retry passes; joins the run under way.
  Task<void> retryFirsts(bool all = false);
  std::optional<std::int64_t> timerAt() const { return timerAt_; }

 private:
  Task<void> rounds();
  Task<void> round(bool all);
  Task<std::optional<std::int64_t>> roundIn(DbPtr db, bool all);
  void dueAt(std::int64_t at);
  BackPairing& pairing_;
  std::shared_ptr<ShelfNeeds> needs_;
  messaging::FirstFails* fails_;
  std::optional<Task<void>> run_;
  bool all_ = false;
  rt::Timer timer_;
  std::optional<std::int64_t> timerAt_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// ---- first-contact keys, the listener and the pair-seen set ------------------------------------

// The core's first-contact address calls.
class FirstContactCore {
 public:
  virtual ~FirstContactCore() = default;
  // Listens on the own address of the counter: "ok" or an error text. The core
  // side keeps one call in flight (also past a caller's wait) and ends each
  // wait at its own time limit, answering a timeout text.
  virtual Task<std::string> subscribeFirstContact(int slot, std::int64_t counter) = 0;
  // On how many relays the subscription stands; throws on failure.
  virtual Task<int> firstContactRelays() = 0;
};

// What the keys and the listener ask of the state around them.
class FirstKeyNeeds {
 public:
  virtual ~FirstKeyNeeds() = default;
  virtual bool quiet() = 0;
  virtual bool linkedDevice() = 0;
  // The developer card's first-contact key of a developers chat ("dev:m1"), or none.
  virtual std::optional<std::string> devCardFc(const std::string& id) = 0;
  virtual bool devCardClaim(const std::string& id, const std::optional<std::string>& key) = 0;
  // The contact writes over the session, or an accepted contact vouches for it.
  virtual Task<bool> backPairedOrVouched(std::string id) = 0;
  // Known to the vault router (a hidden chat).
  virtual bool routerKeeps(const std::string& id) = 0;
  virtual Task<bool> backPaired(std::string id) = 0;
  virtual void notify() = 0;
};

class FirstKeys {
 public:
  FirstKeys(std::shared_ptr<FirstContactCore> core, std::shared_ptr<FirstKeyNeeds> needs,
            messaging::FirstFails* fails = nullptr);
  ~FirstKeys() { *alive_ = false; }

  // The peer's key for writing before it answers (the developer card's for the developers chat).
  std::optional<std::string> peerFcFor(const std::string& id);
  // The key noted from the peer's invite or hello alone.
  std::optional<std::string> fcNotedFor(const std::string& id) const;
  bool hasFc(const std::string& id);
  Task<void> rememberPeerFc(std::string id, std::string key);
  Task<void> forgetPeerFc(std::string id);

  Task<void> loadFirstContact();
  // One listening pass at a time: a call while one is under way joins it, so
  // that one answer counts once (the core's call has its own limit).
  Task<void> listenFirstContact();
  Task<void> checkFirstListener();
  void setTrace(std::function<void(std::string)> trace) { trace_ = std::move(trace); }

  Task<void> loadPairSeen();
  bool pairSeen(const std::string& id) const { return pairSeen_.count(id) != 0; }
  Task<void> notePairSeen(std::string id);
  Task<void> forgetPairSeen(std::set<std::string> ids);

  bool loaded() const { return loaded_; }
  std::int64_t counter() const { return counter_; }
  int listenFails() const { return listenFails_; }
  bool relistenPending() const { return listenTimer_.active(); }
  bool listenInFlight() const { return listening_.has_value(); }
  bool loadRetryPending() const { return loadTimer_.active(); }

 private:
  void trace(const std::string& line);
  Task<void> keepMap();
  Task<void> sweep();
  Task<void> listenOnce();
  Task<void> readPairSeen();
  Task<void> keepPairSeen();
  std::shared_ptr<FirstContactCore> core_;
  std::shared_ptr<FirstKeyNeeds> needs_;
  messaging::FirstFails* fails_;
  std::function<void(std::string)> trace_;
  std::map<std::string, std::string> peerFc_;
  bool peerFcStuck_ = false;
  // The stored map has been read: until then changes stay in memory (with the
  // ids forgotten meanwhile) and are merged into it when it is read.
  bool mapRead_ = false;
  std::set<std::string> fcDropAtLoad_;
  std::int64_t counter_ = 0;
  bool counterStuck_ = false;
  int counterTries_ = 0;
  rt::Timer loadTimer_;
  bool loaded_ = false;
  int listenFails_ = 0;
  rt::Timer listenTimer_;
  std::optional<Task<void>> listening_;
  std::set<std::string> pairSeen_;
  bool pairSeenLoaded_ = false;
  std::optional<Task<void>> pairSeenRead_;
  std::uint64_t pairSeenReadNo_ = 0;
  std::set<std::string> pairSeenDrop_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// ---- sending in first contact -------------------------------------------------------------------

struct RouteCalls {
  std::function<void()> onBoth;                                         // optional
  std::function<void(const std::string&)> log;
  std::function<Task<std::string>(std::string key, std::string fc)> firstContactSend;
  std::function<Task<std::string>()> directSend;
  std::function<Task<std::string>(std::string key)> relaySend;
  std::function<Task<std::optional<std::string>>()> keyLookup;
};

// Which way a sealed message goes while its chat may still be in first
// contact: "ok", "parked" (a relay send that does not count as sent), or an error.
Task<std::string> routeText(bool backPaired, std::optional<std::string> fc, std::string onion, bool pairRead,
                            bool pairRoute, RouteCalls calls, messaging::FirstFails* fails = nullptr);

// Whether a chat that has not answered yet sends a relay copy: not when
// back-paired or with a first-contact key, else when an accepted contact
// vouches for the peer (a read error answers false).
Task<bool> pairRoute(std::string peer, bool backPaired, bool hasFc,
                     std::function<Task<bool>(std::string peer)> vouched);

// ---- accept acknowledgements --------------------------------------------------------------------

class AckNeeds {
 public:
  virtual ~AckNeeds() = default;
  // The pass may not run now (offline, Tor not ready, a wipe, the quiet container, held keys).
  virtual bool mayNotSend() = 0;
  virtual DbPtr everyday() = 0;
  virtual DbPtr openVault() = 0;
  // The database that holds the peer's chat.
  virtual DbPtr holderOf(const std::string& peer) = 0;
  virtual bool quiet() = 0;
  // Seals and sends the acknowledgement; throws KeyHeld / StartingAfresh.
  virtual Task<bool> ackWire(std::string peer) = 0;
  // Bumps the chat's revision and tells the listeners.
  virtual void chatChanged(const std::string& peer) = 0;
  // The chat key: the container's id, "|" and the peer.
  virtual std::string chatKeyOf(const DbPtr& db, const std::string& peer) = 0;
};

inline constexpr int kAckMaxTries = 150;
// 45 s × 2^min(tries, 4), at most 600 s.
std::int64_t ackGapMs(int tries);

class AcceptAcks {
 public:
  explicit AcceptAcks(std::shared_ptr<AckNeeds> needs);
  ~AcceptAcks() { *alive_ = false; }
  Task<bool> oweAck(std::string peer);
  Task<void> ackOnAccept(std::string peer);
  Task<void> drainAcks();
  Task<void> retryAck(std::string peer);
  int clearBackoffs(std::optional<std::string> peer);
  int triesOf(const std::string& key) const;
  std::optional<std::int64_t> dueOf(const std::string& key) const;

 private:
  Task<void> round();
  Task<std::optional<bool>> sendAckOf(DbPtr db, std::string peer);
  Task<void> tryOne(DbPtr db, std::string peer, std::string key, int before);
  std::shared_ptr<AckNeeds> needs_;
  std::set<std::string> inFlight_;
  std::map<std::string, int> tries_;
  std::map<std::string, std::int64_t> due_;
  std::optional<Task<void>> run_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmo::contacts
