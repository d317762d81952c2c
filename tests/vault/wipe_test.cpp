// The panic wipe against a temporary tree with fake platform and engine calls
// (some of which never answer), the leftovers sweep, and the wipe word.
#include <mutex>
#include <thread>

#include "runtime/channels.h"

#include "runtime/files.h"
#include "tests/vault/vault_fixture.h"
#include "vault/not_yet_ports.h"
#include "vault/wipe.h"

namespace velmo::vault::test {
namespace {

class Wipe;

// The wipe's neighbours over the fixture's folders: platform calls noted (only
// "wipe" answers), the engine never answering, each exit noted.
class WipeRig final : public WipeFolders,
                      public WipeStores,
                      public WipeSide,
                      public WipeEngine,
                      public WipePlatform,
                      public ProcessExit {
 public:
  explicit WipeRig(Wipe* w) : w_(w) {}
  Task<std::string> documents() override;
  Task<std::string> support() override;
  Task<std::string> temporary() override;
  Task<void> destroyStore() override;
  Task<void> closeDatabases() override;
  bool onDecoySide() override;
  std::string handleItem() override { return "my_handle"; }
  Task<std::string> releaseHandle(std::string handle) override;
  Task<std::string> holdEngine() override;
  Task<std::optional<bool>> call(std::string method, codec::Value args) override;
  void exit(int status) override;

 private:
  Wipe* w_;
};

class Wipe : public VaultTest {
  friend class WipeRig;

 protected:
  void SetUp() override {
    VaultTest::SetUp();
    support_ = (root_ / "support").string();
    tmp_ = (root_ / "tmp").string();
    fs::create_directories(support_);
    fs::create_directories(tmp_);
    auto rig = std::make_shared<WipeRig>(this);
    ports_.folders = rig;
    ports_.stores = rig;
    ports_.side = rig;
    ports_.engine = rig;
    ports_.platform = rig;
    ports_.exit = rig;
  }
  void TearDown() override {
    wipeUnderWay() = false;
    ports_ = WipePorts{};
    VaultTest::TearDown();
  }
  void drive(Task<void> t) {
    for (int i = 0; i < 200000 && !t.done(); ++i) {
      rt::drainPosted();
      if (t.done()) break;
      // Time moves only while nothing runs on a worker, so that virtual time
      // measures the waits on timers alone.
      if (rt::liveWorkers() == 0) {
        clock_->advance(10);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    rt::waitWorkersIdle(std::chrono::seconds(10));
    rt::drainPosted();
    ASSERT_TRUE(t.done());
    t.get();
  }
  std::vector<std::string> heldEntries() {
    std::vector<std::string> out;
    if (!fs::exists(root_ / "wipe_held")) return out;
    for (const auto& e : fs::directory_iterator(root_ / "wipe_held")) out.push_back(e.path().filename().string());
    return out;
  }

  WipePorts ports_;
  std::string support_, tmp_;
  std::vector<std::string> calls_;
  std::vector<int> exits_;
  bool decoySide_ = false;
  rt::Completer<std::string> never_;
  rt::Completer<std::string> neverText_;
  std::int64_t start_ = 0;
};

Task<std::string> WipeRig::documents() { return rt::ready(w_->docs_); }
Task<std::string> WipeRig::support() { return rt::ready(w_->support_); }
Task<std::string> WipeRig::temporary() { return rt::ready(w_->tmp_); }
Task<void> WipeRig::destroyStore() {
  w_->calls_.push_back("store");
  return rt::ready();
}
Task<void> WipeRig::closeDatabases() {
  w_->calls_.push_back("close");
  return rt::ready();
}
bool WipeRig::onDecoySide() { return w_->decoySide_; }
Task<std::string> WipeRig::releaseHandle(std::string handle) {
  w_->calls_.push_back("release " + handle);
  return w_->never_.task();
}
Task<std::string> WipeRig::holdEngine() {
  w_->calls_.push_back("hold at " + std::to_string(rt::appClock().monoMs() - w_->start_));
  return w_->neverText_.task();
}
Task<std::optional<bool>> WipeRig::call(std::string method, codec::Value args) {
  w_->calls_.push_back(method + (args.isNull() ? "" : "+args"));
  if (method == "wipe") return rt::ready(std::optional<bool>(true));
  return rt::failedWith<std::optional<bool>>(rt::NotImplemented(method, "wrem/platform"));
}
void WipeRig::exit(int status) { w_->exits_.push_back(status); }

TEST_F(Wipe, EntriesLeaveAtOnceTheEngineFolderLastAndTheProcessEnds) {
  writeFile(doc("wrem.db"), "database");
  writeFile(doc("wrem.db-wal"), "wal");
  writeFile(doc("media/photo.jpg"), std::string(70'000, 'p'));
  writeFile(doc("tor/keys/secret_onion_key"), "tor secret");
  writeFile(doc("tor/cached-consensus"), "consensus");
  writeFile(doc("onion.key"), "ED25519-V3:abc");
  writeFile(support_ + "/notes.txt", "notes");
  writeFile(tmp_ + "/open/copy.pdf", "copy");
  writeFile(tmp_ + "/tor/x", "a tor entry in another folder");
  const std::string outside = (root_ / "outside.txt").string();
  writeFile(outside, "not ours");
  fs::create_symlink(outside, doc("media/link"));
  const std::string witness = (root_ / "witness").string();
  ASSERT_EQ(::link(doc("tor/keys/secret_onion_key").c_str(), witness.c_str()), 0);
  putItem("my_handle", "handle-1");
  putItem("wrem.lock.table", "{}");
  auto* prefs = run(rt::Preferences::instance());
  run(prefs->setString("send_mode", "fast"));

  std::vector<std::string> afterFirst;
  bool torDuringFirst = false;
  WipeOptions o;
  o.releaseHandle = true;
  o.afterErase = [&]() -> Task<void> {
    torDuringFirst = present(doc("tor/cached-consensus"));
    for (const auto& e : fs::directory_iterator(docs_)) afterFirst.push_back(e.path().filename().string());
    return rt::ready();
  };
  start_ = rt::appClock().monoMs();
  drive(wipeWrem(ports_, o));

  EXPECT_TRUE(wipeUnderWay());
  EXPECT_TRUE(torDuringFirst) << "the engine's folder stays through the first erase";
  std::sort(afterFirst.begin(), afterFirst.end());
  EXPECT_EQ(afterFirst, (std::vector<std::string>{"tor"}))
      << "everything else left the documents folder at once";
  EXPECT_FALSE(present(doc("tor")));
  EXPECT_FALSE(present(doc("wrem.db")));
  EXPECT_FALSE(present(tmp_ + "/tor"));
  EXPECT_EQ(readFile(witness), std::string(10, '\0')) << "the engine's key was overwritten";
  EXPECT_EQ(readFile(outside), "not ours") << "a link is removed, never followed";
  EXPECT_TRUE(heldEntries().empty()) << "moved entries were shredded behind";
  EXPECT_EQ(store_->size(), 0u);
  EXPECT_FALSE(prefs->containsKey("send_mode"));

  EXPECT_EQ(calls_.front(), "pinKeyDrop");
  EXPECT_NE(std::find(calls_.begin(), calls_.end(), "release handle-1"), calls_.end());
  EXPECT_NE(std::find(calls_.begin(), calls_.end(), "store"), calls_.end());
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "bioDisable"), 2);
  EXPECT_EQ(calls_.back(), "wipe");
  EXPECT_EQ(exits_, (std::vector<int>{0}));
  EXPECT_TRUE(hasNote("wipe: pin key left ("));
  EXPECT_TRUE(hasNote("wipe: native refused (true), exiting"));
  // The release waits at most 4 s from before the first erase; the hold at most 3 s.
  const std::int64_t total = rt::appClock().monoMs() - start_;
  EXPECT_LT(total, 120 + 4000 + 3000 + 2000 + 600 + 500);
}

TEST_F(Wipe, TheDecoySideReleasesNoHandleAndNoHandleWaitsForNothing) {
  putItem("my_handle", "h");
  decoySide_ = true;
  WipeOptions o;
  o.releaseHandle = true;
  o.stay = true;
  start_ = rt::appClock().monoMs();
  drive(wipeWrem(ports_, o));
  for (const auto& c : calls_) EXPECT_EQ(c.rfind("release", 0), std::string::npos) << c;
  // The hold came right after the first erase (the 120 ms pause and the erase), not after 4 s.
  auto hold = std::find_if(calls_.begin(), calls_.end(), [](const std::string& c) { return c.rfind("hold at ", 0) == 0; });
  ASSERT_NE(hold, calls_.end());
  EXPECT_LT(std::stoll(hold->substr(8)), 1000);
  EXPECT_TRUE(exits_.empty()) << "with stay the process keeps running";
  EXPECT_EQ(std::find(calls_.begin(), calls_.end(), "wipe"), calls_.end());
}

// With the side not known, the wipe releases no handle: it may be the decoy's.
TEST_F(Wipe, WithTheSideNotKnownNoHandleIsReleased) {
  putItem("my_handle", "h");
  ports_.side = std::make_shared<NotYetWipeSide>();
  WipeOptions o;
  o.releaseHandle = true;
  o.stay = true;
  drive(wipeWrem(ports_, o));
  for (const auto& c : calls_) EXPECT_EQ(c.rfind("release", 0), std::string::npos) << c;
  EXPECT_EQ(store_->size(), 0u) << "the wipe itself went through";
}

TEST_F(Wipe, LeftoversOfAnInterruptedWipeAreShreddedAtTheNextStart) {
  const std::string held = (root_ / "wipe_held").string();
  writeFile(held + "/0123abcd/media/x.jpg", "left");
  writeFile(held + "/0123abcd/k2.db", "db");
  writeFile(held + "/ffff0000", "file");
  wipeUnderWay() = true;
  run(sweepWipeLeftovers(ports_));
  EXPECT_TRUE(present(held + "/ffff0000")) << "skipped while a wipe runs";
  wipeUnderWay() = false;
  run(sweepWipeLeftovers(ports_));
  EXPECT_FALSE(present(held));
  run(sweepWipeLeftovers(ports_));  // nothing there: done
}

TEST_F(Wipe, ShreddingAHeldFolderDoesNotFollowLinks) {
  const std::string outside = (root_ / "keep.txt").string();
  writeFile(outside, "keep");
  const std::string held = (root_ / "wipe_held").string();
  addShredRoot(held);
  writeFile(held + "/a/b.txt", "b");
  fs::create_symlink(outside, held + "/a/link");
  run(shredHeld(held + "/a"));
  EXPECT_FALSE(present(held + "/a"));
  EXPECT_EQ(readFile(outside), "keep");
  EXPECT_TRUE(sealedName("tor"));
  EXPECT_TRUE(sealedName("k3.db-journal"));
  EXPECT_FALSE(sealedName("k3.dbx"));
  EXPECT_EQ(heldIn("/data/docs"), "/data/wipe_held");
}

TEST(WipeWord, BareFormsAndTheEnglishWord) {
  EXPECT_TRUE(isWipeWord(std::string("  WIPE  "), "löschen"));
  EXPECT_TRUE(isWipeWord(std::string("Löschen"), "löschen"));
  EXPECT_FALSE(isWipeWord(std::string(""), "wipe"));
  EXPECT_FALSE(isWipeWord(std::string("   "), "wipe"));
  EXPECT_FALSE(isWipeWord(std::nullopt, "wipe"));
  EXPECT_FALSE(isWipeWord(std::string("wip"), "wipe"));
  // Devanagari: letters with nukta (U+0958..) and the nukta sign fold to the base letters.
  const std::string withNukta = "\xe0\xa5\x9b\xe0\xa4\xbe\xe0\xa4\x81";   // U+095B U+093E U+0901
  const std::string plain = "\xe0\xa4\x9c\xe0\xa4\xbe\xe0\xa4\x82";       // U+091C U+093E U+0902
  const std::string signed_ = "\xe0\xa4\x9c\xe0\xa4\xbc\xe0\xa4\xbe\xe0\xa4\x82";  // U+091C U+093C ...
  EXPECT_EQ(bareWipeText(withNukta), bareWipeText(plain));
  EXPECT_TRUE(isWipeWord(withNukta, plain));
  EXPECT_TRUE(isWipeWord(signed_, plain));
}

}  // namespace
}  // namespace velmo::vault::test
