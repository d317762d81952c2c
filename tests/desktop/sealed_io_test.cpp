// Sealed areas, the sealed-file layer, plaintext copies and the sealing of plain files.
#include <gtest/gtest.h>

#include "desktop/native_copies.h"
#include "desktop/seal_plain.h"
#include "desktop/sealed_format.h"
#include "runtime/loop.h"
#include "runtime/worker.h"
#include "sealed_fixture.h"

namespace velmo::desktop {
namespace {
using testing::pattern;
using testing::rawExists;
using testing::rawRead;
using testing::rawWrite;

TEST(SealedAreasTest, AreaOfTable) {
  SealedAreas a("/d/docs", std::string("/run/x"), "/d/support");
  struct Case {
    const char* path;
    std::optional<std::string> area;
  };
  const Case cases[] = {
      {"/d/docs/media/a.jpg", ""},
      {"/d/docs/media_k3/x/y/z.jpg", "_k3"},
      {"/d/docs/wallpapers_k2/w.png", "_k2"},
      {"/d/docs/media/fetch/a", std::nullopt},
      {"/d/docs/media/held/a", std::nullopt},
      {"/d/docs/media/held", ""},
      {"/d/docs/media_k5/a", std::nullopt},
      {"/d/docs/onion.key", "*"},
      {"/d/docs/onion.key.new", "*"},
      {"/d/docs/onion_k2.key", "*"},
      {"/d/docs/onion_k4.key.new", "*"},
      {"/d/docs/onion_k5.key", std::nullopt},
      {"/d/docs/notes.txt", std::nullopt},
      {"/d/docs/wrem.db", std::nullopt},
      {"/d/docs/k3.db-wal", std::nullopt},
      {"/d/docs/restore_stage/a/b", "*"},
      {"/d/docs/restore_hidden/x", "*"},
      {"/d/docs/tmp/../media/f", ""},
      {"/d/docs//media/./f", ""},
      {"/d/docs", std::nullopt},
      {"/d/docs/media", std::nullopt},
      {"/d/support/engine.state", "*"},
      {"/d/support/translate/pack", std::nullopt},
      {"/d/support/voice/v.wav", std::nullopt},
      {"/d/support/shared_preferences.json", std::nullopt},
      {"/d/support", std::nullopt},
      {"/d/other/media/a", std::nullopt},
      // A peer-named database file inside an area is sealed like any other.
      {"/d/docs/media/evil.db", ""},
      {"/d/docs/media/evil.db-wal", ""},
      {"/d/support/cache.db-journal", "*"},
  };
  for (const auto& c : cases) EXPECT_EQ(a.areaOf(c.path), c.area) << c.path;
  a.exemptDatabase("/d/support/index.db");
  EXPECT_EQ(a.areaOf("/d/support/index.db-wal"), std::nullopt);
  EXPECT_EQ(a.areaOf("/d/support/index.dbx"), "*");
}

TEST(SealedAreasTest, KeysLocksAndPlainOutput) {
  SealedAreas a("/d/docs", std::string("/run/x"), "/d/support");
  EXPECT_EQ(a.keyFor("/d/docs/notes.txt"), std::nullopt);
  EXPECT_THROW(a.keyFor("/d/docs/media_k3/a"), SealedLocked);
  EXPECT_THROW(a.keyFor("/d/support/x"), SealedLocked);
  int asked = 0;
  a.setKeyLookup([&](const std::string& area) -> std::optional<rt::SecureBytes> {
    ++asked;
    if (area == "_k2") return rt::SecureBytes(32);
    return std::nullopt;
  });
  EXPECT_EQ(a.keyFor("/d/docs/media_k2/a")->size(), 32u);
  EXPECT_EQ(a.keyFor("/d/docs/media_k2/b")->size(), 32u);
  EXPECT_EQ(asked, 1) << "a looked-up key is kept";
  EXPECT_THROW(a.keyFor("/d/docs/media_k3/a"), SealedLocked);
  try {
    a.keyFor("/d/docs/media_k4/z");
  } catch (const SealedLocked& e) {
    EXPECT_STREQ(e.what(), "SealedLocked: /d/docs/media_k4/z");
  }
  EXPECT_TRUE(a.plainOutAllowed("/run/x/tmp/f"));
  EXPECT_FALSE(a.plainOutAllowed("/run/xy/f"));
  EXPECT_FALSE(a.plainOutAllowed("/tmp/f"));
  EXPECT_FALSE(a.plainOutAllowed("/proc/self/fd/0")) << "not a descriptor the layer made";
  registerLayerDescriptor(12345);
  EXPECT_TRUE(a.plainOutAllowed("/proc/self/fd/12345"));
  EXPECT_FALSE(a.plainOutAllowed("/proc/self/fd/12345x"));
  forgetLayerDescriptor(12345);
  EXPECT_FALSE(a.plainOutAllowed("/proc/self/fd/12345"));
  SealedAreas noRuntime("/d/docs", std::nullopt, "/d/support");
  EXPECT_FALSE(noRuntime.plainOutAllowed("/run/x/tmp/f"));

  // The message form carries keys, the swept set and the folders, not the lookup.
  a.setFiles(rt::randomSecret(32));
  a.markSwept("*");
  auto b = SealedAreas::fromMessage(a.toMessage());
  EXPECT_TRUE(b->hasFiles());
  EXPECT_TRUE(b->hasKey("_k2"));
  EXPECT_TRUE(b->swept("*"));
  EXPECT_EQ(b->runtime(), std::optional<std::string>("/run/x"));
  EXPECT_THROW(b->keyFor("/d/docs/media/a"), SealedLocked);
}

class LayerTest : public ::testing::Test {
 protected:
  testing::SealedFixture fx;
  void SetUp() override { rt::setThreadFileSystem(fx.io); }
  void TearDown() override { rt::setThreadFileSystem(nullptr); }
};

TEST_F(LayerTest, FilesInAreasAreSealedAndPlainElsewhere) {
  const auto data = pattern(70000);
  rt::file(fx.media("a"))->writeAsBytes(data);
  EXPECT_TRUE(isSealedHead(rawRead(fx.media("a"))));
  EXPECT_EQ(rt::file(fx.media("a"))->readAsBytes(), data);
  EXPECT_EQ(rt::file(fx.media("a"))->length(), 70000);
  EXPECT_EQ(rt::file(fx.media("a"))->stat().size, storedLengthOf(70000));
  rt::file(fx.docs + "/notes.txt")->writeAsString("plain");
  EXPECT_EQ(rawRead(fx.docs + "/notes.txt").size(), 5u);
  rt::file(fx.support + "/translate/p")->writeAsString("plain too");
  EXPECT_EQ(rawRead(fx.support + "/translate/p").size(), 9u);
  // Inside the raw scope the stored bytes are seen.
  auto stored = rt::rawFileAccess([&] { return rt::file(fx.media("a"))->readAsBytes(); });
  EXPECT_TRUE(isSealedHead(stored));
  // createSync: a new file in an area is an empty sealed file.
  rt::file(fx.media("new/deep/file"))->create(true);
  EXPECT_EQ(rawRead(fx.media("new/deep/file")).size(), 56u);
  EXPECT_EQ(rt::file(fx.media("new/deep/file"))->length(), 0);
  rt::file(fx.media("a"))->create();
  EXPECT_EQ(rt::file(fx.media("a"))->readAsBytes(), data) << "an existing file is kept";
  // A write stream with no data leaves an empty sealed file.
  rt::file(fx.media("stream"))->openWrite()->close();
  EXPECT_EQ(rawRead(fx.media("stream")).size(), 56u);
  // Listing yields layer files.
  bool found = false;
  for (const auto& e : rt::directory(fx.docs + "/media")->list(true)) {
    if (e.path == fx.media("a")) {
      found = true;
      EXPECT_EQ(e.file->readAsBytes(), data);
    }
  }
  EXPECT_TRUE(found);
  // A locked area refuses before touching anything.
  EXPECT_THROW(rt::file(fx.docs + "/media_k3/x")->writeAsString("x"), SealedLocked);
  EXPECT_FALSE(rawExists(fx.docs + "/media_k3/x"));
}

TEST_F(LayerTest, PlainFilesInAreas) {
  rawWrite(fx.media("p"), {1, 2, 3});
  EXPECT_EQ(rt::file(fx.media("p"))->readAsBytes(), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(rt::file(fx.media("p"))->length(), 3);
  {
    auto out = rt::file(fx.media("p"))->open(rt::FileMode::append);
    out->write(std::vector<std::uint8_t>{4});
    out->close();
  }
  EXPECT_EQ(rawRead(fx.media("p")).size(), 4u) << "appending keeps a plain file plain";
  rt::file(fx.media("p"))->writeAsBytes(std::vector<std::uint8_t>{9});
  EXPECT_TRUE(isSealedHead(rawRead(fx.media("p")))) << "writing seals it";
  rawWrite(fx.media("q"), {5});
  fx.areas->markSwept("");
  try {
    rt::file(fx.media("q"))->readAsBytes();
    ADD_FAILURE();
  } catch (const SealedDamaged& e) {
    EXPECT_EQ(e.reason(), "plain where all is sealed");
  }
}

TEST_F(LayerTest, RenamesAndCopies) {
  const auto data = pattern(100000, 7);
  rt::file(fx.media("r"))->writeAsBytes(data);
  const auto stored = rawRead(fx.media("r"));
  rt::plainFileSystem()->directory(fx.docs + "/wallpapers")->create(true);
  // Within an area (and between equal keys) the raw file moves.
  rt::file(fx.media("r"))->rename(fx.docs + "/wallpapers/r");
  EXPECT_EQ(rawRead(fx.docs + "/wallpapers/r"), stored);
  // To another key: sealed afresh, the source zeroed and gone.
  fx.areas->putKey("_k2", rt::randomSecret(32));
  rt::plainFileSystem()->directory(fx.docs + "/media_k2")->create(true);
  auto moved = rt::file(fx.docs + "/wallpapers/r")->rename(fx.docs + "/media_k2/r");
  EXPECT_FALSE(rawExists(fx.docs + "/wallpapers/r"));
  EXPECT_NE(rawRead(fx.docs + "/media_k2/r"), stored);
  EXPECT_EQ(moved->readAsBytes(), data);
  // Out of the areas only into the runtime folder.
  try {
    rt::file(fx.docs + "/media_k2/r")->copy(fx.dir / "outside");
    ADD_FAILURE();
  } catch (const rt::FileSystemError& e) {
    EXPECT_EQ(e.message(), "a sealed file goes out only by a save");
  }
  EXPECT_FALSE(rawExists(fx.dir / "outside"));
  rt::file(fx.docs + "/media_k2/r")->copy(fx.runtime + "/plain");
  EXPECT_EQ(rawRead(fx.runtime + "/plain"), data);
  // A plain file renamed into an area is sealed and its source zero-deleted.
  rawWrite(fx.dir / "in.txt", {1, 2, 3});
  rt::file(fx.dir / "in.txt")->rename(fx.media("in"));
  EXPECT_FALSE(rawExists(fx.dir / "in.txt"));
  EXPECT_TRUE(isSealedHead(rawRead(fx.media("in"))));
  // A locked target makes the rename fail and keeps the source.
  EXPECT_THROW(rt::file(fx.media("in"))->rename(fx.docs + "/media_k3/in"), SealedLocked);
  EXPECT_TRUE(rawExists(fx.media("in")));
}

TEST_F(LayerTest, RawScopeFollowsAwaitedWorkOnly) {
  rt::file(fx.media("s"))->writeAsBytes(pattern(10));
  auto rawHere = [this](std::string p) -> rt::Task<bool> {
    auto w = rt::onWorker([p] { return isSealedHead(rt::file(p)->readAsBytes()); });
    co_return co_await w;
  };
  // A chain that enters the scope sees the stored bytes in what it awaits and starts.
  rt::Completer<void> gate;
  auto inside = rt::rawFileAccess([&]() -> rt::Task<bool> {
    return [](rt::Completer<void> g, std::function<rt::Task<bool>(std::string)> child, std::string p) -> rt::Task<bool> {
      co_await g.task();
      auto c = child(p);
      co_return co_await c;
    }(gate, rawHere, fx.media("s"));
  });
  // Concurrent work outside the scope still gets sealed objects (plain bytes).
  auto outside = [](rt::Completer<void> g, std::string p) -> rt::Task<bool> {
    co_await g.task();
    co_return isSealedHead(rt::file(p)->readAsBytes());
  }(gate, fx.media("s"));
  EXPECT_FALSE(rt::inRawFileAccess());
  gate.complete();
  EXPECT_TRUE(rt::waitFor(inside));
  EXPECT_FALSE(rt::waitFor(outside));
}

TEST_F(LayerTest, WorkersGetASnapshot) {
  rt::setThreadFileSystem(nullptr);
  rt::setProcessFileSystem(fx.io);
  rt::plainFileSystem()->directory(fx.docs + "/media_k3")->create(true);
  auto job = runSealed([this] {
    // The key is put in after the snapshot was taken.
    return rt::file(fx.docs + "/media_k3/w")->exists();
  });
  fx.areas->putKey("_k3", rt::randomSecret(32));
  rt::waitFor(job);
  fx.areas->removeKey("_k3");
  auto late = runSealed([this] {
    try {
      rt::file(fx.docs + "/media_k3/w")->writeAsString("x");
      return std::string("written");
    } catch (const SealedLocked&) {
      return std::string("locked");
    }
  });
  EXPECT_EQ(rt::waitFor(late), "locked");
  auto seesLayer = runSealed([] { return currentSealedIO() != nullptr; });
  EXPECT_TRUE(rt::waitFor(seesLayer));
  rt::setProcessFileSystem(nullptr);
}

TEST_F(LayerTest, NativeCopies) {
  const auto data = pattern(150000, 9);
  rt::file(fx.media("in"))->writeAsBytes(data);
  std::vector<std::string> seenReads, seenWrites;
  auto step = [&](std::vector<std::string> r, std::vector<std::string> w) -> rt::Task<void> {
    seenReads = r;
    seenWrites = w;
    EXPECT_EQ(rt::plainFileSystem()->file(r[0])->readAsBytes(), data);
    rt::plainFileSystem()->file(w[0])->writeAsBytes(pattern(5000, 3));
    return rt::ready();
  };
  auto run = nativeFilesSealed(fx.areas, {fx.media("in"), fx.dir / "missing", fx.docs + "/notes"},
                               {fx.media("out"), fx.media("untouched")}, step, nullptr, std::nullopt);
  rt::waitFor(run);
  EXPECT_EQ(seenReads[0].rfind("/proc/self/fd/", 0), 0u);
  EXPECT_EQ(seenReads[1], fx.dir / "missing");
  EXPECT_EQ(seenReads[2], fx.docs + "/notes");
  EXPECT_EQ(seenWrites[0].rfind("/proc/self/fd/", 0), 0u);
  EXPECT_EQ(rt::file(fx.media("out"))->readAsBytes(), pattern(5000, 3));
  EXPECT_TRUE(isSealedHead(rawRead(fx.media("out"))));
  EXPECT_FALSE(rawExists(fx.media("untouched"))) << "an output left empty is not sealed back";
  EXPECT_FALSE(fx.areas->plainOutAllowed(seenReads[0])) << "the descriptor is gone";

  // ok says no: nothing is sealed back. No memory files: disk copies, removed afterwards.
  MemFile::failForTesting(true);
  const std::string folder = fx.dir / "copies";
  auto refused = nativeFilesSealed(fx.areas, {fx.media("in")}, {fx.media("out")},
                                   [&](std::vector<std::string> r, std::vector<std::string> w) -> rt::Task<void> {
                                     EXPECT_EQ(rt::baseName(r[0]).size(), 32u);
                                     EXPECT_EQ(rt::dirName(r[0]), folder);
                                     rt::plainFileSystem()->file(w[0])->writeAsBytes(pattern(10));
                                     return rt::ready();
                                   },
                                   [] { return false; }, folder);
  rt::waitFor(refused);
  EXPECT_EQ(rt::file(fx.media("out"))->readAsBytes(), pattern(5000, 3));
  EXPECT_TRUE(rt::plainFileSystem()->directory(folder)->list().empty());
  auto none = nativeFilesSealed(fx.areas, {fx.media("in")}, {}, step, nullptr, std::nullopt);
  try {
    rt::waitFor(none);
    ADD_FAILURE();
  } catch (const rt::FileSystemError& e) {
    EXPECT_EQ(e.message(), "no memfd");
  }
  MemFile::failForTesting(false);
  auto mem = memCopyOf(fx.media("in"));
  EXPECT_EQ(rt::plainFileSystem()->file(mem->path())->readAsBytes(), data);
  mem->close();
}

TEST_F(LayerTest, SealingPlainFiles) {
  rt::setThreadFileSystem(nullptr);
  rt::setProcessFileSystem(fx.io);
  const auto big = pattern(200000, 4);
  rawWrite(fx.media("plain"), big);
  rawWrite(fx.media("short"), {1, 2, 3});
  rawWrite(fx.media("empty"), {});
  rawWrite(fx.support + "/translate/keep", {7, 7});
  rt::file(fx.media("sealed"))->writeAsBytes(pattern(10));
  // An interrupted seal whose temporary opens whole: it replaces its source.
  rawWrite(fx.media("half"), pattern(50));
  rt::file(fx.media("half.sealing"))->writeAsBytes(pattern(50));
  // One that does not open whole is dropped and its source sealed afresh.
  rawWrite(fx.media("bad"), pattern(60));
  rawWrite(fx.media("bad.sealing"), pattern(70));
  SealSweep s = rt::waitFor(sealUnderJob(fx.docs + "/media"));
  EXPECT_EQ(s.resumed, 1);
  EXPECT_EQ(s.sealed, 3);  // plain, short, bad
  EXPECT_EQ(s.failed, 0);
  EXPECT_EQ(rt::file(fx.media("plain"))->readAsBytes(), big);
  EXPECT_EQ(rt::file(fx.media("half"))->readAsBytes(), pattern(50));
  EXPECT_EQ(rt::file(fx.media("bad"))->readAsBytes(), pattern(60));
  EXPECT_FALSE(rawExists(fx.media("bad.sealing")));
  EXPECT_EQ(rawRead(fx.media("empty")).size(), 0u) << "an empty file is left alone";
  rt::waitFor(sealUnderJob(fx.support));
  EXPECT_EQ(rawRead(fx.support + "/translate/keep").size(), 2u);
  // A locked area: the files stay plain and the sweep says how many.
  rt::plainFileSystem()->directory(fx.docs + "/media_k3")->create(true);
  rawWrite(fx.docs + "/media_k3/x", {1});
  try {
    rt::waitFor(sealUnderJob(fx.docs + "/media_k3"));
    ADD_FAILURE();
  } catch (const rt::FileSystemError& e) {
    EXPECT_EQ(e.message(), "1 stayed plain");
  }
  EXPECT_EQ(rawRead(fx.docs + "/media_k3/x").size(), 1u);
  rt::setProcessFileSystem(nullptr);

  std::vector<std::uint8_t> seventeen(17, 1);
  seventeen[16] = 0;
  EXPECT_TRUE(zeroBlock(seventeen));
  std::vector<std::uint8_t> halves(32, 0);
  halves[3] = 1;
  halves[20] = 1;
  EXPECT_FALSE(zeroBlock(halves));
  EXPECT_TRUE(zeroBlock({}));

  rawWrite(fx.docs + "/k3.db", {1, 2});
  makePlaceholders(fx.docs);
  EXPECT_EQ(rawRead(fx.docs + "/k3.db").size(), 2u);
  for (const char* k : {"/k2.db", "/k4.db"}) {
    const auto n = rawRead(fx.docs + k).size();
    EXPECT_TRUE(n >= 163840 && n <= 487424 && n % 4096 == 0) << n;
  }
  EXPECT_TRUE(rawExists(fx.docs + "/media_k3") && rawExists(fx.docs + "/wallpapers_k4"));
}

}  // namespace
}  // namespace velmo::desktop
