#pragma once
// What the data layer asks of its neighbours, one small interface each, named
// for what it serves. The composition root binds the real implementations once
// at start (bindPorts); until a neighbour exists its port is served by a NotYet
// stand-in (app/db/not_yet_ports.h) that says so once and refuses where the
// call decides safety. Tests bind their fakes the same way and restore the
// stand-ins with bindPorts({}).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/db/container.h"
#include "app/db/sql.h"

namespace velmo::db {

class WremDb;

// Reads a stored file (through the sealed-file layer where it is in force).
class FileReader {
 public:
  virtual ~FileReader() = default;
  // The file's bytes; none when it does not read.
  virtual std::optional<Blob> read(const std::string& path) = 0;
};

// Erases files that held user content (the vault layer's one shredder).
class FileShredder {
 public:
  virtual ~FileShredder() = default;
  // Erases one file and its ".blur" companion.
  virtual Task<void> shred(std::string path) = 0;
};

// The media layer: stored media names and transfers in flight.
class MediaFiles {
 public:
  virtual ~MediaFiles() = default;
  // Brings the stored media names of a container to the current naming at open.
  virtual Task<void> namesAtOpen(Executor& ex, const WremContainer& container, const std::string& folder) = 0;
  // Stops a media send in flight.
  virtual void cancelSend(const std::string& uid) = 0;
  // A message's row is gone or was sent: a stopped send of it is forgotten
  // (while the row is there unsent, a send of it stays stopped).
  virtual void sendSettled(const std::string& uid) = 0;
  // Forgets a chat's incoming media progress (by chat key).
  virtual void incomingDone(const std::string& chatKey) = 0;
};

// The picture pipeline.
class PhotoConverter {
 public:
  virtual ~PhotoConverter() = default;
  // Cleans a picture as for sending (metadata removed); none when the bytes are
  // not a picture. Runs on a worker.
  virtual std::optional<Blob> toSend(const Blob& picture) = 0;
  // Prepares an incoming profile photo off the interface thread; none when it
  // does not decode as a picture (the photo is then not taken).
  virtual Task<std::optional<Blob>> takeIn(Blob photo) = 0;
};

// The notifications of the desktop.
class Notices {
 public:
  virtual ~Notices() = default;
  // Removes the notification of a message (not awaited).
  virtual void clearMessage(const std::string& uid) = 0;
};

// The own-device sync: its notes and its bookkeeping of deletions.
class OwnDevices {
 public:
  virtual ~OwnDevices() = default;
  // Whether the sync takes notes (it has started).
  virtual bool noting() const = 0;
  // A note of a change to a chat, for the own devices.
  virtual void note(const std::string& kind, bool group, const std::string& id, const nlohmann::json& body) = 0;
  // The bookkeeping of deleted rows; each logs and swallows its own failures.
  virtual Task<void> dropWaiting(Executor& ex, const Rows& rows) = 0;
  virtual Task<void> goneRows(Executor& ex, const WremContainer& container, const Rows& rows) = 0;
  virtual Task<void> goneUpTo(Executor& ex, const WremContainer& container, bool group, const std::string& id,
                              bool ends) = 0;
  // Whether a stored own-device frame names the chat.
  virtual bool frameNames(const std::string& frame, bool group, const std::string& id) = 0;
  // Whether a stored frame belongs to the group.
  virtual bool frameOfGroup(const std::string& frame, const std::string& group) = 0;
};

// The messaging layer's reading of its envelopes.
class Envelopes {
 public:
  virtual ~Envelopes() = default;
  // The uid of a message envelope, when it carries one.
  virtual std::optional<std::string> uidOf(const std::string& envelope) = 0;
};

// What the contacts layer decides about contact rows.
class ContactGates {
 public:
  virtual ~ContactGates() = default;
  // Whether an id or its keys claim the built-in developer card (the write is
  // then refused).
  virtual bool claimsDeveloperCard(const std::string& id, const std::string& xpub) = 0;
  // Whether a bundle's identity key is a built-in developer key (the bundle is
  // then not stored).
  virtual bool developerBundle(const std::string& bundle) = 0;
  // Whether the scam shield of a container is on (on when never set).
  virtual Task<bool> scamShieldOn(const WremContainer& container) = 0;
};

// The translation layer's kept translations.
class Translations {
 public:
  virtual ~Translations() = default;
  // Forgets a chat's kept translations and settings in its database.
  virtual Task<void> forgetChat(Executor& ex, const std::string& chatId) = 0;
  // Forgets what the translation layer holds in memory for a chat.
  virtual void forgetHeld(const std::string& chatId) = 0;
};

// The device-state machine of a peer's devices.
class DeviceStates {
 public:
  virtual ~DeviceStates() = default;
  // Whether the machine holds the pins of an identity (its devices' keys).
  virtual bool knowsPins(const std::string& identity) = 0;
  // The pinned key of one device of the identity, as lower-case hex; none when
  // the device is not pinned.
  virtual std::optional<std::string> pinnedKey(const std::string& identity, std::int64_t device) = 0;
};

// The main Signal session as the contact rows reach it.
class PeerSessions {
 public:
  virtual ~PeerSessions() = default;
  // Runs the work in the peer's serial lane of the main session.
  virtual Task<void> inLane(const std::string& peer, std::function<Task<void>()> work) = 0;
  // The key the everyday database holds for a peer; none when it cannot tell.
  virtual Task<std::optional<std::string>> everydayKeyOf(const std::string& peer) = 0;
};

// The keys a stored invite names: its issuer's identity key and its
// first-contact key, each as lower-case hex.
struct InviteKeys {
  std::string identityKey;
  std::string fcKey;
};

// What the group rows need of the network's sessions and invites.
class GroupNetwork {
 public:
  virtual ~GroupNetwork() = default;
  // Whether the process-wide Signal session of the everyday identity is open
  // and serves identity number 0.
  virtual bool mainSessionServesZero() = 0;
  // Reads stored invite bytes whatever their validity window; none when they
  // do not parse.
  virtual std::optional<InviteKeys> readInviteTimeless(const Blob& invite) = 0;
  // Spends an invite of identity 0 when it is a one-time one (its keys leave
  // the session's stores, it gets used_at, its first-contact keys go).
  virtual Task<void> spendInvite(Executor& ex, const std::string& inviteId) = 0;
};

// The draft keeper.
class Drafts {
 public:
  virtual ~Drafts() = default;
  // The drafts part of the full burn sweep.
  virtual Task<void> sweep(WremDb& db, std::int64_t now) = 0;
  // Forgets a chat's kept and waiting draft and deletes its row.
  virtual Task<void> drop(WremDb& db, const std::string& chatId, bool group) = 0;
};

// The stand-ins and the default reader (app/db/not_yet_ports.cpp,
// app/db/stored_files.cpp), for the defaults below.
std::shared_ptr<FileReader> storedFileReader();
std::shared_ptr<FileShredder> notYetFileShredder();
std::shared_ptr<MediaFiles> notYetMediaFiles();
std::shared_ptr<PhotoConverter> notYetPhotoConverter();
std::shared_ptr<Notices> notYetNotices();
std::shared_ptr<OwnDevices> notYetOwnDevices();
std::shared_ptr<Envelopes> notYetEnvelopes();
std::shared_ptr<ContactGates> notYetContactGates();
std::shared_ptr<Translations> notYetTranslations();
std::shared_ptr<DeviceStates> notYetDeviceStates();
std::shared_ptr<PeerSessions> notYetPeerSessions();
std::shared_ptr<GroupNetwork> notYetGroupNetwork();
std::shared_ptr<Drafts> notYetDrafts();

// Every port of the data layer. A default-made one is complete: the file reader
// is the real one, every other port its NotYet stand-in.
struct DataPorts {
  std::shared_ptr<FileReader> files = storedFileReader();
  std::shared_ptr<FileShredder> shredder = notYetFileShredder();
  std::shared_ptr<MediaFiles> media = notYetMediaFiles();
  std::shared_ptr<PhotoConverter> photos = notYetPhotoConverter();
  std::shared_ptr<Notices> notices = notYetNotices();
  std::shared_ptr<OwnDevices> ownDevices = notYetOwnDevices();
  std::shared_ptr<Envelopes> envelopes = notYetEnvelopes();
  std::shared_ptr<ContactGates> contacts = notYetContactGates();
  std::shared_ptr<Translations> translations = notYetTranslations();
  std::shared_ptr<DeviceStates> devices = notYetDeviceStates();
  std::shared_ptr<PeerSessions> sessions = notYetPeerSessions();
  std::shared_ptr<GroupNetwork> groups = notYetGroupNetwork();
  std::shared_ptr<Drafts> drafts = notYetDrafts();
};

// Binds the data layer's ports (the composition root at start; tests). A member
// left null takes its default. Not while database work runs.
void bindPorts(DataPorts ports);
// The ports in force. Code that keeps one across a suspension copies its pointer.
const DataPorts& ports();

// The names of the ports of the set still served by their NotYet stand-in.
void listNotYet(const DataPorts& ports, std::vector<std::string>& out);

}  // namespace velmo::db
