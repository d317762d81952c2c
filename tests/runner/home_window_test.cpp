// The home in the real program (development start): the rail, the list, the
// rule and the empty pane at 1280 wide; the settings page opened with
// Ctrl+comma in the pane and closed with Escape; still two panes at 860,
// below 840 the one-pane
// layout with the bottom bar, where a page covers the list (which can then
// neither be found nor pressed) and stays open when the window is widened
// again; the divider dragged with the pointer.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/window_driver.h"

using velmo::testing::WindowDriver;

namespace {

WindowDriver::Options homeStart() {
  WindowDriver::Options o;
  o.env["VELMO_TEST_START"] = "dev";
  return o;
}

constexpr unsigned kEscape = 0xff1b;
// What only the settings page shows (its stand-in's line until the settings screen lands).
constexpr const char* kSettingsPage = "Settings come with their own screen.";
constexpr int kControlBit = 2;

bool key(WindowDriver& app, unsigned keyval, int modifiers = 0) {
  return app.send({{"cmd", "key"}, {"key", keyval}, {"modifiers", modifiers}}).value("ok", false);
}

// Waits until `name` is found with its middle left of x (true) or the time runs out.
bool middleLeftOf(WindowDriver& app, const std::string& name, int x, int timeoutMs = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (auto r = app.find(name, 100); r && r->x + r->w / 2 < x) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Waits until `name` is gone (true) or the time runs out.
bool gone(WindowDriver& app, const std::string& name, int timeoutMs = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (!app.find(name, 100)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

TEST(HomeWindow, WideAndNarrowLayoutsWithThePane) {
  WindowDriver app(homeStart());
  ASSERT_TRUE(app.connect()) << "velmo did not come up";
  auto empty = app.find("Select a chat", 30000);
  ASSERT_TRUE(empty) << "the home's empty pane";
  for (const char* tab : {"Chats", "Tools", "Support", "Me"}) EXPECT_TRUE(app.find(tab, 2000)) << tab;
  auto divider = app.find("Chat list width", 2000);
  ASSERT_TRUE(divider);
  EXPECT_GT(empty->x, divider->x) << "the pane right of the divider";
  app.screenshot("home-wide");

  // The divider dragged 60 to the left: the empty pane's middle moves left by half of that.
  const int midBefore = empty->x + empty->w / 2;
  const int dx = divider->x + divider->w / 2, dy = divider->y + divider->h / 2;
  ASSERT_TRUE(app.send({{"cmd", "drag"}, {"x0", dx}, {"y0", dy}, {"x1", dx - 60}, {"y1", dy}, {"steps", 12}})
                  .value("ok", false));
  EXPECT_TRUE(middleLeftOf(app, "Select a chat", midBefore - 20)) << "the list narrowed, the pane widened";

  // Ctrl+comma: the settings page in the pane; Escape closes it.
  // The page is known by its own words: the head's gear is named "Settings" too.
  ASSERT_TRUE(key(app, ',', kControlBit));
  const auto settings = app.find(kSettingsPage, 5000);
  ASSERT_TRUE(settings) << "the settings page";
  EXPECT_GT(settings->x, divider->x) << "in the pane";
  EXPECT_TRUE(app.find("Chats", 500)) << "the rail stays beside it";
  // Escape closes it: the empty pane is back.
  ASSERT_TRUE(key(app, kEscape));
  EXPECT_TRUE(app.find("Select a chat", 5000));
  EXPECT_TRUE(gone(app, kSettingsPage)) << "the settings page closed";

  // 860 wide: still two panes (a wide home narrows only below 840).
  app.hostCall("test.resize", {{"w", 860}, {"h", 720}});
  ASSERT_TRUE(middleLeftOf(app, "Select a chat", 760)) << "the window narrowed";
  EXPECT_TRUE(app.find("Chat list width", 5000)) << "860 stays wide";
  app.screenshot("home-860-still-wide");
  // 800 wide: one pane with the bottom bar, no divider, no empty-pane text.
  app.hostCall("test.resize", {{"w", 800}, {"h", 720}});
  EXPECT_TRUE(gone(app, "Chat list width")) << "narrow: no divider";
  EXPECT_TRUE(gone(app, "Select a chat")) << "narrow: the empty pane shows the list through";
  EXPECT_TRUE(app.find("No Velmos yet.", 2000));
  app.screenshot("home-narrow");
  ASSERT_TRUE(key(app, ',', kControlBit));
  ASSERT_TRUE(app.find(kSettingsPage, 5000));
  EXPECT_TRUE(gone(app, "No Velmos yet.")) << "the page covers the list: it cannot be read";
  app.screenshot("home-narrow-settings");

  // Widened again: the page is still open beside the list.
  app.hostCall("test.resize", {{"w", 1280}, {"h", 720}});
  ASSERT_TRUE(app.find("Chat list width", 10000));
  EXPECT_TRUE(app.find(kSettingsPage, 2000)) << "the open page moved with the pane";
  EXPECT_TRUE(app.find("No Velmos yet.", 2000));
  app.quit();
  EXPECT_EQ(app.waitExit(), 0);
}
