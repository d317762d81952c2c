// The chat page in the real program (development start) over the chats
// fixture, in the light and the dark palette: contact 0's newest conversation
// (rows of yesterday and today under their day chips, runs of both sides, an
// answer quoting an own text, reaction chips, delivered and sent marks) and
// the message menu a right click opens. A screen reader reads the composer,
// Send, each bubble by its text and time, the answer's quote, the chips, and
// in the menu the six reactions, "Reply", "Edit" and "Unsend".
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/chat_fixture.h"
#include "l10n/l10n.h"
#include "tests/runner/atspi_read.h"
#include "tests/runner/desk_window.h"

using velmo::testing::WindowDriver;
namespace atspi = velmo::testing::atspi;
namespace desk = velmo::testing::desk;
using Shape = velmo::app::ChatFixtureShape;

namespace {

constexpr const char* kLookedAtName = "Ana Berg";  // fixture contact 0's nickname
constexpr const char* kTheirsLast = "They have the smoked one again";
constexpr const char* kAnswered = "Stuck behind a tram, ten minutes";
constexpr const char* kOwnDelivered = "Maybe fifteen";
constexpr const char* kOwnNewest = "Almost there";

// Waits until nothing has the name (true) or the time runs out.
bool pageGone(WindowDriver& app, const std::string& name, int timeoutMs = 10000) {
  for (int i = 0; i < timeoutMs / 100; ++i) {
    if (!app.find(name, 0)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Opens contact 0's chat from the list; false (with a failure said) when a step does not come.
bool openLookedAtChat(WindowDriver& app) {
  if (!app.find("Groups", 240000)) {
    ADD_FAILURE() << "the fixture's chat list";
    return false;
  }
  const std::string name = kLookedAtName;
  auto row = app.findStarting(name + ", ", 30000);
  if (!row || !app.click(row->at.x + row->at.w / 2, row->at.y + row->at.h / 2)) {
    ADD_FAILURE() << "no row of " << name << " in the chat list";
    return false;
  }
  if (!app.findStarting(std::string(kOwnNewest) + ", ", 30000)) {
    ADD_FAILURE() << "the chat's newest row";
    return false;
  }
  return true;
}

// The page and its menu in one palette: screenshots, and what a reader reads.
void lookAtTheChat(bool light) {
  const std::string palette = light ? "light" : "dark";
  WindowDriver::Options o;
  o.env["VELMO_TEST_START"] = "dev";
  o.env["VELMO_TEST_FIXTURE"] = "chats";
  if (light) o.env["VELMO_TEST_DEV_STORE"] = "theme_light=true";
  WindowDriver app(atspi::readable(o));
  ASSERT_TRUE(app.connect()) << "velmo did not come up";
  ASSERT_TRUE(openLookedAtChat(app));
  // The page at rest (the chips have popped in).
  desk::atRest(app, std::string("You: ") + kAnswered);
  app.screenshot("chat-page-window-" + palette);

  std::vector<std::string> names = {"Message", "Record a voice note", std::string("You: ") + kAnswered, "\U0001F602 2"};
  const atspi::Tree page = atspi::read(app, names);
  ASSERT_EQ(page.status, 0) << "the page read over AT-SPI\n" << page.text();
  EXPECT_FALSE(page.named("Message").empty()) << "the composer";
  EXPECT_FALSE(page.named("Record a voice note", "push button").empty()) << "the microphone of an empty composer\n" << page.text();
  // Each bubble is read by its text, then its time and marks.
  for (const char* line : Shape::lookedAtLines) {
    EXPECT_FALSE(page.starting(std::string(line) + ", ").empty()) << line << "\n" << page.text();
  }
  const auto delivered = page.starting(std::string(kOwnDelivered) + ", ");
  ASSERT_FALSE(delivered.empty());
  EXPECT_NE(delivered[0]->name.find("Delivered"), std::string::npos) << delivered[0]->name;
  const auto newest = page.starting(std::string(kOwnNewest) + ", ");
  ASSERT_FALSE(newest.empty());
  EXPECT_EQ(newest[0]->name.find("Delivered"), std::string::npos) << "sent, not yet delivered: " << newest[0]->name;
  // The answer's quote names its author and the answered text; the chips
  // are buttons named by their emoji (and count when more than one chose it).
  EXPECT_FALSE(page.named(std::string("You: ") + kAnswered, "push button").empty()) << page.text();
  for (const char* chip : {"\U0001F44D", "\u2764\uFE0F", "\U0001F602 2"})
    EXPECT_FALSE(page.named(chip, "push button").empty()) << chip << "\n" << page.text();
  EXPECT_FALSE(page.named(velmo::loc::l10n().chatToday()).empty() &&
               page.named(velmo::loc::l10n().chatYesterday()).empty())
      << "a day chip\n" << page.text();

  // A right click on an own bubble opens its menu at the pointer.
  auto own = app.findStarting(std::string(kOwnDelivered) + ", ", 5000);
  ASSERT_TRUE(own);
  ASSERT_TRUE(app.rightClick(own->at.x + own->at.w / 2, own->at.y + own->at.h / 2));
  ASSERT_TRUE(desk::atRest(app, "Unsend", 10000)) << "the message menu";
  app.screenshot("chat-menu-window-" + palette);
  const atspi::Tree menu = atspi::read(app, {"Reply", "Edit", "Unsend"});
  ASSERT_EQ(menu.status, 0) << menu.text();
  for (const char* item : {"Reply", "Edit", "Unsend"})
    EXPECT_FALSE(menu.named(item, "push button").empty()) << item << "\n" << menu.text();
  // The strip's six reactions, each a toggle (none is the user's own here).
  for (const char* emoji : {"\u2764\uFE0F", "\U0001F44D", "\U0001F602", "\U0001F62E", "\U0001F622", "\U0001F525"}) {
    const auto cell = menu.named(emoji, "toggle button");
    ASSERT_EQ(cell.size(), 1u) << emoji << "\n" << menu.text();
    EXPECT_FALSE(cell[0]->has("pressed") || cell[0]->has("checked")) << emoji;
  }
  ASSERT_TRUE(app.key("Escape"));
  EXPECT_TRUE(app.find("Message", 5000)) << "the menu closes, the page stays";

  // An incoming bubble's menu offers no Edit or Unsend; a reaction picked
  // there hangs its chip under the bubble.
  // The page may still be settling after the first menu went (its rows slide
  // back): the bubble is looked up again before each right click.
  bool menuOpen = false;
  for (int attempt = 0; attempt < 3 && !menuOpen; ++attempt) {
    auto theirs = app.findStarting(std::string(kTheirsLast) + ", ", 5000);
    ASSERT_TRUE(theirs);
    ASSERT_TRUE(app.rightClick(theirs->at.x + theirs->at.w / 2, theirs->at.y + theirs->at.h / 2));
    menuOpen = desk::atRest(app, "Reply", 6000).has_value();
  }
  ASSERT_TRUE(menuOpen) << "the incoming bubble's menu";
  EXPECT_FALSE(app.find("Unsend", 300));
  EXPECT_FALSE(app.find("Edit", 300));
  ASSERT_TRUE(desk::press(app, "\U0001F62E"));
  EXPECT_TRUE(pageGone(app, "Reply")) << "the menu closed";
  // The user's reaction moved from the laughing face to the surprised one.
  EXPECT_TRUE(app.find("\U0001F62E", 10000)) << "the picked reaction's chip";
  EXPECT_TRUE(app.find("\U0001F602", 1000)) << "the peer's laugh stays";
  EXPECT_FALSE(app.find("\U0001F602 2", 300)) << "the user's own laugh went";
  app.screenshot("chat-reacted-window-" + palette);
  app.quit();
  EXPECT_EQ(app.waitExit(), 0);
}

}  // namespace

TEST(ChatPageWindow, TheChatAndItsMenuInTheDarkPalette) { lookAtTheChat(false); }

TEST(ChatPageWindow, TheChatAndItsMenuInTheLightPalette) { lookAtTheChat(true); }
