// The requests and archived pages in the real program (development start)
// over the chats fixture (36 requests, 25 archived chats): the requests pin
// opens the cards in the pane, each read over AT-SPI as its title with the
// buttons Accept, Decline and Block; Decline takes its card away, Block asks
// first and then takes its card away; the archived pin opens the numbered
// list in the pane, each row one button read as its number and name with its
// "Unarchive", which brings one chat back to the chat list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/runner/atspi_read.h"
#include "tests/support/window_driver.h"

using velmo::testing::WindowDriver;
namespace atspi = velmo::testing::atspi;

namespace {

WindowDriver::Options pagesStart() {
  WindowDriver::Options o;
  o.env["VELMO_TEST_START"] = "dev";
  o.env["VELMO_TEST_FIXTURE"] = "chats";
  return atspi::readable(o);
}

bool pagesClick(WindowDriver& app, const std::string& name, int timeoutMs = 10000) {
  auto r = app.find(name, timeoutMs);
  return r && app.click(r->x + r->w / 2, r->y + r->h / 2);
}

// Waits until no element has the name (true) or the time runs out.
bool pagesGone(WindowDriver& app, const std::string& name, int timeoutMs = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (!app.find(name, 100)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Whether the object stands inside another push button (a card or a row).
bool insideAButton(const atspi::Tree& t, const atspi::Node& n) {
  for (int p = n.parent; p >= 0; p = t.nodes[std::size_t(p)].parent)
    if (t.nodes[std::size_t(p)].role == "push button") return true;
  return false;
}

// The request cards read in the pane, top to bottom: push buttons titled by
// the fixture's request ids, right of the divider.
std::vector<const atspi::Node*> requestCards(const atspi::Tree& t, int dividerX) {
  std::vector<const atspi::Node*> cards;
  for (const auto* n : t.starting("request-", "push button"))
    if (n->x > dividerX && n->h > 0) cards.push_back(n);
  std::sort(cards.begin(), cards.end(), [](auto* a, auto* b) { return a->y < b->y; });
  return cards;
}

// The card's own answers, in the order they are read.
std::vector<std::string> answersOf(const atspi::Tree& t, const atspi::Node& card) {
  std::vector<std::string> out;
  for (const auto* c : t.children(card))
    if (c->role == "push button" && c->clickable()) out.push_back(c->name);
  return out;
}

const atspi::Node* answerOf(const atspi::Tree& t, const atspi::Node& card, const std::string& name) {
  for (const auto* c : t.children(card))
    if (c->name == name && c->role == "push button") return c;
  return nullptr;
}

}  // namespace

TEST(RequestsWindow, ThePinsOpenTheRequestsAndTheArchivedChatsInThePane) {
  WindowDriver app(pagesStart());
  ASSERT_TRUE(app.connect()) << "velmo did not come up";
  // The fixture takes a while to write; the pins come with the home.
  ASSERT_TRUE(app.find("Groups", 240000)) << "the fixture's home";
  ASSERT_TRUE(app.find("36 people want to reach you", 10000)) << "the requests pin";
  const auto divider = app.find("Chat list width", 2000);
  ASSERT_TRUE(divider);

  ASSERT_TRUE(pagesClick(app, "Requests"));
  const auto accept = app.find("Accept", 10000);
  ASSERT_TRUE(accept) << "the cards";
  EXPECT_GT(accept->x, divider->x) << "in the pane";
  EXPECT_TRUE(app.find("Decline", 1000));
  EXPECT_TRUE(app.find("Block", 1000));
  app.screenshot("requests-page");

  // Over AT-SPI: each card by its title with its three answers, in the pane.
  atspi::Tree t = atspi::read(app, {"Accept", "Decline", "Block"});
  ASSERT_EQ(t.status, 0) << t.text();
  const auto slider = t.named("Chat list width", "slider");
  ASSERT_EQ(slider.size(), 1u) << t.text();
  ASSERT_EQ(slider[0]->x, divider->x) << "the reader's places are the window's";
  const int paneX = slider[0]->x;  // the objects go with the next read
  auto cards = requestCards(t, paneX);
  ASSERT_GE(cards.size(), 2u) << t.text();
  for (const auto* card : cards) {
    EXPECT_TRUE(card->clickable()) << card->name << ": the card opens its chat";
    EXPECT_EQ(answersOf(t, *card), (std::vector<std::string>{"Accept", "Decline", "Block"})) << card->name;
  }
  for (const char* answer : {"Accept", "Decline", "Block"})
    for (const auto* b : t.named(answer)) EXPECT_TRUE(insideAButton(t, *b)) << answer << " outside a card";

  // Decline takes the top card away and the pin counts one fewer.
  const std::string declined = cards[0]->name;
  const auto* decline = answerOf(t, *cards[0], "Decline");
  ASSERT_TRUE(decline);
  ASSERT_TRUE(app.click(decline->midX(), decline->midY()));
  EXPECT_TRUE(pagesGone(app, declined)) << "the declined card left the page";
  EXPECT_TRUE(app.find("35 people want to reach you", 10000)) << "declined: one request fewer";
  app.screenshot("requests-declined");

  // Block asks first; its confirm takes the card away.
  const std::string next = cards[1]->name;
  t = atspi::read(app, {next, "Block"});
  ASSERT_EQ(t.status, 0) << t.text();
  cards = requestCards(t, paneX);
  ASSERT_FALSE(cards.empty()) << t.text();
  ASSERT_EQ(cards[0]->name, next) << "the next request moved up";
  const auto* block = answerOf(t, *cards[0], "Block");
  ASSERT_TRUE(block);
  ASSERT_TRUE(app.click(block->midX(), block->midY()));
  const std::string question = "Block " + next + "?";
  ASSERT_TRUE(app.find(question, 5000)) << "Block asks first";
  EXPECT_TRUE(app.find(next, 500)) << "nothing changes before the answer";
  t = atspi::read(app, {question});
  ASSERT_EQ(t.status, 0) << t.text();
  const atspi::Node* confirm = nullptr;
  for (const auto* b : t.named("Block", "push button"))
    if (!insideAButton(t, *b)) confirm = b;
  ASSERT_TRUE(confirm) << "the question's own Block\n" << t.text();
  app.screenshot("requests-block-asks");
  ASSERT_TRUE(app.click(confirm->midX(), confirm->midY()));
  EXPECT_TRUE(pagesGone(app, question)) << "the question closed";
  EXPECT_TRUE(pagesGone(app, next)) << "the blocked card left the page";
  EXPECT_TRUE(app.find("34 people want to reach you", 10000)) << "blocked: one request fewer";
  app.screenshot("requests-blocked");

  ASSERT_TRUE(app.find("25 chats", 10000)) << "the archived pin";
  ASSERT_TRUE(pagesClick(app, "Archived"));
  const std::string countLine = "25  Chats resting here. They stay quiet until someone writes, then come back to the top.";
  const auto count = app.find(countLine, 10000);
  ASSERT_TRUE(count) << "the count line of the archived page";
  EXPECT_GT(count->x, divider->x) << "in the pane";

  // Over AT-SPI: each row one button, read as its two-digit number and its
  // name, holding only its "Unarchive".
  t = atspi::read(app, {countLine, "Unarchive"});
  ASSERT_EQ(t.status, 0) << t.text();
  std::vector<const atspi::Node*> rows;
  for (const auto& n : t.nodes) {
    const bool numbered = n.name.size() > 4 && std::isdigit(static_cast<unsigned char>(n.name[0])) &&
                          std::isdigit(static_cast<unsigned char>(n.name[1])) && n.name.compare(2, 2, ", ") == 0;
    if (numbered && n.role == "push button" && n.x > paneX && n.h > 0) rows.push_back(&n);
  }
  std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->y < b->y; });
  ASSERT_GE(rows.size(), 3u) << t.text();
  app.screenshot("archived-page");  // the page has come in by the time the reader found its rows at rest
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const atspi::Node& row = *rows[i];
    char number[32];
    std::snprintf(number, sizeof number, "%02zu, ", i + 1);
    ASSERT_EQ(row.name.rfind(number, 0), 0u) << "row " << i + 1 << ": " << row.name;
    const std::string rest = row.name.substr(4);
    EXPECT_FALSE(rest.empty() || rest.rfind(",", 0) == 0) << "a name after the number: " << row.name;
    EXPECT_TRUE(row.clickable()) << row.name << ": the row opens its chat";
    const auto kids = t.children(row);
    ASSERT_EQ(kids.size(), 1u) << row.name << ": the row's texts are its name, not objects of their own";
    EXPECT_EQ(kids[0]->name, "Unarchive");
    EXPECT_EQ(kids[0]->role, "push button");
  }
  // The first row's "Unarchive": its row folds away and the one below becomes 01.
  const std::string second = rows[1]->name.substr(4);
  const auto* unarchive = t.children(*rows[0])[0];
  ASSERT_TRUE(app.click(unarchive->midX(), unarchive->midY()));
  EXPECT_TRUE(app.find("24 chats", 10000)) << "one chat back in the chat list";
  EXPECT_TRUE(app.find("01, " + second, 10000)) << "the rows numbered again: 01, " << second;
  const std::string fewer = "24  Chats resting here. They stay quiet until someone writes, then come back to the top.";
  EXPECT_TRUE(app.find(fewer, 10000));
  EXPECT_TRUE(pagesGone(app, countLine)) << "the old count line faded out";
  app.screenshot("archived-unarchived");
  app.quit();
  EXPECT_EQ(app.waitExit(), 0);
}
