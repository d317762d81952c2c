#pragma once
// The sealing and opening entry points: every message of the system is sealed
// for a peer through signalSeal and every sealed payload is opened through
// signalDecrypt. A sealed payload is standard base64 of one kind byte (2 a
// message, 3 an opener) and the ciphertext. Also here: the per-identity store
// map, the filing of sessions opened under the first-contact placeholder, peer
// bundles, classic contact cards, the opening of the main store at boot with
// the restore marks, and the restore cut of the vault.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/db/sql.h"
#include "runtime/task.h"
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

using Sizer = std::function<Task<std::optional<std::size_t>>(const std::string& text)>;
using Sealer = std::function<Task<std::string>(const std::string& text, std::size_t size)>;

// What the entry points use of neighbouring subsystems. Each has a safe
// default until its owner installs it.
struct EntryNeighbours {
  // Developers chat: its lane's sealing and store (none without a seat).
  std::function<Task<std::string>(const std::string& chatId, const std::string& text)> devLaneEncrypt;
  std::function<SignalSession*(const std::string& chatId)> devLaneStore;
  // Finishing the envelope for the peer (screenshot rule and capabilities, v4
  // opener fields, the identity that serves the chat and its frame).
  std::function<std::string(const std::string& peer, const std::string& text)> shotsOnWire;
  std::function<Task<std::string>(const std::string& peer, const std::string& text)> v4OpenerFields;
  std::function<Task<std::pair<int, std::string>>(const std::string& peer, const std::string& text)> doorFor;
  std::function<Task<int>(const std::string& peer)> identOfPeer;
  // The everyday database (for further identities' stores) and the core's
  // taking of an identity's private key ("ok" or an error text).
  std::function<Task<db::Db>()> everydayDb;
  std::function<Task<std::string>(int ident, const Secret& xPriv)> identityPut;
  // Linked computers and device copies.
  std::function<bool()> linkedRole;
  std::function<Task<bool>(int ident, SignalSession&, const std::string& peer, const std::string& text)> deviceSealHere;
  std::function<Task<std::optional<std::string>>(int ident, SignalSession&, const std::string& peer,
                                                 const std::string& text, Sizer, Sealer)>
      deviceSeal;
  std::function<Task<void>(SignalSession&, const std::string& peer, const Bytes& identity, const Secret& record)>
      devOpened;
  // The application state's callbacks: a fresh card for a restored session,
  // the held test of a changed key, and the key-changed notice.
  std::function<Task<std::optional<LsBundle>>(const std::string& peer)> freshCard;
  std::function<Task<bool>(const std::string& peer, bool strict)> keyHeld;
  std::function<Task<void>(const std::string& peer)> keyChanged;
  // The vault's restore cut (contacts layer) and the preference it reads.
  std::function<Task<bool>(const db::Db& vault, std::int64_t at)> restoreCutsVaultDevices;
};
EntryNeighbours& entryNeighbours();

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
