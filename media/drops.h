#pragma once
// Large-file drops through the core's file service. A file of one slice up to
// 50 MiB is handed to the core whole (a sealed file as a plain memory copy for
// the length of the call); the core keeps it for the receivers and answers an
// offer with a fetch token per member, which travels in an ordinary message.
// The receiver keeps one row per such message in its container database
// (app/db/drop_fetch_rows.h), fetches the files one at a time in a pass,
// seals each by moving it out of the plain "fetch" folder, files the message
// through the receive path and tells the file service that it was got. Files
// that the automatic download rules hold back wait for the user's tap
// (media/file_waits.h). Drops for the hidden chats of a shut vault are
// fetched blind into the plain "held" folder and taken up when it opens.
//
// Everything runs on the interface thread; the blocking core calls run on
// workers behind DropCore, renames that seal on file workers.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/db/drop_fetch_rows.h"
#include "media/file_waits.h"
#include "runtime/task.h"

namespace velmo::db {
class WremDb;
}

namespace velmo::media {

using rt::Task;
using DbPtr = std::shared_ptr<db::WremDb>;

inline constexpr std::int64_t kDropChunkBytes = 65'536;
inline constexpr std::int64_t kDropDayBytes = 1'073'741'824;
inline constexpr std::int64_t kDropDayCount = 300;
inline constexpr std::int64_t kOfferTickMs = 400;
inline constexpr std::int64_t kFetchTickMs = 500;
inline constexpr std::int64_t kHoldTries = 3;
inline constexpr std::int64_t kHoldGapMs = 30'000;
inline constexpr const char* kNotesSelf = "_notes_self_";

// ---- what travels

// The offer as a message carries it ("bl"): host "f1", id (32 hex digits), key
// and digest (64 each), size, the padded chunk count, and the member's token.
struct Drop {
  std::string host = "f1";
  std::string id;
  std::string key;
  std::int64_t size = 0;
  std::int64_t chunks = 0;
  std::string sum;
  std::optional<std::string> token;
  bool operator==(const Drop&) const = default;
};

// What the fetcher reads of a message that carries a drop.
struct DropMessage {
  std::string uid;
  std::optional<Drop> drop;
  std::optional<std::string> fileName;  // none for a picture
  std::optional<std::string> groupId;
  bool gif = false;    // "gf": quiet media
  bool voice = false;  // "vo"
};

// A running transfer's progress as the core reports it.
struct DropProgress {
  std::int64_t done = 0;
  bool preparing = false;
  std::int64_t total = 0;
};

// ---- the neighbours

// The core's file service (the engine's binding). Blocking calls answer on a
// worker with their time limits; progress and cancel are direct.
class DropCore {
 public:
  virtual ~DropCore() = default;
  virtual Task<std::string> fileSend(std::string job) = 0;
  virtual Task<std::string> fileValues(std::string job) = 0;
  virtual Task<std::string> fileTakeBack(std::string job) = 0;
  virtual Task<std::string> fileFetch(std::string job) = 0;
  virtual Task<std::string> fileGot(std::string host, std::string id, std::string token) = 0;
  // "s:" + uid for an offer, "f:" + id for a fetch.
  virtual std::optional<DropProgress> fileProgress(const std::string& key) = 0;
  virtual void fileCancel(const std::string& key) = 0;
};

// The messaging layer's wire forms.
class DropWire {
 public:
  virtual ~DropWire() = default;
  // A stored envelope read back; none when it does not read.
  virtual std::optional<DropMessage> unwrap(const std::string& envelope) = 0;
  // An offer object read by the wire's rules (the token kept only when well formed).
  virtual std::optional<Drop> readOffer(const std::string& json) = 0;
  // The offer's wire object as compact JSON text.
  virtual std::string offerWire(const Drop& drop) = 0;
  // The fetch job for the core (blind: without key and digest).
  virtual std::string fetchJob(const Drop& drop, const std::string& path, bool blind) = 0;
};

// The application state around the drops.
class DropWorld {
 public:
  virtual ~DropWorld() = default;
  // The session's main database (the everyday one, or the decoy's) and the
  // open vault's (none while it is shut).
  virtual DbPtr mainDb() = 0;
  virtual DbPtr vaultDb() = 0;
  // The main database is a quiet container's (the decoy is in use).
  virtual bool mainQuiet() = 0;
  // The database that serves a chat (a peer id, or a group id).
  virtual DbPtr chatDb(const std::string& chat, bool group) = 0;
  // The session's own wrem id.
  virtual std::string ownId() = 0;
  // The route mode is "private"; the core's services are ready; Tor is ready
  // for the route; the device is online.
  virtual bool routePrivate() = 0;
  virtual bool servicesReady() = 0;
  virtual bool torReady() = 0;
  virtual bool online() = 0;
  // The quiet container or the decoy hold keeps the everyday traffic back.
  virtual bool everydayHeld() = 0;
  virtual bool wipeBegun() = 0;
  // The network is unmetered now (false when that cannot be told).
  virtual Task<bool> unmetered() = 0;
  // The receive path: replays an envelope (into the vault's database, or the
  // everyday one for none); whether it is filing the uid right now; a chat's
  // revision bumped (a peer id, or "group:" + group id).
  virtual Task<void> replay(std::string sender, std::string wire, bool fromBackPair, DbPtr into) = 0;
  virtual bool filingNow(const std::string& uid) = 0;
  virtual void chatChanged(const std::string& chat) = 0;
  // The notes to self: moves a fetched note file into place and files the note.
  virtual Task<void> fileNote(DbPtr db, db::DropFetch row, DropMessage message) = 0;
  // A diagnostic line (never content).
  virtual void note(const std::string& /*line*/) {}
};

// ---- offers

// The sender's record of an offer.
struct DropSent {
  Drop frame;                                 // without a token
  std::map<std::string, std::string> tokens;  // member → 64 lower-case hex digits
  bool sent = true;
  // The offer with the member's token (without one when the member has none).
  Drop frameFor(const std::string& member) const;
};

struct DropOffered {
  std::optional<DropSent> sent;
  std::string answer;  // "ok" with an offer, else the error
};

// {"path","uid","members","host":"f1"}, compact.
std::string dropSendJob(const std::vector<std::string>& members, const std::string& path, const std::string& uid);
// The offer of the core's answer; none for an error text or anything that
// does not read as one.
std::optional<DropSent> dropSentOf(const std::string& answer, DropWire& wire);

// One container's record of the UTC day: "<day> <bytes> <drops>".
struct DropDay {
  std::string day;
  std::int64_t bytes = 0;
  std::int64_t drops = 0;
};
// "YYYY-MM-DD" of the time in UTC.
std::string utcDayOf(std::int64_t nowMs);
// Today's figures of a stored text (zero for another day or another shape).
DropDay dropDayOf(const std::optional<std::string>& stored, std::int64_t nowMs);

// A group member's copy of an envelope built with the placeholder as the drop
// token: the first "t":"<placeholder>" gets the member's token, or, when the
// token is not 64 lower-case hex digits, goes with the comma before it. None
// when the envelope does not hold the placeholder in that compact form (a
// copy that would carry the placeholder never goes out).
std::optional<std::string> withMemberToken(const std::string& envelope, const std::string& placeholder,
                                           const std::string& token);

bool dropDayDone(const std::string& result);   // "error: drop limit"
bool dropTryLater(const std::string& result);  // "error: drop full" / "error: drop busy"

// ---- files and folders

// A fresh file in the media folder's "fetch" (32 hex digits; the folder made).
std::string fetchPathIn(const std::string& mediaDir);
// The fetched file's place in "got" beside its "fetch" folder.
std::string gotPathFor(const std::string& path);
bool inFetchFolder(const std::string& path);
// The held file of a token in the media folder's "held" (the folder made).
std::string heldPathIn(const std::string& mediaDir, const std::string& token);
// Moves a blind part of the token to the path's part when the path has none.
bool takeHeld(const std::string& mediaDir, const std::string& token, const std::string& path);
// Files of "fetch" and "got" that no row names (part and open companions count
// as their file); files of "held" older than eight days.
std::vector<std::string> strayFetchFiles(const std::string& mediaDir, const std::set<std::string>& known);
std::vector<std::string> staleHeldFiles(const std::string& mediaDir, std::int64_t now);

// ---- the drops of the process

// What the receive path files for an arriving drop: none while the file is
// fetched now (the message is filed when it has come); "" to file it without
// its file (with the notice); else the path its file has or will have, and
// whether it waits.
struct DropArrival {
  std::optional<std::string> path;
  bool waits = false;
};

class Drops {
 public:
  Drops(std::shared_ptr<DropCore> core, std::shared_ptr<DropWire> wire, std::shared_ptr<DropWorld> world);

  // -- offering
  // Private route, else the core's services ready.
  bool dropsRoute();
  Task<bool> dropsFor(std::string peer);
  Task<bool> dropsForGroup(std::string group);
  // 52,428,800 when drops can go to the chat now, else 15,728,640.
  Task<std::int64_t> fileLimitFor(std::string peer);
  Task<std::int64_t> fileLimitForGroup(std::string group);
  Task<DropOffered> sendDrop(std::vector<std::string> members, std::string path, std::string uid,
                             bool progress = true);
  Task<void> takeDropBack(std::string path, std::string uid);
  Task<void> takeDropBackOf(std::string uid);
  // The day records, container id → "<day> <bytes> <drops>" (kept in memory only).
  std::map<std::string, std::string>& dropDays() { return dropDays_; }

  // -- fetching
  Task<DropArrival> dropArrived(std::string sender, DropMessage message, DbPtr db, bool backPaired,
                                std::string wire);
  // Runs the pass, or asks the running one for another round.
  Task<void> fetchDrops();
  Task<void> loadFileWaits();
  // A drop of a hidden chat while the vault is shut: fetched blind into "held".
  void holdDrop(Drop drop);
  Task<void> holdDropNow(Drop drop);
  Task<void> vaultFetchStops(DbPtr db);
  Task<void> dropFetchTakenBack(std::string sender, std::string uid, DbPtr db);
  Task<void> downloadNow(std::string uid);
  Task<void> pauseDownload(std::string uid);
  // Whether a file of the kind is fetched at once now.
  Task<bool> getsNow(std::optional<GetKind> kind);
  // Coming waits that have not moved for 75 s show "asks" again.
  void waitsHalted();
  // A pass is asked for or running.
  bool passRunning() const { return passes_ > 0; }

 private:
  struct Running {
    std::string chatKey;
    DbPtr db;
    std::string key;
  };

  // The databases read for the waits, each with whether a row of it was due
  // at the read (one walk over the table serves the waits and the pass).
  using DueAtRead = std::map<const db::WremDb*, bool>;
  Task<DueAtRead> readWaits();
  // Without a due row at the read the due rows are not read again.
  Task<void> fetchDropsIn(DbPtr db, bool dueAtRead = true);
  Task<std::string> fetchOne(DbPtr db, db::DropFetch row, Drop drop, std::string chatKey, bool quiet,
                             bool waiting = false);
  Task<std::optional<db::DropFetch>> sealFetched(DbPtr db, db::DropFetch row);
  Task<void> fileNow(DbPtr db, db::DropFetch row, DropMessage message);
  Task<void> letFetchGo(DbPtr db, db::DropFetch row, Drop drop, std::string chatKey);
  Task<void> sayGot(DbPtr db, db::DropFetch row, Drop drop);
  Task<void> fetchFiled(DbPtr db, db::DropFetch row, DropMessage message, std::string chatKey,
                        const AutoGets& rules, bool unmetered);
  Task<void> neverCame(DbPtr db, db::DropFetch row, Drop drop, std::string chatKey);
  Task<void> renameSealing(std::string from, std::string to);
  Task<AutoGets> mainRules();
  Task<bool> getsNowBy(AutoGets rules, std::optional<GetKind> kind);
  Task<bool> capsTakeDrops(DbPtr db, std::string peer);
  std::string namedPath(const DropMessage& message, const DbPtr& db);
  std::string waitingPath(const DropMessage& message, const DbPtr& db, int state, const AutoGets& rules);
  std::string chatKeyOf(const DbPtr& db, const db::DropFetch& row) const;
  // The database still takes part in passes: the everyday one or the open vault's.
  bool stillLive(const DbPtr& db);
  bool passStops();
  void note(const std::string& line) { world_->note(line); }

  std::shared_ptr<DropCore> core_;
  std::shared_ptr<DropWire> wire_;
  std::shared_ptr<DropWorld> world_;
  std::map<std::string, std::string> dropDays_;
  bool running_ = false;
  int passes_ = 0;
  bool again_ = false;
  std::optional<Running> fetching_;
};

}  // namespace velmo::media
