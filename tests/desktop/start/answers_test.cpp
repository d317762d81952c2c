// The in-process platform answers and the desktop host.
#include <gtest/gtest.h>

#include "desktop/desk_save.h"
#include "desktop/platform_answers.h"
#include "runtime/clock.h"
#include "start_util.h"

namespace velmo::desktop {
namespace {
using testing::TempDir;
using testing::wait;
using testing::rawWrite;

struct AnswersTest : ::testing::Test {
  TempDir dir;
  DesktopHost host{dir.path()};
  DesktopSave saver;
  rt::Messenger messenger;
  std::vector<std::string> hostCalls;
  std::optional<std::string> dialogAnswer;
  std::vector<std::string> dialogKinds;

  void SetUp() override {
    messenger.setHost([this](const std::string& channel, rt::Bytes) -> rt::Task<rt::Reply> {
      hostCalls.push_back(channel);
      co_return codec::encodeSuccess(codec::Value("from runner"));
    });
    AnswerParts parts;
    parts.host = &host;
    parts.saver = &saver;
    parts.db = [](std::string method, codec::Value) -> rt::Task<codec::Value> {
      co_return codec::Value("db " + method);
    };
    parts.openDialog = [this](std::string kind) -> rt::Task<std::optional<std::string>> {
      dialogKinds.push_back(kind);
      co_return dialogAnswer;
    };
    installAnswers(desktopAnswers(parts), &messenger);
  }

  codec::Value call(const std::string& channel, const std::string& method, codec::Value args = nullptr) {
    rt::MethodChannel ch(channel, &messenger);
    return wait(ch.invokeMethod(method, std::move(args)));
  }
};

TEST_F(AnswersTest, PlatformAnswersOfTheDesktop) {
  rt::ScopedVirtualClock clock;
  rawWrite(dir / "uptime", {'1', '2', '3', '.', '4', '5', '6', '7', ' ', '9', '\n'});
  host.uptimeFile = dir / "uptime";
  EXPECT_EQ(call("wrem/platform", "bootCount"), codec::Value(std::int64_t(-1)));
  EXPECT_TRUE(call("wrem/platform", "lastExit").isNull());
  EXPECT_EQ(call("wrem/platform", "uptimeMs"), codec::Value(std::int64_t(123457)));
  EXPECT_EQ(call("wrem/platform", "bootedAtMs"), codec::Value(clock->nowMs() - 123457));
  EXPECT_EQ(call("wrem/platform", "notificationsEnabled"), codec::Value(true));
  EXPECT_EQ(call("wrem/platform", "setSecure"), codec::Value(false));
  EXPECT_EQ(call("wrem/platform", "openFile"), codec::Value("refused"));
  const auto before = call("wrem/platform", "processUptimeMs").asInt().value();
  clock->advance(2500);
  EXPECT_EQ(call("wrem/platform", "processUptimeMs").asInt().value() - before, 2500);
  EXPECT_EQ(call("wrem/platform", "saveDocumentState"),
            codec::Value(codec::mapOf({{"stage", std::string("idle")}, {"copied", std::int64_t(0)}})));
  EXPECT_EQ(call("wrem/platform", "saveToPictures", codec::Value(codec::mapOf({{"bytes", "no list"}}))),
            codec::Value(false));
  EXPECT_THROW(call("wrem/platform", "noSuchMethod"), rt::NotImplemented);
  host.uptimeFile = dir / "missing";
  EXPECT_EQ(host.uptimeMs(), 0);
}

TEST_F(AnswersTest, PhoneOnlyChannelsAreNotImplementedAndOthersGoToTheRunner) {
  for (const char* ch : {"wrem/restart", "wrem/helper", "wrem/gpush", "velmo/app_icon", "velmo/net", "velmo/phone",
                         "velmo/video", "velmo/transfers"}) {
    EXPECT_THROW(call(ch, "anything"), rt::NotImplemented) << ch;
  }
  EXPECT_TRUE(hostCalls.empty());
  EXPECT_EQ(call("velmo/desktop", "nudge"), codec::Value("from runner"));
  EXPECT_EQ(hostCalls, std::vector<std::string>{"velmo/desktop"});
  EXPECT_EQ(call(kDatabaseChannel, "query"), codec::Value("db query"));
  try {
    call(kSecureStorageChannel, "read");
    FAIL();
  } catch (const rt::PlatformError& e) {
    EXPECT_EQ(e.code(), "desktop");
    EXPECT_EQ(e.message().value_or(""), "secrets live in the vault on desktop");
  }
}

TEST_F(AnswersTest, ToolsFilesAndPicking) {
  rawWrite(dir / "photo.png", {1, 2, 3});
  EXPECT_EQ(call("wrem/tools", "copyIn", codec::Value(codec::mapOf({{"uri", dir / "photo.png"}}))),
            codec::Value(dir / "photo.png"));
  try {
    call("wrem/tools", "copyIn", codec::Value(codec::mapOf({{"uri", dir / "none.png"}})));
    FAIL();
  } catch (const rt::PlatformError& e) {
    EXPECT_EQ(e.code(), "read");
    EXPECT_FALSE(e.message().has_value());
  }
  dialogAnswer = dir / "photo.png";
  auto picked = call("wrem/tools", "pick", codec::Value(codec::mapOf({{"kind", "image"}})));
  EXPECT_EQ(picked.text("name"), "photo.png");
  EXPECT_EQ(picked.get("size")->asInt(), 3);
  EXPECT_EQ(picked.get("inPlace")->asBool(), true);
  dialogAnswer.reset();
  EXPECT_TRUE(call("wrem/tools", "pick", codec::Value(codec::mapOf({{"kind", "any"}}))).isNull());
  dialogAnswer = dir / "gone.png";
  EXPECT_TRUE(call("wrem/tools", "pick").isNull());
  EXPECT_EQ(dialogKinds, (std::vector<std::string>{"image", "any", ""}));
  EXPECT_TRUE(call("wrem/tools", "sweep").isNull());
}

TEST_F(AnswersTest, FreeBytesFromDfOrMinusOne) {
  const auto real = call("wrem/tools", "freeBytes").asInt();
  ASSERT_TRUE(real.has_value());
  EXPECT_GT(*real, 0);
  host.dfProgram = dir / "no-df-here";
  EXPECT_EQ(call("wrem/tools", "freeBytes"), codec::Value(std::int64_t(-1)));

  struct Case {
    const char* out;
    std::optional<std::int64_t> bytes;
  } cases[] = {
      {"Filesystem 1024-blocks Used Available Capacity Mounted on\n/dev/sda1 100 40 60 40% /\n", 60 * 1024},
      {"  x 1 2 3  \n\n", 3 * 1024},
      {"Filesystem\n/dev/sda1 100 40\n", std::nullopt},
      {"a b c 12x d\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(dfAvailableBytes(c.out), c.bytes) << c.out;
}

TEST_F(AnswersTest, WipeRunsEveryStepInOrderWithinItsLimitsAndExitsZero) {
  rt::ScopedVirtualClock clock;
  std::vector<std::string> steps;
  std::optional<int> status;
  host.exit = [&](int s) { status = s; };
  host.onWipeSecrets = [&] {
    steps.push_back("secrets");
    throw std::runtime_error("fails");
  };
  rt::Completer<void> never;
  host.onWipeKeyring = [&] {
    steps.push_back("keyring");
    return never.task();
  };
  host.onWipeAutostart = [&]() -> rt::Task<void> {
    steps.push_back("autostart");
    throw std::runtime_error("fails");
  };
  host.onWipeDatabases = [&]() -> rt::Task<void> {
    steps.push_back("databases");
    co_return;
  };
  host.onWipeEngine = [&] { steps.push_back("engine"); };
  host.clearData = [&](const std::string& d) {
    steps.push_back("clear " + d);
    return std::vector<std::string>{};
  };
  host.relaunchLink = [&]() -> rt::Task<void> {
    steps.push_back("link");
    co_return;
  };
  rt::MethodChannel ch("wrem/platform", &messenger);
  auto wiping = ch.invokeMethod("wipe", codec::Value(codec::mapOf({{"link", true}})));
  rt::pumpFor(std::chrono::milliseconds(5));
  EXPECT_EQ(steps, (std::vector<std::string>{"secrets", "keyring"}));
  // The hanging keyring step costs its 5 s, no more.
  clock->advance(4999);
  EXPECT_EQ(steps.size(), 2u);
  clock->advance(1);
  wait(wiping);
  EXPECT_EQ(steps, (std::vector<std::string>{"secrets", "keyring", "autostart", "databases", "engine",
                                             "clear " + dir.path(), "link"}));
  EXPECT_EQ(status, 0);
}

TEST_F(AnswersTest, WipeWithoutLinkJustEnds) {
  std::vector<std::string> steps;
  std::optional<int> status;
  host.exit = [&](int s) { status = s; };
  host.clearData = [&](const std::string&) {
    steps.push_back("clear");
    return std::vector<std::string>{};
  };
  host.relaunchLink = [&]() -> rt::Task<void> {
    steps.push_back("link");
    co_return;
  };
  call("wrem/platform", "wipe", codec::Value(codec::mapOf({{"link", "true"}})));
  EXPECT_EQ(steps, std::vector<std::string>{"clear"});
  EXPECT_EQ(status, 0);
}

TEST_F(AnswersTest, ReopenDetachesRelaunchesAndExits) {
  std::vector<std::string> steps;
  host.onDetach = [&] { steps.push_back("detach"); };
  host.relaunch = [&]() -> rt::Task<void> {
    steps.push_back("relaunch");
    co_return;
  };
  host.exit = [&](int s) { steps.push_back("exit " + std::to_string(s)); };
  call("wrem/platform", "reopen");
  EXPECT_EQ(steps, (std::vector<std::string>{"detach", "relaunch", "exit 0"}));
}

}  // namespace
}  // namespace velmo::desktop
