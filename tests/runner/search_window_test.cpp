// The search in the real program (development start): Ctrl+F on the home
// opens it in the pane beside the list, the field focused and named, the
// five chips with "All" chosen and the introduction; a typed word runs the
// search; Escape leaves it; on a narrow window it covers the list. With the
// chats fixture the index fill line shows while the boot indexes its
// messages and goes when it is done, and the hit rows read over AT-SPI.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "l10n/l10n.h"
#include "l10n/numbers.h"
#include "tests/runner/atspi_read.h"
#include "tests/runner/desk_window.h"
#include "tests/support/window_driver.h"

using velmo::testing::WindowDriver;
using velmo::testing::desk::atRest;
using velmo::testing::desk::vanished;
namespace atspi = velmo::testing::atspi;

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

// The fill line's texts as a screen reader reads them on the search page
// (none once the index is full); nothing when the reader could not read the
// page within the limit (a loaded machine).
std::optional<std::vector<std::string>> fillLinesRead(const WindowDriver& app, int limitSeconds) {
  const atspi::Tree t = atspi::read(app, {"Links"}, limitSeconds);
  if (t.status != 0) return std::nullopt;
  std::vector<std::string> out;
  for (const auto* n : t.starting(velmo::loc::l10n().searchFilling(""))) out.push_back(n->name);
  return out;
}

// The share of the index the line shows, in percent, when the text is the
// line's own; nothing otherwise.
std::optional<int> fillPercentOf(const std::string& line) {
  for (int k = 0; k <= 100; ++k)
    if (line == velmo::loc::l10n().searchFilling(velmo::loc::percent(k / 100.0))) return k;
  return std::nullopt;
}

// A hit row's reading: sender, time and text, each part there.
struct HitReading {
  std::string sender, time, text;
};
std::optional<HitReading> hitReadingOf(const std::string& name) {
  const auto a = name.find(", ");
  if (a == std::string::npos || a == 0) return std::nullopt;
  const auto b = name.find(", ", a + 2);
  if (b == std::string::npos || b == a + 2 || b + 2 >= name.size()) return std::nullopt;
  return HitReading{name.substr(0, a), name.substr(a + 2, b - a - 2), name.substr(b + 2)};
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
  // The chips come to rest with the page; its field takes the keys from then.
  const auto chipLinks = atRest(app, "Links", 10000);
  ASSERT_TRUE(chipLinks) << "the filter chips";
  EXPECT_GT(chipLinks->x, divider->x) << "in the pane, right of the list";
  EXPECT_TRUE(app.find("Chats", 500)) << "the rail stays beside it";
  for (const char* chip : {"All", "Photos", "Videos", "Files", "Links"}) EXPECT_TRUE(app.find(chip, 2000)) << chip;
  app.screenshot("search-pane");

  ASSERT_TRUE(app.type("zebra"));
  EXPECT_TRUE(app.find("Look for \xE2\x80\x9Czebra\xE2\x80\x9D among public handles", 15000))
      << "a word that could be a handle offers the question, and sends nothing by itself";
  app.screenshot("search-people-ask");
  // With a mark no handle holds, nothing is left to show.
  ASSERT_TRUE(app.type("!"));
  EXPECT_TRUE(app.find("Nothing found", 15000)) << "a word that nothing holds";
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
  o.env["VELMO_TEST_FIXTURE"] = "chats-fill";
  WindowDriver app(atspi::readable(o));
  ASSERT_TRUE(app.connect()) << "velmo did not come up";
  ASSERT_TRUE(app.find("Chat list width", 240000)) << "the home";
  ASSERT_TRUE(press(app, 'f', kSearchControl));
  ASSERT_TRUE(app.find("Search your chats", 5000));

  // The fixture's messages are indexed by the boot's fill: the line shows its
  // share while it runs and goes once the index is full.
  // The fill starts once the boot's services are up, which on a loaded
  // machine comes a while after the page opens: wait for its line.
  std::vector<std::string> filling;
  bool readOnce = false;
  const auto lineBy = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (filling.empty() && std::chrono::steady_clock::now() < lineBy) {
    const auto read = fillLinesRead(app, 30);
    if (!read) continue;
    readOnce = true;
    filling = *read;
    if (filling.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  ASSERT_TRUE(readOnce) << "a screen reader reads the search page";
  ASSERT_EQ(filling.size(), 1u) << "the fill line while the messages are indexed; read:\n"
                                 << atspi::read(app, {"Links"}, 30).text();
  const auto shownPercent = fillPercentOf(filling[0]);
  EXPECT_TRUE(shownPercent) << filling[0];
  app.screenshot("search-fixture-filling");
  bool filled = false;
  std::string lastLine = filling[0];
  const auto fillEnd = std::chrono::steady_clock::now() + std::chrono::seconds(150);
  while (!filled && std::chrono::steady_clock::now() < fillEnd) {
    const auto now = fillLinesRead(app, 30);
    if (!now) continue;  // not read this time
    filled = now->empty();
    if (!filled) lastLine = (*now)[0];
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  ASSERT_TRUE(filled) << "the fill line goes once the index is full; last read: " << lastLine;
  EXPECT_TRUE(app.find("Search your chats", 1000)) << "the page stays";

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

  // A screen reader reads each hit row as its sender, time and text; in a
  // one-to-one chat the sender is the chat's name or "You".
  {
    const atspi::Tree t = atspi::read(app, {"Messages"}, 30);
    std::vector<HitReading> hits;
    for (const auto& n : t.nodes) {
      const auto h = hitReadingOf(n.name);
      if (h && h->text.find("concert") != std::string::npos) hits.push_back(*h);
    }
    ASSERT_FALSE(hits.empty()) << t.text();
    bool ofItsChat = false;
    for (const auto& h : hits) {
      EXPECT_NE(h.time.find_first_of("0123456789"), std::string::npos) << h.sender << " | " << h.time;
      EXPECT_EQ(h.time.find("concert"), std::string::npos) << h.time;
      if (h.sender == velmo::loc::l10n().groupChatYou() || !t.named(h.sender).empty()) ofItsChat = true;
    }
    EXPECT_TRUE(ofItsChat) << t.text();
  }

  // The Photos chip: the fixture holds no pictures.
  const auto photos = app.find("Photos", 2000);
  ASSERT_TRUE(photos);
  app.click(photos->x + photos->w / 2, photos->y + photos->h / 2);
  EXPECT_TRUE(app.find("Nothing found", 20000)) << "no photo holds the word";
  app.screenshot("search-fixture-photos");
  const auto all = app.find("All", 2000);
  ASSERT_TRUE(all);
  app.click(all->x + all->w / 2, all->y + all->h / 2);
  // The first hit row lies under the first card's head; the cards may still
  // be settling after the chip's change, so a click that opened nothing is
  // made again where the head has come to rest.
  bool opened = false;
  for (int round = 0; round < 3 && !opened; ++round) {
    const auto again = app.findSettled("Messages", 20000);
    ASSERT_TRUE(again);
    app.click(again->x + 200, again->y + again->h + 100);
    opened = app.find("Message", 8000).has_value();
  }
  EXPECT_TRUE(opened) << "the chat page in the pane, with its composer";
  EXPECT_TRUE(vanished(app, "Links")) << "over the search";
  EXPECT_TRUE(app.find("Chat list width", 1000)) << "still two panes";
  app.screenshot("search-fixture-opened");
  app.quit();
  EXPECT_EQ(app.waitExit(), 0);
}
