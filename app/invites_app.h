#pragma once
// The account's invites in the application state: the single upkeep run and
// its hourly trigger, listening on the invites' first-contact keys, the reset
// of the invite link, the main identity's v4 link and face, and both ends of a
// first contact through a v4 invite: the opener's start from an invite with a
// seeded pair, the opener fields of its first envelope and its once-only
// first message, and the inviter's receiving at an own invite.
//
// What these operations fill (the lead's adapters call them):
//   ContactUpkeep::keepMyInvitesDue  → keepMyInvitesDue
//   ListenNeighbours::keepMyInvites  → keepMyInvites
//   ContactReach::openerWaits        → v4OpenerWaits
//   FirstContactIn::receiveAtInvite  → receiveAtInvite
//   SealFrames::v4OpenerFields       → v4OpenerFields
//   SignalSession::openerWentRecently (main session) → onceOpenerWent
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/db/invite_rows.h"
#include "app/db/sql.h"
#include "contacts/invites.h"
#include "messaging/inbound.h"
#include "messaging/receive/receive_ports.h"
#include "runtime/not_yet.h"
#include "runtime/task.h"

namespace velmo::signal {
class SignalSession;
}

namespace velmo::app {

using rt::Task;
using signal::Bytes;
using signal::Secret;

// The core library's calls that invites make (direct calls are quick reads;
// the others run on the engine's workers).
class InviteCore {
 public:
  virtual ~InviteCore() = default;
  // The public key (hex) of a first-contact secret, or "error..."; may throw.
  virtual std::string fcKeyPk(const Secret& secret) = 0;
  // The own Ed25519 public key in hex ("" or "error..." when none).
  virtual std::string myEdPubkey() = 0;
  // The own face signature (hex) over bytes given in hex.
  virtual std::string faceSign(const std::string& hex) = 0;
  // The 32-byte key of the own onion service, none while it is not known.
  virtual std::optional<Bytes> ownOnionKey() = 0;
  // The sealed-hello key for (slot, the peer's 32-byte key in hex).
  virtual std::string helloSealPk(int slot, const std::string& xHex) = 0;
  // "ok" or an error text.
  virtual Task<std::string> pairSeed(int ident, std::string xpubHex, std::string seedHex) = 0;
  virtual Task<std::string> subscribeFcKey(int slot, std::string inviteId, Secret secret) = 0;
  virtual Task<std::string> unsubscribeFcKey(int slot, std::string inviteId) = 0;
  // The everyday identity's first-contact key for a counter; "" or "error..." means none.
  virtual std::string firstContactPk(int counter) = 0;
};

// A peer's open row as the hello side gives it: only while the contact is not
// back-paired and its pair is seeded.
struct OpenHello {
  int slot = 0;
  std::string inviteId;
  std::string inviterKey;
  Bytes seed;
};

// What invites need of the rest of the application state and of the other
// contacts units (hellos, first contact, pair codes, groups, the outbox).
class InviteNeeds {
 public:
  virtual ~InviteNeeds() = default;
  // The live database (the serving container's); throws while none is open.
  virtual Task<db::Db> liveDb() = 0;
  // The main Signal session; none while the store is not ready.
  virtual signal::SignalSession* mainSession() = 0;
  // Waits for the Signal store's start at most `ms`; true when it is ready.
  virtual Task<bool> signalReadyWithin(std::int64_t ms) = 0;
  virtual bool decoyServing() = 0;
  // The running identity is one of the developers' (own X25519 key).
  virtual bool devIdentity() = 0;
  virtual bool linkedComputer() = 0;
  // For the older link forms: the decoy identity's stored link (none when it
  // or its link is missing), the own id and onion address, and the
  // first-contact counter read at start (none when it was unreadable).
  virtual std::optional<std::string> decoyLink() = 0;
  virtual std::string ownId() = 0;
  virtual std::string ownOnion() = 0;
  virtual std::optional<int> fcCounter() = 0;

  // The user's reset of the invite link: the decoy's own reset, the
  // developer-mode flag, kept first contacts, the first-contact counter
  // (stored as "fc_counter") and its listener, the public handle, the screens.
  virtual Task<void> resetDecoyInvite() = 0;
  virtual bool developerMode() = 0;
  virtual Task<void> retryAllFirsts() = 0;
  virtual Task<void> forgetAllFirst() = 0;
  // Writes the counter and makes it the one fcCounter answers.
  virtual Task<void> storeFcCounter(int counter) = 0;
  virtual Task<void> listenFirstContact() = 0;
  virtual Task<void> repointHandle() = 0;
  virtual void notifyScreens() = 0;

  // After an upkeep: pair holds, roster invites and hellos owed.
  virtual Task<void> dropPairsHeld() = 0;
  virtual Task<void> rosterInviteMade() = 0;
  virtual Task<void> rosterOwed() = 0;
  virtual void sendHellosOwed() = 0;

  // The opener's side.
  virtual Task<std::optional<OpenHello>> openHello(std::string peer) = 0;
  // The contact's row: xpub, back_paired and ident; none when there is none.
  struct PeerRow {
    std::string xpub;
    bool backPaired = false;
    int ident = 0;
  };
  virtual Task<std::optional<PeerRow>> peerRow(std::string peer) = 0;
  virtual Task<void> setBackPaired(std::string peer, bool paired) = 0;

  // The inviter's side.
  virtual std::optional<messaging::HelloWire> helloOfWire(const std::string& wire) = 0;
  virtual Task<void> receiveHello(int slot, db::InviteRow row, std::string senderKey, messaging::HelloWire hello,
                                  std::string hash, messaging::Arrived ack) = 0;
  // Whether the first-contact messages already opened hold this hash.
  virtual Task<bool> openedBefore(std::string wireHash) = 0;
  // Opens and files a first contact's opener; throws messaging::FirstRefused.
  virtual Task<std::optional<messaging::BackPaired>> backPairFromCipher(std::string wire,
                                                                        std::optional<messaging::Reached> reached,
                                                                        contacts::InviteArrival arrival) = 0;
  virtual void noteFirstFail(const std::string& reason) = 0;
  virtual Task<void> markSeen(std::string hash, bool longPeriod) = 0;
  virtual Task<void> answerNewSession(std::string peer) = 0;
  virtual Task<void> helloAnswered(std::string peer) = 0;
};

// The stand-ins until the neighbours land: they trace once and refuse.
class NotYetInviteCore final : public InviteCore, public rt::NotYet {
 public:
  NotYetInviteCore() : rt::NotYet("InviteCore") {}
  std::string fcKeyPk(const Secret&) override;
  std::string myEdPubkey() override;
  std::string faceSign(const std::string&) override;
  std::optional<Bytes> ownOnionKey() override;
  std::string helloSealPk(int, const std::string&) override;
  Task<std::string> pairSeed(int, std::string, std::string) override;
  Task<std::string> subscribeFcKey(int, std::string, Secret) override;
  Task<std::string> unsubscribeFcKey(int, std::string) override;
  std::string firstContactPk(int) override;
};

class NotYetInviteNeeds final : public InviteNeeds, public rt::NotYet {
 public:
  NotYetInviteNeeds() : rt::NotYet("InviteNeeds") {}
  Task<db::Db> liveDb() override;
  signal::SignalSession* mainSession() override;
  Task<bool> signalReadyWithin(std::int64_t) override;
  bool decoyServing() override;
  bool devIdentity() override;
  bool linkedComputer() override;
  std::optional<std::string> decoyLink() override;
  std::string ownId() override;
  std::string ownOnion() override;
  std::optional<int> fcCounter() override;
  Task<void> resetDecoyInvite() override;
  bool developerMode() override;
  Task<void> retryAllFirsts() override;
  Task<void> forgetAllFirst() override;
  Task<void> storeFcCounter(int) override;
  Task<void> listenFirstContact() override;
  Task<void> repointHandle() override;
  void notifyScreens() override;
  Task<void> dropPairsHeld() override;
  Task<void> rosterInviteMade() override;
  Task<void> rosterOwed() override;
  void sendHellosOwed() override;
  Task<std::optional<OpenHello>> openHello(std::string) override;
  Task<std::optional<PeerRow>> peerRow(std::string) override;
  Task<void> setBackPaired(std::string, bool) override;
  std::optional<messaging::HelloWire> helloOfWire(const std::string&) override;
  Task<void> receiveHello(int, db::InviteRow, std::string, messaging::HelloWire, std::string,
                          messaging::Arrived) override;
  Task<bool> openedBefore(std::string) override;
  Task<std::optional<messaging::BackPaired>> backPairFromCipher(std::string, std::optional<messaging::Reached>,
                                                                contacts::InviteArrival) override;
  void noteFirstFail(const std::string&) override;
  Task<void> markSeen(std::string, bool) override;
  Task<void> answerNewSession(std::string) override;
  Task<void> helloAnswered(std::string) override;
};

inline constexpr std::int64_t kUpkeepPeriodMs = 3'600'000;
inline constexpr std::int64_t kInHelloKeepMs = 691'200'000;
inline constexpr std::int64_t kOnceOpenerWaitMs = 1'296'000'000;
inline constexpr std::int64_t kSignalWaitForResetMs = 20'000;

class StateInvites {
 public:
  StateInvites(std::shared_ptr<InviteNeeds> needs, std::shared_ptr<InviteCore> core);
  ~StateInvites();

  // The running upkeep, started when none runs.
  Task<void> keepMyInvites();
  // Starts a run when due (an hour since the last, a face newly available, a
  // clock set back); otherwise done at once. A run's error is logged.
  Task<void> keepMyInvitesDue();
  Task<void> listenMyInvites(db::Db db);
  // The user's reset of the main invite; its error reaches the caller.
  Task<void> resetMyInvite();
  Task<void> signalReadyForReset();
  // The settings action "Reset my invite link".
  Task<void> resetInviteAddress();

  // The v4 link of the current main invite (its QR form with qr), or none.
  Task<std::optional<std::string>> myV4Invite(bool qr = false);
  // The link of the identity that serves the account now: the decoy's, or the
  // everyday v4 link, or else its v3 (v2 without a counter or a key) form.
  Task<std::string> sessionInvite();
  std::optional<contacts::InviteFace> mainInviteFace();
  // The core's public key of a secret, or "error: ..." (never throws).
  std::string fcPkOfKey(const Secret& secret);

  // The opener's side.
  Task<void> startFromInvite(std::string peer, signal::LsInvite invite);
  Task<std::string> v4OpenerFields(std::string peer, std::string text);
  Task<bool> v4OpenerWaits(std::string peer);
  Task<bool> onceOpenerWent(std::string peer);

  // The inviter's side: a relay frame under "f<slot>:<invite id>".
  Task<void> receiveAtInvite(int slot, std::string inviteId, std::string content, std::string hash,
                             messaging::Arrived ack, std::optional<messaging::Reached> reached);
  Task<void> spendOpenedInvite(contacts::InviteArrival arrival);

  // State seen by tests.
  bool keeping() const { return keeping_.valid() && !keeping_.done(); }
  std::int64_t keptAt() const { return keptAt_; }
  bool faceMissing() const { return faceMissing_; }

 private:
  Task<void> keepRun();
  Task<void> resetRun();
  Task<void> failAt(std::string reason, std::string hash, messaging::Arrived ack);

  std::shared_ptr<InviteNeeds> needs_;
  std::shared_ptr<InviteCore> core_;
  Task<void> keeping_;
  std::int64_t keptAt_ = 0;
  bool faceMissing_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmo::app
