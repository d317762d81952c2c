#pragma once
// The sealing and opening entry points: every message of the system is sealed
// for a peer through signalSeal and every sealed payload is opened through
// signalDecrypt. A sealed payload is standard base64 of one kind byte (2 a
// message, 3 an opener) and the ciphertext. Also here: the per-identity store
// map, the filing of sessions opened under the first-contact placeholder, peer
// bundles, classic contact cards, the opening of the main store at boot with
// the restore marks, and the restore cut of the vault. What they ask of their
// neighbours comes through the layer's ports (signal/ports.h).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/db/sql.h"
#include "runtime/task.h"
#include "signal/ports.h"
#include "signal/signal_session.h"

namespace velmo::signal {

struct SealResult {
  std::string cipher;
  int ident = 0;  // the identity whose store sealed it (0 for the developers lane too)
};

// A linked computer sent the message as device copies from here (treated as sent).
class DeviceSent : public std::runtime_error {
 public:
  DeviceSent() : std::runtime_error("DeviceSent") {}
};
// A linked computer could not send any device copy.
class DeviceCannotReach : public std::runtime_error {
 public:
  DeviceCannotReach() : std::runtime_error("DeviceCannotReach") {}
};
// The arrival shelf refused the message; the session stays as it was.
class ShelfFull : public std::runtime_error {
 public:
  explicit ShelfFull(std::string peer = "", std::string mediaId = "")
      : std::runtime_error("ShelfFull"), peer(std::move(peer)), mediaId(std::move(mediaId)) {}
  std::string peer, mediaId;
};


bool isDevId(const std::string& chatId);  // trimmed, lower-cased, begins "dev:"

Task<SealResult> signalSeal(std::string peer, std::string text, bool onlySettled = false, bool unheld = false);
Task<std::string> signalEncrypt(std::string peer, std::string text, bool onlySettled = false);
// The unpadded plaintext envelope, or none for anything that does not open
// (ShelfFull alone is passed on).
Task<std::optional<std::string>> signalDecrypt(std::string peer, std::string payload, bool flagKeyChange = false,
                                               std::function<bool(const std::string&)> keep = nullptr);

// The store of an identity: the main session for 0, else one made at first use.
Task<SignalSession*> signalOfIdent(int ident);
// The developers lane's store for a developers chat, else the store of the identity that serves the peer.
Task<SignalSession*> signalFor(std::string peer);
std::map<int, std::unique_ptr<SignalSession>>& identStores();

Task<void> keepOpenedSession(std::string peer, Secret record, Also also = nullptr);
Task<void> processPeerBundle(std::string peer, std::string bundleB64, SignalSession* into = nullptr);
bool classicCardHolds(const VelmoSignal& lib, const std::string& card);
// Sets the main store up at boot, with the restore marks of the preferences.
Task<void> openSignalStore(SignalSession& store, db::Db db, Secret xPriv, Bytes xPub);
Task<std::string> makePreKeyBundleB64(SignalSession* store = nullptr);
Task<void> vaultRestoreCut(db::Db vault);
bool& vaultCutWaits();

// Duplicate openers: the hashes of refused payloads (at most 64, oldest out).
void noteOpenedBefore(const std::string& payload);
bool takeOpenedBefore(const std::string& payload);
std::size_t openedBeforeCount();
void clearOpenedBefore();

// Runs the work in the peer's serial lane of the main session: what the data
// layer's PeerSessions port chains its per-contact work on.
Task<void> mainSessionLane(const std::string& peer, std::function<Task<void>()> work);

}  // namespace velmo::signal
