#pragma once
// The stand-ins of the data layer's neighbours that are not built yet. Each
// says once that it was asked (rt::NotYet) and answers the neutral value; where
// the call decides safety it refuses: a picture is not cleaned or taken, an
// invite is not spent, the scam shield stays on.
#include <atomic>

#include "app/db/ports.h"
#include "runtime/not_yet.h"

namespace velmo::db {

// Without the vault layer's shredder: every file asked for stays where it is,
// and one line says so.
class NotYetFileShredder final : public FileShredder, public rt::NotYet {
 public:
  NotYetFileShredder() : rt::NotYet("FileShredder") {}
  Task<void> shred(std::string path) override;

 private:
  std::atomic<bool> told_{false};  // the data layer's own note, once
};

class NotYetMediaFiles final : public MediaFiles, public rt::NotYet {
 public:
  NotYetMediaFiles() : rt::NotYet("MediaFiles") {}
  Task<void> namesAtOpen(Executor& ex, const WremContainer& container, const std::string& folder) override;
  void cancelSend(const std::string& uid) override;
  void sendSettled(const std::string& uid) override;
  void incomingDone(const std::string& chatKey) override;
};

// Refuses: no picture is cleaned (toSend fails) and no incoming photo is taken.
class NotYetPhotoConverter final : public PhotoConverter, public rt::NotYet {
 public:
  NotYetPhotoConverter() : rt::NotYet("PhotoConverter") {}
  std::optional<Blob> toSend(const Blob& picture) override;
  Task<std::optional<Blob>> takeIn(Blob photo) override;
};

class NotYetNotices final : public Notices, public rt::NotYet {
 public:
  NotYetNotices() : rt::NotYet("Notices") {}
  void clearMessage(const std::string& uid) override;
};

// The sync has not started: it takes no notes, keeps no bookkeeping, and no
// stored frame is taken as naming a chat (frames stay).
class NotYetOwnDevices final : public OwnDevices, public rt::NotYet {
 public:
  NotYetOwnDevices() : rt::NotYet("OwnDevices") {}
  bool noting() const override;
  void note(const std::string& kind, bool group, const std::string& id, const nlohmann::json& body) override;
  Task<void> dropWaiting(Executor& ex, const Rows& rows) override;
  Task<void> goneRows(Executor& ex, const WremContainer& container, const Rows& rows) override;
  Task<void> goneUpTo(Executor& ex, const WremContainer& container, bool group, const std::string& id,
                      bool ends) override;
  bool frameNames(const std::string& frame, bool group, const std::string& id) override;
  bool frameOfGroup(const std::string& frame, const std::string& group) override;
};

class NotYetEnvelopes final : public Envelopes, public rt::NotYet {
 public:
  NotYetEnvelopes() : rt::NotYet("Envelopes") {}
  std::optional<std::string> uidOf(const std::string& envelope) override;
};

// The scam shield stays on. Without the built-in developer card there is no
// card to claim: every write goes ahead (the developers chat keeps its own
// contact row), and no bundle is taken for a developer key.
class NotYetContactGates final : public ContactGates, public rt::NotYet {
 public:
  NotYetContactGates() : rt::NotYet("ContactGates") {}
  bool claimsDeveloperCard(const std::string& id, const std::string& xpub) override;
  bool developerBundle(const std::string& bundle) override;
  Task<bool> scamShieldOn(const WremContainer& container) override;
};

class NotYetTranslations final : public Translations, public rt::NotYet {
 public:
  NotYetTranslations() : rt::NotYet("Translations") {}
  Task<void> forgetChat(Executor& ex, const std::string& chatId) override;
  void forgetHeld(const std::string& chatId) override;
};

// The machine does not exist: it holds no pins.
class NotYetDeviceStates final : public DeviceStates, public rt::NotYet {
 public:
  NotYetDeviceStates() : rt::NotYet("DeviceStates") {}
  bool knowsPins(const std::string& identity) override;
  std::optional<std::string> pinnedKey(const std::string& identity, std::int64_t device) override;
};

// Without the main session's lanes the work runs at once; the everyday key is
// not known.
class NotYetPeerSessions final : public PeerSessions, public rt::NotYet {
 public:
  NotYetPeerSessions() : rt::NotYet("PeerSessions") {}
  Task<void> inLane(const std::string& peer, std::function<Task<void>()> work) override;
  Task<std::optional<std::string>> everydayKeyOf(const std::string& peer) override;
};

// The main session is not open; no invite reads, and spending one refuses.
class NotYetGroupNetwork final : public GroupNetwork, public rt::NotYet {
 public:
  NotYetGroupNetwork() : rt::NotYet("GroupNetwork") {}
  bool mainSessionServesZero() override;
  std::optional<InviteKeys> readInviteTimeless(const Blob& invite) override;
  Task<void> spendInvite(Executor& ex, const std::string& inviteId) override;
};

// Without the draft keeper: nothing is swept, and dropping a draft deletes only
// its row.
class NotYetDrafts final : public Drafts, public rt::NotYet {
 public:
  NotYetDrafts() : rt::NotYet("Drafts") {}
  Task<void> sweep(WremDb& db, std::int64_t now) override;
  Task<void> drop(WremDb& db, const std::string& chatId, bool group) override;
};

}  // namespace velmo::db
