#pragma once
// The message path over a real everyday database: scripted neighbours, an
// AppIo that records the notifications it is asked to post, and helpers that
// build arrivals from real envelopes and read the rows back.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "messaging/filing/early.h"
#include "messaging/filing/message_path.h"
#include "messaging/filing/taken_back.h"
#include "messaging/wire/envelope.h"
#include "runtime/worker.h"
#include "tests/messaging/outbox_kit.h"

namespace velmo::messaging::test {

struct PostedNotice {
  std::string body;
  std::optional<std::int64_t> burnAt;
  std::optional<std::string> uid;
  DbPtr db;
  std::string tag;
  std::string title;
};

class NoticeIo final : public AppIo {
 public:
  std::vector<PostedNotice> posted;
  Task<void> notify(std::string body, std::optional<std::int64_t> burnAt, std::optional<std::string> uid, DbPtr db,
                    std::string chat, std::string title) override {
    posted.push_back({body, burnAt, uid, db, chat, title});
    co_return;
  }
};

struct FakeFiling final : ArrivalFiling {
  DbPtr vault;
  Task<RouteTo> applyIncomingPayload(Incoming) override { co_return RouteTo::dropped; }
  Task<RouteTo> fileArrival(Incoming, Marks*) override { co_return RouteTo::dropped; }
  RouteTo routeOf(const std::string&, const std::optional<std::string>&) override { return RouteTo::everyday; }
  DbPtr openVault() override { return vault; }
};

struct FakeFilingApp final : FilingApp {
  bool isLocked = false;
  std::set<std::string> shotsOn;
  std::optional<std::int64_t> cut;
  int contactsRefreshed = 0, groupsRefreshed = 0;
  Task<void> refreshContacts() override {
    ++contactsRefreshed;
    co_return;
  }
  Task<void> refreshGroups() override {
    ++groupsRefreshed;
    co_return;
  }
  Task<bool> shotsBlock(DbPtr, std::string peer) override { co_return shotsOn.count(peer) > 0; }
  bool locked() override { return isLocked; }
  std::optional<std::int64_t> restoreCut() override { return cut; }
};

struct FakeFilingGroups final : FilingGroups {
  bool fits = true;
  bool roomFile = true;
  std::vector<std::string> dropped, wiped;
  std::vector<std::string> members(const std::vector<std::string>& roster, bool) override { return roster; }
  Task<bool> fitsCap(std::string, std::int64_t, DbPtr) override { co_return fits; }
  Task<std::map<std::string, std::string>> seats(std::vector<StringPairs>, DbPtr, bool) override {
    co_return std::map<std::string, std::string>{};
  }
  Task<std::set<std::string>> keyBlockedSeats(std::vector<StringPairs>, bool) override {
    co_return std::set<std::string>{};
  }
  Task<void> dropGroup(std::string group, DbPtr db) override {
    dropped.push_back(group);
    co_await db->deleteGroup(group);
  }
  Task<void> subscribeRoomMembers(std::string) override { co_return; }
  Task<void> roomLetIn(std::string, std::vector<std::string>, DbPtr) override { co_return; }
  Task<void> takeGroupShots(std::string, std::string, db::GroupShotsWord, DbPtr) override { co_return; }
  Task<bool> roomFileTaken(std::string, UnwrappedMessage, DbPtr, bool) override { co_return roomFile; }
  Task<void> wipeAgain(std::string group, DbPtr) override {
    wiped.push_back(group);
    co_return;
  }
};

// Saves nothing to disk: answers stored paths of its own and records the joins.
struct FakeFilingMedia final : FilingMedia {
  int saved = 0;
  std::vector<std::pair<std::string, std::int64_t>> joined;  // (media id, total)
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> progress;
  std::set<std::string> done;
  bool failSaves = false;
  Task<DropPath> dropArrived(std::string, UnwrappedMessage, DbPtr, bool, std::string) override {
    co_return DropPath(std::string("media/drop"));
  }
  Task<std::string> saveSlices(DbPtr db, std::string mediaId, std::int64_t total,
                               std::optional<std::string>) override {
    for (std::int64_t i = 0; i < total; ++i) {
      auto slice = co_await db->mediaChunkSlice(mediaId, i);
      if (!slice) throw std::runtime_error("slice missing");
    }
    joined.emplace_back(mediaId, total);
    co_return "media/joined-" + mediaId;
  }
  Task<std::string> saveMediaBytes(std::string, DbPtr) override {
    if (failSaves) throw std::runtime_error("disk full");
    co_return "media/pic" + std::to_string(++saved);
  }
  // Suspends before it answers, as the file layer's write does: the name
  // must outlive the wait.
  Task<std::string> saveFileBytes(std::string, std::string name, DbPtr) override {
    if (failSaves) throw std::runtime_error("disk full");
    co_await rt::onWorker([] {});
    co_return "media/" + name;
  }
  void makeBlurSoon(const std::string&, DbPtr) override {}
  void incomingMediaDone(const std::string& key) override { done.insert(key); }
  void incomingMediaUpdate(const std::string& key, std::int64_t held, std::int64_t total) override {
    progress[key] = {held, total};
  }
  Task<void> takeOpus(std::string, UnwrappedMessage, DbPtr) override { co_return; }
  std::string notifMediaLine(const std::optional<std::string>& fileName,
                             const std::optional<std::string>&) override {
    return fileName ? "File: " + *fileName : "Photo";
  }
};

struct FakeFilingDevelopers final : FilingDevelopers {
  bool devModeOn = false;
  bool devMode() override { return devModeOn; }
  bool devIdClaim(const std::string& id) override { return id.rfind("dev:", 0) == 0; }
  bool devKeyByXPub(const std::string&) override { return false; }
  std::vector<std::string> calls;  // "show <peer> <body> <title>", "ring <peer> 1|0"
  Task<void> showSupportMessage(std::string body, std::string peer, std::optional<std::string>, std::string tag,
                                std::string title) override {
    calls.push_back("show " + peer + " " + body + " " + title + (tag.empty() ? " untagged" : ""));
    co_return;
  }
  Task<void> ringSupport(std::string peer, bool ring) override {
    calls.push_back("ring " + peer + (ring ? " 1" : " 0"));
    co_return;
  }
};

class MessageTest : public OutboxTest {
 protected:
  void SetUp() override {
    OutboxTest::SetUp();
    core->wremId = "oak-fox-sun";
    conn = run(everyday->open());
    app = std::make_shared<FakeFilingApp>();
    groups = std::make_shared<FakeFilingGroups>();
    media = std::make_shared<FakeFilingMedia>();
    developers = std::make_shared<FakeFilingDevelopers>();
    notices = std::make_shared<NoticeIo>();
    auto db = everyday;
    early = std::make_unique<EarlyFrames>(
        state, arrivals, [db] { return db; }, [] { return rt::ready(); }, [] {});
  }
  void TearDown() override {
    path.reset();
    early.reset();
    OutboxTest::TearDown();
  }

  MessageFiling& filing() {
    if (!path) {
      MessageFilingPorts p;
      p.core = core;
      p.app = app;
      p.groups = groups;
      p.media = media;
      p.developers = developers;
      path = std::make_unique<MessageFiling>(state, arrivals, *early, takenBack, *notices, outbox(),
                                             make().openChats(), frames(), p);
    }
    return *path;
  }

  // An arrival from peer of the envelope that the arguments make.
  static Incoming arrival(const std::string& peer, const std::string& text, WrapArgs args = {}) {
    if (!args.writtenAt) args.writtenAt = rt::appClock().nowMs();
    Incoming in;
    in.peer = peer;
    in.wire = wrapMessage(text, args);
    in.message = unwrapMessage(in.wire);
    return in;
  }

  // Files one arrival; "" when it passed, else "held", "no proof" or the error.
  std::string file(Incoming in, SupportAnswer support = {}, RouteTo route = RouteTo::everyday, DbPtr into = nullptr) {
    FilingContext ctx;
    ctx.in = std::move(in);
    ctx.marks = &marks;
    ctx.db = into ? into : everyday;
    ctx.route = route;
    ctx.support = support;
    auto t = filing().fileMessage(ctx);
    rt::pumpUntil([&] { return t.done(); }, std::chrono::seconds(60));
    if (!t.failed()) return "";
    try {
      std::rethrow_exception(t.error());
    } catch (const HeldIn& h) {
      heldInto = h.db;
      return "held";
    } catch (const NoProof&) {
      return "no proof";
    } catch (const std::exception& e) {
      return e.what();
    }
    return "?";
  }

  void acceptedContact(const std::string& peer, const std::string& nickname = "") {
    run(everyday->upsertContact(peer, "", "x-" + peer, 1));
    if (!nickname.empty()) run(everyday->setNickname(peer, nickname));
    contact(peer, true);
  }
  void stranger(const std::string& peer) { run(everyday->upsertContact(peer, "", "x-" + peer, 0)); }

  db::Rows rowsOf(const std::string& peer) {
    return run(conn->query("SELECT * FROM messages WHERE peer_id = ? ORDER BY id", db::Args{peer}));
  }
  std::int64_t contactInt(const std::string& peer, const std::string& col) {
    auto rows = run(conn->query("SELECT " + col + " AS v FROM contacts WHERE wrem_id = ?", db::Args{peer}));
    return rows.empty() ? -1 : rows[0]["v"].intOr(-1);
  }
  std::int64_t groupInt(const std::string& group, const std::string& col) {
    auto rows = run(conn->query("SELECT " + col + " AS v FROM groups WHERE group_id = ?", db::Args{group}));
    return rows.empty() ? -1 : rows[0]["v"].intOr(-1);
  }
  void group(const std::string& id, const std::vector<std::string>& members, const std::string& admin,
             const std::string& name = "Team") {
    run(everyday->createGroup(id, name, members, admin, false));
  }

  db::Db conn;
  ArrivalState state;
  FakeFiling arrivals;
  TakenBack takenBack;
  std::unique_ptr<EarlyFrames> early;
  std::shared_ptr<FakeFilingApp> app;
  std::shared_ptr<FakeFilingGroups> groups;
  std::shared_ptr<FakeFilingMedia> media;
  std::shared_ptr<FakeFilingDevelopers> developers;
  std::shared_ptr<NoticeIo> notices;
  std::unique_ptr<MessageFiling> path;
  Marks marks;
  DbPtr heldInto;
};

}  // namespace velmo::messaging::test
