#pragma once
// A scripted neighbourhood for the drops: a fake core whose file service the
// test scripts (at once, or held until the test answers), the program's own
// wire forms over the messaging layer, and a world whose receive path files a
// replayed drop as filing does (asking the drops where its file is and writing
// the message row), all over real container databases and a virtual clock.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/drop_wire.h"
#include "media/drops.h"
#include "media/transfer_progress.h"
#include "messaging/wire/envelope.h"
#include "messaging/wire/frames.h"
#include "runtime/clock.h"
#include "runtime/stores.h"
#include "runtime/task.h"
#include "tests/app/db/db_fixture.h"

namespace velmo::media::testing {

namespace fs = std::filesystem;
using db::test::run;
using nlohmann::json;

inline std::string hexOf(char c, std::size_t n) { return std::string(n, c); }

// One fetch the core was asked for.
struct FetchCall {
  json job;
  rt::Completer<std::string> answer;
};

class FakeDropCore final : public DropCore {
 public:
  // Answers of fileFetch by call; none: held until the test answers it.
  std::function<std::optional<std::string>(const json& job)> fetchScript = [](const json&) {
    return std::optional<std::string>("ok");
  };
  // The bytes a successful keyed fetch leaves at the job's path.
  std::string fetchedBytes = "fetched file bytes";
  std::function<std::string(const json& job)> sendScript;
  std::optional<std::string> sendHeldAnswer;  // set: fileSend waits for answerSend()
  std::string gotAnswer = "ok";
  std::string valuesAnswer;
  std::vector<json> sendJobs, takeBacks, valuesJobs;
  std::vector<FetchCall> fetches;
  std::vector<std::vector<std::string>> gots;
  std::vector<std::string> cancels;
  std::map<std::string, DropProgress> progress;
  std::vector<rt::Completer<std::string>> heldSends;

  Task<std::string> fileSend(std::string job) override {
    sendJobs.push_back(json::parse(job));
    if (sendHeldAnswer) {
      rt::Completer<std::string> c;
      heldSends.push_back(c);
      return c.task();
    }
    return rt::ready(sendScript ? sendScript(sendJobs.back()) : std::string("error: busy"));
  }
  Task<std::string> fileValues(std::string job) override {
    valuesJobs.push_back(json::parse(job));
    return rt::ready(std::string(valuesAnswer));
  }
  Task<std::string> fileTakeBack(std::string job) override {
    takeBacks.push_back(json::parse(job));
    return rt::ready(std::string("ok"));
  }
  Task<std::string> fileFetch(std::string jobText) override {
    json job = json::parse(jobText);
    FetchCall call{job, {}};
    fetches.push_back(call);
    std::optional<std::string> answer = fetchScript(job);
    if (!answer) return fetches.back().answer.task();
    if (*answer == "ok" && !job["blind"].get<bool>()) write(job["path"].get<std::string>(), fetchedBytes);
    return rt::ready(std::string(*answer));
  }
  Task<std::string> fileGot(std::string host, std::string id, std::string token) override {
    gots.push_back({host, id, token});
    return rt::ready(std::string(gotAnswer));
  }
  std::optional<DropProgress> fileProgress(const std::string& key) override {
    auto it = progress.find(key);
    if (it == progress.end()) return std::nullopt;
    return it->second;
  }
  void fileCancel(const std::string& key) override { cancels.push_back(key); }

  // Answers the newest held fetch (writing the file first for "ok").
  void answerFetch(const std::string& answer) {
    ASSERT_FALSE(fetches.empty());
    FetchCall& c = fetches.back();
    if (answer == "ok") write(c.job["path"].get<std::string>(), fetchedBytes);
    c.answer.complete(answer);
  }
  static void write(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
};

// What the receive path did with a replayed envelope.
struct Filed {
  std::string sender;
  std::string uid;
  std::optional<std::string> path;  // none: not filed now
  bool intoVault = false;
};

class FakeDropWorld final : public DropWorld {
 public:
  DbPtr main, vault;
  bool quiet = false, privateRoute = true, services = true, tor = true, isOnline = true, held = false, wipe = false;
  bool unmeteredNow = true;
  std::string own = "me";
  std::set<std::string> filing;
  std::vector<std::string> changed, notes;
  std::vector<Filed> replays;
  Drops* drops = nullptr;  // the receive path asks it, as filing asks the media layer

  DbPtr mainDb() override { return main; }
  DbPtr vaultDb() override { return vault; }
  bool mainQuiet() override { return quiet; }
  DbPtr chatDb(const std::string&, bool) override { return main; }
  std::string ownId() override { return own; }
  bool routePrivate() override { return privateRoute; }
  bool servicesReady() override { return services; }
  bool torReady() override { return tor; }
  bool online() override { return isOnline; }
  bool everydayHeld() override { return held; }
  bool wipeBegun() override { return wipe; }
  Task<bool> unmetered() override { return rt::ready(bool(unmeteredNow)); }
  Task<void> replay(std::string sender, std::string wire, bool backPair, DbPtr into) override;
  bool filingNow(const std::string& uid) override { return filing.count(uid) > 0; }
  void chatChanged(const std::string& chat) override { changed.push_back(chat); }
  Task<void> fileNote(DbPtr, db::DropFetch, DropMessage) override {
    return rt::failedWith<void>(std::runtime_error("no notes here"));
  }
  void note(const std::string& line) override { notes.push_back(line); }
  bool noted(const std::string& part) const {
    for (const auto& n : notes)
      if (n.find(part) != std::string::npos) return true;
    return false;
  }
};

// Files a message row as filing does after asking for its file's path.
inline Task<void> fileMessageRow(DbPtr db, std::string sender, std::string uid, std::optional<std::string> fileName,
                                 std::string path) {
  auto d = co_await db->open();
  db::Args a{sender, path.empty() ? std::string("look\nAn attachment could not be saved on this computer")
                                  : std::string("look"),
             uid};
  const bool file = fileName.has_value() && !path.empty();
  const bool picture = !fileName.has_value() && !path.empty();
  a.push_back(picture ? db::Value(path) : db::Value());
  a.push_back(file ? db::Value(path) : db::Value());
  a.push_back(fileName ? db::Value(*fileName) : db::Value());
  co_await d->execute(
      "INSERT INTO messages (peer_id, direction, plaintext, sent_at, msg_uid, media_path, file_path, file_name) "
      "VALUES (?, 'in', ?, 1, ?, ?, ?, ?)",
      a);
}

inline Task<void> FakeDropWorld::replay(std::string sender, std::string wire, bool backPair, DbPtr into) {
  app::MessagingDropWire w;
  std::optional<DropMessage> m = w.unwrap(wire);
  if (!m) throw std::runtime_error("unreadable");
  DbPtr db = into ? into : main;
  DropArrival a = co_await drops->dropArrived(sender, *m, db, backPair, wire);
  replays.push_back(Filed{sender, m->uid, a.path, into != nullptr});
  if (!a.path) co_return;
  auto exists = co_await db->messageExists(m->uid);
  if (!exists) co_await fileMessageRow(db, sender, m->uid, m->fileName, *a.path);
}

// The fixture: the everyday database with the contact "alice", the drops over
// the fake core and world, the preferences in memory.
class DropTest : public db::test::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    rt::Preferences::installStore(std::make_shared<rt::MemoryPreferencesStore>());
    resetFileWaitsForTest();
    resetTransfersForTest();
    // The everyday container's database keyed with a raw key (no key derivation).
    run(store_->write(db::WremContainer::everyday().keyItem, rt::SecureString("x'" + std::string(64, 'b') + "'")));
    everyday_ = std::make_shared<db::WremDb>(db::WremContainer::everyday());
    dbs_.push_back(everyday_);
    run(everyday_->open());
    run(everyday_->upsertContact("alice", "aliceonion", "alicex", 1, false));
    core = std::make_shared<FakeDropCore>();
    world = std::make_shared<FakeDropWorld>();
    world->main = everyday_;
    drops = std::make_unique<Drops>(core, std::make_shared<app::MessagingDropWire>(), world);
    world->drops = drops.get();
  }
  void TearDown() override {
    settle();
    drops.reset();
    resetFileWaitsForTest();
    resetTransfersForTest();
    rt::Preferences::installStore(nullptr);
    DbTest::TearDown();
  }

  // An offer for a file of the size (id from the seed digit).
  static Drop offer(char seed, std::int64_t size = 200'000) {
    Drop d;
    d.id = hexOf(seed, 32);
    d.key = hexOf('1', 64);
    d.size = size;
    d.chunks = messaging::dropPadChunks((size + kDropChunkBytes - 1) / kDropChunkBytes);
    d.sum = hexOf('2', 64);
    d.token = hexOf('3', 64);
    return d;
  }
  // The envelope of a message that carries the offer.
  static std::string envelope(const std::string& uid, const Drop& d, std::optional<std::string> fileName = {},
                              std::optional<std::string> group = {}, bool voice = false) {
    messaging::WrapArgs a;
    a.msgUid = uid;
    a.drop = app::frameOfDrop(d);
    a.fileName = std::move(fileName);
    a.groupId = std::move(group);
    a.voice = voice;
    return messaging::wrapMessage("look", a);
  }
  // A drop arriving from the sender, as the receive path hands it over.
  DropArrival arrive(const std::string& sender, const std::string& uid, const Drop& d,
                     std::optional<std::string> fileName = {}, DbPtr db = nullptr) {
    const std::string wire = envelope(uid, d, fileName);
    app::MessagingDropWire w;
    return run(drops->dropArrived(sender, *w.unwrap(wire), db ? db : everyday_, false, wire));
  }
  // Lets detached work (passes started by arrivals, workers) finish.
  void settle() {
    rt::pumpUntil([&] { return !drops || !drops->passRunning(); }, std::chrono::seconds(30));
    rt::drainPosted();
  }
  std::optional<db::DropFetch> row(const std::string& uid, DbPtr db = nullptr) {
    return run((db ? db : everyday_)->fetchOf(uid));
  }
  std::int64_t nextAt(const std::string& uid) {
    auto d = run(everyday_->open());
    db::Args a{uid};
    auto rows = run(d->query("SELECT next_at FROM file_fetches WHERE msg_uid = ?", a));
    return rows.empty() ? -1 : rows[0]["next_at"].intOr(-1);
  }
  std::optional<db::Row> message(const std::string& uid) {
    auto d = run(everyday_->open());
    db::Args a{uid};
    auto rows = run(d->query("SELECT * FROM messages WHERE msg_uid = ? AND direction = 'in'", a));
    if (rows.empty()) return std::nullopt;
    return rows[0];
  }
  std::string mediaDir() const { return db::WremContainer::everyday().mediaDir(); }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static bool there(const std::string& path) { return fs::exists(fs::symlink_status(path)); }
  std::int64_t now() { return rt::appClock().nowMs(); }

  std::shared_ptr<db::WremDb> everyday_;
  std::shared_ptr<FakeDropCore> core;
  std::shared_ptr<FakeDropWorld> world;
  std::unique_ptr<Drops> drops;
};

}  // namespace velmo::media::testing
