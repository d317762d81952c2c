// Drops, the receiving half, row by row through the fetch states with a
// scripted core on the virtual clock: arrival, the pass, sealing and filing,
// the back-off and the give-up, crashes between fetch and filing, the user's
// download and pause racing a running fetch, take-backs, the vault's held
// drops, the rebuilt waits and the leftovers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <regex>

#include "media/clean_copies.h"
#include "tests/media/drop_kit.h"

namespace velmo::media::testing {
namespace {

constexpr std::int64_t kDayMs = 86'400'000;

class Drops_ : public DropTest {
 protected:
  // A row made as an arrival would have made it, in the given state.
  db::DropFetch putRow(const std::string& uid, const Drop& d, int state, std::optional<std::string> fileName = {},
                       const std::string& sender = "alice", DbPtr db = nullptr) {
    db::DropFetch f;
    f.uid = uid;
    f.sender = sender;
    f.wire = envelope(uid, d, fileName);
    f.size = d.size;
    f.path = fetchPathIn((db ? db : everyday_)->container().mediaDir());
    f.state = state;
    f.at = now();
    EXPECT_TRUE(run((db ? db : everyday_)->noteFetch(f)));
    return f;
  }
  void rule(GetKind kind, AutoGet r) { run(saveAutoGet(kind, r, db::WremContainer::everyday())); }
  // A file the receive path filed with the path the drops answered.
  void fileWaiting(const std::string& uid, const DropArrival& a, std::optional<std::string> fileName = {},
                   const std::string& sender = "alice") {
    ASSERT_TRUE(a.path && !a.path->empty());
    run(fileMessageRow(everyday_, sender, uid, fileName, *a.path));
  }
  void pumpUntil(const std::function<bool()>& done) {
    ASSERT_TRUE(rt::pumpUntil(done, std::chrono::seconds(30)));
  }
  static std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> out;
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    return out;
  }
  WaitState waitState(const std::string& uid) {
    auto w = fileWaitOf(uid);
    EXPECT_TRUE(w) << uid;
    return w ? w->state : WaitState::asks;
  }
};

TEST_F(Drops_, AFileWantedNowIsFetchedSealedFiledAndToldGot) {
  std::vector<std::string> traces;
  mediaTraceSink() = [&](const std::string& l) { traces.push_back(l); };
  const Drop d = offer('a');
  const DropArrival a = arrive("alice", "u1", d);  // a picture: fetched at once on any network
  EXPECT_FALSE(a.path) << "filed when its file has come";
  EXPECT_EQ(transferTables().incomingCount[everyday_->container().chatKey("alice")],
            std::make_pair(std::int64_t{0}, d.chunks));
  settle();

  ASSERT_EQ(core->fetches.size(), 1u);
  const json& job = core->fetches[0].job;
  EXPECT_EQ(job["id"], d.id);
  EXPECT_EQ(job["key"], d.key);
  EXPECT_EQ(job["sum"], d.sum);
  EXPECT_EQ(job["token"], *d.token);
  EXPECT_FALSE(job["blind"].get<bool>());
  EXPECT_EQ(fs::path(job["path"].get<std::string>()).parent_path(), fs::path(mediaDir()) / "fetch");

  auto m = message("u1");
  ASSERT_TRUE(m) << "the replay filed the message";
  const std::string path = (*m)["media_path"].text();
  EXPECT_TRUE(std::regex_match(fs::path(path).filename().string(), std::regex("in_[0-9a-f]{32}\\.jpg")));
  EXPECT_EQ(fs::path(path).parent_path(), fs::path(mediaDir()));
  EXPECT_EQ(read(path), core->fetchedBytes);
  EXPECT_FALSE(row("u1")) << "released once the service was told";
  ASSERT_EQ(core->gots.size(), 1u);
  EXPECT_EQ(core->gots[0], (std::vector<std::string>{"f1", d.id, *d.token}));
  EXPECT_TRUE(filesIn(mediaDir() + "/fetch").empty());
  EXPECT_TRUE(filesIn(mediaDir() + "/got").empty());
  EXPECT_FALSE(transferTables().incomingCount.count(everyday_->container().chatKey("alice")));
  ASSERT_GE(traces.size(), 3u);
  EXPECT_EQ(traces[0], "media fetch start");
  EXPECT_EQ(traces[1], "media fetch ok +0.0s");
  EXPECT_EQ(traces[2], "media seal ok");
  mediaTraceSink() = nullptr;
}

TEST_F(Drops_, ARepeatedIdAndTheRowPastTheLimitAreNotKept) {
  rule(GetKind::photo, AutoGet::never);
  EXPECT_TRUE(arrive("alice", "u1", offer('a')).waits);
  const DropArrival again = arrive("alice", "u2", offer('a'));
  EXPECT_EQ(again.path, std::optional<std::string>("")) << "filed with the notice";
  EXPECT_FALSE(row("u2"));
  EXPECT_TRUE(world->noted("files: a frame not kept (a file already here)"));

  // Eight days on (and another drop noted meanwhile) the id is taken again.
  clock_->advance(8 * kDayMs + 1);
  EXPECT_TRUE(arrive("alice", "u3", offer('b')).waits);
  EXPECT_TRUE(arrive("alice", "u4", offer('a')).waits);

  // With 5,000 rows the next is refused.
  auto d = run(everyday_->open());
  run(d->execute(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4996) "
      "INSERT INTO file_fetches (msg_uid, sender, wire, size, path, state, at) "
      "SELECT 'fill' || i, 'alice', '', 1, 'x' || i, 4, 1 FROM n"));
  EXPECT_TRUE(arrive("alice", "u5", offer('c')).waits) << "the 5,000th row";
  EXPECT_EQ(arrive("alice", "u6", offer('d')).path, std::optional<std::string>(""));
  EXPECT_TRUE(world->noted("files: a frame not kept (too many coming)"));
  EXPECT_FALSE(row("u6"));
}

TEST_F(Drops_, APassingFailureBacksOffUpToHourlyAndGivesUpAfterSevenDays) {
  core->fetchScript = [](const json&) { return std::optional<std::string>("error: net"); };
  const std::int64_t arrived = now();
  arrive("alice", "u1", offer('a'));
  settle();
  ASSERT_EQ(core->fetches.size(), 1u);
  EXPECT_EQ(row("u1")->tries, 1);
  EXPECT_EQ(nextAt("u1") - now(), 60'000);
  for (std::int64_t minutes : {2, 4, 8, 16, 32, 60, 60}) {
    SCOPED_TRACE(minutes);
    const std::size_t before = core->fetches.size();
    clock_->advance(nextAt("u1") - now() - 1);
    run(drops->fetchDrops());
    EXPECT_EQ(core->fetches.size(), before) << "not before its time";
    clock_->advance(1);
    run(drops->fetchDrops());
    EXPECT_EQ(core->fetches.size(), before + 1);
    EXPECT_EQ(nextAt("u1") - now(), minutes * 60'000);
  }
  EXPECT_TRUE(world->noted("files: fetch to try again (error: net)"));

  // Seven days after it came the drop is given up: filed with the notice.
  clock_->advance(arrived + 7 * kDayMs + 1 - now());
  const std::size_t before = core->fetches.size();
  run(drops->fetchDrops());
  EXPECT_EQ(core->fetches.size(), before) << "not fetched again";
  auto m = message("u1");
  ASSERT_TRUE(m);
  EXPECT_NE((*m)["plaintext"].text().find("An attachment could not be saved"), std::string::npos);
  EXPECT_TRUE((*m)["media_path"].isNull());
  EXPECT_FALSE(row("u1"));
  EXPECT_TRUE(core->gots.empty()) << "nothing is told after seven days";
}

TEST_F(Drops_, AFileLeftBetweenFetchAndFilingIsFiledByTheNextPass) {
  struct Left {
    const char* name;
    int state;
    bool inFetch, inGot;
    bool hasFile;
  };
  int n = 0;
  for (const Left& c : {Left{"fetched, not sealed", db::kFetchFetched, true, false, true},
                        Left{"sealed, row not written", db::kFetchFetched, false, true, true},
                        Left{"did not come", db::kFetchNeverCame, false, false, false}}) {
    SCOPED_TRACE(c.name);
    const std::string uid = "left" + std::to_string(++n);
    const db::DropFetch f = putRow(uid, offer(static_cast<char>('a' + n)), c.state);
    if (c.inFetch) FakeDropCore::write(f.path, "left bytes");
    if (c.inGot) FakeDropCore::write(gotPathFor(f.path), "left bytes");
    run(drops->fetchDrops());
    EXPECT_TRUE(core->fetches.empty()) << "nothing is fetched again";
    auto m = message(uid);
    ASSERT_TRUE(m);
    if (c.hasFile) {
      EXPECT_EQ(read((*m)["media_path"].text()), "left bytes");
    } else {
      EXPECT_NE((*m)["plaintext"].text().find("could not be saved"), std::string::npos);
    }
    EXPECT_FALSE(row(uid));
    EXPECT_FALSE(there(f.path));
    EXPECT_FALSE(there(gotPathFor(f.path)));
  }
}

TEST_F(Drops_, AFileThatCannotBeSealedIsFetchedAgainOnlyAfterTheBackOff) {
  const db::DropFetch f = putRow("u1", offer('a'), db::kFetchFetched);
  FakeDropCore::write(f.path, "fetched");
  fs::create_directories(gotPathFor(f.path));  // the move into "got" fails
  run(drops->fetchDrops());
  EXPECT_TRUE(world->noted("files: a fetched file not sealed"));
  EXPECT_FALSE(there(f.path)) << "the plain file is shredded";
  auto r = row("u1");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->state, db::kFetchDue);
  EXPECT_EQ(r->tries, 1);
  EXPECT_EQ(nextAt("u1") - now(), 60'000) << "not on every pass";
  EXPECT_FALSE(message("u1"));
  run(drops->fetchDrops());
  EXPECT_TRUE(core->fetches.empty());
  clock_->advance(60'000);
  fs::remove(gotPathFor(f.path));
  run(drops->fetchDrops());
  EXPECT_EQ(core->fetches.size(), 1u);
  ASSERT_TRUE(message("u1"));
  EXPECT_EQ(read((*message("u1"))["media_path"].text()), core->fetchedBytes);
}

TEST_F(Drops_, PauseAndDownloadNowRaceARunningFetch) {
  rule(GetKind::file, AutoGet::never);
  const Drop d = offer('a', 3'000'000);
  const DropArrival a = arrive("alice", "u1", d, std::string("report.pdf"));
  EXPECT_TRUE(a.waits);
  fileWaiting("u1", a, std::string("report.pdf"));
  EXPECT_EQ(*fileWaitOf("u1"), (FileWait{d.size, WaitState::asks, AutoGet::never, 0}));
  run(drops->fetchDrops());
  EXPECT_TRUE(core->fetches.empty()) << "a file under \"never\" waits for the tap";

  core->fetchScript = [](const json&) { return std::optional<std::string>(); };  // held
  run(drops->downloadNow("u1"));
  EXPECT_EQ(row("u1")->state, db::kFetchComing);
  pumpUntil([&] { return core->fetches.size() == 1; });
  core->progress["f:" + d.id] = DropProgress{1'500'000, false, 3'000'000};
  clock_->advance(kFetchTickMs);
  EXPECT_EQ(waitState("u1"), WaitState::coming);
  EXPECT_DOUBLE_EQ(fileWaitOf("u1")->share, 0.5);

  run(drops->pauseDownload("u1"));
  EXPECT_EQ(row("u1")->state, db::kFetchPaused);
  EXPECT_EQ(waitState("u1"), WaitState::paused);
  EXPECT_EQ(core->cancels, std::vector<std::string>{"f:" + d.id});
  core->answerFetch("error: cancelled");
  settle();
  EXPECT_EQ(row("u1")->state, db::kFetchPaused);
  EXPECT_EQ(waitState("u1"), WaitState::paused);
  EXPECT_FALSE(there(*a.path));

  run(drops->downloadNow("u1"));
  pumpUntil([&] { return core->fetches.size() == 2; });
  core->answerFetch("ok");
  settle();
  EXPECT_EQ(read(*a.path), core->fetchedBytes) << "moved into the message's path";
  EXPECT_FALSE(row("u1"));
  EXPECT_FALSE(fileWaitOf("u1"));
  EXPECT_EQ(world->changed, std::vector<std::string>{"alice"});
  EXPECT_EQ(core->gots.size(), 1u);
}

TEST_F(Drops_, PauseAndDownloadNowChangeOnlyTheStatesTheyAreFor) {
  rule(GetKind::file, AutoGet::never);
  struct Case {
    const char* name;
    int state;
    bool pause;
    int after;
  };
  int n = 0;
  for (const Case& c : {Case{"pause a waiting file", db::kFetchAsks, true, db::kFetchAsks},
                        Case{"pause a paused file", db::kFetchPaused, true, db::kFetchPaused},
                        Case{"pause a due fetch", db::kFetchDue, true, db::kFetchPaused},
                        Case{"download a due fetch", db::kFetchDue, false, db::kFetchDue},
                        Case{"download a paused file", db::kFetchPaused, false, db::kFetchComing},
                        Case{"download a file said got", db::kFetchSayGot, false, db::kFetchSayGot}}) {
    SCOPED_TRACE(c.name);
    const std::string uid = "c" + std::to_string(++n);
    putRow(uid, offer(static_cast<char>('a' + n)), c.state, std::string("a.pdf"));
    // Keep the pass that a download starts from fetching.
    world->tor = false;
    run(c.pause ? drops->pauseDownload(uid) : drops->downloadNow(uid));
    settle();
    EXPECT_EQ(row(uid)->state, c.after);
  }
  EXPECT_EQ(core->cancels.size(), 1u) << "only the due fetch is cancelled";
}

TEST_F(Drops_, PausingARunningAutomaticFetchFilesItsMessageAtOnce) {
  const Drop d = offer('a');
  core->fetchScript = [](const json&) { return std::optional<std::string>(); };
  arrive("alice", "u1", d);
  pumpUntil([&] { return core->fetches.size() == 1; });
  EXPECT_FALSE(message("u1"));
  run(drops->pauseDownload("u1"));
  core->answerFetch("error: cancelled");
  settle();
  auto m = message("u1");
  ASSERT_TRUE(m) << "filed with a paused wait instead of waiting for the file";
  const std::string path = (*m)["media_path"].text();
  EXPECT_FALSE(path.empty());
  EXPECT_EQ(waitState("u1"), WaitState::paused);
  EXPECT_FALSE(transferTables().incomingCount.count(everyday_->container().chatKey("alice")));

  run(drops->downloadNow("u1"));
  pumpUntil([&] { return core->fetches.size() == 2; });
  core->answerFetch("ok");
  settle();
  EXPECT_EQ(read(path), core->fetchedBytes);
}

TEST_F(Drops_, AnUnsendCancelsTheFetchAndShredsItsParts) {
  const Drop d = offer('a');
  core->fetchScript = [](const json&) { return std::optional<std::string>(); };
  arrive("alice", "u1", d);
  pumpUntil([&] { return core->fetches.size() == 1; });
  const std::string path = core->fetches[0].job["path"].get<std::string>();
  FakeDropCore::write(path + ".part", "half");

  run(drops->dropFetchTakenBack("mallory", "u1", everyday_));
  EXPECT_TRUE(row("u1")) << "only the sender takes it back";
  EXPECT_TRUE(core->cancels.empty());

  run(drops->dropFetchTakenBack("alice", "u1", everyday_));
  EXPECT_EQ(core->cancels, std::vector<std::string>{"f:" + d.id});
  EXPECT_FALSE(row("u1"));
  EXPECT_FALSE(there(path + ".part"));
  core->answerFetch("error: cancelled");
  settle();
  EXPECT_FALSE(message("u1"));
  EXPECT_FALSE(row("u1"));
}

TEST_F(Drops_, WithTheLinkDownComingWaitsThatStoppedMovingShowAsksAgain) {
  putRow("u1", offer('a'), db::kFetchComing, std::string("a.pdf"));
  putRow("u2", offer('b'), db::kFetchComing, std::string("b.pdf"));
  setFileWait("u1", FileWait{10, WaitState::coming, AutoGet::wifi, 0.2});
  setFileWait("u2", FileWait{10, WaitState::coming, AutoGet::wifi, 0.4});
  fileWaitFetching("u1", true);  // u1 moved just now, u2 never did
  world->isOnline = false;
  run(drops->fetchDrops());
  EXPECT_TRUE(core->fetches.empty());
  EXPECT_EQ(waitState("u1"), WaitState::coming);
  EXPECT_EQ(*fileWaitOf("u2"), (FileWait{10, WaitState::asks, AutoGet::wifi, 0.4}));
  clock_->advance(kWaitStillMs);
  world->isOnline = true;
  world->tor = false;
  run(drops->fetchDrops());
  EXPECT_EQ(waitState("u1"), WaitState::asks);
}

TEST_F(Drops_, OnlyTheRowsSenderAndDropReachAnExistingRow) {
  rule(GetKind::photo, AutoGet::never);
  const Drop d = offer('a');
  const DropArrival first = arrive("alice", "u1", d);
  ASSERT_TRUE(first.waits);
  run(everyday_->upsertContact("mallory", "mo", "mx", 1, false));
  struct Other {
    const char* name;
    std::string sender;
    Drop drop;
  };
  for (const Other& o : {Other{"another sender", "mallory", d}, Other{"another drop", "alice", offer('b')}}) {
    SCOPED_TRACE(o.name);
    world->notes.clear();
    const DropArrival a = arrive(o.sender, "u1", o.drop);
    EXPECT_EQ(a.path, std::optional<std::string>(""));
    EXPECT_FALSE(a.waits);
    EXPECT_TRUE(world->noted("files: a frame not kept (not the row's sender or drop)"));
  }
  EXPECT_EQ(row("u1")->sender, "alice");
  EXPECT_TRUE(arrive("alice", "u1", d).waits) << "the sender's own replay";
}

TEST_F(Drops_, AStrangersFileWaitsUntilTheRequestIsAccepted) {
  run(everyday_->upsertContact("sam", "so", "sx", 0, false));  // a message request
  const DropArrival a = arrive("sam", "u1", offer('a'));
  EXPECT_TRUE(a.waits) << "not fetched at once, though pictures come on any network";
  fileWaiting("u1", a, std::nullopt, "sam");
  EXPECT_TRUE(world->noted("files: a stranger's file waits"));
  run(drops->fetchDrops());
  EXPECT_TRUE(core->fetches.empty());
  EXPECT_EQ(row("u1")->state, db::kFetchAsks);

  run(everyday_->acceptRequest("sam"));
  run(drops->fetchDrops());
  EXPECT_EQ(core->fetches.size(), 1u) << "the rule applies once the request is accepted";
  EXPECT_EQ(read(*a.path), core->fetchedBytes);

  // A member of a live group is known too.
  run(everyday_->createGroup("g1", "Group", {"me", "gina"}, std::string_view("me"), true));
  EXPECT_FALSE(arrive("gina", "u2", offer('b')).waits);
}

TEST_F(Drops_, AVoiceNoteIsAlwaysWantedAndShowsNoProgress) {
  rule(GetKind::file, AutoGet::never);
  const Drop d = offer('a');
  const std::string wire = envelope("u1", d, std::string("voice.ogg"), std::nullopt, true);
  app::MessagingDropWire w;
  const DropArrival a = run(drops->dropArrived("alice", *w.unwrap(wire), everyday_, false, wire));
  EXPECT_FALSE(a.path);
  EXPECT_FALSE(transferTables().incomingCount.count(everyday_->container().chatKey("alice")));
  settle();
  EXPECT_EQ(core->fetches.size(), 1u);
  ASSERT_TRUE(message("u1"));
  EXPECT_FALSE(fileWaitOf("u1"));
}

TEST_F(Drops_, AHiddenChatsDropIsHeldBlindAndTakenUpWhenTheVaultOpens) {
  const Drop d = offer('a');
  int calls = 0;
  core->fetchScript = [&](const json&) { return std::optional<std::string>(++calls == 1 ? "error: net" : "held"); };
  auto holding = drops->holdDropNow(d);
  pumpUntil([&] { return core->fetches.size() == 1; });
  clock_->advance(kHoldGapMs - 1);
  rt::drainPosted();
  EXPECT_EQ(core->fetches.size(), 1u) << "30 s apart";
  clock_->advance(1);
  run(holding);
  ASSERT_EQ(core->fetches.size(), 2u) << "\"held\" ends the attempts";
  const json& job = core->fetches[1].job;
  EXPECT_TRUE(job["blind"].get<bool>());
  EXPECT_FALSE(job.contains("key"));
  EXPECT_FALSE(job.contains("sum"));
  const std::string held = job["path"].get<std::string>();
  EXPECT_EQ(fs::path(held).parent_path(), fs::path(db::WremContainer::vault().mediaDir()) / "held");
  EXPECT_EQ(held, heldPathIn(db::WremContainer::vault().mediaDir(), *d.token));
  FakeDropCore::write(held + ".part", "blind half");

  // The vault opens: the replayed arrival takes the held part, even under "never".
  rule(GetKind::photo, AutoGet::never);
  auto vault = freshDb(db::WremContainer::vault(), 'b');
  run(vault->open());
  run(vault->upsertContact("alice", "ao", "ax", 1, false));
  world->vault = vault;
  core->fetchScript = [](const json&) { return std::optional<std::string>(); };
  const std::string wire = envelope("u1", d);
  app::MessagingDropWire w;
  EXPECT_FALSE(run(drops->dropArrived("alice", *w.unwrap(wire), vault, false, wire)).path);
  EXPECT_FALSE(there(held + ".part"));
  auto r = row("u1", vault);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->state, db::kFetchDue);
  EXPECT_EQ(read(r->path + ".part"), "blind half");

  // Shutting the vault stops its running fetch (and only its own).
  pumpUntil([&] { return core->fetches.size() == 3; });
  run(drops->vaultFetchStops(everyday_));
  EXPECT_TRUE(core->cancels.empty());
  run(drops->vaultFetchStops(vault));
  EXPECT_EQ(core->cancels, std::vector<std::string>{"f:" + d.id});
  world->vault = nullptr;
  core->answerFetch("error: cancelled");
  settle();
}

TEST_F(Drops_, TheWaitsAreRebuiltFromTheRows) {
  rule(GetKind::video, AutoGet::never);
  // The names are read inside the database: escapes and all.
  putRow("asks", offer('a'), db::kFetchAsks, std::string("a \"clip\" \xc3\xa9\\.mp4"));
  putRow("coming", offer('b'), db::kFetchComing, std::string("b.pdf"));
  putRow("moving", offer('c'), db::kFetchComing);
  putRow("paused", offer('d'), db::kFetchPaused, std::string("voice.ogg"));
  putRow("due", offer('e'), db::kFetchDue);
  fileWaitFetching("moving", true);
  setFileWait("gone", FileWait{1, WaitState::asks, AutoGet::wifi, 0});
  setFileWait("paused", FileWait{7, WaitState::paused, AutoGet::never, 0.3});

  world->quiet = true;
  run(drops->loadFileWaits());
  EXPECT_EQ(fileWaits().value().size(), 2u) << "nothing while the decoy is in use";
  world->quiet = false;
  run(drops->loadFileWaits());
  const FileWaits& w = fileWaits().value();
  EXPECT_FALSE(w.count("gone"));
  EXPECT_FALSE(w.count("due"));
  EXPECT_EQ(w.at("asks"), (FileWait{200'000, WaitState::asks, AutoGet::never, 0}));
  EXPECT_EQ(w.at("coming"), (FileWait{200'000, WaitState::asks, AutoGet::wifi, 0})) << "not moving";
  EXPECT_EQ(w.at("moving"), (FileWait{200'000, WaitState::coming, AutoGet::always, 0}));
  EXPECT_EQ(w.at("paused"), (FileWait{7, WaitState::paused, AutoGet::never, 0.3})) << "an existing wait stays";

  // Many new rows at once (a first read walks the table): each with its kind.
  for (int i = 0; i < 70; ++i) {
    char seed[8];
    std::snprintf(seed, sizeof seed, "%02d", i);
    Drop d = offer('f');
    d.id = std::string(30, 'f') + seed;
    putRow("many" + std::string(seed), d, db::kFetchAsks, i % 2 ? std::optional<std::string>("m.mp4") : std::nullopt);
  }
  run(drops->loadFileWaits());
  const FileWaits& all = fileWaits().value();
  EXPECT_EQ(all.size(), 74u);
  EXPECT_EQ(all.at("many01").rule, AutoGet::never);
  EXPECT_EQ(all.at("many68").rule, AutoGet::always) << "a picture";
}

TEST(DropLeftovers, StrayFetchFilesAndStaleHeldFilesAreListed) {
  const fs::path root = fs::temp_directory_path() / ("velmo-drop-left-" + std::to_string(::getpid()));
  fs::remove_all(root);
  auto put = [&](const std::string& rel) {
    FakeDropCore::write((root / rel).string(), "x");
    return (root / rel).string();
  };
  const std::string known = put("fetch/aaaa");
  put("fetch/aaaa.part");
  put("fetch/aaaa.open");
  const std::string stray = put("fetch/bbbb");
  const std::string strayPart = put("fetch/cccc.part");
  const std::string sealed = put("got/dddd");
  const std::string strayGot = put("got/eeee");
  fs::create_directories(root / "fetch/folder");
  const std::string old = put("held/old.part");
  put("held/new.part");
  const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(24 * 8 + 1));

  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sorted(strayFetchFiles(root.string(), {known, sealed})), sorted({stray, strayPart, strayGot}));
  EXPECT_EQ(staleHeldFiles(root.string(), nowMs), std::vector<std::string>{old});
  EXPECT_TRUE(strayFetchFiles((root / "none").string(), {}).empty());
  fs::remove_all(root);
}

}  // namespace
}  // namespace velmo::media::testing
