// The saved messages in the real program (development start): the saved
// tile of the home opens the saved page in the pane beside the list, where an
// account without saved messages shows the empty view with the desktop hint.
// Over the chats fixture (a saved message every 500) the cards are read over
// AT-SPI, each with its bookmark "Saved"; a card opens its chat at the message
// in the pane, and back on the page its bookmark folds the card away.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/runner/atspi_read.h"
#include "tests/support/window_driver.h"

using velmo::testing::WindowDriver;
namespace atspi = velmo::testing::atspi;

namespace {

constexpr unsigned kSavedEscape = 0xff1b;

// Waits until no element has the name (true) or the time runs out.
bool savedGone(WindowDriver& app, const std::string& name, int timeoutMs = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (!app.find(name, 100)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

struct SavedCardRead {
  const atspi::Node* card;
  const atspi::Node* mark;
};

// The saved cards in the pane, top to bottom, each with the bookmark on it:
// a push button "Saved" inside the card's place, the card a push button of
// its own read as who wrote it, when and what.
std::vector<SavedCardRead> savedCards(const atspi::Tree& t, int dividerX) {
  std::vector<SavedCardRead> out;
  for (const auto* mark : t.named("Saved", "push button")) {
    if (mark->x <= dividerX || mark->h <= 0) continue;
    const atspi::Node* card = nullptr;
    for (const auto& n : t.nodes) {
      if (&n == mark || n.role != "push button" || n.name == "Saved" || n.h <= 0) continue;
      if (n.x <= mark->x && n.y <= mark->y && n.x + n.w >= mark->x + mark->w && n.y + n.h >= mark->y + mark->h &&
          n.x > dividerX)
        card = &n;
    }
    if (card) out.push_back({card, mark});
  }
  std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.card->y < b.card->y; });
  return out;
}

}  // namespace

TEST(SavedWindow, TheSavedTileOpensTheSavedPageInThePane) {
  WindowDriver::Options o;
  o.env["VELMO_TEST_START"] = "dev";
  WindowDriver app(o);
  ASSERT_TRUE(app.connect()) << "velmo did not come up";
  ASSERT_TRUE(app.find("Select a chat", 30000)) << "the home's empty pane";
  const auto divider = app.find("Chat list width", 2000);
  ASSERT_TRUE(divider);
  const auto tile = app.find("Saved", 5000);
  ASSERT_TRUE(tile) << "the saved tile";
  EXPECT_LT(tile->x, divider->x) << "on the list side";
  app.click(tile->x + tile->w / 2, tile->y + tile->h / 2);
  const auto empty = app.find("Nothing saved yet", 5000);
  ASSERT_TRUE(empty) << "the saved page's empty view";
  EXPECT_GT(empty->x, divider->x) << "in the pane, right of the list";
  EXPECT_TRUE(app.find("Right-click any message and choose save to keep it here.", 2000)) << "the desktop hint";
  EXPECT_TRUE(app.find("Chat list width", 1000)) << "still two panes";
  app.screenshot("saved-pane-empty");
  app.quit();
  EXPECT_EQ(app.waitExit(), 0);
}

TEST(SavedWindow, ASavedCardOpensItsChatAtTheMessageAndItsBookmarkFoldsItAway) {
  WindowDriver::Options o;
  o.env["VELMO_TEST_START"] = "dev";
  o.env["VELMO_TEST_FIXTURE"] = "chats";
  WindowDriver app(atspi::readable(o));
  ASSERT_TRUE(app.connect()) << "velmo did not come up";
  ASSERT_TRUE(app.find("Groups", 240000)) << "the fixture's home";
  const auto divider = app.find("Chat list width", 2000);
  ASSERT_TRUE(divider);
  const auto tile = app.find("Saved", 5000);
  ASSERT_TRUE(tile) << "the saved tile";
  ASSERT_TRUE(app.click(tile->x + tile->w / 2, tile->y + tile->h / 2));

  // The cards, each read with its bookmark "Saved".
  std::vector<SavedCardRead> cards;
  atspi::Tree t;
  for (int i = 0; i < 40 && cards.size() < 3; ++i) {
    t = atspi::read(app, {"Saved", "Chat list width"}, 20);
    cards = savedCards(t, divider->x);
  }
  ASSERT_GE(cards.size(), 3u) << t.text();
  app.screenshot("saved-pane-cards");
  for (const auto& c : cards) {
    EXPECT_TRUE(c.card->clickable()) << c.card->name;
    EXPECT_TRUE(c.mark->clickable()) << "the bookmark of " << c.card->name;
    EXPECT_NE(c.card->name.find(", "), std::string::npos) << "who, when and what: " << c.card->name;
  }

  // A card further down (a message older than its chat's newest) opens its
  // chat in the pane, at the saved message: the composer is there and so is
  // the message itself, inside the window.
  const std::string opened = cards[2].card->name;
  const std::string words = opened.substr(opened.rfind(", ") + 2);
  ASSERT_TRUE(app.click(cards[2].card->x + 40, cards[2].card->midY()));
  const auto composer = app.find("Message", 10000);
  ASSERT_TRUE(composer) << "the chat page's composer";
  EXPECT_GT(composer->x, divider->x) << "in the pane";
  const auto message = app.find(words, 5000);
  ASSERT_TRUE(message) << "the saved message: " << words;
  EXPECT_GT(message->x, divider->x) << "in the chat page";
  EXPECT_GE(message->y, 0) << "on screen";
  EXPECT_LE(message->y + message->h, composer->y) << "on screen, above the composer";
  app.screenshot("saved-opened-chat");
  const std::string first = cards[0].card->name;
  ASSERT_TRUE(app.send({{"cmd", "key"}, {"key", kSavedEscape}, {"modifiers", 0}}).value("ok", false));
  EXPECT_TRUE(savedGone(app, "Message")) << "back from the chat";
  ASSERT_TRUE(app.find(first, 10000)) << "the saved page again";

  // The bookmark unsaves its card: it folds away and the next card takes its place.
  t = atspi::read(app, {first});
  cards = savedCards(t, divider->x);
  ASSERT_GE(cards.size(), 2u) << t.text();
  ASSERT_EQ(cards[0].card->name, first);
  const std::string next = cards[1].card->name;
  const int top = cards[0].card->y;
  ASSERT_TRUE(app.click(cards[0].mark->midX(), cards[0].mark->midY()));
  EXPECT_TRUE(savedGone(app, first)) << "the unsaved card folded away";
  bool moved = false;
  for (int i = 0; i < 100 && !moved; ++i) {
    const auto r = app.find(next, 1000);
    moved = r && std::abs(r->y - top) <= 1;
    if (!moved) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(moved) << "the next card moved up into the folded card's place";
  app.screenshot("saved-unsaved");
  app.quit();
  EXPECT_EQ(app.waitExit(), 0);
}
