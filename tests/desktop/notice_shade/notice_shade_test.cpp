// The notifications through the real desktop poster (the quiet notifications
// over the freedesktop client) against the mock notification server on a
// private session bus: what the server is shown in each content mode, the
// quiet lock, the eviction of the least recent of 21 chats and the clearings,
// and a click that opens its chat after the unlock, once for two clicks.
#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "desktop/mode_hooks.h"
#include "desktop/notice_shade.h"
#include "desktop/notifications.h"
#include "runtime/loop.h"
#include "tests/desktop/notice_bus_kit.h"
#include "tests/messaging/notify/notify_kit.h"

namespace velmo::desktop {
namespace {

using messaging::MessageNotice;
using messaging::notify::Notifications;
using messaging::notify::notifIdFor;
using namespace messaging::notify::test;
using nlohmann::json;
using test::bus;
using test::serverUp;

GVariant* callMock(const char* method, GVariant* params, const char* reply) {
  return test::callMock("app.velmo.MockBus", method, params, reply);
}

std::vector<std::int64_t> closedIds() {
  GVariant* r = callMock("Closed", nullptr, "(s)");
  if (!r) return {};
  const gchar* text = nullptr;
  g_variant_get(r, "(&s)", &text);
  auto ids = json::parse(text).get<std::vector<std::int64_t>>();
  g_variant_unref(r);
  return ids;
}

class NoticeShadeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(bus()) << "no private session bus";
    const char* script = g_getenv("VELMO_MOCK_BUS");
    ASSERT_TRUE(script);
    gchar* dir = g_dir_make_tmp("velmo-notices-XXXXXX", nullptr);
    ASSERT_TRUE(dir);
    logPath = std::string(dir) + "/notify.log";
    g_free(dir);
    gchar* argv[] = {const_cast<gchar*>("/usr/bin/python3"), const_cast<gchar*>(script),
                     const_cast<gchar*>("--notifications"), const_cast<gchar*>(logPath.c_str()), nullptr};
    GError* err = nullptr;
    // The server ends when its standard input closes: keep it open.
    ASSERT_TRUE(g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &server,
                                         &serverIn, nullptr, nullptr, &err))
        << (err ? err->message : "");
    ASSERT_TRUE(rt::pumpUntil(serverUp, std::chrono::seconds(20))) << "the mock server did not start";
  }
  static void TearDownTestSuite() {
    if (serverIn >= 0) ::close(serverIn);
    if (server > 0) {
      ::kill(server, SIGTERM);
      g_spawn_close_pid(server);
    }
  }
  void SetUp() override {
    deskSound().setValue(true);
    seenBefore = lines().size();
    closedBefore = closedIds().size();
    made = std::make_unique<Notifications>(
        messaging::notify::NotificationParts{shade, settings, lock, rows, screens});
    rt::waitFor(made->initNotifications(nullptr, nullptr), std::chrono::seconds(15));
  }

  static std::vector<json> lines() {
    std::vector<json> out;
    std::ifstream f(logPath);
    std::string line;
    while (std::getline(f, line))
      if (!line.empty()) out.push_back(json::parse(line));
    return out;
  }
  // The server's notifications since this test began, once there are at least n.
  std::vector<json> shown(std::size_t n) {
    std::vector<json> now;
    rt::pumpUntil(
        [&] {
          auto all = lines();
          now.assign(all.begin() + static_cast<std::ptrdiff_t>(std::min(seenBefore, all.size())), all.end());
          return now.size() >= n;
        },
        std::chrono::seconds(10));
    return now;
  }
  std::vector<std::int64_t> closed(std::size_t n) {
    std::vector<std::int64_t> now;
    rt::pumpUntil(
        [&] {
          auto all = closedIds();
          now.assign(all.begin() + static_cast<std::ptrdiff_t>(std::min(closedBefore, all.size())), all.end());
          return now.size() >= n;
        },
        std::chrono::seconds(10));
    return now;
  }
  template <class T>
  static auto wait(const rt::Task<T>& t) {
    return rt::waitFor(t, std::chrono::seconds(15));
  }
  std::optional<std::int64_t> ring(const std::string& chat, const std::string& uid, bool vault = false) {
    MessageNotice n;
    n.body = "text of " + uid;
    n.chat = chat;
    n.vault = vault;
    n.uid = uid;
    n.tag = testTag(chat);
    n.title = "name of " + chat;
    return wait(made->showMessage(std::move(n)));
  }

  static inline GPid server = 0;
  static inline gint serverIn = -1;
  static inline std::string logPath;
  std::size_t seenBefore = 0;
  std::size_t closedBefore = 0;
  std::vector<std::string> order;
  std::shared_ptr<QuietLinuxNotifications> quiet = std::make_shared<QuietLinuxNotifications>(
      std::make_shared<FreedesktopNotifications>(), [this] {
        order.push_back("window");
        return rt::ready();
      });
  std::shared_ptr<DeskNoticeShade> shade = std::make_shared<DeskNoticeShade>(quiet);
  std::shared_ptr<MapSettings> settings = std::make_shared<MapSettings>();
  std::shared_ptr<TestLock> lock = std::make_shared<TestLock>();
  std::shared_ptr<MapRows> rows = std::make_shared<MapRows>();
  std::shared_ptr<RecordingScreens> screens = std::make_shared<RecordingScreens>();
  std::unique_ptr<Notifications> made;
};

TEST_F(NoticeShadeTest, HiddenContentByDefaultShowsOnlyTheProductName) {
  EXPECT_EQ(ring("ana", "u1"), std::optional<std::int64_t>(1980515714));
  const auto s = shown(1);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0]["app"], "Velmo");
  EXPECT_EQ(s[0]["summary"], "Velmo");
  EXPECT_EQ(s[0]["body"], "New message");
  EXPECT_EQ(s[0].dump().find("ana"), std::string::npos);
  EXPECT_EQ(s[0].dump().find("text of"), std::string::npos);
}

TEST_F(NoticeShadeTest, ContentShownMaskedForTheVaultAndNothingWhileQuiet) {
  settings->values[messaging::notify::kHideContentKey] = false;
  EXPECT_TRUE(ring("ana", "u1"));
  EXPECT_TRUE(ring("hidden", "u2", true));
  lock->quiet = true;
  EXPECT_FALSE(ring("ana", "u3"));
  EXPECT_FALSE(ring("bo", "u4"));
  lock->quiet = false;
  EXPECT_TRUE(ring("bo", "u5"));  // the marker: everything before it has reached the server
  const auto s = shown(3);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0]["summary"], "name of ana");
  EXPECT_EQ(s[0]["body"], "text of u1");
  EXPECT_EQ(s[1]["summary"], "Velmo");
  EXPECT_EQ(s[1]["body"], "New message");
  EXPECT_EQ(s[2]["body"], "text of u5");
}

TEST_F(NoticeShadeTest, TheLeastRecentOf21ChatsIsClosedAndClearingsClose) {
  settings->values[messaging::notify::kHideContentKey] = false;
  for (int i = 0; i <= 20; ++i) ring("c" + std::to_string(i), "u" + std::to_string(i));
  const auto s = shown(21);
  ASSERT_EQ(s.size(), 21u);
  EXPECT_EQ(closed(1), std::vector<std::int64_t>{s[0]["id"].get<std::int64_t>()});

  // A chat cleared (its generation raised) closes its notification.
  wait(made->clearNotificationsFor("c5"));
  EXPECT_EQ(closed(2).back(), s[5]["id"].get<std::int64_t>());
  // Everything: the other 19.
  wait(made->clearAllNotifications("restore shade"));
  const auto all = closed(21);
  EXPECT_EQ(all.size(), 21u) << json(all).dump() << " shown " << json(s).dump();
  EXPECT_TRUE(made->foldChats().empty());
}

TEST_F(NoticeShadeTest, AClickOpensItsChatAfterTheUnlockOnceForTwoClicks) {
  settings->values[messaging::notify::kHideContentKey] = false;
  const std::string tag = testTag("ana");
  rows->chats[tag] = "ana";
  rows->listed["ana"] = db::Row();
  rows->rings[{notifIdFor(tag), "ana"}] = "first-uid";
  ASSERT_TRUE(ring("ana", "u1"));
  const auto s = shown(1);
  ASSERT_EQ(s.size(), 1u);
  const auto serverId = static_cast<guint32>(s[0]["id"].get<std::int64_t>());
  lock->locked = true;
  for (int i = 0; i < 2; ++i) {
    GVariant* r = callMock("Activate", g_variant_new("(us)", serverId, "default"), nullptr);
    ASSERT_TRUE(r);
    g_variant_unref(r);
  }
  ASSERT_TRUE(rt::pumpUntil([&] { return order.size() >= 2; }, std::chrono::seconds(10)));
  EXPECT_EQ(order, (std::vector<std::string>{"window", "window"}));
  EXPECT_TRUE(screens->opened.empty());
  lock->unlock();
  EXPECT_EQ(screens->opened, std::vector<std::string>{"chat ana @first-uid"});
}

TEST_F(NoticeShadeTest, IdsBeyond32BitsAreRefused) {
  auto t = shade->show(std::int64_t(1) << 32, std::string("x"), "y", "z");
  EXPECT_TRUE(t.failed());
}

}  // namespace
}  // namespace velmo::desktop
