// The search in the real program (development start): Ctrl+F on the home
// opens it in the pane beside the list, the field focused and named, the
// five chips with "All" chosen and the introduction; a typed word runs the
// search; Escape leaves it; on a narrow window it covers the list.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/window_driver.h"

using velmo::testing::WindowDriver;

namespace {

WindowDriver::Options searchStart() {
  WindowDriver::Options o;
  o.env["VELMO_TEST_START"] = "dev";
  return o;
}

constexpr unsigned kSearchEscape = 0xff1b;
constexpr int kSearchControl = 2;

bool press(WindowDriver& app, unsigned keyval, int modifiers = 0) {
  return app.send({{"cmd", "key"}, {"key", keyval}, {"modifiers", modifiers}}).value("ok", false);
}

// Waits until `name` is gone (true) or the time runs out.
bool vanished(WindowDriver& app, const std::string& name, int timeoutMs = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (!app.find(name, 100)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

TEST(SearchWindow, CtrlFOpensTheSearchInThePaneAndCoversTheListWhenNarrow) {
  WindowDriver app(searchStart());
  ASSERT_TRUE(app.connect()) << "velmo did not come up";
  ASSERT_TRUE(app.find("Select a chat", 30000)) << "the home's empty pane";
  const auto divider = app.find("Chat list width", 2000);
  ASSERT_TRUE(divider);

  // The head's search door and the page's field share their name: the page
  // is found by its introduction and its filter chips, and its field holds
  // the focus once it has arrived.
  ASSERT_TRUE(press(app, 'f', kSearchControl));
  ASSERT_TRUE(app.find("Search your chats", 5000)) << "the introduction";
  const auto chipLinks = app.find("Links", 2000);
  ASSERT_TRUE(chipLinks) << "the filter chips";
  EXPECT_GT(chipLinks->x, divider->x) << "in the pane, right of the list";
  EXPECT_TRUE(app.find("Chats", 500)) << "the rail stays beside it";
  for (const char* chip : {"All", "Photos", "Videos", "Files", "Links"}) EXPECT_TRUE(app.find(chip, 2000)) << chip;
  app.screenshot("search-pane");

  ASSERT_TRUE(app.type("zebra"));
  EXPECT_TRUE(app.find("Look for \xE2\x80\x9Czebra\xE2\x80\x9D among public handles", 5000))
      << "a word that could be a handle offers the question, and sends nothing by itself";
  app.screenshot("search-people-ask");
  // With a mark no handle holds, nothing is left to show.
  ASSERT_TRUE(app.type("!"));
  EXPECT_TRUE(app.find("Nothing found", 5000)) << "a word that nothing holds";
  app.screenshot("search-nothing");

  ASSERT_TRUE(press(app, kSearchEscape));
  EXPECT_TRUE(vanished(app, "Links"));
  EXPECT_TRUE(app.find("Select a chat", 5000));

  // 800 wide: one pane; the search covers the list.
  app.hostCall("test.resize", {{"w", 800}, {"h", 720}});
  EXPECT_TRUE(vanished(app, "Chat list width"));
  ASSERT_TRUE(app.find("No Velmos yet.", 5000));
  ASSERT_TRUE(press(app, 'f', kSearchControl));
  ASSERT_TRUE(app.find("Search your chats", 5000));
  EXPECT_TRUE(vanished(app, "No Velmos yet.")) << "the search covers the list";
  app.screenshot("search-narrow");
  app.quit();
  EXPECT_EQ(app.waitExit(), 0);
}

// The head's search door shares the field's name: the page is found by its
// chips, and a hit opens the real chat page (its composer) over the search.
TEST(SearchWindow, AFixtureWordGivesChatCardsAndAHitOpensItsChatInThePane) {
  WindowDriver::Options o = searchStart();
  o.env["VELMO_TEST_FIXTURE"] = "chats";
  WindowDriver app(o);
  ASSERT_TRUE(app.connect()) << "velmo did not come up";
  ASSERT_TRUE(app.find("Chat list width", 240000)) << "the home";
  ASSERT_TRUE(press(app, 'f', kSearchControl));
  ASSERT_TRUE(app.find("Search your chats", 5000));
  const auto chipAll = app.find("All", 2000);
  ASSERT_TRUE(chipAll);
  ASSERT_TRUE(app.find("Links", 2000));
  // The field lies above the chips (the head's door shares its name); a click
  // there makes sure the typing goes into it, whenever its focus arrives.
  ASSERT_TRUE(app.click(chipAll->x + 200, chipAll->y - chipAll->h));
  ASSERT_TRUE(app.type("concert"));
  // The first search waits behind the fixture's start-up reads.
  const auto messages = app.find("Messages", 60000);
  if (!messages) app.screenshot("search-fixture-no-hits");
  ASSERT_TRUE(messages) << "chat cards of message hits";
  app.screenshot("search-fixture-hits");

  // The Photos chip: the fixture holds no pictures.
  const auto photos = app.find("Photos", 2000);
  ASSERT_TRUE(photos);
  app.click(photos->x + photos->w / 2, photos->y + photos->h / 2);
  EXPECT_TRUE(app.find("Nothing found", 20000)) << "no photo holds the word";
  app.screenshot("search-fixture-photos");
  const auto all = app.find("All", 2000);
  ASSERT_TRUE(all);
  app.click(all->x + all->w / 2, all->y + all->h / 2);
  const auto again = app.find("Messages", 20000);
  ASSERT_TRUE(again);

  // The first hit row lies under the first card's head.
  app.click(again->x + 200, again->y + again->h + 100);
  EXPECT_TRUE(app.find("Message", 15000)) << "the chat page in the pane, with its composer";
  EXPECT_TRUE(vanished(app, "Links")) << "over the search";
  EXPECT_TRUE(app.find("Chat list width", 1000)) << "still two panes";
  app.screenshot("search-fixture-opened");
  app.quit();
  EXPECT_EQ(app.waitExit(), 0);
}
