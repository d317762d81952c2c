#pragma once
// What the vault needs of its neighbours, one small interface for each
// neighbour that serves it: the application core's lists and identity, the
// media files, the receive path, the filing of arrivals, drafts, notifications,
// first contact, the block rows, the hidden devices, the screens, Signal, the
// opened vault's upkeep, the engine's decoy and vault keys, the chat mover and
// the file move; and for the panic wipe and the picture lock, the same.
//
// VaultPorts and WipePorts default to the NotYet stand-ins
// (vault/not_yet_ports.h); realVaultPorts() and realWipePorts()
// (vault/real_ports.h) put in the parts this layer serves itself.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/db/session.h"
#include "app/db/wrem_db.h"
#include "runtime/codec.h"
#include "runtime/secure.h"
#include "runtime/task.h"
#include "vault/chat_move_parts.h"
#include "vault/router_store.h"

namespace velmo::vault {

using DbPtr = std::shared_ptr<db::WremDb>;
using db::SessionPtr;
using rt::Task;
using PhotoBook = std::map<std::string, std::vector<std::uint8_t>>;

// --- Values that cross these ports ---------------------------------------------------------------

// The application core's lists of one side (its contact rows, group rows, the
// own-devices row). The vault only carries them from one side switch to the
// next and hands them back; the application core derives its own type from
// this one.
class CarriedLists {
 public:
  virtual ~CarriedLists() = default;
};
using Carried = std::shared_ptr<const CarriedLists>;

// The decoy identity as the application shows it.
struct QuietIdentity {
  std::string id;
  std::string edPub;
  std::string xPub;
  std::string onion;
  std::string invite;
  std::optional<std::string> inviteQr;
  bool operator==(const QuietIdentity&) const = default;
};

// What one side shows.
struct SideLists {
  Carried contacts;
  std::int64_t requests = 0;
  Carried groups;
  std::optional<std::int64_t> quietAvatar;
  Carried devRow;
  PhotoBook photos;
};

struct ContactsLoad {
  Carried contacts;
  std::int64_t requests = 0;
  Carried devRow;
};

// The fields of an unwrapped arrival that the sealing decides on.
struct ArrivalFacts {
  std::string text;
  std::optional<std::string> msgUid;
  std::optional<std::string> mediaId;
  std::optional<std::int64_t> chunkIndex;
  std::optional<std::int64_t> chunkTotal;
  std::optional<std::string> preview;
  bool hasImage = false;
  bool hasFile = false;
  bool hasDrop = false;
  std::optional<std::string> dropWire;  // the drop offer ("bl") as JSON text, with its token
  std::optional<std::string> fileName;
  std::optional<std::string> groupId;
  std::optional<std::string> groupControlType;  // set when a group control came
  std::optional<std::string> deliveredUid;
  bool intro = false, need = false, pin = false, vote = false, pollClose = false, reaction = false, edit = false,
       unsend = false;
};

// What Arrivals::applyIncoming throws for an arrival that must wait in another
// database (HeldIn), and for a first message without its proof of work (NoProof).
class HeldIn : public std::runtime_error {
 public:
  explicit HeldIn(DbPtr in) : std::runtime_error("HeldIn"), db(std::move(in)) {}
  DbPtr db;
};
class NoProof : public std::runtime_error {
 public:
  NoProof() : std::runtime_error("NoProof") {}
};

enum class Shelved { kept, full, dropped };

// (invite link, QR link)
using InviteLinks = std::pair<std::string, std::optional<std::string>>;

// --- The vault's ports -------------------------------------------------------------------------

// The application core's contact and group lists.
class ChatLists {
 public:
  virtual ~ChatLists() = default;
  virtual Task<ContactsLoad> contactsOf(SessionPtr session) = 0;
  virtual Task<Carried> groupsOf(SessionPtr session) = 0;
  virtual Task<void> refreshContacts() = 0;
  virtual Task<void> refreshGroups() = 0;
  // Group rows left half-made by an interrupted group change.
  virtual Task<void> dropGroupLeftovers(DbPtr d) = 0;
};

// The application core's own identity and role.
class OwnSide {
 public:
  virtual ~OwnSide() = default;
  virtual std::string ownId() = 0;
  virtual bool everydayMovedAway() = 0;
  // Whether this device is a linked one (no vault and no decoy on it).
  virtual bool linkedRole() = 0;
};

// Photos, files and media.
class MediaFiles {
 public:
  virtual ~MediaFiles() = default;
  virtual Task<void> sweepUnnamedWallpapers(DbPtr d, std::int64_t cutoff, bool vaultOpen) = 0;
  virtual Task<void> sweepUnnamedMedia(DbPtr d, std::int64_t cutoff, bool vaultOpen) = 0;
  virtual Task<std::optional<PhotoBook>> photoBookOf(SessionPtr session, std::string id) = 0;
  virtual PhotoBook photoBookNow() = 0;
  virtual void putPhotoBook(PhotoBook book) = 0;
  virtual void refreshTransfers() = 0;
  virtual Task<void> vaultFetchStops(DbPtr vault) = 0;
  virtual Task<void> loadFileWaits() = 0;
  virtual Task<void> fetchDrops() = 0;
  // Whether a dropped file of this name (none: a picture) is fetched at once.
  virtual Task<bool> getsNow(std::optional<std::string> fileName) = 0;
  virtual void holdDrop(const ArrivalFacts& arrival) = 0;
};

// The receive path's state across a side switch, and what it sends or asks for
// when a side opens.
class ReceivePath {
 public:
  virtual ~ReceivePath() = default;
  // Whether the everyday side's receiving is held (to be resumed after the switch).
  virtual bool everydayHeld() = 0;
  virtual void settleHoldMark() = 0;
  virtual void liftEverydayHold() = 0;
  virtual Task<void> resumeEveryday() = 0;
  virtual void dropOpened() = 0;
  virtual void typingBridgesRead() = 0;
  virtual void decoyEntered(std::int64_t at) = 0;
  virtual Task<void> drainOutbox() = 0;
  virtual Task<void> askForMissingSlices() = 0;
  virtual Task<void> relistenMoved(std::vector<std::string> out) = 0;
};

// The messaging layer's side of the sealed arrivals: reading an envelope,
// filing what the drain opens, and the frames a sealed record asks for.
class Arrivals {
 public:
  virtual ~Arrivals() = default;
  // Files one opened arrival into the vault; throws HeldIn or NoProof.
  virtual Task<void> applyIncoming(std::string peer, Unsealed record, DbPtr into) = 0;
  // Shelves an arrival in the database that holds it for now.
  virtual Task<Shelved> holdArrival(DbPtr in, std::string peer, std::string envelope) = 0;
  virtual Task<void> sendDeliveryReceipt(std::string peer, std::string uid) = 0;
  // The sender's (onion, exchange key) as the envelope names it; none when it names none.
  virtual std::optional<std::pair<std::string, std::string>> senderAddress(const std::string& envelope) = 0;
  // Whether the envelope carries only a device's words (no receipt goes back).
  virtual bool deviceWordsOnly(const std::string& envelope) = 0;
  virtual Task<void> queueFrame(DbPtr d, std::string uid, std::string kind, std::string peer, std::string body) = 0;
  virtual Task<void> resendTo(DbPtr d, std::string peer, std::optional<std::int64_t> since) = 0;
  virtual Task<void> resendGroupTextsTo(DbPtr d, std::string peer, std::int64_t value) = 0;
};

// Drafts.
class Drafts {
 public:
  virtual ~Drafts() = default;
  virtual void forgetDrafts(const db::WremContainer& container) = 0;
  virtual Task<void> settleDrafts(const db::WremContainer& container) = 0;
  virtual Task<void> dropDraft(DbPtr d, std::string chat, bool group) = 0;
  virtual Task<void> writeDraft(const db::WremContainer& container, std::string chat, bool group) = 0;
  // Holds the drafts of these chats while they move; the answer releases them.
  virtual std::function<void()> holdDraftsOf(std::vector<db::ChatRef> chats) = 0;
  virtual void forgetChatDraft(const db::WremContainer& container, std::string chat, bool group) = 0;
  virtual void dropChatDraft(std::string peer) = 0;
  virtual void dropGroupDraft(std::string group) = 0;
};

// The notification shade.
class Notices {
 public:
  virtual ~Notices() = default;
  virtual Task<void> clearNotificationsFor(std::string chatKey) = 0;
  virtual Task<void> clearAllNotifications(std::string reason) = 0;
};

// Contacts and first contact.
class FirstContacts {
 public:
  virtual ~FirstContacts() = default;
  virtual Task<void> retryFirsts() = 0;
  virtual Task<void> trimFirstIn(DbPtr vault) = 0;
  virtual Task<void> marksAtOpen(DbPtr vault) = 0;
  virtual Task<void> letHeldIn(DbPtr vault) = 0;
  virtual Task<void> vaultMadeAfterRestore(DbPtr vault) = 0;
  virtual Task<void> vaultRestoreCut(DbPtr vault) = 0;
  virtual void forgetPairSeen(std::vector<std::string> peers) = 0;
  // Forgets the peers' first-contact entries ("peer_fc"); a failing write fails.
  virtual Task<void> forgetPeerFirstContacts(std::set<std::string> peers) = 0;
  // The decoy's invite links of the decoy database, or a failure.
  virtual Task<InviteLinks> decoyInvite(DbPtr d, QuietIdentity described, const rt::SecureString& edPriv, bool fresh,
                                        std::int64_t born) = 0;
};

// The block rows.
class BlockRows {
 public:
  virtual ~BlockRows() = default;
  // (blocked keys, tombs) of a database.
  virtual Task<std::pair<std::vector<std::string>, std::vector<std::string>>> blocksOf(DbPtr d) = 0;
  virtual Task<void> takeBlocks(DbPtr d, std::vector<std::string> keys, std::vector<std::string> tombs) = 0;
  // Whether the peer was blocked at that time.
  virtual Task<bool> blockedThen(DbPtr d, std::string peer, std::int64_t at) = 0;
  virtual Task<void> noteBlockedDrop(DbPtr d, std::string peer, std::string uid) = 0;
  // Whether an exchange key is blocked on this side.
  virtual bool keyBlockedHere(const std::string& xkey) = 0;
};

// The device layer: own devices and the devices of hidden chats.
class VaultDevices {
 public:
  virtual ~VaultDevices() = default;
  virtual Task<void> listenHiddenDevices() = 0;
  virtual Task<void> vaultDevicesOut(DbPtr vault) = 0;
  virtual Task<void> vaultDevicesIn(DbPtr vault) = 0;
  virtual Task<std::optional<std::string>> devHiding(std::string peer) = 0;
  virtual Task<void> devMoved(std::string key, bool hidden) = 0;
  virtual Task<std::optional<std::string>> devShownKey(std::string peer) = 0;
  // Applies a sealed device line; false when it could not be applied yet.
  virtual Task<bool> unsealDeviceLine(DbPtr vault, Unsealed record) = 0;
  virtual bool deviceReceiveRuns() = 0;
  virtual Task<void> listenDevicesOf(std::string key) = 0;
  virtual void devicesShown(std::string peer) = 0;
  virtual Task<std::vector<db::ChatRef>> ownBeforeHide(std::vector<db::ChatRef> chats) = 0;
  virtual Task<void> ownAfterHide(std::vector<db::ChatRef> known, std::vector<db::ChatRef> moved) = 0;
  virtual Task<void> ownPass() = 0;
  virtual void endHistoryCopies() = 0;
};

// The screens and controls.
class VaultScreens {
 public:
  virtual ~VaultScreens() = default;
  // Waits for the next frame, at most limitMs.
  virtual Task<void> nextFrame(std::int64_t limitMs) = 0;
  virtual Task<void> dropOurClip(bool all, bool quietOnly) = 0;
  virtual Task<void> dropLabelledClip() = 0;
  virtual void clearToasts() = 0;
  virtual void clearWallpaperCache() = 0;
  virtual Task<void> dropNotesExports() = 0;
  virtual void bumpChatRevision(const std::string& chatKey) = 0;
  // The toast after a hide or show from a menu ("Hidden from your chat list", "Try again").
  virtual void moveToast(bool ok, bool hide) = 0;
  // The desktop lock's note for the decoy (none on other platforms).
  virtual void decoyNoteRead(std::optional<std::string> note) = 0;
  // Where the desktop lock keeps a changed note of the decoy.
  virtual void keepDecoyNotesWith(std::function<Task<void>(std::string)> keep) = 0;
};

// Signal sessions of a container.
class SignalSessions {
 public:
  virtual ~SignalSessions() = default;
  virtual Task<void> bootstrapSignal(DbPtr d, const rt::SecureString& xPriv, const std::string& xPub) = 0;
  virtual Task<std::string> bundleOf(DbPtr d) = 0;
  virtual Task<void> dropSignalSession(DbPtr d, std::string peer) = 0;
};

// The row upkeep of an opened vault.
class VaultUpkeep {
 public:
  virtual ~VaultUpkeep() = default;
  virtual Task<void> purgeExpired(DbPtr vault) = 0;
  virtual Task<void> groupShotsAtOpen(DbPtr vault) = 0;
  virtual Task<void> fillSearch(DbPtr vault) = 0;
  virtual void resetVaultSearch() = 0;
};

// The engine's calls of the decoy identity and the vault keys.
class DecoyEngine {
 public:
  virtual ~DecoyEngine() = default;
  using Texts = std::map<std::string, std::string>;
  virtual std::optional<Texts> quietIdentity() = 0;
  virtual std::optional<Texts> quietDescribe(const rt::SecureString& ed, const rt::SecureString& x,
                                             const rt::SecureString& onion) = 0;
  virtual std::string quietFirstContactPk(const rt::SecureString& x) = 0;
  virtual std::string decoyLaneNew() = 0;
  // (public key, private key) of a new vault.
  virtual std::pair<std::string, rt::SecureString> vaultKeys() = 0;
};

// The chat mover over a primary and a vault database (none: the primary alone).
class ChatMovers {
 public:
  virtual ~ChatMovers() = default;
  virtual std::shared_ptr<ChatMover> mover(DbPtr primary, DbPtr vault) = 0;
};

// Moves a file (the file layer's rename, or a whole copy).
class FileMoves {
 public:
  virtual ~FileMoves() = default;
  virtual Task<void> moveFile(std::string source, std::string target) = 0;
};

// Every port of the vault; a default-constructed struct holds the NotYet stand-ins.
struct VaultPorts {
  VaultPorts();
  std::shared_ptr<ChatLists> lists;
  std::shared_ptr<OwnSide> own;
  std::shared_ptr<MediaFiles> media;
  std::shared_ptr<ReceivePath> receiving;
  std::shared_ptr<Arrivals> arrivals;
  std::shared_ptr<Drafts> drafts;
  std::shared_ptr<Notices> notices;
  std::shared_ptr<FirstContacts> firsts;
  std::shared_ptr<BlockRows> blocks;
  std::shared_ptr<VaultDevices> devices;
  std::shared_ptr<VaultScreens> screens;
  std::shared_ptr<SignalSessions> signal;
  std::shared_ptr<VaultUpkeep> upkeep;
  std::shared_ptr<DecoyEngine> decoyEngine;
  std::shared_ptr<ChatMovers> movers;
  std::shared_ptr<FileMoves> files;
};

// --- The panic wipe's ports --------------------------------------------------------------------

// What the application state forgets at once when a wipe starts.
class WipeForgetting {
 public:
  virtual ~WipeForgetting() = default;
  // The receive path's opened state.
  virtual void forget() = 0;
  // Pending draft saves cancelled, no draft written any more.
  virtual void forgetAllDrafts() = 0;
  // The handle repoint and the profile-photo pacing stop.
  virtual void stopRepoint() = 0;
  // The application's clipboard copy (all of it).
  virtual Task<void> dropClip() = 0;
};

// The desktop layer's stores.
class WipeStores {
 public:
  virtual ~WipeStores() = default;
  // Destroys its vault file and keyring slot.
  virtual Task<void> destroyStore() = 0;
  // Closes its databases.
  virtual Task<void> closeDatabases() = 0;
};

// The three folders a wipe empties ("" for a folder there is none of).
class WipeFolders {
 public:
  virtual ~WipeFolders() = default;
  virtual Task<std::string> documents() = 0;
  virtual Task<std::string> support() = 0;
  virtual Task<std::string> temporary() = 0;
};

// The current side.
class WipeSide {
 public:
  virtual ~WipeSide() = default;
  // Whether the decoy is on screen (the handle is then not released).
  virtual bool onDecoySide() = 0;
  // The secure-store name of the side's public handle.
  virtual std::string handleItem() = 0;
};

// The engine's calls of a wipe.
class WipeEngine {
 public:
  virtual ~WipeEngine() = default;
  virtual Task<std::string> releaseHandle(std::string handle) = 0;
  virtual Task<std::string> holdEngine() = 0;
};

// The platform's "wrem/platform" calls ("pinKeyDrop", "bioDisable", "wipe"; none for no answer).
class WipePlatform {
 public:
  virtual ~WipePlatform() = default;
  virtual Task<std::optional<bool>> call(std::string method, codec::Value args) = 0;
};

// The end of the process after a wipe.
class ProcessExit {
 public:
  virtual ~ProcessExit() = default;
  virtual void exit(int status) = 0;
};

// Every port of the wipe; a default-constructed struct holds the NotYet stand-ins.
struct WipePorts {
  WipePorts();
  std::shared_ptr<WipeForgetting> forgetting;
  std::shared_ptr<WipeStores> stores;
  std::shared_ptr<WipeFolders> folders;
  std::shared_ptr<WipeSide> side;
  std::shared_ptr<WipeEngine> engine;
  std::shared_ptr<WipePlatform> platform;
  std::shared_ptr<ProcessExit> exit;
  // Whether this is the desktop (the handle is read before the stores close).
  bool desktop = true;
};

// The names of the members still at NotYet ("vault.lists", "wipe.side", ...).
void listNotYet(const VaultPorts& ports, std::vector<std::string>& out);
void listNotYet(const WipePorts& ports, std::vector<std::string>& out);

}  // namespace velmo::vault
