// The common entry: its order, the hooks it hands out, the launch sweeps, the
// "wrem/job" channel, the theme at start and the start without a window.
#include <filesystem>
#include <fstream>

#include "core_fixture.h"

namespace coretest {

class EntryTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    app.reset();  // the entry makes its own
    auto& s = fakes();
    s.openPhoneSeal = [this] {
      note("openPhoneSeal");
      return rt::ready();
    };
    s.installHooks = [this](const EntryHooks& h) {
      note("installHooks");
      hooks = h;
    };
    s.sweepNotesExports = [this](std::string) {
      note("sweepNotesExports");
      return sweepGate.task();
    };
    s.sweepGifParts = [this] {
      note("sweepGifParts");
      return rt::ready();
    };
    s.sweepBackupLeftovers = [this] {
      note("sweepBackupLeftovers");
      return sweepGate.task();
    };
    s.loadAppLocale = [this] {
      note("loadAppLocale");
      return rt::ready();
    };
    s.readAppFace = [this] {
      note("readAppFace");
      return face.task();
    };
    s.runRoot = [this](ui::El) { note("runRoot"); };
    s.hasWindow = [this] { return window; };
    s.drainNow = [this](std::optional<std::int64_t> at, bool up, std::string why) {
      lastDrain = {at, up, why};
      note("drainNow");
      return rt::ready(std::int64_t(drained));
    };
    s.noteJobRun = [this] { note("noteJobRun"); };
    s.loadIdentity = [this] {
      note("loadIdentity");
      return rt::ready(IdentityRow());
    };
  }
  void TearDown() override {
    face.complete(std::nullopt);
    sweepGate.complete();
    settle();
    delete currentAppState();
    CoreTest::TearDown();
  }
  codec::Value job(const std::string& method, codec::Value args) {
    auto reply = rt::messenger().deliver("wrem/job", codec::encodeMethodCall({method, std::move(args)}));
    settle();
    EXPECT_TRUE(reply.done());
    auto r = reply.get();
    EXPECT_TRUE(r.has_value());
    auto env = codec::decodeEnvelope(*r);
    EXPECT_TRUE(env.ok);
    return env.result;
  }

  EntryHooks hooks;
  rt::Completer<std::optional<std::string>> face;
  rt::Completer<void> sweepGate;  // the sweeps that never finish during the test
  bool window = true;
  DrainJob lastDrain;
  int drained = 0;
};

TEST_F(EntryTest, TheStartRunsInOrderAndDoesNotWaitForTheSweeps) {
  auto t = app::main(ports());
  settle();
  EXPECT_FALSE(saw("runRoot"));  // waiting for the face
  advance(299);
  EXPECT_FALSE(saw("runRoot"));
  advance(1);
  EXPECT_TRUE(t.done());
  const std::vector<std::string> order = {"openPhoneSeal", "installHooks", "sweepNotesExports", "sweepBackupLeftovers",
                                          "loadAppLocale", "readAppFace", "runRoot"};
  for (std::size_t i = 1; i < order.size(); ++i) EXPECT_LT(at(order[i - 1]), at(order[i])) << order[i];
  EXPECT_TRUE(saw("sweepGifParts"));  // the plaintext sweep ran on past the first step
  ASSERT_NE(currentAppState(), nullptr);
  EXPECT_EQ(count("runRoot"), 1);
}

TEST_F(EntryTest, TheHandedHooksWork) {
  finish(app::main(ports()));
  advance(300);
  ASSERT_TRUE(hooks.keyChanged);
  int notified = 0;
  auto h = rt::listen(appState(), [&] { ++notified; });
  hooks.keyChanged();
  EXPECT_EQ(notified, 1);
  bool vault = false, quiet = false;
  fakes().vaultOpen = [&] { return vault; };
  fakes().quietContainer = [&] { return quiet; };
  EXPECT_FALSE(hooks.copyGoesWithLock());
  vault = true;
  EXPECT_TRUE(hooks.copyGoesWithLock());
  vault = false;
  quiet = true;
  EXPECT_TRUE(hooks.shareGoesWithLock());
  auto opened = hooks.containersOpen();
  EXPECT_FALSE(opened.done());
  appState().containersOpen.complete();
  EXPECT_TRUE(opened.done());
}

TEST_F(EntryTest, JobChannelTable) {
  finish(app::main(ports()));
  EXPECT_TRUE(job("kick", nullptr).isNull());
  EXPECT_FALSE(saw("noteJobRun"));
  EXPECT_FALSE(saw("drainNow"));

  codec::Map textAgo;
  textAgo.push_back({codec::Value("ago"), codec::Value("500")});
  drained = 3;
  EXPECT_EQ(job("drain", codec::Value(textAgo)).asInt(), std::optional<std::int64_t>(1));
  EXPECT_FALSE(lastDrain.at);
  EXPECT_EQ(lastDrain.why, "job");
  EXPECT_EQ(count("noteJobRun"), 1);

  codec::Map push;
  push.push_back({codec::Value("ago"), codec::Value(std::int64_t(500))});
  push.push_back({codec::Value("why"), codec::Value("push")});
  push.push_back({codec::Value("up"), codec::Value(true)});
  drained = 0;
  EXPECT_EQ(job("drain", codec::Value(push)).asInt(), std::optional<std::int64_t>(0));
  EXPECT_EQ(lastDrain.at, std::optional<std::int64_t>(clock->nowMs() - 500));
  EXPECT_TRUE(lastDrain.up);
  EXPECT_EQ(lastDrain.why, "push");

  job("drain", codec::Value("not a map"));
  EXPECT_FALSE(lastDrain.at);
  EXPECT_FALSE(lastDrain.up);
  EXPECT_EQ(lastDrain.why, "job");
}

TEST_F(EntryTest, ALightThemeBumpsTheRevisionExactlyOnce) {
  rt::waitFor(store->write("theme_light", rt::SecureString("true")));
  finish(app::main(ports()));
  advance(300);
  EXPECT_EQ(themeRevision().value(), 1);
}

TEST_F(EntryTest, AStoredAccentAloneBumpsTheRevisionOnce) {
  rt::waitFor(store->write("theme_accent", rt::SecureString("lime")));
  finish(app::main(ports()));
  advance(300);
  EXPECT_EQ(themeRevision().value(), 1);
  EXPECT_EQ(palette().accent, WremAccent::lime);
  EXPECT_FALSE(palette().light);
}

TEST_F(EntryTest, ADarkThemeBumpsNothing) {
  finish(app::main(ports()));
  advance(300);
  EXPECT_EQ(themeRevision().value(), 0);
}

TEST_F(EntryTest, WithoutAWindowOrLocalDataTheRootWaitsAndNothingBoots) {
  const auto dir = std::filesystem::temp_directory_path() / "velmo-core-entry-headless";
  std::filesystem::create_directories(dir);
  fakes().documentsDir = [dir] { return rt::ready(dir.string()); };
  window = false;
  finish(app::main(ports()));
  advance(300);
  advance(2'000);
  EXPECT_FALSE(saw("runRoot"));
  EXPECT_FALSE(saw("loadIdentity"));
  window = true;
  advance(400);
  EXPECT_EQ(count("runRoot"), 1);
  advance(2'000);
  EXPECT_EQ(count("runRoot"), 1);
  EXPECT_FALSE(saw("loadIdentity"));  // the root screen asks for the boot, not the entry
  std::filesystem::remove_all(dir);
}

TEST_F(EntryTest, WithLocalDataAHeadlessStartBoots) {
  const auto dir = std::filesystem::temp_directory_path() / "velmo-core-entry-local";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "wrem.db") << "x";
  fakes().documentsDir = [dir] { return rt::ready(dir.string()); };
  window = false;
  finish(app::main(ports()));
  advance(400);
  EXPECT_TRUE(saw("loadIdentity"));
  std::filesystem::remove_all(dir);
}

class VoiceSweepTest : public CoreTest {};

TEST_F(VoiceSweepTest, OnlyVoiceTakesAreShredded) {
  const auto dir = std::filesystem::temp_directory_path() / "velmo-core-voice-sweep";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "vn_dir.wav");
  for (const char* n : {"vn_1.wav", "vn_.wav", "vn_1.ogg", "x_vn_1.wav"}) std::ofstream(dir / n) << "pcm";
  std::vector<std::string> shredded;
  fakes().shredFile = [&](std::string p) {
    shredded.push_back(std::filesystem::path(p).filename().string());
    if (shredded.size() == 1) return rt::failedWith<void>(std::runtime_error("busy"));  // goes on
    return rt::ready();
  };
  finish(sweepVoiceLeftovers(dir.string()));
  std::sort(shredded.begin(), shredded.end());
  EXPECT_EQ(shredded, (std::vector<std::string>{"vn_.wav", "vn_1.wav"}));
  auto missing = sweepVoiceLeftovers((dir / "missing").string());
  settle();
  EXPECT_TRUE(missing.failed());
  std::filesystem::remove_all(dir);
}

}  // namespace coretest
