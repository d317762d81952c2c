#pragma once
// The doors of the application state: which identity serves each peer (the
// process-wide peer → identity map, rebuilt at each start of listening and
// corrected on every seal), the faces of the identities, and the door every
// sealed frame passes.
//
// Ports it fills (the lead's adapters below wrap the rest of each class):
//   signal::SealFrames::doorFor           → StateDoor::doorFor
//   signal::IdentityStore::identOfPeer    → StateDoor::identOfPeer
//   messaging::ListenIdentities::loadIdents, identOfPeer → StateDoor::loadIdents, identOfPeer
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/db/sql.h"
#include "contacts/doors.h"
#include "messaging/receive/listen_ports.h"
#include "runtime/not_yet.h"
#include "runtime/task.h"
#include "signal/ports.h"

namespace velmo::app {

using contacts::IdentityFace;
using contacts::OtherIdentity;
using rt::Task;

// What the doors read of the application state, the core and the Signal layer.
class DoorNeeds {
 public:
  virtual ~DoorNeeds() = default;
  virtual Task<std::optional<db::Db>> everydayDb() = 0;
  // The vault database while the vault is open.
  virtual Task<std::optional<db::Db>> openVault() = 0;
  // Identity 0 as the core gives it: the X25519 key (AppIo.xPub) and the Ed25519 key.
  virtual std::string xPub() = 0;
  virtual std::string edPub() = 0;
  // Identity 0 as the application state holds it.
  virtual std::string ownId() = 0;
  virtual std::string onion() = 0;
  virtual std::optional<std::string> handle() = 0;
  virtual std::optional<std::int64_t> avatar() = 0;
  // The first-contact counter in memory, once the first-contact state is loaded.
  virtual std::optional<std::int64_t> fcCounterLoaded() = 0;
  // The secure-storage item "fc_counter".
  virtual Task<std::optional<std::string>> readFcCounter() = 0;
  // The core's first-contact public key of a counter (hex, or a text beginning "error").
  virtual Task<std::string> firstContactPk(std::int64_t counter) = 0;
  // Opens identity n's Signal store (signalOfIdent) and gives its X25519
  // public key (64 hex digits); fails when it cannot be opened.
  virtual Task<std::string> openIdentity(int n) = 0;
  // True while some identity other than 0 has an open store.
  virtual bool storesOpened() = 0;
  virtual void log(const std::string& line) = 0;
};

// The stand-in while the application state does not fill the doors' needs:
// no database, no vault, no first-contact key (a door that needs one refuses).
class NotYetDoorNeeds final : public DoorNeeds, public rt::NotYet {
 public:
  NotYetDoorNeeds() : rt::NotYet("DoorNeeds") {}
  Task<std::optional<db::Db>> everydayDb() override;
  Task<std::optional<db::Db>> openVault() override;
  std::string xPub() override;
  std::string edPub() override;
  std::string ownId() override;
  std::string onion() override;
  std::optional<std::string> handle() override;
  std::optional<std::int64_t> avatar() override;
  std::optional<std::int64_t> fcCounterLoaded() override;
  Task<std::optional<std::string>> readFcCounter() override;
  Task<std::string> firstContactPk(std::int64_t) override;
  Task<std::string> openIdentity(int) override;
  bool storesOpened() override;
  void log(const std::string&) override;
};

class StateDoor {
 public:
  explicit StateDoor(std::shared_ptr<DoorNeeds> needs);

  // Rebuilds the peer → identity map from the everyday and (when open) the
  // vault database, and opens the store of every identity in use.
  Task<void> loadIdents();
  // The identity that serves the peer, with the map brought up to date;
  // OtherIdentity("two identities") when the databases disagree.
  Task<int> identForSeal(std::string peer);
  // The map's entry for the peer, or 0. Reads only the map.
  int identOfPeer(const std::string& peer) const;
  Task<IdentityFace> faceOf(int n);
  // Identity 0's current first-contact public key; OtherIdentity("first-contact key unread").
  Task<std::string> mainFcNow();
  // The serving identity and the door frame of the frame; raises OtherIdentity.
  Task<std::pair<int, std::string>> doorFor(std::string peer, std::string frame);

  const std::map<std::string, int>& idents() const { return idents_; }

 private:
  Task<std::optional<db::Db>> databaseAt(int which);
  std::shared_ptr<DoorNeeds> needs_;
  std::map<std::string, int> idents_;
};

// Sealing passes the door; the screenshot word and the opener fields go to the port wrapped.
class DoorSealFrames final : public signal::SealFrames {
 public:
  DoorSealFrames(std::shared_ptr<StateDoor> door, std::shared_ptr<signal::SealFrames> rest);
  std::string shotsOnWire(const std::string& peer, const std::string& text) override;
  Task<std::string> v4OpenerFields(const std::string& peer, const std::string& text) override;
  Task<std::pair<int, std::string>> doorFor(const std::string& peer, const std::string& text) override;

 private:
  std::shared_ptr<StateDoor> door_;
  std::shared_ptr<signal::SealFrames> rest_;
};

// The Signal layer's identity of a peer from the doors; the rest from the port wrapped.
class DoorIdentityStore final : public signal::IdentityStore {
 public:
  DoorIdentityStore(std::shared_ptr<StateDoor> door, std::shared_ptr<signal::IdentityStore> rest);
  Task<int> identOfPeer(const std::string& peer) override;
  Task<std::optional<db::Db>> everydayDb() override;
  Task<std::string> identityPut(int ident, const signal::Secret& xPriv) override;

 private:
  std::shared_ptr<StateDoor> door_;
  std::shared_ptr<signal::IdentityStore> rest_;
};

// Listening loads the doors and reads the peer's identity from them; the rest from the port wrapped.
class DoorListenIdentities final : public messaging::ListenIdentities {
 public:
  DoorListenIdentities(std::shared_ptr<StateDoor> door, std::shared_ptr<messaging::ListenIdentities> rest);
  Task<void> loadIdents() override;
  Task<void> pushPairSeeds() override;
  Task<int> identOfPeer(std::string peer) override;
  bool signalReady() override;
  Task<void> signalStoreReady() override;
  void pqUpkeepDue() override;

 private:
  std::shared_ptr<StateDoor> door_;
  std::shared_ptr<messaging::ListenIdentities> rest_;
};

}  // namespace velmo::app
