// The container database: keys, opening, the deferred tidy, the secure-store guard.
#include <filesystem>

#include "app/db/secure_store.h"
#include "runtime/sealed_layer.h"
#include "runtime/worker.h"
#include "db_fixture.h"

namespace velmo::db::test {
namespace {

class WremDbTest : public DbTest {};

// A store that notes whether the database file existed when the key was written.
class WatchingStore final : public rt::SecureStorage {
 public:
  explicit WatchingStore(std::string file) : file_(std::move(file)) {}
  Task<std::optional<rt::SecureString>> read(std::string key) override {
    ++reads;
    auto it = items.find(key);
    if (it == items.end()) return rt::ready(std::optional<rt::SecureString>());
    return rt::ready(std::optional<rt::SecureString>(it->second));
  }
  Task<void> write(std::string key, std::optional<rt::SecureString> v) override {
    fileExistedAtWrite = std::filesystem::exists(file_);
    ++writes;
    if (v) items[key] = *v;
    return rt::ready();
  }
  Task<void> remove(std::string key) override {
    items.erase(key);
    return rt::ready();
  }
  Task<void> deleteAll() override {
    items.clear();
    return rt::ready();
  }
  std::map<std::string, rt::SecureString> items;
  int reads = 0, writes = 0;
  bool fileExistedAtWrite = true;

 private:
  std::string file_;
};

TEST_F(WremDbTest, FirstStartWritesKeyBeforeTheFileAndSecondStartUsesIt) {
  auto store = std::make_shared<WatchingStore>(path("wrem.db"));
  rt::installSecureStorage(store);
  {
    WremDb db(WremContainer::everyday());
    // Two overlapping first opens make one key only.
    auto a = db.open();
    auto b = db.open();
    run(a);
    run(b);
    EXPECT_EQ(store->writes, 1);
    EXPECT_FALSE(store->fileExistedAtWrite);
    auto key = store->items.at("wrem.db.passphrase");
    EXPECT_EQ(key.size(), 64u);
    EXPECT_TRUE(std::all_of(key.view().begin(), key.view().end(),
                            [](char c) { return std::isdigit(c) || (c >= 'a' && c <= 'f'); }));
    auto v = run(run(db.open())->query("PRAGMA user_version"));
    EXPECT_EQ(v[0]["user_version"].intOr(0), 96);
    run(db.close());
  }
  WremDb again(WremContainer::everyday());
  run(again.open());
  EXPECT_EQ(store->writes, 1);
  run(again.close());
  // The key is lost while the file stays: the open fails and the file survives.
  store->items.clear();
  WremDb lost(WremContainer::everyday());
  EXPECT_EQ(errorOf(lost.open()), "wrem.db has no key here");
  EXPECT_TRUE(std::filesystem::exists(path("wrem.db")));
}

TEST_F(WremDbTest, QuietKeyIsRawAndHandedKeysAreChecked) {
  WremDb quiet(WremContainer::quiet());
  run(quiet.open());
  auto key = run(store_->read("wrem.d.key"));
  ASSERT_TRUE(key);
  EXPECT_EQ(key->size(), 67u);
  EXPECT_EQ(key->view().substr(0, 2), "x'");
  EXPECT_EQ(key->view().back(), '\'');
  run(quiet.close());
  EXPECT_TRUE(std::filesystem::exists(path("k2.db")));

  const char* bad[] = {"63", "65", "nonhex"};
  for (auto b : bad) {
    std::string hex = std::string(b) == "63" ? std::string(63, 'a') : std::string(b) == "65" ? std::string(65, 'a')
                                                                                             : std::string(63, 'a') + "g";
    try {
      WremDb::withKey(WremContainer::vault(), rt::SecureString(hex));
      ADD_FAILURE() << b;
    } catch (const ArgumentError& e) {
      EXPECT_STREQ(e.what(), "a raw key is 64 hex characters");
    }
  }
  try {
    WremDb::withKey(WremContainer::everyday(), rawHex());
    ADD_FAILURE();
  } catch (const ArgumentError& e) {
    EXPECT_STREQ(e.what(), "wrem.db has a key of its own");
  }
  WremDb noKey(WremContainer::vault());
  EXPECT_EQ(errorOf(noKey.open()), "k3.db has no key here");
}

TEST_F(WremDbTest, CopyWithKeyRetireCheckpointAndHooks) {
  std::vector<std::string> events;
  onDbOpened() = [&](const std::string& id, const std::string& suffix, const rt::SecureString& key) {
    events.push_back("open " + id.substr(31) + suffix + " " + std::to_string(key.size()));
  };
  onDbClosed() = [&](const std::string& id) { events.push_back("close " + id.substr(31)); };
  auto vault = WremDb::withKey(WremContainer::vault(), rt::SecureString(std::string(64, 'B')));
  run(vault->checkpoint());  // closed: does nothing and does not open
  EXPECT_FALSE(vault->isOpen());
  auto hex = run(vault->copyWithKey(path("copy.db")));
  EXPECT_EQ(std::string(hex.view()), std::string(64, 'B'));
  EXPECT_TRUE(std::filesystem::exists(path("copy.db")));
  run(vault->retire());
  EXPECT_EQ(errorOf(vault->open()), "k3.db was replaced");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], "open 3_k3 67");
  EXPECT_EQ(events[1], "close 3");
  onDbOpened() = nullptr;
  onDbClosed() = nullptr;
}

// The file layer seals a container's media with a key drawn from the
// database's: it must hear of every open and close, or media written while
// the database is open cannot be sealed.
class KeyWatchingLayer final : public rt::SealedLayer {
 public:
  rt::Task<void> runJob(Job job) override { return rt::onWorker(std::move(job)); }
  rt::Task<void> nativeFiles(std::vector<std::string>, std::vector<std::string>, NativeStep step,
                             std::function<bool()>) override {
    return step({}, {});
  }
  std::optional<std::string> engineDir(const std::string&) override { return std::nullopt; }
  rt::Task<std::string> startEngine(std::string folder, EngineStart start) override { return start(folder); }
  rt::Task<std::string> diskTmp() override { return rt::ready(std::string("/tmp")); }
  void dbOpened(const std::string& id, const std::string& suffix, const rt::SecureString& key) override {
    events.push_back("open " + id.substr(31) + suffix + " " + std::to_string(key.size()));
  }
  void dbClosed(const std::string& id) override { events.push_back("close " + id.substr(31)); }
  void containersSwept() override {}
  std::vector<std::string> events;
};

TEST_F(WremDbTest, TheFileLayerHearsOfEachOpenAndCloseOnce) {
  auto layer = std::make_shared<KeyWatchingLayer>();
  rt::setSealedLayer(layer);
  auto vault = WremDb::withKey(WremContainer::vault(), rt::SecureString(std::string(64, 'C')));
  run(vault->open());
  run(vault->open());  // open already: not told again
  run(vault->close());
  run(vault->close());  // closed already: not told again
  rt::setSealedLayer(nullptr);
  EXPECT_EQ(layer->events, (std::vector<std::string>{"open 3_k3 67", "close 3"}));
}

TEST_F(WremDbTest, DeferredTidyRunsOnceOnTheSameConnectionOnly) {
  auto first = vaultDb();
  Db conn = run(first->open());
  auto marks = [](const Db& c) {
    auto rows = run(c->query("SELECT k FROM vault_meta ORDER BY k"));
    std::string s;
    for (auto& r : rows) s += r["k"].text() + ";";
    return s;
  };
  clock_->advance(29'000);
  EXPECT_EQ(marks(conn), "");
  clock_->advance(1'000);
  rt::pumpUntil([&] { return marks(conn) == "freed_wiped;fts_forgets;"; }, std::chrono::seconds(10));
  EXPECT_EQ(marks(conn), "freed_wiped;fts_forgets;");
  run(metaPut(*conn, "tidy_owed", "1"));
  run(first->close());

  // Closed within 30 s of opening: that opening gets no tidy.
  auto second = vaultDb();
  run(second->open());
  clock_->advance(10'000);
  run(second->close());
  auto third = vaultDb();
  Db now = run(third->open());
  clock_->advance(25'000);
  rt::pumpFor(std::chrono::milliseconds(50));
  EXPECT_EQ(marks(now), "freed_wiped;fts_forgets;tidy_owed;");
  clock_->advance(6'000);
  rt::pumpUntil([&] { return marks(now) == "freed_wiped;fts_forgets;"; }, std::chrono::seconds(10));
  EXPECT_EQ(marks(now), "freed_wiped;fts_forgets;");
}

TEST_F(WremDbTest, KeyStoreGuardFlagsSlowAndStuckCalls) {
  rt::Completer<int> late;
  auto slowCall = keyStoreCall<int>([late]() { return late.task(); });
  clock_->advance(29'999);
  EXPECT_FALSE(keyStoreSlow().value());
  clock_->advance(1);
  EXPECT_TRUE(keyStoreSlow().value());
  clock_->advance(5'000);
  late.complete(7);
  clock_->flush();
  EXPECT_EQ(run(slowCall), 7);
  EXPECT_FALSE(keyStoreSlow().value());

  rt::Completer<int> never;
  auto stuck = keyStoreCall<int>([never]() { return never.task(); });
  rt::Completer<int> second;
  clock_->advance(10'000);
  auto other = keyStoreCall<int>([second]() { return second.task(); });
  clock_->advance(35'000);
  EXPECT_EQ(errorOf(stuck), "KeyStoreStuck: no answer in 45 s");
  EXPECT_TRUE(keyStoreSlow().value());  // the second call still waits
  second.complete(1);
  clock_->flush();
  run(other);
  EXPECT_FALSE(keyStoreSlow().value());
  auto failsAtOnce = keyStoreCall<int>([]() -> Task<int> { throw std::runtime_error("boom"); });
  EXPECT_EQ(errorOf(failsAtOnce), "boom");
}

TEST(KeyHex, DropsTheTypeByteOfPublicKeys) {
  std::vector<std::uint8_t> k33(33, 0xab), k32(32, 0x01);
  k33[0] = 0x05;
  EXPECT_EQ(keyHex(k33), std::string(64, 'a').replace(1, 1, "b").substr(0, 0) + [] {
    std::string s;
    for (int i = 0; i < 32; ++i) s += "ab";
    return s;
  }());
  EXPECT_EQ(keyHex(k32).size(), 64u);
  EXPECT_EQ(keyHex({}), "");
}

// The own identity goes in and comes out as secrets: the row that loads it holds
// its keys only in secure memory, and taking them leaves nothing behind in it.
TEST_F(WremDbTest, TheIdentityRoundTripsAsSecrets) {
  auto d = freshDb(WremContainer::vault());
  Db h = run(d->open());
  const std::string ed(64, 'e'), x = "0f" + std::string(62, '1');
  run(d->saveIdentity("me", rt::SecureString(ed), rt::SecureString(x)));
  auto faces = run(h->query("SELECT hex(x_priv) AS k, typeof(x_priv) AS t FROM identities WHERE id = 0"));
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0]["t"].text(), "blob");
  EXPECT_EQ(faces[0]["k"].text(), "0F" + std::string(62, '1'));
  auto stored = run(h->query("SELECT typeof(ed_priv) AS te, ed_priv, x_priv FROM identity"));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["te"].text(), "text");
  EXPECT_EQ(stored[0]["ed_priv"].text(), ed);
  EXPECT_EQ(stored[0]["x_priv"].text(), x);

  auto row = run(d->loadIdentity());
  ASSERT_TRUE(row);
  EXPECT_EQ(row->textOf("id"), "me");
  for (const auto& [col, v] : row->columns()) {
    SCOPED_TRACE(col);
    EXPECT_NE(v.text(), ed);
    EXPECT_NE(v.text(), x);
    EXPECT_EQ(v.blob(), nullptr);
  }
  EXPECT_TRUE((*row)["ed_priv"].isSecret());
  EXPECT_TRUE((*row)["x_priv"].isSecret());
  auto edBack = row->takeSecret("ed_priv");
  auto xBack = row->takeSecret("x_priv");
  ASSERT_TRUE(edBack && xBack);
  EXPECT_EQ(edBack->view(), ed);
  EXPECT_EQ(xBack->view(), x);
  EXPECT_TRUE((*row)["ed_priv"].isNull());
  EXPECT_TRUE((*row)["x_priv"].isNull());

  // Saving the same key again keeps the identity row of the Signal layer; a new
  // key replaces it and keeps its registration id.
  const auto reg = run(h->query("SELECT reg_id FROM identities WHERE id = 0"))[0]["reg_id"].intOr(-1);
  run(h->execute("UPDATE identities SET created_at = 12345 WHERE id = 0"));
  run(d->saveIdentity("me", rt::SecureString(ed), rt::SecureString(x)));
  EXPECT_EQ(run(h->query("SELECT created_at FROM identities WHERE id = 0"))[0]["created_at"].intOr(0), 12345);
  run(d->saveIdentity("me", rt::SecureString(ed), rt::SecureString(std::string(64, '2'))));
  auto moved = run(h->query("SELECT hex(x_priv) AS k, reg_id FROM identities WHERE id = 0"));
  EXPECT_EQ(moved[0]["k"].text(), std::string(64, '2'));
  EXPECT_EQ(moved[0]["reg_id"].intOr(-2), reg);
  EXPECT_NE(errorOf(d->saveIdentity("me", rt::SecureString(ed), rt::SecureString("zz"))), "");
}

}  // namespace
}  // namespace velmo::db::test
