// Desktop notifications against a mock notification server on a private
// session bus: what reaches the server, replacing and closing by id,
// activation, and a hung call that holds the next one back for 5 s.
#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include "desktop/mode_hooks.h"
#include "desktop/notifications.h"
#include "runtime/channels.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "tests/desktop/notice_bus_kit.h"

namespace velmo::desktop {
namespace {

using nlohmann::json;
using test::bus;
using test::callMock;
using test::serverUp;

json mockCalls() {
  GVariant* r = callMock("app.velmo.MockNotify", "Calls", nullptr, "(s)");
  if (!r) return json::array();
  const gchar* text = nullptr;
  g_variant_get(r, "(&s)", &text);
  json out = json::parse(text);
  g_variant_unref(r);
  return out;
}

class NotifyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(bus()) << "no private session bus";
    const char* script = g_getenv("VELMO_MOCK_NOTIFY");
    ASSERT_TRUE(script);
    gchar* argv[] = {const_cast<gchar*>("/usr/bin/python3"), const_cast<gchar*>(script), nullptr};
    GError* err = nullptr;
    ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &server, &err))
        << (err ? err->message : "");
    ASSERT_TRUE(rt::pumpUntil(serverUp, std::chrono::seconds(20))) << "the mock server did not start";
  }
  static void TearDownTestSuite() {
    if (server > 0) {
      ::kill(server, SIGTERM);
      g_spawn_close_pid(server);
    }
  }
  void SetUp() override {
    deskSound().setValue(true);
    seenBefore = mockCalls().size();
    rt::messenger().setAnswer("velmo/desktop", rt::MethodChannel::answerer([this](const codec::MethodCall& call) {
                                if (call.method == "show") order.push_back("window");
                                return rt::ready(codec::Value());
                              }));
    rt::waitFor(quiet.initialize(NotificationSettings{}, [this](const NotificationResponse& r) {
      order.push_back("handler");
      responses.push_back(r);
    }));
  }
  void TearDown() override {
    rt::messenger().setAnswer("velmo/desktop", nullptr);
    deskSound().setValue(true);
  }
  // The calls the server saw since this test began, once there are at least n.
  json calls(std::size_t n) {
    json now = json::array();
    rt::pumpUntil(
        [&] {
          json all = mockCalls();
          now = json::array();
          for (std::size_t i = seenBefore; i < all.size(); ++i) now.push_back(all[i]);
          return now.size() >= n;
        },
        std::chrono::seconds(10));
    return now;
  }
  template <class T>
  static auto wait(const rt::Task<T>& t) {
    return rt::waitFor(t, std::chrono::seconds(15));
  }

  static inline GPid server = 0;
  std::size_t seenBefore = 0;
  std::shared_ptr<FreedesktopNotifications> client = std::make_shared<FreedesktopNotifications>();
  QuietLinuxNotifications quiet{client};
  std::vector<std::string> order;
  std::vector<NotificationResponse> responses;
};

TEST_F(NotifyTest, WhatReachesTheServer) {
  deskSound().setValue(false);
  wait(quiet.show(1, std::nullopt, std::string("the words of the message"), std::nullopt));
  deskSound().setValue(true);
  wait(quiet.show(2, std::string("Ana"), std::string("hello"), std::nullopt));
  const json c = calls(2);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0]["method"], "Notify");
  EXPECT_EQ(c[0]["app"], "Velmo");
  EXPECT_EQ(c[0]["summary"], "Velmo");
  EXPECT_EQ(c[0]["body"], "New message");
  EXPECT_EQ(c[0]["icon"], "");
  EXPECT_EQ(c[0]["timeout"], -1);
  EXPECT_EQ(c[0]["replaces"], 0);
  EXPECT_EQ(c[0]["hints"], json({{"suppress-sound", true}}));
  EXPECT_EQ(c[0]["actions"], json({"default", "Open"}));
  EXPECT_EQ(c[1]["summary"], "Ana");
  EXPECT_EQ(c[1]["body"], "hello");
  EXPECT_EQ(c[1]["hints"], json::object());  // the sound setting is on again
}

TEST_F(NotifyTest, ReplacedAndClosedById) {
  wait(quiet.show(3, std::string("one"), std::string(""), std::nullopt));
  wait(quiet.show(3, std::string("two"), std::string(""), std::nullopt));
  wait(quiet.show(4, std::string("other"), std::string(""), std::nullopt));
  wait(quiet.cancel(3));
  wait(quiet.cancel(99));  // never shown: nothing to close
  wait(quiet.cancelAll());
  const json c = calls(5);
  ASSERT_EQ(c.size(), 5u) << c.dump();
  const auto first = c[0]["replaces"].get<int>();
  EXPECT_EQ(first, 0);
  const json cancelled = c[3];
  EXPECT_GT(c[1]["replaces"].get<int>(), 0);  // the second replaces the first
  EXPECT_EQ(cancelled["method"], "CloseNotification");
  EXPECT_EQ(cancelled["id"], c[1]["replaces"]);
  EXPECT_EQ(c[4]["method"], "CloseNotification");
  EXPECT_NE(c[4]["id"], cancelled["id"]);
}

TEST_F(NotifyTest, ActivationShowsTheWindowAndHandsThePayloadOn) {
  wait(quiet.show(9, std::string("Ana"), std::string("hi"), std::string("chat:ana")));
  // The server's id of it: the next Notify replaces it.
  wait(quiet.show(9, std::string("Ana"), std::string("hi again"), std::string("chat:ana")));
  const json c = calls(2);
  const auto serverId = c[1]["replaces"].get<guint32>();
  GVariant* r = callMock("app.velmo.MockNotify", "Activate", g_variant_new("(us)", serverId, "default"), nullptr);
  ASSERT_TRUE(r);
  g_variant_unref(r);
  ASSERT_TRUE(rt::pumpUntil([&] { return !responses.empty(); }, std::chrono::seconds(10)));
  EXPECT_EQ(order, (std::vector<std::string>{"window", "handler"}));
  EXPECT_EQ(responses[0].id, 9);
  EXPECT_EQ(responses[0].payload, "chat:ana");
  EXPECT_FALSE(responses[0].actionId);
}

TEST_F(NotifyTest, AHungCallHoldsTheNextForFiveSeconds) {
  rt::ScopedVirtualClock clock;
  auto hung = quiet.show(20, std::string("hang"), std::string(""), std::nullopt);
  auto next = quiet.show(21, std::string("after"), std::string(""), std::nullopt);
  ASSERT_EQ(calls(1).size(), 1u);
  rt::pumpFor(std::chrono::milliseconds(300));
  EXPECT_EQ(calls(1).size(), 1u);  // held back
  clock->advance(kDeskCallLimitMs);
  const json c = calls(2);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[1]["summary"], "after");
  wait(next);
  EXPECT_FALSE(hung.done());
  GVariant* r = callMock("app.velmo.MockNotify", "Release", nullptr, nullptr);
  ASSERT_TRUE(r);
  g_variant_unref(r);
  wait(hung);
}

}  // namespace
}  // namespace velmo::desktop
