// The chat list in the real program (development start) over the chats
// fixture (1,000 contacts, 20 groups and rooms, 100,000 messages written
// before the boot reads the previews): the list beside the empty pane at
// 1280×720 and alone in the one-pane layout, the wheel away from the top and
// back, a row's menu by a right click at the pointer and by Tab and Shift+F10
// under the row, a row opening the chat page in the pane, and a screen reader
// reading the headings and rows with the open chat's row selected. Without
// the fixture the empty list's welcome shows.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/runner/atspi_read.h"
#include "tests/support/window_driver.h"

using velmo::testing::WindowDriver;

namespace {

WindowDriver::Options listStart(bool fixture) {
  WindowDriver::Options o;
  o.env["VELMO_TEST_START"] = "dev";
  if (fixture) o.env["VELMO_TEST_FIXTURE"] = "chats";
  return velmo::testing::atspi::readable(o);
}

constexpr unsigned kListEscape = 0xff1b, kListTab = 0xff09, kListF10 = 0xffc7;
constexpr int kListShift = 1;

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

  // A right click on a chat row opens its menu at the pointer; Escape closes it.
  ASSERT_TRUE(app.send({{"cmd", "rightClick"}, {"x", rowX}, {"y", rowY}}).value("ok", false));
  EXPECT_TRUE(app.find("Archive", 5000)) << "the row's menu";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  app.screenshot("chat-list-row-menu");
  ASSERT_TRUE(listKey(app, kListEscape));
  EXPECT_TRUE(listGone(app, "Archive"));
  // From the keyboard: Tab walks the rail, the head and the cards into the
  // rows; Shift+F10 on the first row opens its menu under it.
  bool menuByKeys = false;
  for (int i = 0; i < 30 && !menuByKeys; ++i) {
    ASSERT_TRUE(listKey(app, kListTab));
    ASSERT_TRUE(listKey(app, kListF10, kListShift));
    menuByKeys = app.find("Mute", 400).has_value();
  }
  ASSERT_TRUE(menuByKeys) << "Shift+F10 on a row reached by Tab";
  // The menu's first entry has the focus, under the row (below the groups heading, not at the pointer).
  const auto entry = app.send({{"cmd", "focused"}});
  EXPECT_EQ(entry.value("label", ""), "desk menu entry") << entry.dump();
  EXPECT_GT(entry.value("y", 0.0), double(groups->y + groups->h)) << entry.dump();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the menu's entrance
  app.screenshot("chat-list-row-menu-keys");
  ASSERT_TRUE(listKey(app, kListEscape));
  EXPECT_TRUE(listGone(app, "Mute"));

  // A click opens the chat page in the pane, the row marked.
  ASSERT_TRUE(app.click(rowX, rowY));
  ASSERT_TRUE(app.find("Message", 5000)) << "the chat page in the pane, with its composer";
  EXPECT_TRUE(listGone(app, "Select a chat"));
  app.screenshot("chat-list-row-open");
  {
    // A screen reader reads the headings, each row as name, time, line and
    // unread count, and the row whose chat is in the pane as selected.
    namespace atspi = velmo::testing::atspi;
    const atspi::Tree t = atspi::read(app, {"Groups", "Chats", "Message"});
    ASSERT_EQ(t.status, 0) << t.text();
    const auto heads = t.named("Chats", "heading");
    ASSERT_EQ(heads.size(), 1u) << t.text();
    // The rows below the heading: "name, time, line" and, while unread, ", N unread".
    std::vector<const atspi::Node*> rows;
    bool someUnread = false;
    for (const auto& n : t.nodes) {
      const auto first = n.name.find(", ");
      if (n.role != "push button" || n.y < heads[0]->y || first == std::string::npos ||
          n.name.find(", ", first + 2) == std::string::npos) {
        continue;
      }
      rows.push_back(&n);
      someUnread = someUnread || (n.name.size() > 7 && n.name.compare(n.name.size() - 7, 7, " unread") == 0);
    }
    ASSERT_GE(rows.size(), 3u) << t.text();
    EXPECT_TRUE(someUnread) << t.text();
    // Selected: the open chat's row (the one clicked) and no other.
    std::string marks;
    int clickedSelected = 0, otherSelected = 0;
    for (const auto& n : t.nodes) {
      if (!n.has("selected") || n.y < heads[0]->y) continue;
      marks += n.role + " \"" + n.name + "\" @" + std::to_string(n.y) + "\n";
      const bool clicked = n.y <= rowY && rowY < n.y + n.h && n.x <= rowX && rowX < n.x + n.w;
      ++(clicked ? clickedSelected : otherSelected);
    }
    EXPECT_GE(clickedSelected, 1) << marks << t.text();
    EXPECT_EQ(otherSelected, 0) << marks;
  }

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
  // A screen reader reads the title, the line and the two buttons; the mark is a picture only.
  namespace atspi = velmo::testing::atspi;
  const atspi::Tree t = atspi::read(app, {"No Velmos yet.", "Invite someone", "Add someone"});
  ASSERT_EQ(t.status, 0) << t.text();
  EXPECT_EQ(t.named("Invite someone", "push button").size(), 1u) << t.text();
  EXPECT_EQ(t.named("Add someone", "push button").size(), 1u) << t.text();
  EXPECT_FALSE(t.starting("Send them a link").empty()) << t.text();
  app.quit();
  EXPECT_EQ(app.waitExit(), 0);
}
