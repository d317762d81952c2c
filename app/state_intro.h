#pragma once
// Introductions in the application state. The user introduces two accepted
// contacts: each receives the other's card in an envelope with an empty text.
// The receiver keeps the introduced person as a pending contact vouched for
// by the introducer, listens for them and asks for a session, so that either
// side can write first past the stranger gate. Interface thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "messaging/wire/envelope.h"
#include "runtime/not_yet.h"
#include "runtime/task.h"

namespace velmo::db {
class WremDb;
}

namespace velmo::app {

using IntroDb = std::shared_ptr<db::WremDb>;

// A contact's row as the card reads it, from the database that serves the peer.
struct IntroContact {
  bool accepted = false;
  std::string xpub;
  std::string onion;
  std::optional<std::int64_t> avatar;
  bool backPaired = false;
};

// What introductions need of their neighbours.
class IntroNeeds {
 public:
  virtual ~IntroNeeds() = default;
  // The container now serving is the decoy.
  virtual bool quietContainer() = 0;
  // Blocked in the everyday database, the open vault database or by the vault router.
  virtual rt::Task<bool> blockedAnywhere(std::string peer) = 0;
  virtual bool devId(const std::string& peer) = 0;
  // The peer's key is held back after a key change.
  virtual rt::Task<bool> keyHeldBack(std::string peer) = 0;
  virtual rt::Task<std::optional<IntroContact>> contactOf(std::string peer) = 0;
  // The X25519 key the peer's Signal session holds.
  virtual rt::Task<std::optional<std::string>> sessionXPub(std::string peer) = 0;
  // The peer's first-contact block held in memory.
  virtual std::optional<std::string> fcOf(const std::string& peer) = 0;
  // Sends the card to the peer in an envelope with an empty text and the
  // own sender block; true when it went.
  virtual rt::Task<bool> sendIntro(std::string peer, messaging::IntroFrame card) = 0;

  // Taking one in.
  virtual std::string ownId() = 0;
  virtual rt::Task<bool> acceptIntros() = 0;
  virtual rt::Task<bool> acceptedIn(IntroDb db, std::string id) = 0;
  // The card claims the developers' identity by id, X25519 key or first-contact block.
  virtual bool devClaim(const messaging::IntroFrame& card) = 0;
  // The key is blocked in an open database or by the vault router.
  virtual rt::Task<bool> keyBlocked(std::string xpub) = 0;
  virtual bool isEveryday(const IntroDb& db) = 0;
  virtual rt::Task<bool> routedToEveryday(std::string id) = 0;
  // The local id under which the id of a card with the X25519 key is kept, when it differs.
  virtual rt::Task<std::optional<std::string>> seatOf(std::string id, std::string xpub) = 0;
  // The row's accepted value; none without a row.
  virtual rt::Task<std::optional<bool>> rowAccepted(IntroDb db, std::string id) = 0;
  virtual rt::Task<bool> blockedIn(IntroDb db, std::string id) = 0;
  virtual IntroDb everyday() = 0;
  // A bare pending row (first and last seen now) unless one exists.
  virtual rt::Task<void> addBareContact(IntroDb db, std::string id, std::string onion, std::string xpub) = 0;
  virtual rt::Task<void> addVouch(IntroDb db, std::string id, std::string voucher, std::optional<std::string> note,
                                  std::optional<std::int64_t> at) = 0;
  // Out of the archive when archived and not accepted.
  virtual rt::Task<void> unarchivePending(IntroDb db, std::string id) = 0;
  virtual rt::Task<void> setAvatar(IntroDb db, std::string id, std::int64_t avatar) = 0;
  // Everyday: subscribes to the peer; vault: keeps the key as the peer's and listens hidden.
  virtual rt::Task<void> listenFor(IntroDb db, std::string id, std::string xpub) = 0;
  // A session with the peer is wanted, and the peer is sent a bundle request.
  virtual rt::Task<void> askSession(std::string id) = 0;
  virtual rt::Task<void> refreshContacts() = 0;
};

// The stand-in: sends nothing and takes no introduction in.
class NotYetIntroNeeds final : public IntroNeeds, public rt::NotYet {
 public:
  NotYetIntroNeeds() : rt::NotYet("IntroNeeds") {}
  bool quietContainer() override;
  rt::Task<bool> blockedAnywhere(std::string) override;
  bool devId(const std::string&) override;
  rt::Task<bool> keyHeldBack(std::string) override;
  rt::Task<std::optional<IntroContact>> contactOf(std::string) override;
  rt::Task<std::optional<std::string>> sessionXPub(std::string) override;
  std::optional<std::string> fcOf(const std::string&) override;
  rt::Task<bool> sendIntro(std::string, messaging::IntroFrame) override;
  std::string ownId() override;
  rt::Task<bool> acceptIntros() override;
  rt::Task<bool> acceptedIn(IntroDb, std::string) override;
  bool devClaim(const messaging::IntroFrame&) override;
  rt::Task<bool> keyBlocked(std::string) override;
  bool isEveryday(const IntroDb&) override;
  rt::Task<bool> routedToEveryday(std::string) override;
  rt::Task<std::optional<std::string>> seatOf(std::string, std::string) override;
  rt::Task<std::optional<bool>> rowAccepted(IntroDb, std::string) override;
  rt::Task<bool> blockedIn(IntroDb, std::string) override;
  IntroDb everyday() override;
  rt::Task<void> addBareContact(IntroDb, std::string, std::string, std::string) override;
  rt::Task<void> addVouch(IntroDb, std::string, std::string, std::optional<std::string>,
                          std::optional<std::int64_t>) override;
  rt::Task<void> unarchivePending(IntroDb, std::string) override;
  rt::Task<void> setAvatar(IntroDb, std::string, std::int64_t) override;
  rt::Task<void> listenFor(IntroDb, std::string, std::string) override;
  rt::Task<void> askSession(std::string) override;
  rt::Task<void> refreshContacts() override;
};

// A wrem id's shape: three lower-case words of 1 to 16 letters joined by "-",
// or 16 lower-case hexadecimal digits.
bool wremIdShaped(const std::string& id);

// The seat of a card's id from the X25519 key a contact row here holds for
// that id: none (the id is its own seat) when no row holds a key or the row
// holds the card's key (in any case); otherwise the id the card's key has
// when unbound (16 hex digits of the SHA-256 of its identity key). Throws
// std::invalid_argument when the card's key is no X25519 key.
std::optional<std::string> seatForKey(const std::optional<std::string>& heldKey, const std::string& cardKey);

class StateIntro {
 public:
  explicit StateIntro(std::shared_ptr<IntroNeeds> needs) : needs_(std::move(needs)) {}

  // Whether the card of second reached first, and the card of first reached second.
  rt::Task<std::pair<bool, bool>> introduce(std::string first, std::string second, std::string note);
  rt::Task<std::optional<messaging::IntroFrame>> introCardFor(std::string peer, std::string note);
  // Takes in an introduction from an envelope; every refusal ends it
  // silently. Never fails. (ContactArrivals::applyIntro.)
  rt::Task<void> applyIntro(std::string from, messaging::IntroFrame frame, IntroDb db,
                            std::optional<std::int64_t> arrivedAt);

 private:
  rt::Task<bool> sendOne(std::string peer, messaging::IntroFrame card);
  rt::Task<void> apply(std::string from, messaging::IntroFrame frame, IntroDb db,
                       std::optional<std::int64_t> arrivedAt);

  std::shared_ptr<IntroNeeds> needs_;
};

}  // namespace velmo::app
