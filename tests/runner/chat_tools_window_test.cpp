// The chat page's search head, chat menu and pinned sheet in the real program
// (development start) over the chats fixture: screenshots of each, and what a
// screen reader reads of them.
#include <gtest/gtest.h>

#include <string>

#include "tests/runner/atspi_read.h"
#include "tests/runner/desk_window.h"

using velmo::testing::WindowDriver;
namespace atspi = velmo::testing::atspi;
namespace desk = velmo::testing::desk;

namespace {

constexpr const char* kName = "Ana Berg";         // fixture contact 0's nickname
constexpr const char* kNewest = "Almost there";   // its newest own row
constexpr const char* kTheirs = "They have the smoked one again";

}  // namespace

TEST(ChatToolsWindow, TheSearchHeadTheChatMenuAndThePinnedSheet) {
  WindowDriver::Options o;
  o.env["VELMO_TEST_START"] = "dev";
  o.env["VELMO_TEST_FIXTURE"] = "chats";
  WindowDriver app(atspi::readable(o));
  ASSERT_TRUE(app.connect()) << "velmo did not come up";
  ASSERT_TRUE(desk::openFixtureChat(app, kName)) << "the fixture's chat";
  ASSERT_TRUE(app.findStarting(std::string(kNewest) + ", ", 30000)) << "the chat's newest row";

  // The search head: typed words light their matches, newest first.
  ASSERT_TRUE(desk::press(app, "Find in conversation"));
  ASSERT_TRUE(app.find("Close", 10000)) << "the search head";
  ASSERT_TRUE(app.type("the"));
  ASSERT_TRUE(desk::atRest(app, "Next match", 10000)) << "the count line";
  app.screenshot("chat-search-window");
  const atspi::Tree head = atspi::read(app, {"Previous match", "Next match", "Close"});
  ASSERT_EQ(head.status, 0) << head.text();
  EXPECT_FALSE(head.named("Previous match", "push button").empty()) << head.text();
  EXPECT_FALSE(head.named("Next match", "push button").empty()) << head.text();
  EXPECT_FALSE(head.starting(std::string(kTheirs) + ", ").empty()) << "a match stays readable\n" << head.text();
  ASSERT_TRUE(app.key("Escape"));
  EXPECT_TRUE(app.find("Find in conversation", 10000)) << "Escape closes the search";
  EXPECT_TRUE(desk::vanished(app, "Next match")) << "the search head leaves";

  // The chat menu.
  ASSERT_TRUE(desk::press(app, "More"));
  ASSERT_TRUE(desk::atRest(app, "Block contact", 10000)) << "the chat menu";
  app.screenshot("chat-chat-menu-window");
  const atspi::Tree menu = atspi::read(app, {"View contact", "Shared photos", "Block contact"});
  ASSERT_EQ(menu.status, 0) << menu.text();
  for (const char* item : {"View contact", "Shared photos", "Mute notifications", "Archive chat", "Wallpaper",
                           "Note on this contact", "Clear conversation", "Block contact"})
    EXPECT_FALSE(menu.starting(item).empty()) << item << "\n" << menu.text();
  EXPECT_FALSE(menu.starting("Block screenshots").empty()) << "shown disabled on the desktop\n" << menu.text();
  ASSERT_TRUE(app.key("Escape"));
  EXPECT_TRUE(app.find("Message", 5000));

  // Pinning the newest row from its menu asks first; the head counts it and
  // its sheet lists it.
  bool menuOpen = false;
  for (int attempt = 0; attempt < 3 && !menuOpen; ++attempt) {
    auto newest = app.findStarting(std::string(kNewest) + ", ", 5000);
    ASSERT_TRUE(newest);
    ASSERT_TRUE(app.rightClick(newest->at.x + newest->at.w / 2, newest->at.y + newest->at.h / 2));
    menuOpen = desk::atRest(app, "Pin", 6000).has_value();
  }
  ASSERT_TRUE(menuOpen) << "the message menu";
  ASSERT_TRUE(desk::press(app, "Pin"));
  ASSERT_TRUE(desk::press(app, "Pin it")) << "the pin asks first";
  ASSERT_TRUE(desk::press(app, "Pinned messages \xC2\xB7 1", 20000)) << "the head counts the pin";
  ASSERT_TRUE(desk::atRest(app, "Jump", 10000)) << "the pinned sheet lists it";
  app.screenshot("chat-pins-window");
  const atspi::Tree pins = atspi::read(app, {"Jump", "Unpin"});
  ASSERT_EQ(pins.status, 0) << pins.text();
  EXPECT_FALSE(pins.named("Jump").empty()) << pins.text();
  EXPECT_FALSE(pins.starting("Pinned").empty()) << pins.text();
  ASSERT_TRUE(app.key("Escape"));
  app.quit();
  EXPECT_EQ(app.waitExit(), 0);
}
