#pragma once
// Sending owed hellos. An owed hello ("want" row) goes out in a pass: for each
// owed row, a fresh one-time invite of the main identity is made, wrapped in a
// signed hello to the peer, given its proof of work on a worker, recorded as
// "out" under the new invite's id, listened for on that invite's first-contact
// key, and sent over the relays to the peer's first-contact address. One pass
// runs at a time and callers join it; the outbox drain's calls start at most
// one pass in five minutes. Interface thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/db/hello_rows.h"
#include "contacts/hello_wire.h"
#include "runtime/not_yet.h"
#include "runtime/secure.h"
#include "runtime/task.h"

namespace velmo::db {
class WremDb;
}
namespace velmo::signal {
class SignalSession;
}

namespace velmo::contacts {

inline constexpr std::int64_t kHelloDueGapMs = 300'000;

// A one-time invite of the main identity made for one hello: its row is
// stored and its first-contact key kept.
struct MadeInvite {
  std::string id;  // 32 lower-case hex digits
  Bytes frame;     // the signed invite frame
};

// The contact an owed hello goes to.
struct HelloPeer {
  std::string id;
  bool blocked = false;
};

// What the sending pass needs of its neighbours.
class HelloSendNeeds {
 public:
  virtual ~HelloSendNeeds() = default;
  // The container now serving is the decoy.
  virtual bool decoy() = 0;
  // The everyday identity's keys are held back.
  virtual bool everydayHeld() = 0;
  // The main identity's Signal session, while its store is open; none before.
  virtual signal::SignalSession* mainSession() = 0;
  virtual std::shared_ptr<db::WremDb> everyday() = 0;
  // The contact whose identity key (66 hex digits) this is.
  virtual Task<std::optional<HelloPeer>> contactOfKey(std::string ikey) = 0;
  // The key (64 hex digits) is blocked in this container.
  virtual Task<bool> keyBlockedHere(std::string key) = 0;
  virtual Task<bool> hasSessionWith(std::string id) = 0;
  // Makes and stores a fresh one-time invite of the main identity with its
  // face; none while the face is missing (no own onion key, no face key).
  virtual Task<std::optional<MadeInvite>> makeOneTimeInvite() = 0;
  // Spends a one-time invite: its pre-keys and first-contact key go, used_at is set.
  virtual Task<void> spendOneTime(std::string inviteId) = 0;
  // The first-contact secret (hex) the main identity holds for the invite.
  virtual Task<std::optional<rt::SecureString>> fcSecretOf(std::string inviteId) = 0;
  virtual Task<std::string> subscribeFcKey(int slot, std::string inviteId, rt::SecureString secretHex) = 0;
  virtual Task<std::string> unsubscribeFcKey(int slot, std::string inviteId) = 0;
  // Sends the wire to the peer's key (64 hex digits) at its first-contact
  // address; "ok" when it left.
  virtual Task<std::string> sendHello(std::string key, std::string fc, std::string wire) = 0;
  // The owed hello answers a group roster invite (it goes without a proof of work).
  virtual bool rosterHelloTo(const std::string& inviteId) = 0;
  // Owes the hellos of older peers that are due.
  virtual Task<void> oweOldPeerHellos() = 0;
  // The X25519 key (64 hex digits) the main Signal store holds for the peer.
  virtual Task<std::optional<std::string>> peerXPubOf(std::string id) = 0;
  // Spends the own invite of the id, when it exists, as if it had been opened.
  virtual Task<void> spendOpenedInvite(int slot, std::string inviteId) = 0;
};

// The stand-in: sends nothing and makes no invite, so owed rows stay.
class NotYetHelloSendNeeds final : public HelloSendNeeds, public rt::NotYet {
 public:
  NotYetHelloSendNeeds() : rt::NotYet("HelloSendNeeds") {}
  bool decoy() override;
  bool everydayHeld() override;
  signal::SignalSession* mainSession() override;
  std::shared_ptr<db::WremDb> everyday() override;
  Task<std::optional<HelloPeer>> contactOfKey(std::string) override;
  Task<bool> keyBlockedHere(std::string) override;
  Task<bool> hasSessionWith(std::string) override;
  Task<std::optional<MadeInvite>> makeOneTimeInvite() override;
  Task<void> spendOneTime(std::string) override;
  Task<std::optional<rt::SecureString>> fcSecretOf(std::string) override;
  Task<std::string> subscribeFcKey(int, std::string, rt::SecureString) override;
  Task<std::string> unsubscribeFcKey(int, std::string) override;
  Task<std::string> sendHello(std::string, std::string, std::string) override;
  bool rosterHelloTo(const std::string&) override;
  Task<void> oweOldPeerHellos() override;
  Task<std::optional<std::string>> peerXPubOf(std::string) override;
  Task<void> spendOpenedInvite(int, std::string) override;
};

// A failed send that concerns only this hello ("error: bad ", "error: wrap: "):
// the pass goes on with the next one.
bool helloFailsAlone(std::string_view result);

// The signed hello frame answering the invite id (16 bytes, zeros for none)
// to the receiver's 33-byte key around a new one-time invite; the frame is
// parsed back once as a check.
Bytes makeHelloFrame(signal::SignalSession& session, ByteView answers, ByteView receiverKey, const MadeInvite& invite);

class HelloSender {
 public:
  explicit HelloSender(std::shared_ptr<HelloSendNeeds> needs);
  HelloSender(const HelloSender&) = delete;
  HelloSender& operator=(const HelloSender&) = delete;

  // Starts a pass, or joins the one running. With due (the outbox drain) a
  // call within five minutes of the last call that went through does nothing.
  // The task never fails. (ContactUpkeep::sendHellosOwed.)
  Task<void> sendHellosOwed(bool due = false);
  bool passRunning() const { return busy_; }

  // Owes a hello answering the peer's invite id (16 bytes, zeros for none) to
  // the peer's 33-byte key at its first-contact key, replacing an owed one,
  // and starts a pass (not awaited).
  Task<void> wantHello(Bytes answers, std::string fc, Bytes key);
  // The 66-digit keys under which the contact may stand in hello rows: the
  // given ones, its stored key and the Signal store's, those of exactly 64 hex
  // digits after trimming, lower-cased, with "05" in front.
  Task<std::set<std::string>> hellosKeysOf(std::string id, std::set<std::string> keys = {});
  // Lets every hello row of the keys go; the own invites of hellos sent to
  // them are spent as if opened. Never fails.
  Task<void> dropHellos(std::set<std::string> keys);

 private:
  Task<void> pass();
  Task<void> sendHellos();
  // True to go on with the next owed hello.
  Task<bool> sendOneHello(db::Db db, db::OwedHello row);

  std::shared_ptr<HelloSendNeeds> needs_;
  std::int64_t lastCallMs_ = 0;
  bool busy_ = false;
  std::optional<Task<void>> running_;
};

}  // namespace velmo::contacts
