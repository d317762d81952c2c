// The desktop start: claiming the data folder and its lock (also against a
// second process), the link-next rule, the clearing of "tmp", the runner's
// words on "velmo/desktop", the signals, the vault-open continuation and the
// stop screens of starts that cannot go on.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/desk_links.h"
#include "app/lifecycle.h"
#include "desktop/desk_run.h"
#include "desktop/desk_start.h"
#include "desktop/desk_wipe.h"
#include "desktop/engine_files.h"
#include "desktop/frame_watch.h"
#include "desktop/mode_hooks.h"
#include "desktop/open_seal.h"
#include "desktop/paths.h"
#include "desktop/computer_lock.h"
#include "desktop/platform_answers.h"
#include "desktop/trace.h"
#include "desktop/vault.h"
#include "runtime/channels.h"
#include "runtime/clock.h"
#include "runtime/files.h"
#include "runtime/sealed_layer.h"
#include "runtime/stores.h"
#include "start_util.h"
#include "ui/layout.h"

namespace velmo::desktop {
namespace {
using testing::rawExists;
using testing::rawRead;
using testing::rawWrite;

void setEnv(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

std::vector<std::string> traceMessages(const std::string& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string l; std::getline(in, l);) {
    const auto space = l.find(' ');
    out.push_back(space == std::string::npos ? l : l.substr(space + 1));
  }
  return out;
}

bool hasLine(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const auto& l : lines) {
    if (l.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// ---- claimFolder, linkAsked, clearFolder, heardSessionLock -------------------------------

TEST(ClaimFolderTest, FoldersThatCannotBeClaimed) {
  testing::TempDir dir;
  ASSERT_EQ(::mkdir((dir / "real").c_str(), 0755), 0);
  rawWrite(dir / "afile", {1});
  ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "alink").c_str()), 0);
  if (::getuid() == 0) {
    ASSERT_EQ(::mkdir((dir / "theirs").c_str(), 0755), 0);
    ASSERT_EQ(::chown((dir / "theirs").c_str(), 4242, 4242), 0);
  }
  struct Case {
    std::string path;
    std::optional<DesktopStop> answer;
  };
  std::vector<Case> cases = {
      {dir / "fresh/velmo", std::nullopt},
      {dir / "real", std::nullopt},
      {dir / "afile", DesktopStop::notPrivate},
      {dir / "alink", DesktopStop::notPrivate},
      {dir / "afile/velmo", DesktopStop::notPrivate},
  };
  // An administrator could re-mode another account's folder; it is refused as not yours.
  if (::getuid() == 0) cases.push_back({dir / "theirs", DesktopStop::notYours});
  for (const auto& c : cases) {
    EXPECT_EQ(testing::wait(claimFolder(c.path)), c.answer) << c.path;
    if (!c.answer) {
      EXPECT_EQ(modeOf(c.path), 0700u) << c.path;
      EXPECT_TRUE(rawExists(c.path + "/lock")) << c.path;
    }
  }
  if (::getuid() == 0) {
    EXPECT_EQ(modeOf(dir / "theirs"), 0755u) << "another account's folder is left as it was";
    EXPECT_FALSE(rawExists(dir / "theirs/lock"));
  }
}

TEST(ClaimFolderTest, ASecondProcessHoldingTheLockGivesAlreadyOpenAfterThreeSeconds) {
  testing::TempDir dir;
  const std::string data = dir / "velmo";
  ASSERT_TRUE(makePrivateDir(data));
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open((data + "/lock").c_str(), O_RDWR | O_CREAT, 0600);
    const bool held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    char c = held ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(release[0], &c, 1);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  {
    rt::ScopedVirtualClock clock;
    auto claiming = claimFolder(data);
    clock->advance(2800);
    EXPECT_FALSE(claiming.done()) << "still retrying within the 3 s";
    clock->advance(600);
    ASSERT_TRUE(claiming.done());
    EXPECT_EQ(claiming.get(), DesktopStop::alreadyOpen);
  }
  // Once the other copy has ended, the lock is this one's.
  (void)!::write(release[1], "x", 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(testing::wait(claimFolder(data)), std::nullopt);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

TEST(LinkAskedTest, OnlyWithoutAVaultFileAndExactlyOne) {
  testing::TempDir dir;
  struct Case {
    std::optional<std::string> value;
    const char* vaultFile;
    bool asked;
  };
  const Case cases[] = {
      {"1", nullptr, true},       {"1", "vault.kv", false}, {"1", "vault.kv.new", false},
      {"true", nullptr, false},   {" 1", nullptr, false},   {std::nullopt, nullptr, false},
  };
  for (const auto& c : cases) {
    for (const char* f : {"vault.kv", "vault.kv.new"}) ::unlink((dir / f).c_str());
    if (c.vaultFile) rawWrite(dir / c.vaultFile, {1});
    Environment env{{"HOME", "/h"}};
    if (c.value) env["VELMO_LINK_NEXT"] = *c.value;
    EXPECT_EQ(linkAsked(dir.path(), env), c.asked) << c.value.value_or("unset") << " " << (c.vaultFile ? c.vaultFile : "");
  }
}

TEST(ClearFolderTest, KeepsTheEnginesTorStateAndLeavesFoldersAndLinks) {
  testing::TempDir dir;
  testing::TempDir outside;
  const std::string tmp = dir / "tmp";
  for (const char* d : {"tmp/engine/tor/keys", "tmp/engine/torx", "tmp/sub/deeper"}) {
    ASSERT_TRUE(makePrivateDir(dir / d));
  }
  rawWrite(outside / "precious", {7, 7, 7});
  const std::vector<std::uint8_t> state = testing::pattern(70'000);
  rawWrite(dir / "tmp/engine/tor/state", state);
  rawWrite(dir / "tmp/engine/tor/keys/k", {1});
  rawWrite(dir / "tmp/engine/torx/x", {2});
  rawWrite(dir / "tmp/engine/onion.key", {3});
  rawWrite(dir / "tmp/a.wav", testing::pattern(140'000));
  rawWrite(dir / "tmp/sub/deeper/b", {4});
  ASSERT_EQ(::symlink((outside / "precious").c_str(), (dir / "tmp/sub/link").c_str()), 0);
  // An open descriptor sees the same file: it must have been zeroed before removal.
  const int watch = ::open((dir / "tmp/a.wav").c_str(), O_RDONLY);
  ASSERT_GE(watch, 0);

  clearFolder(tmp, {"engine/tor"});

  EXPECT_EQ(rawRead(dir / "tmp/engine/tor/state"), state);
  EXPECT_TRUE(rawExists(dir / "tmp/engine/tor/keys/k"));
  for (const char* gone : {"tmp/engine/torx/x", "tmp/engine/onion.key", "tmp/a.wav", "tmp/sub/deeper/b"}) {
    EXPECT_FALSE(rawExists(dir / gone)) << gone;
  }
  for (const char* kept : {"tmp/engine/torx", "tmp/sub/deeper", "tmp/sub"}) EXPECT_TRUE(rawExists(dir / kept)) << kept;
  struct stat st {};
  EXPECT_EQ(::lstat((dir / "tmp/sub/link").c_str(), &st), 0) << "a link stays";
  EXPECT_EQ(rawRead(outside / "precious"), (std::vector<std::uint8_t>{7, 7, 7})) << "never followed";
  std::vector<std::uint8_t> seen(140'000, 0xFF);
  EXPECT_EQ(::pread(watch, seen.data(), seen.size(), 0), 140'000);
  EXPECT_EQ(seen, std::vector<std::uint8_t>(140'000, 0));
  ::close(watch);
  clearFolder(dir / "missing", {});  // nothing, and no failure
}

TEST(SessionLockTest, AnythingButFalseCountsAsLocked) {
  struct Case {
    codec::Value value;
    bool locked;
  };
  const Case cases[] = {
      {codec::Value(false), false}, {codec::Value(true), true},  {codec::Value(nullptr), true},
      {codec::Value("false"), true}, {codec::Value(std::int64_t(0)), true},
  };
  for (const auto& c : cases) {
    sessionLocked().setValue(!c.locked);
    EXPECT_EQ(heardSessionLock(c.value), c.locked);
    EXPECT_EQ(sessionLocked().value(), c.locked);
  }
  sessionLocked().setValue(true);
}

// ---- the whole start ------------------------------------------------------------------------

struct FakeStartFrames {
  int forced = 0;
  FrameSource source;
  FakeStartFrames() {
    source.scheduled = [] { return false; };
    source.everyFrame = [](std::function<void()>) {};
    source.afterNextFrame = [](std::function<void()>) {};
    source.forceFrame = [this] { ++forced; };
    source.setRoot = [](ui::El) {};
  }
};

class DeskStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"run", "config"}) ASSERT_TRUE(makePrivateDir(dir / d));
    setEnv("HOME", dir.path());
    setEnv("XDG_DATA_HOME", dir / "share");
    setEnv("XDG_RUNTIME_DIR", dir / "run");
    setEnv("XDG_CONFIG_HOME", dir / "config");
    setEnv("VELMO_TRACE", "1");
    ::unsetenv("VELMO_LINK_NEXT");
    resetTraceForTesting();
    app::lifecycle().resetForTesting();
  }
  void TearDown() override {
    resetDeskStartForTesting();
    setDeskRun(nullptr);
    rt::setSealedLayer(nullptr);
    rt::setProcessFileSystem(nullptr);
    rt::installSecureStorage(nullptr);
    rt::Preferences::installStore(nullptr);
    resetTraceForTesting();
    deskMode = false;
    deskLinkAsked = false;
    deskLaunchLink.reset();
    app::lifecycle().resetForTesting();
    for (const char* v : {"HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "VELMO_TRACE"}) ::unsetenv(v);
    // The runtime folder is not in dir (a folder on a disk is never used): the
    // start made it in /dev/shm, fixed or made beside it, for this data folder.
    const std::string tag = runtimeTag(data());
    const std::string fixed = "velmo-" + std::to_string(getuid()) + "-" + tag, made = "velmo-" + tag + "-";
    try {
      for (const auto& e : rt::plainFileSystem()->directory("/dev/shm")->list(false, false)) {
        const std::string name = rt::baseName(e.path);
        if (name == fixed || name.rfind(made, 0) == 0) rt::plainFileSystem()->directory(e.path)->remove(true);
      }
    } catch (...) {
    }
  }

  std::string data() const { return dir / "share/velmo"; }

  DeskStartParts parts() {
    DeskStartParts p;
    p.makeSeal = [] { return std::make_unique<testing::MemorySeal>(); };
    p.lockApp = [this](DesktopVault& v, std::function<void()> onOpened, SystemSeal& s) {
      vault = &v;
      seal = &s;
      opened = std::move(onOpened);
      return ui::sizedBox(1, 1);
    };
    p.stopApp = [this](DesktopStop reason, StopDetail detail, const std::string&) {
      stops.emplace_back(reason, detail);
      return ui::sizedBox(1, 1);
    };
    p.noVaultApp = [this](std::shared_ptr<NoVaultChoice> c) {
      choice = std::move(c);
      return ui::sizedBox(1, 1);
    };
    p.runApp = [this](ui::El, const std::string& type) { screens.push_back(type); };
    p.frames = &frames.source;
    p.openSeal = [this](DesktopHost&, const DesktopPaths&, std::string, std::optional<std::string>,
                        DesktopVault&) -> rt::Task<std::shared_ptr<SealState>> {
      ++seals;
      if (sealFails) throw std::runtime_error("seal broke");
      co_return std::make_shared<SealState>();
    };
    p.watchSignals = false;
    p.mediaServices = false;
    p.exit = [this](int status) { exits.push_back(status); };
    return p;
  }

  // Runs the start up to its first screen.
  void start(DeskStartParts p) {
    auto entry = [this]() -> rt::Task<void> {
      ++entries;
      if (entryFails) throw std::logic_error("entry broke");
      co_return;
    };
    testing::wait(startDesktop(entry, std::move(p)));
  }
  // Creates the vault as the lock screen would and says it opened.
  void openVault() {
    ASSERT_TRUE(vault && seal);
    testing::wait(vault->createSealed(*seal));
    opened();
    rt::pumpUntil([this] { return entries > 0 || !stops.empty(); }, std::chrono::seconds(10));
  }
  codec::Value call(const std::string& method, codec::Value args = nullptr) {
    codec::MethodCall c{method, std::move(args)};
    auto reply = testing::wait(rt::messenger().deliver("velmo/desktop", codec::encodeMethodCall(c)));
    EXPECT_TRUE(reply.has_value()) << method;
    if (!reply) return codec::Value("no answer");
    auto env = codec::decodeEnvelope(*reply);
    EXPECT_TRUE(env.ok) << method;
    return env.result;
  }

  testing::TempDir dir;
  FakeStartFrames frames;
  DesktopVault* vault = nullptr;
  SystemSeal* seal = nullptr;
  std::function<void()> opened;
  std::vector<std::pair<DesktopStop, StopDetail>> stops;
  std::shared_ptr<NoVaultChoice> choice;
  std::vector<std::string> screens;
  std::vector<int> exits;
  int seals = 0, entries = 0;
  bool sealFails = false, entryFails = false;
};

TEST_F(DeskStartTest, AFreshStartPreparesTheProcessAndShowsTheLockScreen) {
  setEnv("VELMO_LINK_NEXT", "1");
  // Bare folders that an earlier start made before any vault was chosen hold nothing.
  ASSERT_TRUE(makePrivateDir(data() + "/tmp/engine"));
  ASSERT_TRUE(makePrivateDir(data() + "/docs"));
  start(parts());

  EXPECT_EQ(screens, std::vector<std::string>{"DesktopLockApp"});
  EXPECT_TRUE(deskMode.load());
  EXPECT_TRUE(deskLinkAsked.load()) << "no vault file yet";
  EXPECT_EQ(std::getenv("VELMO_LINK_NEXT"), nullptr) << "not inherited by a restart";
  EXPECT_EQ(modeOf(data()), 0700u);
  EXPECT_TRUE(rawExists(data() + "/lock"));
  auto* s = deskStart();
  EXPECT_NE(computerLock(), nullptr);
  EXPECT_EQ(computerLock(), s->computerLock.get());
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->runtimeDir);
  EXPECT_EQ(modeOf(*s->runtimeDir), 0700u);
  EXPECT_NO_THROW(assertVaultOnly());
  EXPECT_EQ(deskCachePath(), data() + "/cache");
  EXPECT_TRUE(wipeVaultHook() && wipeDatabasesHook());
  EXPECT_FALSE(s->opened);
  EXPECT_FALSE(s->vault->isOpen());
  // The in-process answers are in place before anything asks a platform service.
  auto up = testing::wait(rt::MethodChannel("wrem/platform").invokeMethod("bootCount"));
  EXPECT_EQ(up.asInt(), std::optional<std::int64_t>(-1));
  const auto lines = traceMessages(data() + "/trace.txt");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "start linux");
}

TEST_F(DeskStartTest, TheRunnersWordsOnTheDesktopChannel) {
  start(parts());
  openVault();
  ASSERT_NE(deskRun(), nullptr);
  app::lifecycle().set(app::LifeState::hidden);
  deskLaunchLink.reset();

  struct Case {
    std::string method;
    codec::Value args;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"sessionLock", codec::Value(false), [] { EXPECT_FALSE(sessionLocked().value()); }},
      {"sessionLock", codec::Value(nullptr), [] { EXPECT_TRUE(sessionLocked().value()); }},
      {"frame", codec::mapOf({{"shown", true}, {"active", true}}),
       [] { EXPECT_EQ(app::lifecycle().state(), app::LifeState::resumed); }},
      {"hinted", codec::Value(nullptr), [] { EXPECT_TRUE(deskRun()->trayHinted()); }},
      {"launchLink", codec::Value("velmo://share?v=4&i=x"),
       [] { EXPECT_EQ(deskLaunchLink, std::optional<std::string>("velmo://share?v=4&i=x")); }},
      {"nudge", codec::Value(nullptr), [] {}},
      {"unknown", codec::mapOf({{"x", 1}}), [] {}},
      {"quit", codec::Value(nullptr), [] { EXPECT_FALSE(deskStart()->vault->isOpen()); }},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(call(c.method, c.args).isNull()) << c.method;
    c.check();
  }
  EXPECT_TRUE(hasLine(traceMessages(data() + "/trace.txt"), "quit asked"));
  EXPECT_TRUE(exits.empty()) << "the runner quits after a quit's answer, not the application";
}

TEST_F(DeskStartTest, WithAVaultFileTmpKeepsTheTorStateAndLinkNextIsIgnored) {
  setEnv("VELMO_LINK_NEXT", "1");
  ASSERT_TRUE(makePrivateDir(data() + "/tmp/engine/tor"));
  rawWrite(data() + "/vault.kv", {1});
  rawWrite(data() + "/tmp/engine/tor/state", {1, 2});
  rawWrite(data() + "/tmp/left.wav", {3});
  rawWrite(data() + "/notes.txt", {4});
  start(parts());
  EXPECT_EQ(screens, std::vector<std::string>{"DesktopLockApp"});
  EXPECT_FALSE(deskLinkAsked.load());
  EXPECT_EQ(std::getenv("VELMO_LINK_NEXT"), nullptr);
  EXPECT_EQ(rawRead(data() + "/tmp/engine/tor/state"), (std::vector<std::uint8_t>{1, 2}));
  EXPECT_FALSE(rawExists(data() + "/tmp/left.wav"));
  EXPECT_TRUE(rawExists(data() + "/notes.txt"));
}

// Without "vault.kv" nothing is deleted unasked: the start stops with the choice,
// whatever is there; a confirmed Start fresh clears only what Velmo made and goes
// on to the lock screen.
TEST_F(DeskStartTest, FilesWithoutAVaultFileStayUntilTheUserChoosesStartFresh) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> own, unknown;
  };
  const Case cases[] = {
      {"Velmo's own", {"docs/wrem.db", "docs/k2.db", "docs/tor/torrc", "support/engine.state"}, {"docs", "support"}, {}},
      {"with an unknown file", {"docs/wrem.db", "photo.jpg"}, {"docs"}, {"photo.jpg"}},
      {"only an unknown file", {"notes.txt"}, {}, {"notes.txt"}},
      {"a vault.kv.new alone", {"vault.kv.new"}, {"vault.kv.new"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    std::filesystem::remove_all(dir / "share", ec);
    for (const auto& f : c.files) {
      ASSERT_TRUE(makePrivateDir(rt::dirName(data() + "/" + f)));
      rawWrite(data() + "/" + f, {7, 7});
    }
    resetDeskStartForTesting();
    screens.clear();
    choice.reset();
    start(parts());
    ASSERT_TRUE(choice);
    EXPECT_EQ(screens, std::vector<std::string>{"DesktopStopApp"});
    const FolderFinds finds = findsWithoutVault(data());
    EXPECT_EQ(finds.own, c.own);
    EXPECT_EQ(finds.unknown, c.unknown);
    for (const auto& f : c.files) EXPECT_EQ(rawRead(data() + "/" + f), (std::vector<std::uint8_t>{7, 7})) << f;
    const std::string told = choice->message();
    EXPECT_NE(told.find("vault.kv"), std::string::npos);
    EXPECT_NE(told.find(data()), std::string::npos) << "the message names the folder";
    EXPECT_NE(told.find("deleted nothing"), std::string::npos);
    EXPECT_EQ(deskStart()->stopMessage, told);
    EXPECT_FALSE(deskStart()->vault) << "nothing of the start ran";

    // Back from the confirmation deletes nothing either.
    choice->askFresh();
    EXPECT_EQ(choice->step, NoVaultChoice::Step::sure);
    choice->back();
    EXPECT_EQ(choice->step, NoVaultChoice::Step::told);
    for (const auto& f : c.files) EXPECT_TRUE(rawExists(data() + "/" + f)) << f;

    choice->askFresh();
    testing::wait(choice->confirm());
    rt::pumpUntil([this] { return screens.size() > 1; }, std::chrono::seconds(10));
    EXPECT_EQ(screens, (std::vector<std::string>{"DesktopStopApp", "DesktopLockApp"}));
    for (const auto& f : c.files) {
      const bool unknown = std::find(c.unknown.begin(), c.unknown.end(), f) != c.unknown.end();
      EXPECT_EQ(rawExists(data() + "/" + f), unknown) << f;
    }
  }
}

TEST_F(DeskStartTest, AStartFreshThatCannotDeleteSaysSoAndOffersItAgain) {
  ASSERT_TRUE(makePrivateDir(data() + "/docs"));
  rawWrite(data() + "/docs/wrem.db", {1});
  start(parts());
  ASSERT_TRUE(choice);
  // A folder that cannot be changed keeps its file.
  ASSERT_EQ(::chmod((data() + "/docs").c_str(), 0500), 0);
  if (::access((data() + "/docs").c_str(), W_OK) == 0) {
    ::chmod((data() + "/docs").c_str(), 0700);
    GTEST_SKIP() << "an administrator writes any folder";
  }
  choice->askFresh();
  testing::wait(choice->confirm());
  ::chmod((data() + "/docs").c_str(), 0700);
  EXPECT_EQ(choice->step, NoVaultChoice::Step::left);
  EXPECT_NE(choice->message().find("could not delete"), std::string::npos);
  EXPECT_EQ(screens, std::vector<std::string>{"DesktopStopApp"});
  choice->askFresh();
  EXPECT_EQ(choice->step, NoVaultChoice::Step::sure) << "the choice is there again";
}

TEST_F(DeskStartTest, AVaultFileThatIsNoReadableFileStopsAndNamesIt) {
  ASSERT_TRUE(makePrivateDir(data() + "/vault.kv"));
  rawWrite(data() + "/vault.kv/x", {1});
  ASSERT_TRUE(makePrivateDir(data() + "/docs"));
  rawWrite(data() + "/docs/wrem.db", {2});
  start(parts());
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0], std::make_pair(DesktopStop::failed, StopDetail::vaultNotFile));
  EXPECT_NE(deskStart()->stopMessage.find(data() + "/vault.kv"), std::string::npos) << deskStart()->stopMessage;
  EXPECT_TRUE(rawExists(data() + "/vault.kv/x"));
  EXPECT_TRUE(rawExists(data() + "/docs/wrem.db"));
  EXPECT_TRUE(vaultUnreadable(data() + "/vault.kv"));
  EXPECT_FALSE(vaultUnreadable(data() + "/none"));
}

TEST_F(DeskStartTest, AQuitBeforeTheVaultOpenedOnlyClosesTheVault) {
  start(parts());
  EXPECT_TRUE(call("quit").isNull());
  EXPECT_EQ(seals, 0);
  EXPECT_FALSE(deskStart()->vault->isOpen());
}

TEST_F(DeskStartTest, EndingClosesTheVaultEvenWhenTheDetachStepFails) {
  start(parts());
  openVault();
  int detached = 0;
  deskStart()->host->onDetach = [&detached] {
    ++detached;
    throw std::runtime_error("detach broke");
  };
  ASSERT_TRUE(deskStart()->vault->isOpen());
  deskStart()->ending();
  EXPECT_EQ(detached, 1);
  EXPECT_FALSE(deskStart()->vault->isOpen());
}

TEST_F(DeskStartTest, EachSignalEndsTheRunWithStatusZero) {
  auto p = parts();
  p.watchSignals = true;
  start(std::move(p));
  openVault();
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    if (!deskStart()->vault->isOpen()) {
      ASSERT_EQ(testing::wait(deskStart()->vault->openSealed(*seal)), SealedOpen::opened);
    }
    ASSERT_TRUE(deskStart()->vault->isOpen());
    exits.clear();
    ASSERT_EQ(::raise(sig), 0);
    ASSERT_TRUE(rt::pumpUntil([this] { return !exits.empty(); }, std::chrono::seconds(5))) << sig;
    EXPECT_EQ(exits, std::vector<int>{0}) << sig;
    EXPECT_FALSE(deskStart()->vault->isOpen()) << sig;
  }
}

TEST_F(DeskStartTest, TheContinuationRunsOnceHoweverOftenItIsCalled) {
  start(parts());
  openVault();
  opened();
  opened();
  rt::pumpUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(seals, 1);
  EXPECT_EQ(entries, 1);
  EXPECT_TRUE(stops.empty());
  EXPECT_TRUE(deskStart()->opened);
  EXPECT_NE(deskRun(), nullptr);
  auto lines = traceMessages(data() + "/trace.txt");
  std::vector<std::string> steps;
  for (const auto& l : lines) {
    if (l == "vault open" || l == "seal open" || l == "app started") steps.push_back(l);
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"vault open", "seal open", "app started"}));
}

TEST_F(DeskStartTest, AFailingStepAfterTheVaultOpenedShowsAFittingStop) {
  struct Case {
    bool sealFails, entryFails;
    const char* area;
    StopDetail detail;
    int entries;
  };
  const Case cases[] = {
      {true, false, "seal failed: ", StopDetail::files, 0},
      {false, true, "app failed: ", StopDetail::app, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.area);
    TearDown();
    std::filesystem::remove_all(dir / "share");  // each case starts without a vault
    SetUp();
    stops.clear();
    screens.clear();
    seals = entries = 0;
    sealFails = c.sealFails;
    entryFails = c.entryFails;
    start(parts());
    openVault();
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0], std::make_pair(DesktopStop::failed, c.detail));
    EXPECT_NE(deskStart()->stopMessage, desktopStopMessage(DesktopStop::failed, StopDetail::lock))
        << "not the lock's message";
    EXPECT_EQ(screens, (std::vector<std::string>{"DesktopLockApp", "DesktopStopApp"}));
    EXPECT_EQ(entries, c.entries);
    EXPECT_TRUE(hasLine(traceMessages(data() + "/trace.txt"), c.area));
  }
}

TEST_F(DeskStartTest, StorageThatIsNotTheVaultStopsWithAScreen) {
  auto p = parts();
  p.afterStores = [] { rt::installSecureStorage(std::make_shared<rt::MemorySecureStorage>()); };
  start(std::move(p));
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0], std::make_pair(DesktopStop::failed, StopDetail::storage));
  EXPECT_EQ(screens, std::vector<std::string>{"DesktopStopApp"});
  EXPECT_TRUE(hasLine(traceMessages(data() + "/trace.txt"), "uncaught failed: "));
  EXPECT_THROW(assertVaultOnly(), std::logic_error);
}

TEST_F(DeskStartTest, AFolderThatCannotBeClaimedStopsBeforeTheTrace) {
  ASSERT_TRUE(makePrivateDir(dir / "share"));
  rawWrite(data(), {1});  // a file where the folder belongs
  start(parts());
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].first, DesktopStop::notPrivate);
  EXPECT_EQ(deskStart()->stopMessage, "Velmo could not make its folder private to you, so it will not open.");
  EXPECT_EQ(screens, std::vector<std::string>{"DesktopStopApp"});
  EXPECT_FALSE(traceOn());
  EXPECT_FALSE(wipeVaultHook());
}

// ---- the sealed layer and the engine's files, end to end --------------------------------------

TEST_F(DeskStartTest, TheOpenedLayerSealsTheEnginesKeyAndTheNextStartReadsItBack) {
  auto p = parts();
  p.openSeal = nullptr;  // the real opening
  start(std::move(p));
  openVault();
  ASSERT_TRUE(stops.empty()) << stopDetailName(stops[0].second);
  ASSERT_EQ(entries, 1);
  auto* s = deskStart();
  ASSERT_TRUE(s->sealed && s->sealed->engine);
  const std::string docs = data() + "/docs";
  const auto filesKey = s->vault->read("velmo.files");
  ASSERT_TRUE(filesKey.has_value()) << "the common key is in the vault before any seal";
  for (const char* placeholder : {"k2.db", "k3.db", "k4.db"}) EXPECT_TRUE(rawExists(docs + "/" + placeholder));

  // The engine writes its onion key in the runtime folder; it leaves memory sealed.
  const std::vector<std::uint8_t> key = testing::pattern(64, 9);
  std::string folderSeen;
  auto first = rt::startEngineIn("ignored", [&](std::string folder) -> rt::Task<std::string> {
    folderSeen = folder;
    testing::rawWrite(folder + "/onion.key", key);
    co_return std::string("started");
  });
  EXPECT_EQ(testing::wait(first), "started");
  EXPECT_EQ(folderSeen, *s->runtimeDir + "/engine");
  EXPECT_FALSE(rawExists(folderSeen + "/onion.key")) << "no plain key outside a start";
  ASSERT_TRUE(rawExists(docs + "/onion.key"));
  const auto stored = rawRead(docs + "/onion.key");
  ASSERT_GE(stored.size(), 4u);
  EXPECT_EQ(std::string(stored.begin(), stored.begin() + 4), "VELM");
  EXPECT_EQ(rt::file(docs + "/onion.key")->readAsBytes(), key);

  // The next start hands the same key to the engine, and only during the start.
  std::vector<std::uint8_t> handed;
  auto second = rt::startEngineIn("ignored", [&](std::string folder) -> rt::Task<std::string> {
    handed = rawRead(folder + "/onion.key");
    co_return std::string("started");
  });
  EXPECT_EQ(testing::wait(second), "started");
  EXPECT_EQ(handed, key);
  EXPECT_FALSE(rawExists(folderSeen + "/onion.key"));

  // A key that the engine changes during its start is sealed anew.
  const std::vector<std::uint8_t> changed = testing::pattern(64, 11);
  auto third = rt::startEngineIn("ignored", [&](std::string folder) -> rt::Task<std::string> {
    testing::rawWrite(folder + "/onion.key", changed);
    co_return std::string("started");
  });
  EXPECT_EQ(testing::wait(third), "started");
  EXPECT_EQ(rt::file(docs + "/onion.key")->readAsBytes(), changed);
  EXPECT_FALSE(rawExists(folderSeen + "/onion.key"));

  // A new vault object over the same file gives the same common key.
  s->ending();
  DesktopVault again(data() + "/vault.kv");
  testing::MemorySeal& memory = static_cast<testing::MemorySeal&>(*s->seal);
  ASSERT_EQ(testing::wait(again.openSealed(memory)), SealedOpen::opened);
  ASSERT_TRUE(again.read("velmo.files").has_value());
  EXPECT_EQ(again.read("velmo.files")->view(), filesKey->view());
}

}  // namespace
}  // namespace velmo::desktop

namespace velmo::desktop {
namespace {

// A vault whose key slot opens but whose body does not is damaged, not a
// wrong passphrase or a missing key, and opening it changes nothing.
TEST(VaultDamageTest, ARightKeyOnAChangedOrCutBodyReadsAsDamage) {
  testing::TempDir dir;
  const std::string path = dir / "vault.kv";
  const std::string pass = "a passphrase that is long";
  struct Case {
    const char* name;
    bool sealed;
    std::function<void(std::vector<std::uint8_t>&)> damage;
  };
  const Case cases[] = {
      {"a flipped byte, passphrase", false, [](auto& b) { b[b.size() / 2] ^= 1; }},
      {"cut short, passphrase", false, [](auto& b) { b.resize(b.size() - 3000); }},
      {"a flipped byte, keyring", true, [](auto& b) { b[b.size() - 1] ^= 1; }},
  };
  testing::MemorySeal seal;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(path.c_str());
    {
      DesktopVault v(path);
      if (c.sealed) {
        testing::wait(v.createSealed(seal));
      } else {
        testing::wait(v.create(rt::SecureString(pass)));
      }
    }
    auto bytes = testing::rawRead(path);
    c.damage(bytes);
    testing::rawWrite(path, bytes);
    DesktopVault v(path);
    if (c.sealed) {
      EXPECT_EQ(testing::wait(v.openSealed(seal)), SealedOpen::damaged);
    } else {
      EXPECT_FALSE(testing::wait(v.open(rt::SecureString("not the passphrase here"), seal)));
      EXPECT_FALSE(v.sawDamage()) << "a wrong passphrase is only wrong";
      EXPECT_FALSE(testing::wait(v.open(rt::SecureString(pass), seal)));
      EXPECT_TRUE(v.sawDamage());
    }
    EXPECT_FALSE(v.isOpen());
    EXPECT_EQ(testing::rawRead(path), bytes) << "the file stays as it is";
  }
}

}  // namespace
}  // namespace velmo::desktop
