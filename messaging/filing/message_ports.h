#pragma once
// What the message path asks of neighbours that keep their own state: the
// groups and rooms (rosters, caps, seats, the screenshot word, room files,
// ended groups), media (file offers, joined slices, received files, blur,
// progress, the Opus word, the notification's media line), the developers
// (developer mode, the cards, the support inbox), the sticker library, the
// application side (chat list reloads, the lock, the screenshot rule of a
// chat, the restore cut), and, declared beside their first users, the own
// devices' record of deletions (early.h) and the scam shield (held_spans.h).
// Until a neighbour exists its stand-in (NotYet...) says so once and refuses
// where the call decides safety: a roster fits no cap (it changes nothing),
// blocked seats are not guessed, an unknown developer claim counts as a claim
// (no stub is made for it), an unknown screenshot rule hides the
// notification's content, a room's file is not taken, media is not saved
// (the row says the attachment could not be kept).
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "messaging/filing/early.h"
#include "messaging/filing/held_spans.h"
#include "messaging/inbound.h"
#include "messaging/ports.h"
#include "runtime/not_yet.h"

namespace velmo::messaging {

// ---- groups and rooms --------------------------------------------------------------------------

class FilingGroups {
 public:
  virtual ~FilingGroups() = default;
  // The member ids a roster names (room keys in their normal form in a room).
  virtual std::vector<std::string> members(const std::vector<std::string>& roster, bool room) = 0;
  // Whether that many members fit the group's member cap.
  virtual Task<bool> fitsCap(std::string group, std::int64_t count, DbPtr db) = 0;
  // Member id → seat id of the roster's participants that have one.
  virtual Task<std::map<std::string, std::string>> seats(std::vector<StringPairs> participants, DbPtr db,
                                                         bool room) = 0;
  // The member ids of participants whose keys are blocked.
  virtual Task<std::set<std::string>> keyBlockedSeats(std::vector<StringPairs> participants, bool room) = 0;
  // Drops a group this user was removed from.
  virtual Task<void> dropGroup(std::string group, DbPtr db) = 0;
  virtual Task<void> subscribeRoomMembers(std::string group) = 0;
  virtual Task<void> roomLetIn(std::string group, std::vector<std::string> members, DbPtr db) = 0;
  // Takes a member's group screenshot word.
  virtual Task<void> takeGroupShots(std::string group, std::string sender, db::GroupShotsWord word, DbPtr db) = 0;
  // Whether a whole room file from this sender is taken.
  virtual Task<bool> roomFileTaken(std::string peer, UnwrappedMessage message, DbPtr db, bool late) = 0;
  // Wipes an ended group again.
  virtual Task<void> wipeAgain(std::string group, DbPtr db) = 0;
};

// ---- media -------------------------------------------------------------------------------------

// A file offer recorded for fetching: none while the file is fetched now (its
// row is filed when the fetch ends); "" when refused or not stored; else the
// path of the file (or where a waiting fetch will put it).
using DropPath = std::optional<std::string>;

class FilingMedia {
 public:
  virtual ~FilingMedia() = default;
  virtual Task<DropPath> dropArrived(std::string peer, UnwrappedMessage message, DbPtr db, bool fromBackPair,
                                     std::string wire) = 0;
  // Joins the held slices 0 .. total-1 of a media id into a new received
  // picture (no file name) or file of the database's container; its stored
  // path. Throws when a slice is missing or the file cannot be written.
  virtual Task<std::string> saveSlices(DbPtr db, std::string mediaId, std::int64_t total,
                                       std::optional<std::string> fileName) = 0;
  // Saves base64 picture or file data as a received file; its stored path.
  // Throws on bad data or a failed write.
  virtual Task<std::string> saveMediaBytes(std::string base64, DbPtr db) = 0;
  virtual Task<std::string> saveFileBytes(std::string base64, std::string fileName, DbPtr db) = 0;
  // Queues a blur placeholder for a saved file.
  virtual void makeBlurSoon(const std::string& path, DbPtr db) = 0;
  // The incoming progress shown under a container's chat key.
  virtual void incomingMediaDone(const std::string& chatKey) = 0;
  virtual void incomingMediaUpdate(const std::string& chatKey, std::int64_t held, std::int64_t total) = 0;
  // Stores whether the sender can play Opus voice notes; never fails.
  virtual Task<void> takeOpus(std::string peer, UnwrappedMessage message, DbPtr db) = 0;
  // The notification line for an attachment without text.
  virtual std::string notifMediaLine(const std::optional<std::string>& fileName,
                                     const std::optional<std::string>& mediaPath) = 0;
};

// ---- the developers ----------------------------------------------------------------------------

class FilingDevelopers {
 public:
  virtual ~FilingDevelopers() = default;
  // This install's identity is the developers' own.
  virtual bool devMode() = 0;
  // The id names the developers / the key is a developer card's.
  virtual bool devIdClaim(const std::string& id) = 0;
  virtual bool devKeyByXPub(const std::string& key) = 0;
  // The support message notification of an accepted peer's support chat.
  virtual Task<void> showSupportMessage(std::string body, std::string peer, std::optional<std::string> uid,
                                        std::string tag, std::string title) = 0;
  // Updates the support summary (rings when asked and due).
  virtual Task<void> ringSupport(std::string peer, bool ring) = 0;
};

// ---- stickers ----------------------------------------------------------------------------------

// The built-in sticker library, as its owner holds it.
class StickerLibrary {
 public:
  virtual ~StickerLibrary() = default;
};

class FilingStickers {
 public:
  virtual ~FilingStickers() = default;
  // The loaded library; throws when it cannot be loaded.
  virtual Task<std::shared_ptr<const StickerLibrary>> load() = 0;
  // The text standing for a sticker (library none: its fallback).
  virtual std::string stickerText(const std::string& ref, const std::string& text, const StickerLibrary* library) = 0;
};

// ---- the application side ----------------------------------------------------------------------

class FilingApp {
 public:
  virtual ~FilingApp() = default;
  // Reloads the chat list's contact previews / group previews.
  virtual Task<void> refreshContacts() = 0;
  virtual Task<void> refreshGroups() = 0;
  // The peer's screenshot rule hides notification content; a failed read answers false.
  virtual Task<bool> shotsBlock(DbPtr db, std::string peer) = 0;
  // The app lock holds (no chat counts as on screen).
  virtual bool locked() = 0;
  // The last restore's time, while it is less than 16 days old.
  virtual std::optional<std::int64_t> restoreCut() = 0;
};

struct MessageFilingPorts {
  std::shared_ptr<AppCore> core;
  std::shared_ptr<FilingApp> app;
  std::shared_ptr<FilingGroups> groups;
  std::shared_ptr<FilingMedia> media;
  std::shared_ptr<OwnGoneView> ownGone;
  std::shared_ptr<FilingDevelopers> developers;
  std::shared_ptr<FilingStickers> stickers;
  std::shared_ptr<ScamShield> shield;
};

// Fills every empty member with its stand-in.
void fillNotYet(MessageFilingPorts& ports);

// ---- the stand-ins ---------------------------------------------------------------------------

class NotYetFilingGroups final : public FilingGroups, public rt::NotYet {
 public:
  NotYetFilingGroups() : rt::NotYet("FilingGroups") {}
  std::vector<std::string> members(const std::vector<std::string>& roster, bool room) override;
  Task<bool> fitsCap(std::string group, std::int64_t count, DbPtr db) override;
  Task<std::map<std::string, std::string>> seats(std::vector<StringPairs> participants, DbPtr db, bool room) override;
  Task<std::set<std::string>> keyBlockedSeats(std::vector<StringPairs> participants, bool room) override;
  Task<void> dropGroup(std::string group, DbPtr db) override;
  Task<void> subscribeRoomMembers(std::string group) override;
  Task<void> roomLetIn(std::string group, std::vector<std::string> members, DbPtr db) override;
  Task<void> takeGroupShots(std::string group, std::string sender, db::GroupShotsWord word, DbPtr db) override;
  Task<bool> roomFileTaken(std::string peer, UnwrappedMessage message, DbPtr db, bool late) override;
  Task<void> wipeAgain(std::string group, DbPtr db) override;
};

class NotYetFilingMedia final : public FilingMedia, public rt::NotYet {
 public:
  NotYetFilingMedia() : rt::NotYet("FilingMedia") {}
  Task<DropPath> dropArrived(std::string peer, UnwrappedMessage message, DbPtr db, bool fromBackPair,
                             std::string wire) override;
  Task<std::string> saveSlices(DbPtr db, std::string mediaId, std::int64_t total,
                               std::optional<std::string> fileName) override;
  Task<std::string> saveMediaBytes(std::string base64, DbPtr db) override;
  Task<std::string> saveFileBytes(std::string base64, std::string fileName, DbPtr db) override;
  void makeBlurSoon(const std::string& path, DbPtr db) override;
  void incomingMediaDone(const std::string& chatKey) override;
  void incomingMediaUpdate(const std::string& chatKey, std::int64_t held, std::int64_t total) override;
  Task<void> takeOpus(std::string peer, UnwrappedMessage message, DbPtr db) override;
  std::string notifMediaLine(const std::optional<std::string>& fileName,
                             const std::optional<std::string>& mediaPath) override;
};

class NotYetFilingDevelopers final : public FilingDevelopers, public rt::NotYet {
 public:
  NotYetFilingDevelopers() : rt::NotYet("FilingDevelopers") {}
  bool devMode() override;
  bool devIdClaim(const std::string& id) override;
  bool devKeyByXPub(const std::string& key) override;
  Task<void> showSupportMessage(std::string body, std::string peer, std::optional<std::string> uid, std::string tag,
                                std::string title) override;
  Task<void> ringSupport(std::string peer, bool ring) override;
};

class NotYetFilingStickers final : public FilingStickers, public rt::NotYet {
 public:
  NotYetFilingStickers() : rt::NotYet("FilingStickers") {}
  Task<std::shared_ptr<const StickerLibrary>> load() override;
  std::string stickerText(const std::string& ref, const std::string& text, const StickerLibrary* library) override;
};

class NotYetFilingApp final : public FilingApp, public rt::NotYet {
 public:
  NotYetFilingApp() : rt::NotYet("FilingApp") {}
  Task<void> refreshContacts() override;
  Task<void> refreshGroups() override;
  Task<bool> shotsBlock(DbPtr db, std::string peer) override;
  bool locked() override;
  std::optional<std::int64_t> restoreCut() override;
};

}  // namespace velmo::messaging
