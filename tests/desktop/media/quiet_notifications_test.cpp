// The quiet notifications over a recording client: untitled notifications, the
// sound setting, calls one at a time with the 5 s hold, failures that stay with
// their caller, and activation showing the window first. And no cameras.
#include <gtest/gtest.h>

#include "desktop/mode_hooks.h"
#include "desktop/no_camera.h"
#include "desktop/notifications.h"
#include "runtime/channels.h"
#include "runtime/clock.h"
#include "runtime/loop.h"

namespace velmo::desktop {
namespace {

struct Call {
  std::string what;
  int id = 0;
  std::string title;
  std::string body;
  bool quiet = false;
  std::optional<std::string> payload;
};

// Records every call; each answers when the test completes it.
class FakeClient final : public NotificationClient {
 public:
  rt::Task<bool> initialize(NotificationSettings, NotificationHandler onResponse) override {
    handler = std::move(onResponse);
    return rt::ready(true);
  }
  rt::Task<void> show(int id, std::optional<std::string> title, std::optional<std::string> body,
                      NotificationDetails details, std::optional<std::string> payload) override {
    calls.push_back({"show", id, title.value_or("<none>"), body.value_or("<none>"), details.suppressSound, payload});
    return answer();
  }
  rt::Task<void> cancel(int id) override {
    calls.push_back({"cancel", id});
    return answer();
  }
  rt::Task<void> cancelAll() override {
    calls.push_back({"cancelAll"});
    return answer();
  }
  rt::Task<void> answer() {
    if (autoAnswer) return rt::ready();
    pending.emplace_back();
    return pending.back().task();
  }

  bool autoAnswer = true;
  std::vector<Call> calls;
  std::vector<rt::Completer<void>> pending;
  NotificationHandler handler;
};

class QuietTest : public ::testing::Test {
 protected:
  void SetUp() override { deskSound().setValue(true); }
  void TearDown() override { deskSound().setValue(true); }

  rt::ScopedVirtualClock clock;
  std::shared_ptr<FakeClient> client = std::make_shared<FakeClient>();
  int windowShown = 0;
  QuietLinuxNotifications quiet{client, [this] {
                                  ++windowShown;
                                  return rt::ready();
                                }};
};

TEST_F(QuietTest, UntitledShowsTheNameAndAGenericLine) {
  rt::waitFor(quiet.show(4, std::nullopt, std::string("secret words"), std::string("p")));
  rt::waitFor(quiet.show(5, std::string("Ana"), std::string("hi"), std::nullopt));
  ASSERT_EQ(client->calls.size(), 2u);
  EXPECT_EQ(client->calls[0].title, "Velmo");
  EXPECT_EQ(client->calls[0].body, "New message");
  EXPECT_EQ(client->calls[0].payload, "p");
  EXPECT_EQ(client->calls[1].title, "Ana");
  EXPECT_EQ(client->calls[1].body, "hi");
}

TEST_F(QuietTest, TheSoundFollowsTheDesktopSetting) {
  deskSound().setValue(false);
  rt::waitFor(quiet.show(1, std::string("a"), std::string("b"), std::nullopt));
  EXPECT_TRUE(quietDetails().suppressSound);
  deskSound().setValue(true);
  rt::waitFor(quiet.show(2, std::string("a"), std::string("b"), std::nullopt));
  ASSERT_EQ(client->calls.size(), 2u);
  EXPECT_TRUE(client->calls[0].quiet);
  EXPECT_FALSE(client->calls[1].quiet);
}

TEST_F(QuietTest, CallsRunInOrderAndAHungCallHoldsTheNextForFiveSeconds) {
  client->autoAnswer = false;
  auto first = quiet.show(1, std::string("1"), std::string(""), std::nullopt);
  auto second = quiet.show(2, std::string("2"), std::string(""), std::nullopt);
  auto third = quiet.cancel(1);
  ASSERT_EQ(client->calls.size(), 1u);
  client->pending[0].complete();
  EXPECT_TRUE(first.done());
  ASSERT_EQ(client->calls.size(), 2u);
  EXPECT_EQ(client->calls[1].id, 2);
  // The second never answers: the third starts 5 s after it began.
  clock->advance(4999);
  EXPECT_EQ(client->calls.size(), 2u);
  clock->advance(1);
  ASSERT_EQ(client->calls.size(), 3u);
  EXPECT_EQ(client->calls[2].what, "cancel");
  EXPECT_FALSE(second.done());  // its caller still waits for its own answer
  client->pending[2].complete();
  EXPECT_TRUE(third.done());
  client->pending[1].failWith(std::runtime_error("late failure"));
  ASSERT_TRUE(second.failed());
  EXPECT_EQ(rt::errorText(second.error()), "late failure");
}

TEST_F(QuietTest, AFailureStaysWithItsCaller) {
  client->autoAnswer = false;
  auto first = quiet.show(1, std::string("1"), std::string(""), std::nullopt);
  auto all = quiet.cancelAll();
  client->pending[0].failWith(std::runtime_error("no service"));
  ASSERT_TRUE(first.failed());
  ASSERT_EQ(client->calls.size(), 2u);
  EXPECT_EQ(client->calls[1].what, "cancelAll");
  client->pending[1].complete();
  EXPECT_TRUE(all.done());
  EXPECT_FALSE(all.failed());
}

TEST_F(QuietTest, ActivationShowsTheWindowThenTellsTheApplication) {
  std::vector<std::string> order;
  quiet = QuietLinuxNotifications(client, [&] {
    order.push_back("window");
    return rt::ready();
  });
  std::optional<NotificationResponse> got;
  rt::waitFor(quiet.initialize(NotificationSettings{}, [&](const NotificationResponse& r) {
    order.push_back("handler");
    got = r;
  }));
  ASSERT_TRUE(client->handler);
  client->handler(NotificationResponse{7, std::nullopt, std::string("chat:abc")});
  EXPECT_EQ(order, (std::vector<std::string>{"window", "handler"}));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->id, 7);
  EXPECT_EQ(got->payload, "chat:abc");
}

TEST(ShowWindow, AsksTheRunnerAndNeverFails) {
  int shows = 0;
  rt::messenger().setAnswer("velmo/desktop", rt::MethodChannel::answerer([&](const codec::MethodCall& call) {
                              if (call.method == "show") ++shows;
                              return rt::ready(codec::Value());
                            }));
  rt::waitFor(showDesktopWindow());
  EXPECT_EQ(shows, 1);
  rt::messenger().setAnswer("velmo/desktop", nullptr);
  auto alone = showDesktopWindow();  // no runner
  rt::waitFor(alone);
  EXPECT_FALSE(alone.failed());
}

TEST(NoCameras, ListsNone) {
  NoCameras cams;
  EXPECT_TRUE(rt::waitFor(cams.availableCameras()).empty());
}

}  // namespace
}  // namespace velmo::desktop
