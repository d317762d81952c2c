// A contact's page in the real program (development start with the chats
// fixture): opened over the home for a fixture contact, it shows the
// contact's name, the switches, the danger rows and the bottom bar by their
// accessible names; "Verify keys" leads to the safety-number page and back.
// Opened from the chat's head, it is read over AT-SPI; its safety number shows
// twelve groups and "Mark as verified" turns the bar's button into "Keys
// verified"; a moved key seeded into the database holds the contact's sends
// and shows the held-key card until "Check the number" (and marking the new
// number verified) or "Accept new key" lifts the hold.
// Blocked on its page after the question, the contact is listed on the page
// the settings' "Blocked" row opens, whose "Unblock" takes a row away.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

#include "tests/runner/atspi_read.h"
#include "tests/support/window_driver.h"

using velmo::testing::WindowDriver;
namespace atspi = velmo::testing::atspi;

namespace {

WindowDriver::Options contactStart() {
  WindowDriver::Options o;
  o.env["VELMO_TEST_START"] = "dev";
  o.env["VELMO_TEST_FIXTURE"] = "chats";
  return o;
}

bool contactGone(WindowDriver& app, const std::string& name, int timeoutMs = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (!app.find(name, 100)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void clickOn(WindowDriver& app, const std::string& name) {
  const auto r = app.findSettled(name, 8000);
  ASSERT_TRUE(r) << name;
  app.click(r->x + r->w / 2, r->y + r->h / 2);
}

}  // namespace

TEST(ContactWindow, AFixtureContactsPageWithItsControlsAndTheSafetyNumber) {
  WindowDriver app(contactStart());
  ASSERT_TRUE(app.connect()) << "velmo did not come up";
  // The fixture takes a while to write; the list comes with the home.
  ASSERT_TRUE(app.find("Groups", 240000)) << "the home with the fixture's chats";
  // Contact 1 of the fixture: "birch-amber-1", not verified.
  ASSERT_TRUE(app.send({{"cmd", "openContact"}, {"id", "birch-amber-1"}}).value("ok", false));
  ASSERT_TRUE(app.find("Message", 10000)) << "the bottom bar";
  for (const char* name : {"Verify keys", "Mute", "Pin to top", "Block", "Delete chat", "Archive"})
    EXPECT_TRUE(app.find(name, 3000)) << name;
  EXPECT_TRUE(app.find("birch-amber-1", 3000)) << "the id under the name given to them";
  app.screenshot("contact-page");

  clickOn(app, "Verify keys");
  ASSERT_TRUE(app.find("Safety number", 5000));
  // The fixture's key stands for the one they hold: the number and the button, or the no-key line.
  EXPECT_TRUE(app.find("Mark as verified", 5000) || app.find("Verified", 100));
  app.screenshot("contact-safety-number");
  clickOn(app, "Back");
  EXPECT_TRUE(contactGone(app, "Safety number"));
  ASSERT_TRUE(app.find("Message", 5000)) << "back on the contact page";

  clickOn(app, "Message");
  EXPECT_TRUE(contactGone(app, "Delete chat")) << "Message returns to where the page was opened from";
}

namespace {

// One of the program's own test hooks: its answer text ("" when it failed).
std::string heldAppCall(WindowDriver& app, const std::string& name, const std::string& arg) {
  const auto r = app.send({{"cmd", "appCall"}, {"name", name}, {"arg", arg}});
  if (!r.value("ok", false)) return "";
  const auto answer = r.value("done", false) ? r["answer"] : app.hostAnswer(r.value("id", 0), 30000);
  return answer.value("kind", "") == "ok" ? answer.value("value", "") : "";
}

// The outbox's hold of the peer, read until it is the one wanted.
bool heldIs(WindowDriver& app, const std::string& peer, bool held) {
  for (int i = 0; i < 100; ++i) {
    if (heldAppCall(app, "keyHeld", peer) == (held ? "true" : "false")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Marks the number shown verified on the safety-number page and goes back.
void heldMarkVerified(WindowDriver& app) {
  ASSERT_TRUE(app.find("Safety number", 8000));
  clickOn(app, "Mark as verified");
  ASSERT_TRUE(app.find("Verified", 8000)) << "the button turns";
  clickOn(app, "Back");
  ASSERT_TRUE(contactGone(app, "Safety number"));
}

}  // namespace

TEST(ContactWindow, FromTheChatItsPageNumberAndHeldKey) {
  WindowDriver::Options o;
  o.env["VELMO_TEST_START"] = "dev";
  o.env["VELMO_TEST_FIXTURE"] = "chats";
  WindowDriver app(atspi::readable(o));
  ASSERT_TRUE(app.connect()) << "velmo did not come up";
  auto groups = app.find("Groups", 240000);
  ASSERT_TRUE(groups) << "the home with the fixture's chats";
  ASSERT_TRUE(app.find("Select a chat", 5000));

  // The first row of the list (a pinned fixture contact) opens its chat; the
  // head names the contact, and its name opens the contact page.
  ASSERT_TRUE(app.click(groups->x + 120, groups->y + 110));
  ASSERT_TRUE(app.find("Record a voice note", 15000)) << "the chat";
  std::string head;
  for (int i = 0; i < 4 && head.empty(); ++i) {
    const std::string name = heldAppCall(app, "fixtureName", std::to_string(i));
    if (!name.empty() && app.find(name, 500)) head = name;
  }
  ASSERT_FALSE(head.empty()) << "the chat's head names one of the pinned contacts";
  clickOn(app, head);
  ASSERT_TRUE(app.find("Delete chat", 10000)) << "the contact page";
  atspi::Tree t = atspi::read(app, {"Mute", "Pin to top", "Block"});
  ASSERT_EQ(t.status, 0) << t.text();
  EXPECT_FALSE(t.named("Message", "push button").empty()) << t.text();
  EXPECT_FALSE(t.named("Verify keys", "push button").empty() && t.named("Keys verified", "push button").empty())
      << t.text();
  for (const char* row : {"Mute", "Pin to top"})
    EXPECT_FALSE(t.named(row, "toggle button").empty()) << row << "\n" << t.text();
  EXPECT_FALSE(t.named("Block", "push button").empty()) << t.text();
  // A row with a detail line reads both.
  EXPECT_TRUE(std::any_of(t.nodes.begin(), t.nodes.end(),
                          [](const atspi::Node& n) { return n.role == "push button" && n.name.starts_with("Delete chat"); }))
      << t.text();
  app.screenshot("contact-from-chat");
  // "Message" goes back to the chat.
  const auto* message = t.named("Message", "push button").front();
  ASSERT_TRUE(app.click(message->midX(), message->midY()));
  EXPECT_TRUE(contactGone(app, "Delete chat"));
  EXPECT_TRUE(app.find("Record a voice note", 5000)) << "back in the chat";

  // An unverified contact: the safety number's twelve groups, then marking it verified.
  ASSERT_TRUE(app.send({{"cmd", "openContact"}, {"id", "birch-amber-1"}}).value("ok", false));
  clickOn(app, "Verify keys");
  ASSERT_TRUE(app.find("Mark as verified", 8000));
  t = atspi::read(app, {"Mark as verified"});
  ASSERT_EQ(t.status, 0) << t.text();
  const std::regex twelve("[0-9]{5}( [0-9]{5}){11}");
  int numbers = 0;
  for (const auto& n : t.nodes)
    if (std::regex_match(n.name, twelve)) ++numbers;
  EXPECT_EQ(numbers, 1) << "one number of twelve groups of five digits\n" << t.text();
  app.screenshot("contact-safety-number-groups");
  heldMarkVerified(app);
  ASSERT_TRUE(app.find("Keys verified", 8000)) << "the bottom bar's button turned";
  EXPECT_FALSE(app.find("Verify keys", 200));
  app.screenshot("contact-keys-verified");
  clickOn(app, "Message");
  ASSERT_TRUE(contactGone(app, "Delete chat"));

  // A verified contact whose key moved: the outbox holds their sends, the page
  // shows the held-key card; checking the number and marking it lifts the hold.
  const std::string moved = heldAppCall(app, "seedKeyMoved", "7");
  ASSERT_FALSE(moved.empty());
  EXPECT_TRUE(heldIs(app, moved, true)) << "sends to them wait";
  ASSERT_TRUE(app.send({{"cmd", "openContact"}, {"id", moved}}).value("ok", false));
  ASSERT_TRUE(app.find("Check the number", 10000)) << "the held-key card";
  EXPECT_TRUE(app.find("Accept new key", 1000));
  app.screenshot("contact-key-held");
  clickOn(app, "Check the number");
  heldMarkVerified(app);
  EXPECT_TRUE(contactGone(app, "Check the number")) << "the card went with the hold";
  EXPECT_TRUE(heldIs(app, moved, false)) << "their sends go again";
  clickOn(app, "Message");
  ASSERT_TRUE(contactGone(app, "Delete chat"));

  // Another one: "Accept new key" asks, then lifts the hold.
  const std::string accepted = heldAppCall(app, "seedKeyMoved", "14");
  ASSERT_FALSE(accepted.empty());
  EXPECT_TRUE(heldIs(app, accepted, true));
  ASSERT_TRUE(app.send({{"cmd", "openContact"}, {"id", accepted}}).value("ok", false));
  clickOn(app, "Accept new key");
  ASSERT_TRUE(app.find("Accept their new key?", 8000)) << "it asks first";
  EXPECT_TRUE(heldIs(app, accepted, true)) << "nothing changes before the answer";
  t = atspi::read(app, {"Accept their new key?"});
  ASSERT_EQ(t.status, 0) << t.text();
  const auto buttons = t.named("Accept new key", "push button");
  ASSERT_GE(buttons.size(), 2u) << "the card's and the sheet's\n" << t.text();
  const auto* confirm = buttons.back();
  ASSERT_TRUE(app.click(confirm->midX(), confirm->midY()));
  EXPECT_TRUE(contactGone(app, "Check the number"));
  EXPECT_TRUE(heldIs(app, accepted, false)) << "their sends go again";
  app.screenshot("contact-key-accepted");
  app.quit();
  EXPECT_EQ(app.waitExit(), 0);
}

// Blocking on the contact's page asks first; the settings' "Blocked" row then
// lists the contact among the others blocked, and "Unblock" takes a row away.
TEST(ContactWindow, BlockedOnThePageListedInSettingsAndUnblocked) {
  WindowDriver app(atspi::readable(contactStart()));
  ASSERT_TRUE(app.connect()) << "velmo did not come up";
  ASSERT_TRUE(app.find("Groups", 240000)) << "the home with the fixture's chats";
  const std::string name = heldAppCall(app, "fixtureName", "1");
  ASSERT_FALSE(name.empty());
  ASSERT_TRUE(app.send({{"cmd", "openContact"}, {"id", "birch-amber-1"}}).value("ok", false));
  // The row lies low on the page, near the fixed buttons at its foot, and rows
  // above it may still come in (the photo, the vouches): the page is scrolled
  // on and the row looked up again before each click.
  bool asked = false;
  for (int attempt = 0; attempt < 3 && !asked; ++attempt) {
    const auto row = app.findSettled("Block", 8000);
    ASSERT_TRUE(row) << "the Block row";
    for (int i = 0; i < 3; ++i) app.send({{"cmd", "scroll"}, {"x", row->x + row->w / 2}, {"y", 360}, {"dx", 0}, {"dy", 120}});
    clickOn(app, "Block");
    asked = app.find("Block " + name + "?", 5000).has_value();
  }
  ASSERT_TRUE(asked) << "it asks first";
  atspi::Tree t = atspi::read(app, {"Block " + name + "?"});
  ASSERT_EQ(t.status, 0) << t.text();
  const auto blocks = t.named("Block", "push button");
  ASSERT_GE(blocks.size(), 2u) << "the row's and the sheet's\n" << t.text();
  ASSERT_TRUE(app.click(blocks.back()->midX(), blocks.back()->midY()));
  ASSERT_TRUE(contactGone(app, "Delete chat")) << "the page closes once blocked";

  clickOn(app, "Settings");
  clickOn(app, "Blocked");
  ASSERT_TRUE(app.find("Unblock", 10000)) << "the blocked page";
  t = atspi::read(app, {"Unblock", "birch-amber-1"});
  ASSERT_EQ(t.status, 0) << t.text();
  const auto unblocks = t.named("Unblock", "push button");
  // The fixture blocked others before: theirs is one row of the list, with
  // their name beside its button (the chat list names them too).
  EXPECT_TRUE(std::any_of(unblocks.begin(), unblocks.end(), [&](const atspi::Node* u) {
    return std::any_of(t.nodes.begin(), t.nodes.end(), [&](const atspi::Node& n) {
      return n.name == name && n.x < u->x && std::abs(n.midY() - u->midY()) < 40;
    });
  })) << t.text();
  app.screenshot("blocked-page");
  // The first row's "Unblock" takes that row away.
  ASSERT_FALSE(unblocks.empty());
  const auto* first = unblocks.front();
  std::string firstId;
  for (const auto& n : t.nodes)
    if (n.role == "label" && n.y > first->y && n.y < first->y + first->h && n.name.find('-') != std::string::npos)
      firstId = n.name;
  ASSERT_FALSE(firstId.empty()) << "the first row's id\n" << t.text();
  ASSERT_TRUE(app.click(first->midX(), first->midY()));
  EXPECT_TRUE(contactGone(app, firstId));
  t = atspi::read(app, {"Unblock"});
  ASSERT_EQ(t.status, 0) << t.text();
  EXPECT_EQ(t.named("Unblock", "push button").size(), unblocks.size() - 1) << t.text();
  app.quit();
  EXPECT_EQ(app.waitExit(), 0);
}
