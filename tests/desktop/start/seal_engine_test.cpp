// The engine's files: the line rule of marks, the marks state with its ".old"
// copy, the container media keys' counting and the once-only sweep's mark.
#include <gtest/gtest.h>

#include "desktop/engine_files.h"
#include "desktop/open_seal.h"
#include "desktop/sealed_io.h"
#include "runtime/encoding.h"
#include "sealed_fixture.h"
#include "start_util.h"

namespace velmo::desktop {
namespace {
using testing::rawExists;
using testing::rawRead;
using testing::rawWrite;

TEST(EngineFilesTest, WholeLines) {
  using B = std::vector<std::uint8_t>;
  EXPECT_EQ(wholeLines("nostr_seen_ab", B{'a', '\n', 'b'}), (B{'a', '\n'}));
  EXPECT_EQ(wholeLines("nostr_heard_ab", B{'a', 'b', 'c'}), B{});
  EXPECT_EQ(wholeLines("nostr_last_ab", B{'a', 'b', 'c'}), (B{'a', 'b', 'c'}));
  EXPECT_EQ(wholeLines("nostr_book", B{'a', '\n', 'b'}), (B{'a', '\n', 'b'}));
  EXPECT_EQ(wholeLines("nostr_seen_ab", B{}), B{});
  EXPECT_TRUE(keptMarkName("nostr_seen_0af.1"));
  EXPECT_FALSE(keptMarkName("nostr_seen_0AF"));
  EXPECT_TRUE(markName("nostr_seen_0AF"));
  EXPECT_FALSE(markName("nostr_topup"));
}

TEST(EngineFilesTest, MarksStateIsRewrittenOnlyOnChange) {
  testing::TempDir dir;
  auto fs = rt::plainFileSystem();
  fs->directory(dir / "engine")->create();
  const std::string state = dir / "engine.state";
  rawWrite(dir / "engine/nostr_last_01", {'p'});
  rawWrite(dir / "engine/nostr_seen_02", {'s', '\n'});
  rawWrite(dir / "engine/other", {'o'});
  auto positions = keepMarksIn(dir / "engine", state, "tick");
  ASSERT_EQ(positions.size(), 1u);
  EXPECT_EQ(positions[0], (std::pair<std::string, std::string>("nostr_last_01", rt::toBase64(std::vector<std::uint8_t>{'p'}))));
  ASSERT_TRUE(rawExists(state));
  EXPECT_FALSE(rawExists(state + ".old"));
  const auto first = rawRead(state);
  keepMarksIn(dir / "engine", state, "tick");
  EXPECT_FALSE(rawExists(state + ".old"));
  rawWrite(dir / "engine/nostr_seen_02", {'s', '\n', 't', '\n'});
  keepMarksIn(dir / "engine", state, "tick");
  EXPECT_EQ(rawRead(state + ".old"), first);
  // A damaged state falls back to ".old"; both damaged read as none.
  rawWrite(state, {'{', 'x'});
  ASSERT_TRUE(readMarkState(state).has_value());
  EXPECT_EQ(readMarkState(state)->size(), 2u);
  rawWrite(state + ".old", {'[', ']'});
  EXPECT_FALSE(readMarkState(state).has_value());
  EXPECT_EQ(readMarkState(dir / "nothing"), MarkMap{});
}

TEST(EngineFilesTest, ContainerKeysAreCounted) {
  auto areas = std::make_shared<SealedAreas>("/d", std::nullopt, "/s");
  ContainerKeys keys(areas);
  std::vector<std::string> sweeps;
  keys.onOpened = [&](const std::string& s) { sweeps.push_back(s); };
  keys.opened("3", "_k3", "key");
  keys.opened("3", "_k3", "key");
  EXPECT_EQ(sweeps, std::vector<std::string>{"_k3"});
  keys.closed("3", "_k3");
  EXPECT_TRUE(areas->hasKey("_k3"));
  keys.closed("3", "_k3");
  EXPECT_FALSE(areas->hasKey("_k3"));
  areas->putKey("_k2", rt::randomSecret(32));
  keys.closed("2", "_k2");
  EXPECT_FALSE(areas->hasKey("_k2"));
  EXPECT_EQ(mediaKeyOf("k", "1"), mediaKeyOf("k", "1"));
  EXPECT_FALSE(mediaKeyOf("k", "1") == mediaKeyOf("k", "2"));
  EXPECT_EQ(std::string(kMediaLabel).size(), 12u);
  EXPECT_EQ(sweptEntry(""), "velmo.swept.");
  EXPECT_EQ(sweptEntry("*"), "velmo.swept.*");
}

TEST(EngineFilesTest, TheSweptMarkIsWrittenOnlyOnceEveryFolderIsSealed) {
  testing::SealedFixture fx;
  rt::setProcessFileSystem(fx.io);
  const auto plain = testing::pattern(100, 3);
  rawWrite(fx.media("plain"), plain);
  // A file in an area whose key is not there (its container is shut) cannot be sealed yet.
  rawWrite(fx.docs + "/media_k3/x", {1});
  DesktopVault vault(fx.dir / "vault.kv");
  testing::MemorySeal seal;
  testing::wait(vault.createSealed(seal));
  const std::vector<std::string> folders{fx.docs + "/media", fx.docs + "/media_k3"};

  testing::wait(sweepArea(fx.areas, vault, "*", folders));
  EXPECT_NE(rawRead(fx.media("plain")), plain) << "the folder that could be sealed was";
  EXPECT_EQ(rt::file(fx.media("plain"))->readAsBytes(), plain);
  EXPECT_EQ(rawRead(fx.docs + "/media_k3/x").size(), 1u);
  EXPECT_FALSE(vault.read(sweptEntry("*")).has_value()) << "no mark while a folder stayed plain";
  EXPECT_FALSE(fx.areas->swept("*"));

  fx.areas->putKey("_k3", rt::randomSecret(32));
  testing::wait(sweepArea(fx.areas, vault, "*", folders));
  EXPECT_TRUE(vault.read(sweptEntry("*")).has_value());
  EXPECT_TRUE(fx.areas->swept("*"));
  EXPECT_NE(rawRead(fx.docs + "/media_k3/x").size(), 1u);
  rt::setProcessFileSystem(nullptr);
}

}  // namespace
}  // namespace velmo::desktop
