// Paths, the runtime folder, the lock, the trace and the desktop-mode hooks.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <regex>

#include "app/db/common.h"
#include "desktop/mode_hooks.h"
#include "desktop/native_copies.h"
#include "desktop/paths.h"
#include "desktop/trace.h"
#include "desktop_test_util.h"
#include "runtime/loop.h"
#include "runtime/sealed_layer.h"
#include "runtime/stores.h"

namespace velmo::desktop {
namespace {
using testing::rawRead;
using testing::TempDir;

struct VaultLockedLike : std::runtime_error {
  VaultLockedLike() : std::runtime_error("locked") {}
};

// Sets (or, with none, removes) an environment variable for one test.
class EnvScope {
 public:
  EnvScope(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvScope() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(PathsTest, DataFolderFromTheEnvironment) {
  struct Case {
    std::optional<std::string> xdg, home;
    std::string expect;
  };
  const Case cases[] = {
      {std::string("/x/data"), std::string("/h"), "/x/data/velmo"},
      {std::string("relative/data"), std::string("/h"), "/h/.local/share/velmo"},
      {std::string(""), std::string("/h"), "/h/.local/share/velmo"},
      {std::nullopt, std::string("/h"), "/h/.local/share/velmo"},
      {std::nullopt, std::nullopt, "/nonexistent/.local/share/velmo"},
  };
  for (const auto& c : cases) {
    EnvScope a("XDG_DATA_HOME", c.xdg);
    EnvScope b("HOME", c.home);
    EXPECT_EQ(desktopDataDir(), c.expect);
  }
  EXPECT_EQ(runtimeTag("/a/b").size(), 16u);
  EXPECT_EQ(runtimeTag("/a/x/../b/"), runtimeTag("/a//b"));
  EXPECT_NE(runtimeTag("/a/b"), runtimeTag("/a/c"));
}

class RuntimeDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!memoryBacked("/dev/shm")) GTEST_SKIP() << "no memory-backed /dev/shm here";
    std::string templ = "/dev/shm/velmo-test-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    ASSERT_TRUE(::mkdtemp(buf.data()));
    base = buf.data();
    env.emplace("XDG_RUNTIME_DIR", base);
  }
  void TearDown() override {
    env.reset();
    if (!base.empty()) rt::plainFileSystem()->directory(base)->remove(true);
  }
  std::vector<std::string> made(const std::string& tag) {
    std::vector<std::string> out;
    std::regex pattern("^velmo-" + tag + "-[A-Za-z0-9]{6}$");
    for (const auto& e : rt::plainFileSystem()->directory(base)->list(false, false)) {
      if (std::regex_match(rt::baseName(e.path), pattern)) out.push_back(e.path);
    }
    return out;
  }
  std::string base;
  std::optional<EnvScope> env;
  TempDir data;
};

TEST_F(RuntimeDirTest, CandidatesAndFallbacks) {
  const auto uid = getuid();
  const std::string tag = runtimeTag(data.path());
  auto dir = desktopRuntimeDir(data.path(), uid);
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, base + "/velmo-" + tag);
  EXPECT_EQ(modeOf(*dir), 0700u);
  EXPECT_EQ(desktopRuntimeDir(data.path(), uid), dir) << "the same folder again";
  TempDir other;
  EXPECT_NE(desktopRuntimeDir(other.path(), uid), dir);

  // A link at the fixed name, or a folder of another user, leads to a made folder.
  rt::plainFileSystem()->directory(*dir)->remove(true);
  ASSERT_EQ(::symlink("/tmp", dir->c_str()), 0);
  auto viaLink = desktopRuntimeDir(data.path(), uid);
  ASSERT_TRUE(viaLink);
  EXPECT_EQ(made(tag).size(), 1u);
  EXPECT_EQ(*viaLink, made(tag)[0]);
  ::unlink(dir->c_str());
  if (uid == 0) {
    ASSERT_EQ(::mkdir(dir->c_str(), 0700), 0);
    ASSERT_EQ(::chown(dir->c_str(), 4242, 4242), 0);
    auto viaOwner = desktopRuntimeDir(data.path(), uid);
    ASSERT_TRUE(viaOwner);
    EXPECT_NE(*viaOwner, *dir);
    EXPECT_EQ(ownerOf(*dir), 4242u) << "never taken over";
  }
}

TEST_F(RuntimeDirTest, ADiskBaseIsNotUsed) {
  TempDir disk;
  if (memoryBacked(disk.path())) GTEST_SKIP() << "the temporary folder is in memory here";
  EnvScope onDisk("XDG_RUNTIME_DIR", disk.path());
  auto dir = desktopRuntimeDir(data.path(), getuid());
  ASSERT_TRUE(dir);
  EXPECT_EQ(dir->rfind("/dev/shm/", 0), 0u) << *dir;
  EXPECT_TRUE(memoryBacked(*dir));
  rt::plainFileSystem()->directory(*dir)->remove(true);
}

TEST_F(RuntimeDirTest, SweepRemovesOnlyItsOwnMadeFolders) {
  const auto uid = getuid();
  const std::string tag = runtimeTag(data.path());
  TempDir other;
  const std::string otherTag = runtimeTag(other.path());
  auto mk = [&](const std::string& name) {
    const std::string p = base + "/" + name;
    rt::plainFileSystem()->directory(p + "/sub")->create(true);
    testing::rawWrite(p + "/sub/f", {1, 2, 3});
    return p;
  };
  const auto mine = mk("velmo-" + tag + "-abc123");
  const auto untagged = mk("velmo-Zz9abc");
  const auto current = mk("velmo-" + tag + "-cur123");
  const auto fixed = mk("velmo-" + tag);
  const auto theirs = mk("velmo-" + otherTag + "-abc123");
  const auto theirFixed = mk("velmo-" + otherTag);
  const auto ownUid = mk("velmo-" + std::to_string(uid));
  const auto notMatching = mk("velmo-" + tag + "-abc1234");
  sweepOldRuntimeDirs(current, data.path(), uid);
  EXPECT_FALSE(testing::rawExists(mine));
  EXPECT_FALSE(testing::rawExists(untagged));
  for (const auto& kept : {current, fixed, theirs, theirFixed, ownUid, notMatching}) {
    EXPECT_TRUE(testing::rawExists(kept)) << kept;
  }
}

TEST(PathsTest, LocksAndPrivateFolders) {
  TempDir dir;
  const std::string lock = dir / "lock";
  EXPECT_TRUE(holdLock(lock));
  EXPECT_TRUE(holdLock(lock)) << "held already";
  const pid_t child = ::fork();
  if (child == 0) {
    // Another process: the same file by another spelling is refused.
    const bool got = holdLock(dir.path() + "/./lock");
    ::_exit(got ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a second process must not get the lock";
  ASSERT_EQ(::symlink(lock.c_str(), (dir / "link").c_str()), 0);
  EXPECT_FALSE(holdLock(dir / "link"));

  EXPECT_TRUE(makePrivateDir(dir / "a/b/c"));
  EXPECT_EQ(modeOf(dir / "a/b/c"), 0700u);
  EXPECT_EQ(claimDataDir(dir / "data", getuid()), DataDirClaim::ok);
  EXPECT_EQ(modeOf(dir / "data"), 0700u);
  ASSERT_EQ(::symlink((dir / "data").c_str(), (dir / "datalink").c_str()), 0);
  EXPECT_EQ(claimDataDir(dir / "datalink", getuid()), DataDirClaim::notPrivate);
  testing::rawWrite(dir / "afile", {1});
  EXPECT_EQ(claimDataDir(dir / "afile", getuid()), DataDirClaim::notPrivate);
  if (getuid() == 0) {
    ASSERT_EQ(::mkdir((dir / "theirs").c_str(), 0755), 0);
    ASSERT_EQ(::chown((dir / "theirs").c_str(), 4242, 4242), 0);
    EXPECT_EQ(claimDataDir(dir / "theirs", 0), DataDirClaim::notYours);
    EXPECT_EQ(modeOf(dir / "theirs"), 0755u) << "not re-moded before the owner was checked";
  }
  EXPECT_EQ(ownerOf(dir / "missing"), std::nullopt);
  setEnvHere();
  EXPECT_STREQ(std::getenv("VELMO_LINK_NEXT"), "1");
  unsetEnvHere();
  EXPECT_EQ(std::getenv("VELMO_LINK_NEXT"), nullptr);

  DesktopPaths paths(dir / "d", std::nullopt);
  EXPECT_EQ(rt::waitFor(paths.getApplicationDocumentsPath()), dir / "d/docs");
  EXPECT_EQ(modeOf(dir / "d/docs"), 0700u);
  EXPECT_EQ(rt::waitFor(paths.getTemporaryPath()), dir / "d/tmp");
  DesktopPaths withRun(dir / "d", dir / "run");
  EXPECT_EQ(rt::waitFor(withRun.getTemporaryPath()), dir / "run/tmp");
}

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetTraceForTesting();
    saved = rt::errorReporter();
  }
  void TearDown() override {
    resetTraceForTesting();
    rt::setErrorReporter(saved);
  }
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    if (!testing::rawExists(dir / "trace.txt")) return out;
    return rt::plainFileSystem()->file(dir / "trace.txt")->readAsLines();
  }
  TempDir dir;
  rt::ErrorReporter saved;
};

TEST_F(TraceTest, OffUnlessExactlyOne) {
  for (std::optional<std::string> v : {std::optional<std::string>(), std::optional<std::string>(""),
                                       std::optional<std::string>("true"), std::optional<std::string>("0")}) {
    EnvScope e("VELMO_TRACE", v);
    startTrace(dir.path());
    trace("x");
    EXPECT_FALSE(traceDir());
    EXPECT_FALSE(engineLogWanted());
    EXPECT_FALSE(testing::rawExists(dir / "trace.txt"));
  }
  EnvScope on("VELMO_TRACE", std::string("1"));
  EXPECT_TRUE(engineLogWanted());
  startTrace(dir.path());
  EXPECT_EQ(traceDir(), dir.path());
  trace("vault open");
  resetTraceForTesting();
  startTrace(dir.path());  // a second run appends
  const auto l = lines();
  ASSERT_EQ(l.size(), 3u);
  std::regex line(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}(\d{3})? (.*)$)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(l[0], m, line)) << l[0];
  EXPECT_EQ(m[2], "start linux");
  EXPECT_TRUE(std::regex_match(l[1], m, line) && m[2] == "vault open");
  EXPECT_TRUE(std::regex_match(l[2], m, line) && m[2] == "start linux");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "trace.txt").c_str(), &st), 0);
}

// Debug lines never reach the trace file; a program's own sink is kept.
TEST_F(TraceTest, DebugLinesStayOutOfTheTrace) {
  std::vector<std::string> own;
  db::setNoteSink([&own](const std::string& line) { own.push_back(line); });
  EnvScope on("VELMO_TRACE", std::string("1"));
  startTrace(dir.path());
  noteToStandardError();
  db::note("need x: asking for 2 of 9");
  EXPECT_EQ(own, std::vector<std::string>{"need x: asking for 2 of 9"});
  ASSERT_EQ(lines().size(), 1u) << "only the start line";
  db::setNoteSink(nullptr);
}

TEST_F(TraceTest, TimesErrorsAndUncaught) {
  using namespace std::chrono;
  const auto base = system_clock::from_time_t(1700000000);
  EXPECT_EQ(traceTime(base + milliseconds(120)).substr(19), ".120");
  EXPECT_EQ(traceTime(base + microseconds(120450)).substr(19), ".120450");
  EXPECT_EQ(traceTime(base).substr(19), ".000");

  traceTo(dir / "trace.txt");
  auto err = std::make_exception_ptr(std::invalid_argument("secret text"));
  traceError("seal", err, "#0   rt::Task::resume (runtime/task.h:10)\n#1 libc.so.6\n");
  std::string own;
  for (int i = 0; i < 8; ++i) own += "#" + std::to_string(i) + "  velmo::f" + std::to_string(i) + " (desktop/x.cpp:" + std::to_string(i) + ")\n";
  traceError("app", std::make_exception_ptr(VaultLockedLike()), own);
  bool reported = false;
  rt::setErrorReporter([&](const char*, std::exception_ptr) { reported = true; });
  traceUncaught();
  rt::detach(rt::failedWith<void>(std::runtime_error("late")), "test");
  auto fromWorker = rt::onWorker([] { trace("from a worker"); });
  rt::waitFor(fromWorker);
  const auto l = lines();
  ASSERT_GE(l.size(), 4u);
  EXPECT_EQ(l[1].substr(l[1].find(' ') + 1), "seal failed: invalid_argument at ");
  EXPECT_EQ(l[2].substr(l[2].find(' ') + 1),
            "app failed: VaultLockedLike at velmo::f0 (desktop/x.cpp:0) | velmo::f1 (desktop/x.cpp:1) | "
            "velmo::f2 (desktop/x.cpp:2) | velmo::f3 (desktop/x.cpp:3) | velmo::f4 (desktop/x.cpp:4) | "
            "velmo::f5 (desktop/x.cpp:5)");
  EXPECT_EQ(l[3].substr(l[3].find(' ') + 1), "uncaught failed: runtime_error at ");
  EXPECT_EQ(l.size(), 4u) << "workers write no trace";
  EXPECT_TRUE(reported) << "the earlier reporter still hears it";
  for (const auto& s : l) EXPECT_EQ(s.find("secret"), std::string::npos);
}

TEST(TraceLines, Arrival) {
  EXPECT_EQ(arrivalTraceLine(true, false, false, false, false, false, false, false, true),
            "message in: text, accepted, toast");
  EXPECT_EQ(arrivalTraceLine(false, true, true, true, true, true, false, true, true),
            "message in: sticker, group, no toast");
  EXPECT_EQ(arrivalTraceLine(false, true, false, false, false, true, true, false, false),
            "message in: file, request, chat on screen");
  EXPECT_EQ(arrivalTraceLine(false, false, false, false, false, false, false, false, false),
            "message in: empty, request, toast");
}

TEST(ModeHooksTest, FallbacksAndLinks) {
  rt::setSealedLayer(nullptr);
  EXPECT_EQ(rt::waitFor(rt::onFileWorker([] { return 41 + 1; })), 42);
  auto step = [](std::vector<std::string> r, std::vector<std::string> w) -> rt::Task<std::string> {
    co_return r[0] + "|" + w[0];
  };
  EXPECT_EQ(rt::waitFor(rt::withNativeFiles<std::string>({"/a"}, {"/b"}, step)), "/a|/b");
  EXPECT_EQ(rt::engineDir("/docs"), "/docs");
  auto start = [](std::string f) { return rt::ready(std::string("started in ") + f); };
  EXPECT_EQ(rt::waitFor(rt::startEngineIn("/docs", start)), "started in /docs");
  EXPECT_EQ(rt::waitFor(rt::diskTmpOr("/fallback")), "/fallback");
  rt::dbOpened("1", "", rt::SecureString("k"));  // no layer: nothing happens
  rt::dbClosed("1");
  rt::containersSwept();

  EXPECT_EQ(launchLinkOf({"--hidden", "VELMO:add/abc", "velmo:other"}), std::optional<std::string>("VELMO:add/abc"));
  EXPECT_EQ(launchLinkOf({"velmo:" + std::string(8187, 'a'), "velmo:short"}),
            std::optional<std::string>("velmo:short"));
  EXPECT_EQ(launchLinkOf({"velmo:" + std::string(8186, 'a')})->size(), 8192u);
  EXPECT_EQ(launchLinkOf({"http://x", "velm"}), std::nullopt);
  deskLaunchLink = "velmo:add/abc";
  EXPECT_EQ(takeDeskLaunchLink(), std::optional<std::string>("velmo:add/abc"));
  EXPECT_EQ(takeDeskLaunchLink(), std::nullopt);
  deskLaunchLink = "velmo:bad link";
  EXPECT_EQ(takeDeskLaunchLink(), std::nullopt);

  rt::Preferences::installStore(std::make_shared<rt::MemoryPreferencesStore>());
  deskSound().setValue(false);
  rt::waitFor(readDeskSound());
  EXPECT_TRUE(deskSound().value()) << "no stored setting: sound on";
  rt::waitFor(setDeskSound(false));
  deskSound().setValue(true);
  rt::waitFor(readDeskSound());
  EXPECT_FALSE(deskSound().value());
  rt::Preferences::installStore(nullptr);
}

// A sealed layer that runs jobs on plain workers, names a fixed engine folder and
// gives native steps plain copies of the sealed areas.
class CountingLayer final : public rt::SealedLayer {
 public:
  explicit CountingLayer(std::shared_ptr<SealedAreas> areas) : areas_(std::move(areas)) {}
  rt::Task<void> runJob(Job job) override {
    ++jobs;
    return rt::onWorker(std::move(job));
  }
  rt::Task<void> nativeFiles(std::vector<std::string> r, std::vector<std::string> w, NativeStep s,
                             std::function<bool()> ok) override {
    return nativeFilesSealed(areas_, std::move(r), std::move(w), std::move(s), std::move(ok), std::nullopt);
  }
  std::optional<std::string> engineDir(const std::string&) override { return "/run/engine"; }
  rt::Task<std::string> startEngine(std::string folder, EngineStart start) override { return start(folder); }
  rt::Task<std::string> diskTmp() override { return rt::ready(std::string("/run/tmp")); }
  void dbOpened(const std::string&, const std::string&, const rt::SecureString&) override {}
  void dbClosed(const std::string&) override {}
  void containersSwept() override {}
  int jobs = 0;

 private:
  std::shared_ptr<SealedAreas> areas_;
};

TEST(ModeHooksTest, SetHooksAreUsed) {
  testing::TempDir dir;
  auto areas = std::make_shared<SealedAreas>(dir / "docs", std::nullopt, dir / "support");
  areas->putKey("", rt::randomSecret(32));
  auto layer = std::make_shared<CountingLayer>(areas);
  rt::setSealedLayer(layer);
  EXPECT_EQ(rt::waitFor(rt::onFileWorker([] { return std::string("done"); })), "done");
  EXPECT_EQ(layer->jobs, 1);
  EXPECT_EQ(rt::engineDir("/docs"), "/run/engine");
  EXPECT_EQ(rt::waitFor(rt::diskTmpOr("/fallback")), "/run/tmp");
  rt::plainFileSystem()->directory(dir / "docs/media")->create(true);
  auto io = std::make_shared<SealedIO>(areas, engineChunkCrypto());
  rt::setThreadFileSystem(io);
  auto step = [](std::vector<std::string> /*reads*/, std::vector<std::string> w) -> rt::Task<int> {
    rt::plainFileSystem()->file(w[0])->writeAsString("encoded");
    co_return w[0].rfind("/proc/self/fd/", 0) == 0 ? 1 : 0;
  };
  const std::string out = dir / "docs/media/voice.opus";
  EXPECT_EQ(rt::waitFor(rt::withNativeFiles<int>({}, {out}, step, [](const int& v) { return v == 1; })), 1);
  EXPECT_EQ(rt::file(out)->readAsString(), "encoded");
  rt::setThreadFileSystem(nullptr);
  rt::setSealedLayer(nullptr);
}

}  // namespace
}  // namespace velmo::desktop
