// The interface loop keeps turning while blocking work runs: while a large
// file is shredded, while 100 preference writes go into the desktop vault, and
// while the panic wipe erases a lived-in set of folders, a timer on the real
// loop turns before the work has ended (work done on the loop's own thread
// from start to end would leave it no turn). How long the loop waits between
// turns is a speed goal, measured by bench/loop_gap_bench.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>

#include "app/db/container.h"
#include "desktop/vault.h"
#include "desktop_test_util.h"
#include "tests/desktop/loop_gap_kit.h"
#include "runtime/clock.h"
#include "runtime/files.h"
#include "runtime/loop.h"
#include "runtime/stores.h"
#include "runtime/worker.h"
#include "vault/shredder.h"
#include "vault/wipe.h"

namespace velmo::desktop {
namespace {

template <class T>
void await(const rt::Task<T>& t) {
  ASSERT_TRUE(rt::pumpUntil([&] { return t.done(); }, std::chrono::minutes(2)));
  if (t.failed()) std::rethrow_exception(t.error());
}

// Pumps the loop until done() holds and counts the turns of a 1 ms timer that
// came before it held: the loop's turns while the work was under way.
int turnsUntil(const std::function<bool()>& done) {
  int turns = 0;
  rt::Timer timer = rt::Timer::periodic(1, [&] {
    if (!done()) ++turns;
  });
  const bool ended = rt::pumpUntil(done, std::chrono::minutes(2));
  timer.cancel();
  EXPECT_TRUE(ended) << "the work did not end";
  return turns;
}

template <class T>
int turnsWhile(const rt::Task<T>& t) {
  const int turns = turnsUntil([&] { return t.done(); });
  if (t.failed()) std::rethrow_exception(t.error());
  return turns;
}

void makeFile(const std::string& path, std::int64_t bytes) {
  auto fs = rt::plainFileSystem();
  fs->directory(rt::dirName(path))->create(true);
  auto out = fs->file(path)->open(rt::FileMode::write);
  std::vector<std::uint8_t> block(1 << 20, 0x5a);
  for (std::int64_t done = 0; done < bytes; done += static_cast<std::int64_t>(block.size())) {
    out->write(block.data(), std::min<std::int64_t>(static_cast<std::int64_t>(block.size()), bytes - done));
  }
  out->flush();
  out->close();
}

bool present(const std::string& path) {
  return rt::plainFileSystem()->typeOf(path, false) != rt::EntityType::notFound;
}

class LoopGap : public ::testing::Test {
 protected:
  void SetUp() override {
    docs_ = dir_ / "docs";
    rt::plainFileSystem()->directory(docs_)->create(true);
    db::setDocumentsDir(docs_);
    vault::clearShredRootsForTesting();
  }
  void TearDown() override {
    rt::waitWorkersIdle(std::chrono::seconds(30));
    vault::clearShredRootsForTesting();
  }
  testing::TempDir dir_;
  std::string docs_;
};

TEST_F(LoopGap, TheLoopTurnsWhileALargeFileIsShredded) {
  const std::string big = docs_ + "/media/big.bin";
  makeFile(big, 32LL << 20);
  EXPECT_GE(turnsWhile(vault::shredFile(big)), 1) << "the loop turns while the file is shredded";
  EXPECT_FALSE(present(big));
}

// The keyring stand-in: keys in memory.
class GapMemorySeal final : public SystemSeal {
 public:
  std::map<std::string, rt::SecureBytes> items;
  rt::Task<bool> works() override { co_return true; }
  rt::Task<SealedSecret> keep(VaultId id, rt::SecureBytes key) override {
    items[KeyringSeal::hexOf(id)] = std::move(key);
    co_return SealedSecret{1, {}};
  }
  rt::Task<rt::SecureBytes> fetch(VaultId id, int) override { co_return items.at(KeyringSeal::hexOf(id)); }
  rt::Task<bool> forget(VaultId id) override {
    items.erase(KeyringSeal::hexOf(id));
    co_return true;
  }
  rt::Task<std::optional<SealedSecret>> rehearse(VaultId, bool) override { co_return std::nullopt; }
};

TEST_F(LoopGap, TheLoopTurnsWhilePreferenceWritesGoIntoTheVault) {
  GapMemorySeal seal;
  DesktopVault v(dir_ / "vault.kv");
  await(v.createSealed(seal));
  // A vault of a lived-in size.
  std::vector<rt::Task<void>> filling;
  for (int i = 0; i < 200; ++i) filling.push_back(v.write("flutter.pref" + std::to_string(i), rt::SecureString(std::string(40, 'v'))));
  for (auto& w : filling) await(w);

  std::vector<rt::SecureString> values;
  for (int i = 0; i < 100; ++i) values.emplace_back("burst " + std::to_string(i));
  // A burst, each write answered once durable, then a few awaited one by one
  // while reads go on between them.
  std::vector<rt::Task<void>> writes;
  for (int i = 0; i < 100; ++i) writes.push_back(v.write("flutter.pref" + std::to_string(i), std::move(values[i])));
  const int duringBurst = turnsUntil([&] {
    return std::all_of(writes.begin(), writes.end(), [](const rt::Task<void>& w) { return w.done(); });
  });
  EXPECT_GE(duringBurst, 1) << "the loop turns while the burst is written";
  for (auto& w : writes) await(w);
  int duringOnes = 0;
  for (int i = 0; i < 10; ++i) {
    duringOnes += turnsWhile(v.write("flutter.one" + std::to_string(i), rt::SecureString("one")));
    ASSERT_TRUE(v.read("flutter.pref" + std::to_string(i)));
  }
  EXPECT_GE(duringOnes, 1) << "the loop turns while single writes are made durable";
  EXPECT_EQ(v.read("flutter.pref7")->view(), "burst 7");
  EXPECT_EQ(v.read("flutter.pref150")->view(), std::string(40, 'v'));
  EXPECT_EQ(v.keysWith("flutter.one").size(), 10u);

  // What the burst reported as saved is in the file.
  DesktopVault again(dir_ / "vault.kv");
  ASSERT_EQ(rt::waitFor(again.openSealed(seal), std::chrono::seconds(60)), SealedOpen::opened);
  EXPECT_EQ(again.read("flutter.pref99")->view(), "burst 99");
  EXPECT_EQ(again.read("flutter.one9")->view(), "one");
}

TEST_F(LoopGap, TheLoopTurnsWhileTheWipeRuns) {
  const std::string support = dir_ / "support";
  const std::string tmp = dir_ / "tmp";
  makeFile(docs_ + "/media/video.mp4", 24LL << 20);
  for (int i = 0; i < 10; ++i) makeFile(docs_ + "/media/photo" + std::to_string(i) + ".jpg", 256 << 10);
  makeFile(docs_ + "/wrem.db", 4 << 20);
  makeFile(docs_ + "/tor/keys/secret_onion_key", 1024);
  for (int i = 0; i < 10; ++i) makeFile(docs_ + "/tor/cache/c" + std::to_string(i), 64 << 10);
  makeFile(support + "/notes.txt", 4096);
  makeFile(tmp + "/open/copy.pdf", 2 << 20);

  auto store = std::make_shared<rt::MemorySecureStorage>();
  rt::installSecureStorage(store);
  rt::Preferences::installStore(std::make_shared<rt::MemoryPreferencesStore>());
  auto rig = std::make_shared<testing::StayingWipeRig>(docs_, support, tmp);
  const std::vector<int>& exits = rig->exits;

  vault::WipeOptions o;
  o.stay = true;
  const int duringWipe = turnsWhile(vault::wipeWrem(testing::StayingWipeRig::portsOf(rig), o));
  const int duringShredding = turnsWhile(vault::wipeShredding());
  vault::wipeUnderWay() = false;
  rt::installSecureStorage(nullptr);
  rt::Preferences::installStore(nullptr);

  EXPECT_GE(duringWipe + duringShredding, 1) << "the loop turns while the wipe runs";
  EXPECT_TRUE(exits.empty());
  for (const auto& gone : {docs_ + "/media", docs_ + "/wrem.db", docs_ + "/tor", support + "/notes.txt", tmp + "/open"}) {
    EXPECT_FALSE(present(gone)) << gone;
  }
  EXPECT_FALSE(present(vault::heldIn(docs_)));
}

}  // namespace
}  // namespace velmo::desktop
