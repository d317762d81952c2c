// Drops, the receiving half: the arrival of an offer, the fetch pass over the
// everyday and the open vault's database, sealing and filing what came,
// telling the file service, the waiting files and the user's download and
// pause, blind holding for a shut vault, the vault's close and a take-back.
#include <cstdio>
#include <exception>
#include <map>
#include <set>
#include <utility>

#include "app/db/wrem_db.h"
#include "l10n/l10n.h"
#include "media/blur_store.h"
#include "media/clean_copies.h"
#include "media/drops.h"
#include "media/slice_join.h"
#include "media/transfer_progress.h"
#include "runtime/clock.h"
#include "runtime/error_type.h"
#include "runtime/files.h"
#include "runtime/sealed_layer.h"
#include "vault/shredder.h"

namespace velmo::media {

namespace {

bool fetchFinal(const std::string& answer) {
  return answer == "error: gone" || answer == "error: bad" || answer == "error: denied";
}

void fetchTrace(const std::string& line) {
  if (auto& sink = mediaTraceSink()) sink(line);
}

std::string tenthsOf(std::int64_t ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(ms) / 1000.0);
  return buf;
}

WaitState waitOfState(int state) {
  if (state == db::kFetchComing) return WaitState::coming;
  if (state == db::kFetchPaused) return WaitState::paused;
  return WaitState::asks;
}

bool fileThere(const std::string& path) {
  try {
    return rt::typeOf(path, false) == rt::EntityType::file;
  } catch (...) {
    return false;
  }
}

// Shreds a file (with its blur sibling), ignoring every failure.
Task<void> shredLeft(std::string path) {
  try {
    auto shredding = vault::shredFile(std::move(path));
    co_await shredding;
  } catch (...) {
  }
}

std::string errorType() { return rt::errorTypeName(std::current_exception()); }

}  // namespace

// ---- small parts

std::string Drops::chatKeyOf(const DbPtr& db, const db::DropFetch& row) const {
  return db->container().chatKey(row.groupId ? *row.groupId : row.sender);
}

bool Drops::stillLive(const DbPtr& db) {
  if (!db || world_->mainQuiet()) return false;
  return db == world_->mainDb() || db == world_->vaultDb();
}

bool Drops::passStops() {
  return world_->mainQuiet() || world_->everydayHeld() || world_->wipeBegun() || !world_->online() ||
         !world_->torReady();
}

std::string Drops::namedPath(const DropMessage& message, const DbPtr& db) {
  if (!message.fileName) return receivedImageFor(db->container());
  return receivedFileFor(*message.fileName, db->container());
}

std::string Drops::waitingPath(const DropMessage& message, const DbPtr& db, int state, const AutoGets& rules) {
  const std::int64_t size = message.drop ? message.drop->size : 0;
  setFileWait(message.uid, FileWait{size, waitOfState(state), ruleOf(rules, getKindOf(message.fileName)), 0});
  return namedPath(message, db);
}

Task<void> Drops::renameSealing(std::string from, std::string to) {
  // A move out of a plain folder writes the file sealed: a worker's work.
  auto moving = rt::onFileWorker([from, to] {
    rt::directory(rt::dirName(to))->create(true);
    rt::file(from)->rename(to);
  });
  co_await moving;
}

Task<AutoGets> Drops::mainRules() {
  DbPtr main = world_->mainDb();
  auto loading = loadAutoGet(main ? main->container() : db::WremContainer::everyday());
  co_return co_await loading;
}

Task<bool> Drops::getsNow(std::optional<GetKind> kind) {
  if (!kind) co_return true;
  auto loading = mainRules();
  const AutoGets rules = co_await loading;
  auto asking = getsNowBy(rules, kind);
  co_return co_await asking;
}

Task<bool> Drops::getsNowBy(AutoGets rules, std::optional<GetKind> kind) {
  const AutoGet rule = ruleOf(rules, kind);
  if (rule == AutoGet::always) co_return true;
  if (rule == AutoGet::never) co_return false;
  bool unmetered = false;
  try {
    auto asking = world_->unmetered();
    unmetered = co_await asking;
  } catch (...) {
  }
  co_return unmetered;
}

// ---- arrival

Task<DropArrival> Drops::dropArrived(std::string sender, DropMessage message, DbPtr db, bool backPaired,
                                     std::string wire) {
  if (!message.drop || !db) co_return DropArrival{std::string(), false};
  const Drop d = *message.drop;
  const std::string uid = message.uid;
  auto reading = db->fetchOf(uid);
  std::optional<db::DropFetch> row = co_await reading;

  auto loading = mainRules();
  const AutoGets rules = co_await loading;
  if (!row) {
    auto refusing = db->fetchRefused(d.id);
    if (std::optional<std::string> reason = co_await refusing) {
      note("files: a frame not kept (" + *reason + ")");
      co_return DropArrival{std::string(), false};
    }
    const std::string mediaDir = db->container().madeFolder("media");
    const std::string path = fetchPathIn(mediaDir);
    bool wanted = d.token && takeHeld(mediaDir, *d.token, path);
    if (!wanted) {
      auto asking = getsNowBy(rules, getKindOf(message.fileName));
      wanted = co_await asking;
      // A stranger's file is not fetched on its own: fetching would reach the
      // stranger's own service and tell it that this device is online.
      if (wanted && sender != kNotesSelf) {
        auto knowing = db->heldHere(sender);
        if (!co_await knowing) {
          wanted = false;
          note("files: a stranger's file waits");
        }
      }
    }
    const std::int64_t now = rt::appClock().nowMs();
    auto seeing = db->noteSeen(d.id, now);
    co_await seeing;
    db::DropFetch f;
    f.uid = uid;
    f.sender = sender;
    f.groupId = message.groupId;
    f.wire = wire;
    f.backPaired = backPaired;
    f.size = d.size;
    f.path = path;
    f.state = wanted ? db::kFetchDue : db::kFetchAsks;
    f.at = now;
    auto noting = db->noteFetch(f);
    co_await noting;
    if (wanted) {
      if (!message.gif && !message.voice)
        incomingMediaUpdate(db->container().chatKey(message.groupId ? *message.groupId : sender), 0, d.chunks, d.size,
                            uid);
      rt::detach(fetchDrops(), "files: fetch pass");
      co_return DropArrival{std::nullopt, false};
    }
    co_return DropArrival{waitingPath(message, db, db::kFetchAsks, rules), true};
  }

  // The row belongs to the sender and the drop that made it: a message of
  // another sender (or another drop) under the same uid gets nothing of it.
  std::optional<DropMessage> kept = wire_->unwrap(row->wire);
  if (row->sender != sender || !kept || !kept->drop || kept->drop->id != d.id) {
    note("files: a frame not kept (not the row's sender or drop)");
    co_return DropArrival{std::string(), false};
  }
  switch (row->state) {
    case db::kFetchDue:
      co_return DropArrival{std::nullopt, false};
    case db::kFetchFetched: {
      const std::string to = namedPath(message, db);
      std::string failed;
      try {
        auto moving = renameSealing(row->path, to);
        co_await moving;
      } catch (...) {
        failed = errorType();
      }
      if (!failed.empty()) {
        note("files: fetched file not moved (" + failed + ")");
        co_return DropArrival{std::string(), false};
      }
      makeBlurSoon(to);
      co_return DropArrival{to, false};
    }
    case db::kFetchNeverCame:
    case db::kFetchSayGot:
      co_return DropArrival{std::string(), false};
    default:
      co_return DropArrival{waitingPath(message, db, row->state, rules), true};
  }
}

// ---- the pass

Task<void> Drops::fetchDrops() {
  ++passes_;
  DueAtRead read;
  {
    auto loading = readWaits();
    read = co_await loading;
  }
  if (running_) {
    again_ = true;
    --passes_;
    co_return;
  }
  running_ = true;
  try {
    bool halted = false;
    bool first = true;
    do {
      again_ = false;
      std::vector<DbPtr> dbs;
      if (DbPtr m = world_->mainDb()) dbs.push_back(m);
      if (DbPtr v = world_->vaultDb()) dbs.push_back(v);
      if (dbs.empty() && passStops()) halted = true;
      for (const DbPtr& d : dbs) {
        if (passStops()) {
          halted = true;
          break;
        }
        // The first round knows from the read whether a row was due; later rounds read again.
        bool due = true;
        if (auto it = read.find(d.get()); first && it != read.end()) due = it->second;
        std::string failed;
        try {
          auto passing = fetchDropsIn(d, due);
          co_await passing;
        } catch (...) {
          failed = errorType();
        }
        if (!failed.empty()) note("files: fetch pass stopped (" + failed + ")");
      }
      if (halted) waitsHalted();
      first = false;
    } while (!halted && again_);
  } catch (...) {
  }
  running_ = false;
  --passes_;
}

Task<void> Drops::fetchDropsIn(DbPtr db, bool dueAtRead) {
  if (!dueAtRead) co_return;
  auto reading = db->dueFetches(rt::appClock().nowMs());
  const std::vector<db::DropFetch> rows = co_await reading;
  std::optional<AutoGets> rules;
  bool unmetered = false;
  const std::string mediaDir = db->container().madeFolder("media");
  for (const db::DropFetch& r : rows) {
    if (world_->everydayHeld() || world_->wipeBegun()) co_return;
    if (!world_->online() || !world_->torReady() || !stillLive(db)) co_return;
    std::optional<DropMessage> msg = wire_->unwrap(r.wire);
    if (!msg || !msg->drop) {
      auto dropping = db->dropFetchRow(r.uid);
      co_await dropping;
      continue;
    }
    const Drop d = *msg->drop;
    const std::string chatKey = chatKeyOf(db, r);
    const bool quiet = msg->gif || msg->voice;

    if (r.state == db::kFetchSayGot) {
      auto saying = sayGot(db, r, d);
      co_await saying;
      continue;
    }
    if (r.state >= db::kFetchAsks) {
      if (!rules) {
        auto loading = mainRules();
        rules = co_await loading;
        try {
          auto asking = world_->unmetered();
          unmetered = co_await asking;
        } catch (...) {
          unmetered = false;
        }
      }
      auto filing = fetchFiled(db, r, *msg, chatKey, *rules, unmetered);
      co_await filing;
      continue;
    }
    if (r.state == db::kFetchDue) {
      auto blocking = db->isBlocked(r.sender);
      if (co_await blocking) {
        auto going = letFetchGo(db, r, d, chatKey);
        co_await going;
        continue;
      }
      int next = db::kFetchNeverCame;
      if (rt::appClock().nowMs() - r.at <= db::kFetchGiveUpMs) {
        if (d.token) takeHeld(mediaDir, *d.token, r.path);
        auto fetching = fetchOne(db, r, d, chatKey, quiet);
        const std::string answer = co_await fetching;
        auto again = db->fetchOf(r.uid);
        std::optional<db::DropFetch> now = co_await again;
        if (!now) {
          auto going = letFetchGo(db, r, d, chatKey);
          co_await going;
          continue;
        }
        if (answer != "ok" && now->state == db::kFetchPaused) {
          incomingMediaDone(chatKey);
          auto filing = fileNow(db, *now, *msg);
          co_await filing;
          continue;
        }
        if (answer == "ok") {
          next = db::kFetchFetched;
        } else if (fetchFinal(answer)) {
          note("files: a file did not come (" + answer + ")");
          next = db::kFetchNeverCame;
        } else {
          note("files: fetch to try again (" + answer + ")");
          auto trying = db->fetchTried(r.uid, r.tries + 1, rt::appClock().nowMs());
          co_await trying;
          continue;
        }
      }
      auto setting = db->fetchState(r.uid, next);
      co_await setting;
    }
    // States 0 to 2 (a row in state 1 or 2 was left by an interrupted pass).
    auto again = db->fetchOf(r.uid);
    std::optional<db::DropFetch> row = co_await again;
    if (!row) continue;
    if (row->state == db::kFetchFetched) {
      auto sealing = sealFetched(db, *row);
      row = co_await sealing;
      if (!row) continue;
    }
    incomingMediaDone(chatKey);
    if (!stillLive(db)) co_return;
    auto still = db->fetchOf(r.uid);
    if (co_await still) {
      auto filing = fileNow(db, *row, *msg);
      co_await filing;
      if (!stillLive(db)) co_return;
    }
    auto going = letFetchGo(db, *row, d, chatKey);
    co_await going;
  }
}

Task<std::string> Drops::fetchOne(DbPtr db, db::DropFetch row, Drop drop, std::string chatKey, bool quiet,
                                  bool waiting) {
  const std::string key = "f:" + drop.id;
  const std::string uid = row.uid;
  fetching_ = Running{chatKey, db, key};
  if (waiting) fileWaitFetching(uid, true);
  rt::Timer ticks = rt::Timer::periodic(kFetchTickMs, [this, key, uid, chatKey, quiet, waiting, drop] {
    std::optional<DropProgress> p = core_->fileProgress(key);
    if (!p || quiet || p->total <= 0) return;
    if (waiting) {
      fileWaitShare(uid, static_cast<double>(p->done) / static_cast<double>(p->total));
    } else {
      incomingMediaUpdate(chatKey, p->done * drop.chunks / p->total, drop.chunks, drop.size, uid);
    }
  });
  fetchTrace("media fetch start");
  const std::int64_t started = rt::appClock().monoMs();
  std::string answer;
  try {
    auto fetching = core_->fileFetch(wire_->fetchJob(drop, row.path, false));
    answer = co_await fetching;
  } catch (...) {
    answer = "error: " + errorType();
  }
  const std::string took = " +" + tenthsOf(rt::appClock().monoMs() - started) + "s";
  fetchTrace(answer == "ok" ? "media fetch ok" + took : "media fetch failed: " + traceCode(answer) + took);
  ticks.cancel();
  if (waiting) fileWaitFetching(uid, false);
  if (fetching_ && fetching_->key == key && fetching_->db == db) fetching_.reset();
  co_return answer;
}

Task<std::optional<db::DropFetch>> Drops::sealFetched(DbPtr db, db::DropFetch row) {
  if (!inFetchFolder(row.path)) co_return row;
  const std::string got = gotPathFor(row.path);
  if (fileThere(row.path)) {
    std::string failed;
    try {
      auto moving = renameSealing(row.path, got);
      co_await moving;
    } catch (...) {
      failed = errorType();
    }
    if (failed.empty()) {
      auto writing = db->setFetchPath(row.uid, got);
      co_await writing;
      {
        auto shredding = shredLeft(row.path + ".part");
        co_await shredding;
      }
      {
        auto shredding = shredLeft(row.path + ".open");
        co_await shredding;
      }
      fetchTrace("media seal ok");
      co_return row.withPath(got);
    }
    note("files: a fetched file not sealed (" + failed + ")");
    fetchTrace("media seal failed: " + failed);
    {
      auto shredding = shredLeft(row.path);
      co_await shredding;
    }
    // Fetched again from the start, after the back-off (not on every pass).
    auto trying = db->fetchTried(row.uid, row.tries + 1, rt::appClock().nowMs(), db::kFetchDue);
    co_await trying;
    co_return std::nullopt;
  }
  if (fileThere(got)) {
    auto writing = db->setFetchPath(row.uid, got);
    co_await writing;
    co_return row.withPath(got);
  }
  auto setting = db->fetchState(row.uid, db::kFetchDue);
  co_await setting;
  co_return std::nullopt;
}

Task<void> Drops::fileNow(DbPtr db, db::DropFetch row, DropMessage message) {
  const bool notes = row.sender == kNotesSelf;
  std::string failed;
  try {
    if (notes) {
      auto filing = world_->fileNote(db, row, message);
      co_await filing;
    } else {
      DbPtr into = db == world_->vaultDb() ? db : nullptr;
      auto replaying = world_->replay(row.sender, row.wire, row.backPaired, into);
      co_await replaying;
    }
  } catch (...) {
    failed = errorType();
  }
  if (!failed.empty()) note(std::string(notes ? "notes" : "files") + ": fetched file not filed (" + failed + ")");
}

Task<void> Drops::letFetchGo(DbPtr db, db::DropFetch row, Drop drop, std::string chatKey) {
  incomingMediaDone(chatKey);
  {
    auto shredding = shredLeft(row.path);
    co_await shredding;
  }
  {
    auto shredding = shredLeft(row.path + ".part");
    co_await shredding;
  }
  {
    auto shredding = shredLeft(row.path + ".open");
    co_await shredding;
  }
  auto saying = sayGot(db, row, drop);
  co_await saying;
}

Task<void> Drops::sayGot(DbPtr db, db::DropFetch row, Drop drop) {
  if (drop.token && rt::appClock().nowMs() - row.at < db::kFetchGiveUpMs) {
    std::string answer;
    try {
      auto telling = core_->fileGot(drop.host, drop.id, *drop.token);
      answer = co_await telling;
    } catch (...) {
      answer = "error: " + errorType();
    }
    if (answer != "ok" && answer != "error: denied") {
      note("files: got not said (" + answer + ")");
      auto trying = db->fetchTried(row.uid, row.tries + 1, rt::appClock().nowMs(), db::kFetchSayGot);
      co_await trying;
      co_return;
    }
  }
  auto dropping = db->dropFetchRow(row.uid);
  co_await dropping;
}

// ---- waiting files

Task<void> Drops::fetchFiled(DbPtr db, db::DropFetch r, DropMessage msg, std::string chatKey, const AutoGets& rules,
                             bool unmetered) {
  const std::string u = r.uid;
  if (world_->filingNow(u)) co_return;
  const Drop d = *msg.drop;
  auto reading = db->incomingFilePath(u);
  std::optional<std::string> path = co_await reading;
  if (!path && r.state == db::kFetchPaused) {
    auto asking = db->messageExists(u);
    if (!co_await asking) {
      auto filing = fileNow(db, r, msg);
      co_await filing;
      auto again = db->incomingFilePath(u);
      path = co_await again;
    }
  }
  if (!path) {
    setFileWait(u, std::nullopt);
    auto going = letFetchGo(db, r, d, chatKey);
    co_await going;
    co_return;
  }
  bool gone = rt::appClock().nowMs() - r.at > db::kFetchGiveUpMs;
  if (!gone) {
    auto blocking = db->isBlocked(r.sender);
    gone = co_await blocking;
  }
  if (gone) {
    auto ending = neverCame(db, r, d, chatKey);
    co_await ending;
    co_return;
  }
  const std::optional<GetKind> kind = getKindOf(msg.fileName);
  int state = r.state;
  if (state == db::kFetchAsks && autoGets(rules, kind, unmetered)) {
    // A stranger's file keeps waiting for the user, whatever the rules say.
    bool known = r.sender == kNotesSelf;
    if (!known) {
      auto knowing = db->heldHere(r.sender);
      known = co_await knowing;
    }
    if (known) {
      auto setting = db->fetchState(u, db::kFetchComing);
      co_await setting;
      state = db::kFetchComing;
    }
  }
  auto before = fileWaitOf(u);
  setFileWait(u, FileWait{d.size, waitOfState(state), ruleOf(rules, kind), before ? before->share : 0});
  if (state != db::kFetchComing) co_return;

  auto fetching = fetchOne(db, r, d, chatKey, msg.gif || msg.voice, true);
  const std::string answer = co_await fetching;
  auto again = db->fetchOf(u);
  std::optional<db::DropFetch> row = co_await again;
  auto rereading = db->incomingFilePath(u);
  std::optional<std::string> target = co_await rereading;
  if (!row || !target) {
    setFileWait(u, std::nullopt);
    auto going = letFetchGo(db, r, d, chatKey);
    co_await going;
    co_return;
  }
  if (answer != "ok" && row->state == db::kFetchPaused) {
    if (auto w = fileWaitOf(u)) setFileWait(u, w->copyWith(WaitState::paused));
    co_return;
  }
  if (answer == "ok") {
    std::string failed;
    try {
      auto moving = renameSealing(r.path, *target);
      co_await moving;
    } catch (...) {
      failed = errorType();
    }
    if (!failed.empty()) {
      note("files: fetched file not moved (" + failed + ")");
      auto ending = neverCame(db, r, d, chatKey);
      co_await ending;
      co_return;
    }
    makeBlurSoon(*target);
    setFileWait(u, std::nullopt);
    auto going = letFetchGo(db, r, d, chatKey);
    co_await going;
    world_->chatChanged(r.groupId ? "group:" + *r.groupId : r.sender);
    co_return;
  }
  if (fetchFinal(answer)) {
    note("files: a file did not come (" + answer + ")");
    auto ending = neverCame(db, r, d, chatKey);
    co_await ending;
    co_return;
  }
  note("files: fetch to try again (" + answer + ")");
  auto trying = db->fetchTried(u, r.tries + 1, rt::appClock().nowMs());
  co_await trying;
  if (auto w = fileWaitOf(u)) setFileWait(u, w->copyWith(WaitState::asks));
}

Task<void> Drops::neverCame(DbPtr db, db::DropFetch row, Drop drop, std::string chatKey) {
  setFileWait(row.uid, std::nullopt);
  auto marking = db->fileNeverCame(row.uid, loc::l10n().appAnAttachmentCouldNotShown());
  co_await marking;
  auto going = letFetchGo(db, row, drop, chatKey);
  co_await going;
  world_->chatChanged(row.groupId ? "group:" + *row.groupId : row.sender);
}

Task<void> Drops::loadFileWaits() {
  auto reading = readWaits();
  co_await reading;
}

Task<Drops::DueAtRead> Drops::readWaits() {
  DueAtRead due;
  if (world_->mainQuiet()) co_return due;
  std::string failed;
  try {
    DbPtr main = world_->mainDb();
    if (!main) co_return due;
    auto loading = loadAutoGet(main->container());
    const AutoGets rules = co_await loading;
    std::vector<DbPtr> dbs{main};
    if (DbPtr v = world_->vaultDb()) dbs.push_back(v);
    // The table before the reads (waits made meanwhile stay).
    const FileWaits before = fileWaits().value();
    // The rows' heads first, and the file names (the kinds) only of the rows
    // the table lacks; an empty table (the first read) takes them with the heads.
    const bool withNames = before.empty();
    std::vector<db::FetchHead> heads;
    std::map<DbPtr, std::set<std::string>> unknown;
    std::map<std::string, std::optional<std::string>> names;
    std::size_t knownHeads = 0;
    const std::int64_t now = rt::appClock().nowMs();
    for (const DbPtr& d : dbs) {
      auto reading = d->fetchHeads(withNames);
      std::vector<db::FetchHead> some = co_await reading;
      bool anyDue = false;
      for (auto& h : some) {
        anyDue = anyDue || h.nextAt <= now;
        if (h.state < db::kFetchAsks) continue;
        if (!withNames && before.count(h.uid)) {
          ++knownHeads;
        } else if (!withNames) {
          unknown[d].insert(h.uid);
        }
        heads.push_back(std::move(h));
      }
      due[d.get()] = anyDue;
    }
    for (auto& [d, uids] : unknown) {
      auto reading = d->filedNames(uids);
      std::map<std::string, std::optional<std::string>> some = co_await reading;
      names.merge(some);
    }
    if (withNames || !names.empty()) {
      FileWaits next = fileWaits().value();
      bool added = false;
      for (const db::FetchHead& r : heads) {
        if (next.count(r.uid)) continue;
        const std::optional<std::string>* name = &r.fileName;
        if (!withNames) {
          auto it = names.find(r.uid);
          if (it == names.end()) continue;  // gone since the heads were read: the next read makes it
          name = &it->second;
        }
        const std::optional<GetKind> kind = getKindOf(*name);
        WaitState s = WaitState::asks;
        if (r.state == db::kFetchComing && fileWaitMoving(r.uid, now)) s = WaitState::coming;
        if (r.state == db::kFetchPaused) s = WaitState::paused;
        next[r.uid] = FileWait{r.size, s, ruleOf(rules, kind), 0};
        added = true;
      }
      if (added) fileWaits().setValue(std::move(next));
    }
    // The waits of rows that went (every wait of before has its row when the counts match).
    if (knownHeads < before.size()) {
      std::set<std::string> keep, had;
      for (const db::FetchHead& r : heads) keep.insert(r.uid);
      for (const auto& [uid, w] : before) had.insert(uid);
      keepOnlyWaits(keep, had);
    }
  } catch (...) {
    failed = errorType();
  }
  if (!failed.empty()) note("files: waits not read (" + failed + ")");
  co_return due;
}

void Drops::waitsHalted() {
  FileWaits next = fileWaits().value();
  const std::int64_t now = rt::appClock().nowMs();
  bool changed = false;
  for (auto& [uid, w] : next) {
    if (w.state == WaitState::coming && !fileWaitMoving(uid, now)) {
      w.state = WaitState::asks;
      changed = true;
    }
  }
  if (changed) fileWaits().setValue(std::move(next));
}

// ---- the user's download and pause

Task<void> Drops::downloadNow(std::string uid) {
  std::vector<DbPtr> dbs;
  if (DbPtr m = world_->mainDb()) dbs.push_back(m);
  if (DbPtr v = world_->vaultDb()) dbs.push_back(v);
  for (const DbPtr& d : dbs) {
    auto reading = d->fetchOf(uid);
    std::optional<db::DropFetch> row = co_await reading;
    if (!row || row->state < db::kFetchAsks) continue;
    auto setting = d->fetchState(uid, db::kFetchComing);
    co_await setting;
    if (auto w = fileWaitOf(uid)) setFileWait(uid, w->copyWith(WaitState::coming));
    rt::detach(fetchDrops(), "files: fetch pass");
    co_return;
  }
}

Task<void> Drops::pauseDownload(std::string uid) {
  std::vector<DbPtr> dbs;
  if (DbPtr m = world_->mainDb()) dbs.push_back(m);
  if (DbPtr v = world_->vaultDb()) dbs.push_back(v);
  for (const DbPtr& d : dbs) {
    auto reading = d->fetchOf(uid);
    std::optional<db::DropFetch> row = co_await reading;
    if (!row) continue;
    if (row->state != db::kFetchDue && row->state != db::kFetchComing) co_return;
    auto setting = d->fetchState(uid, db::kFetchPaused);
    co_await setting;
    if (auto w = fileWaitOf(uid)) setFileWait(uid, w->copyWith(WaitState::paused));
    std::optional<DropMessage> m = wire_->unwrap(row->wire);
    if (m && m->drop) core_->fileCancel("f:" + m->drop->id);
    co_return;
  }
}

// ---- the vault, take-backs

void Drops::holdDrop(Drop drop) { rt::detach(holdDropNow(std::move(drop)), "files: a hidden file held"); }

Task<void> Drops::holdDropNow(Drop drop) {
  if (!drop.token) co_return;
  std::string failed;
  try {
    const db::WremContainer& vault =
        world_->mainQuiet() ? db::WremContainer::decoyVault() : db::WremContainer::vault();
    const std::string held = heldPathIn(vault.madeFolder("media"), *drop.token);
    for (std::int64_t attempt = 0; attempt < kHoldTries; ++attempt) {
      if (attempt > 0) co_await rt::sleepMs(kHoldGapMs);
      if (world_->wipeBegun()) break;
      auto fetching = core_->fileFetch(wire_->fetchJob(drop, held, true));
      const std::string answer = co_await fetching;
      if (answer == "held" || answer == "error: gone" || answer == "error: denied") break;
    }
  } catch (...) {
    failed = errorType();
  }
  if (!failed.empty()) note("files: a hidden file not held (" + failed + ")");
}

Task<void> Drops::vaultFetchStops(DbPtr db) {
  if (fetching_ && fetching_->db == db) {
    core_->fileCancel(fetching_->key);
    incomingMediaDone(fetching_->chatKey);
  }
  rt::detach(loadFileWaits(), "files: waits after the vault shut");
  co_return;
}

Task<void> Drops::dropFetchTakenBack(std::string sender, std::string uid, DbPtr db) {
  std::string failed;
  try {
    auto reading = db->fetchOf(uid);
    std::optional<db::DropFetch> row = co_await reading;
    std::optional<DropMessage> m;
    if (row) m = wire_->unwrap(row->wire);
    if (row && m && m->drop && row->sender == sender) {
      core_->fileCancel("f:" + m->drop->id);
      setFileWait(uid, std::nullopt);
      auto going = letFetchGo(db, *row, *m->drop, chatKeyOf(db, *row));
      co_await going;
    }
  } catch (...) {
    failed = errorType();
  }
  if (!failed.empty()) note("files: a fetch taken back stayed (" + failed + ")");
}

}  // namespace velmo::media
