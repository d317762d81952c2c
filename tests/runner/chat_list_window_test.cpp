// The chat list in the real program (development start) over the chats
// fixture (1,000 contacts, 20 groups and rooms, 100,000 messages written
// before the boot reads the previews): the list beside the empty pane at
// 1280×720 and alone in the one-pane layout, the wheel away from the top and
// back, a row opening the chat page in the pane. Without the fixture the empty list's welcome shows.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/window_driver.h"

using velmo::testing::WindowDriver;

namespace {

WindowDriver::Options listStart(bool fixture) {
  WindowDriver::Options o;
  o.env["VELMO_TEST_START"] = "dev";
  if (fixture) o.env["VELMO_TEST_FIXTURE"] = "chats";
  return o;
}

constexpr unsigned kListEscape = 0xff1b;

bool listKey(WindowDriver& app, unsigned keyval, int modifiers = 0) {
  return app.send({{"cmd", "key"}, {"key", keyval}, {"modifiers", modifiers}}).value("ok", false);
}

bool listGone(WindowDriver& app, const std::string& name, int timeoutMs = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (!app.find(name, 100)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

TEST(ChatListWindow, TheFixtureListWideNarrowScrolledAndOpened) {
  WindowDriver app(listStart(true));
  ASSERT_TRUE(app.connect()) << "velmo did not come up";
  // The fixture takes a while to write; the list comes with the home.
  auto groups = app.find("Groups", 240000);
  ASSERT_TRUE(groups) << "the groups heading";
  ASSERT_TRUE(app.find("Select a chat", 5000)) << "the empty pane beside the list";
  app.screenshot("chat-list-wide");

  // The wheel down past the 1,000 chats and back up: the groups heading goes and comes back.
  const int lx = groups->x + 120, ly = groups->y + 200;
  for (int i = 0; i < 200; ++i) app.send({{"cmd", "scroll"}, {"x", lx}, {"y", ly}, {"dx", 0}, {"dy", 400}});
  EXPECT_TRUE(listGone(app, "Groups")) << "scrolled away from the top";
  app.screenshot("chat-list-scrolled-end");
  for (int i = 0; i < 200; ++i) app.send({{"cmd", "scroll"}, {"x", lx}, {"y", ly}, {"dx", 0}, {"dy", -400}});
  groups = app.find("Groups", 10000);
  ASSERT_TRUE(groups) << "back at the top";
  // Let the wheel's settle run out: a press on a moving list only stops it.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  groups = app.find("Groups", 2000);
  ASSERT_TRUE(groups);

  const int rowX = groups->x + 120, rowY = groups->y + 110;

  // A click opens the chat page in the pane, the row marked.
  ASSERT_TRUE(app.click(rowX, rowY));
  ASSERT_TRUE(app.find("Message", 5000)) << "the chat page in the pane, with its composer";
  EXPECT_TRUE(listGone(app, "Select a chat"));
  app.screenshot("chat-list-row-open");

  // 800 wide: the one-pane layout shows the list alone.
  ASSERT_TRUE(listKey(app, kListEscape));
  app.hostCall("test.resize", {{"w", 800}, {"h", 720}});
  EXPECT_TRUE(listGone(app, "Select a chat"));
  EXPECT_TRUE(app.find("Groups", 5000));
  app.screenshot("chat-list-narrow");
  app.quit();
  EXPECT_EQ(app.waitExit(), 0);
}

TEST(ChatListWindow, WithoutChatsTheWelcomeShows) {
  WindowDriver app(listStart(false));
  ASSERT_TRUE(app.connect()) << "velmo did not come up";
  ASSERT_TRUE(app.find("No Velmos yet.", 30000)) << "the empty list's title";
  EXPECT_TRUE(app.find("Invite someone", 2000));
  EXPECT_TRUE(app.find("Add someone", 2000));
  EXPECT_TRUE(app.find("Groups", 2000)) << "the groups heading stays";
  app.screenshot("chat-list-empty");
  app.quit();
  EXPECT_EQ(app.waitExit(), 0);
}
