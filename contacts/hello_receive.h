#pragma once
// Receiving and answering hellos. A hello comes from the relay receive path
// (on the first-contact channel, or at one of the user's own invites) with the
// relay message's authenticated author, its seal key. A hello that passes its
// proof of work, the check and the choice of an id is filed as a waiting hello
// ("in" row) with an unaccepted contact, a message request; from an accepted
// contact with the same key it is answered at once. When two hellos cross,
// the side whose identity key is the smaller drops the incoming one. Every
// refusal is silent towards the sender: its reason goes to the first-contact
// failure log and the relay message is marked seen for a month. Answering
// opens the Signal session from the invite inside the waiting hello.
// Interface thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/db/hello_rows.h"
#include "contacts/hello_wire.h"
#include "messaging/inbound.h"
#include "runtime/not_yet.h"
#include "runtime/task.h"

namespace velmo::db {
class WremDb;
}
namespace velmo::signal {
class SignalSession;
}

namespace velmo::contacts {

// The contact card of a hello's embedded invite (the v4 link fields).
struct HelloCard {
  std::string id;
  std::string onion;
  std::string xpub;  // 64 hex digits
  std::string fc;    // first-contact key, hex
};

// What receiving and answering need of their neighbours.
class HelloReceiveNeeds {
 public:
  virtual ~HelloReceiveNeeds() = default;
  virtual bool decoy() = 0;
  // The main identity's Signal session, while its store is open; none before.
  virtual signal::SignalSession* mainSession() = 0;
  virtual std::shared_ptr<db::WremDb> everyday() = 0;
  // The hello seal key the core derives for the slot from a 64-digit key.
  virtual std::string helloSealPk(int slot, const std::string& key) = 0;
  // The card of an embedded invite; none when it gives no link fields.
  virtual std::optional<HelloCard> cardOf(const signal::LsInvite& invite, ByteView frame) = 0;
  // The time (ms) of the last restore's cut, when known.
  virtual Task<std::optional<std::int64_t>> restoredAt() = 0;

  // Group rosters (keys 66 hex digits).
  virtual Task<bool> rosterKeyIsMember(std::string key) = 0;
  virtual Task<bool> rosterHelloAgain(std::string key) = 0;
  virtual Task<std::optional<std::string>> rosterMemberOf(std::string key) = 0;
  virtual Task<void> rosterHelloTaken(std::string key) = 0;
  virtual Task<void> answerRosterHello(std::string id, std::string group, std::string key) = 0;

  // Choosing the id.
  virtual bool devCardClaim(const std::string& id, const std::string& xpub) = 0;
  // The key (64 hex digits) is blocked in this container.
  virtual Task<bool> keyBlockedHere(std::string key) = 0;
  // The key (64 hex digits) the id is bound to: the main Signal store's, else
  // its contact row's; none when neither holds one.
  virtual Task<std::optional<std::string>> boundIdentity(std::string id) = 0;
  virtual Task<bool> tombedArriving(std::string id) = 0;
  // The id's arrivals go to the everyday database (not a chat hidden in the vault).
  virtual Task<bool> routesToEveryday(std::string id) = 0;
  virtual bool removalUnderWay(const std::string& id) = 0;
  virtual Task<bool> blockedAnywhere(std::string id) = 0;

  // After filing and answering.
  virtual Task<void> afterAccept(std::string id) = 0;
  virtual Task<void> refreshContacts() = 0;
  virtual void notifyListeners() = 0;
  // Opens the session from the peer's invite (processes its bundle, seeds the
  // first device pair, writes the "open" row).
  virtual Task<void> startFromInvite(std::string id, signal::LsInvite invite, Bytes frame) = 0;
  virtual Task<void> rememberPeerFc(std::string id, std::string fcHex) = 0;
};

// The stand-in refuses every check it is asked (blocked, claimed, removed,
// not routed), so no hello is filed through it.
class NotYetHelloReceiveNeeds final : public HelloReceiveNeeds, public rt::NotYet {
 public:
  NotYetHelloReceiveNeeds() : rt::NotYet("HelloReceiveNeeds") {}
  bool decoy() override;
  signal::SignalSession* mainSession() override;
  std::shared_ptr<db::WremDb> everyday() override;
  std::string helloSealPk(int, const std::string&) override;
  std::optional<HelloCard> cardOf(const signal::LsInvite&, ByteView) override;
  Task<std::optional<std::int64_t>> restoredAt() override;
  Task<bool> rosterKeyIsMember(std::string) override;
  Task<bool> rosterHelloAgain(std::string) override;
  Task<std::optional<std::string>> rosterMemberOf(std::string) override;
  Task<void> rosterHelloTaken(std::string) override;
  Task<void> answerRosterHello(std::string, std::string, std::string) override;
  bool devCardClaim(const std::string&, const std::string&) override;
  Task<bool> keyBlockedHere(std::string) override;
  Task<std::optional<std::string>> boundIdentity(std::string) override;
  Task<bool> tombedArriving(std::string) override;
  Task<bool> routesToEveryday(std::string) override;
  bool removalUnderWay(const std::string&) override;
  Task<bool> blockedAnywhere(std::string) override;
  Task<void> afterAccept(std::string) override;
  Task<void> refreshContacts() override;
  void notifyListeners() override;
  Task<void> startFromInvite(std::string, signal::LsInvite, Bytes) override;
  Task<void> rememberPeerFc(std::string, std::string) override;
};

// The id a key takes when it may not use the id its card names: the first
// 16 lower-case hex digits of SHA-256 of the 33-byte key.
std::string unboundIdOf(ByteView identityKey);

class HelloReceiver {
 public:
  explicit HelloReceiver(std::shared_ptr<HelloReceiveNeeds> needs, messaging::FirstFails* fails = nullptr);

  // The frame and nonce of a wire (FirstContactIn::helloOfWire).
  static std::optional<messaging::HelloWire> helloOfWire(const std::string& text) { return contacts::helloOfWire(text); }

  // Files a received hello; `row` is the own invite it arrived at (none on the
  // first-contact channel), `sealKey` the relay message's author (64 hex
  // digits), `contentHash` the relay seen list's key of the message. Runs done
  // (the relay acknowledgement) except when it fails with an error of the
  // database or the Signal binding. (FirstContactIn::receiveHello with slot 0
  // and no row; the receive at an invite with its row.)
  Task<void> receiveHello(int slot, std::optional<HelloInviteRow> row, std::string sealKey,
                          messaging::HelloWire hello, std::string contentHash, std::function<void()> done);

  // The id a hello from the key (33 bytes) is filed under, or none (noted).
  Task<std::optional<std::string>> helloIdOf(Bytes theirKey, HelloCard card);

  // Answers the waiting hello of the contact: opens the session from its
  // invite, remembers the peer's first-contact key, lets the waiting and
  // owed hellos go. Raises what parsing and opening raise.
  Task<void> answerHello(std::string contactId);

  // A hello from the key (33 bytes) waits for acceptance.
  Task<bool> helloWaitsFrom(Bytes key);

  // What the first message to a contact opened from its invite carries.
  struct Opened {
    int ident = 0;
    std::string invite;  // the peer's invite id
    std::string key;     // 66 hex digits
    Bytes seed;          // the first device pair's seed
  };
  // Until the contact pairs back (then its "open" row goes): the opener's
  // data while the first device pair is seeded and in state 4; none otherwise.
  Task<std::optional<Opened>> openHello(std::string contactId);

 private:
  std::shared_ptr<HelloReceiveNeeds> needs_;
  messaging::FirstFails* fails_;
};

}  // namespace velmo::contacts
