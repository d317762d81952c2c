// The head of the chats tab in the real program (development start, the chats
// fixture, no network): the head with its gear, add button and link pill, the
// quick tiles and the requests and archived pins stand above the list on the
// list's side; the pill reads "Tor off" and its tap on the private route opens
// the Tor sheet; the gear opens the settings page in the pane and the tiles
// open their pages there. A screen reader reads it all over AT-SPI: the pill
// as one live status, the head's buttons, the tiles and the pins by their
// titles with the pins' lines.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/runner/atspi_read.h"
#include "tests/runner/desk_window.h"
#include "tests/support/window_driver.h"

using velmo::testing::Rect;
using velmo::testing::WindowDriver;
namespace atspi = velmo::testing::atspi;

namespace {

constexpr unsigned kHeadEscape = 0xff1b;

WindowDriver::Options headStart() {
  WindowDriver::Options o;
  o.env["VELMO_TEST_START"] = "dev";
  o.env["VELMO_TEST_FIXTURE"] = "chats";
  return atspi::readable(o);
}

bool headKey(WindowDriver& app, unsigned keyval) {
  return app.send({{"cmd", "key"}, {"key", keyval}, {"modifiers", 0}}).value("ok", false);
}

bool headClick(WindowDriver& app, const Rect& r) { return app.click(r.x + r.w / 2, r.y + r.h / 2); }

// Waits until no element has the name (true) or the time runs out.
bool headGone(WindowDriver& app, const std::string& name, int timeoutMs = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (!app.find(name, 100)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Reads the tree over AT-SPI until an object of that name stands right of the
// divider (in the pane); answers it, or nothing once the time runs out.
std::optional<atspi::Node> inThePane(WindowDriver& app, const std::string& name, const std::string& role = "",
                                     int timeoutMs = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    const atspi::Tree t = atspi::read(app, {name, "Chat list width"}, 20);
    const auto divider = t.named("Chat list width", "slider");
    if (divider.size() == 1) {
      for (const auto* n : t.named(name, role))
        if (n->x > divider[0]->x && n->w > 0) return *n;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

}  // namespace

TEST(HomeHeadWindow, TheHeadTilesAndPinsStandAboveTheListAndOpenTheirPages) {
  WindowDriver app(headStart());
  ASSERT_TRUE(app.connect()) << "velmo did not come up";
  // The fixture takes a while to write; the pins come with the home.
  ASSERT_TRUE(app.find("Groups", 240000)) << "the fixture's home";
  ASSERT_TRUE(app.find("36 people want to reach you", 10000)) << "the requests pin";
  const auto divider = app.find("Chat list width", 2000);
  ASSERT_TRUE(divider);

  // The head, then the tiles, then the pins, top to bottom on the list's side,
  // and the list's first chat below them all.
  const auto pill = app.find("Tor off", 5000);
  const auto gear = app.find("Settings", 1000);
  const auto add = app.find("Add a contact", 1000);
  const auto notes = app.find("Note to self", 1000);
  const auto saved = app.find("Saved", 1000);
  const auto requests = app.find("Requests", 1000);
  const auto archived = app.find("Archived", 1000);
  ASSERT_TRUE(pill && gear && add && notes && saved && requests && archived);
  for (const Rect* r : {&*pill, &*gear, &*add, &*notes, &*saved, &*requests, &*archived})
    EXPECT_LT(r->x + r->w, divider->x + 1) << "on the list's side";
  EXPECT_LT(gear->y + gear->h, notes->y) << "the tiles under the head";
  EXPECT_EQ(notes->y, saved->y) << "the two tiles side by side";
  EXPECT_LT(notes->x + notes->w, saved->x);
  EXPECT_LE(notes->y + notes->h, requests->y) << "the pins under the tiles";
  EXPECT_LE(requests->y + requests->h, archived->y) << "archived under requests";
  const auto groups = app.find("Groups", 1000);
  ASSERT_TRUE(groups);
  EXPECT_LE(archived->y + archived->h, groups->y) << "the pins above the list";
  app.screenshot("home-head-fixture");

  // What a screen reader reads of it.
  const atspi::Tree t =
      atspi::read(app, {"Tor off", "Settings", "Add a contact", "Note to self", "Saved", "Requests", "Archived"});
  ASSERT_EQ(t.status, 0) << t.text();
  const auto slider = t.named("Chat list width", "slider");
  ASSERT_EQ(slider.size(), 1u) << t.text();
  EXPECT_EQ(slider[0]->x, divider->x) << "the reader's places are the window's";
  EXPECT_EQ(slider[0]->y, divider->y);
  // The pill: one live node speaking its status, pressable on the private route.
  const auto status = t.named("Tor off");
  ASSERT_EQ(status.size(), 1u) << t.text();
  EXPECT_EQ(status[0]->attributes.count("live") ? status[0]->attributes.at("live") : "", "polite") << t.text();
  EXPECT_TRUE(status[0]->clickable()) << "the private route's pill leads to the Tor sheet";
  EXPECT_TRUE(t.children(*status[0]).empty()) << "read as one node";
  // The head's buttons and the tiles by their titles.
  for (const char* name : {"Settings", "Add a contact", "Note to self", "Saved"}) {
    const auto b = t.named(name, "push button");
    ASSERT_EQ(b.size(), 1u) << name << "\n" << t.text();
    EXPECT_TRUE(b[0]->clickable()) << name;
    EXPECT_LT(b[0]->x + b[0]->w, slider[0]->x + 1) << name;
  }
  // The pins by their titles, their lines read after them.
  const auto reqPin = t.named("Requests", "push button");
  const auto arcPin = t.named("Archived", "push button");
  ASSERT_EQ(reqPin.size(), 1u) << t.text();
  ASSERT_EQ(arcPin.size(), 1u) << t.text();
  EXPECT_NE(reqPin[0]->description.find("36 people want to reach you"), std::string::npos) << reqPin[0]->description;
  EXPECT_NE(arcPin[0]->description.find("25 chats"), std::string::npos) << arcPin[0]->description;
  EXPECT_TRUE(reqPin[0]->clickable());
  EXPECT_TRUE(arcPin[0]->clickable());

  // The pill opens the Tor sheet; Escape closes it.
  ASSERT_TRUE(headClick(app, *pill));
  ASSERT_TRUE(velmo::testing::desk::atRest(app, "Tor", 5000)) << "the Tor sheet's title";
  app.screenshot("home-head-tor-sheet");
  ASSERT_TRUE(headKey(app, kHeadEscape));
  EXPECT_TRUE(headGone(app, "Tor")) << "the sheet closed";

  // The gear: the settings page in the pane.
  ASSERT_TRUE(headClick(app, *gear));
  const auto settings = app.find("Settings come with their own screen.", 5000);
  ASSERT_TRUE(settings) << "the settings page";
  EXPECT_GT(settings->x, divider->x) << "in the pane";
  ASSERT_TRUE(headKey(app, kHeadEscape));
  EXPECT_TRUE(headGone(app, "Settings come with their own screen.")) << "closed again";

  // The note tile: its page in the pane.
  ASSERT_TRUE(headClick(app, *notes));
  EXPECT_TRUE(inThePane(app, "Note to self")) << "the notes page in the pane";
  ASSERT_TRUE(headKey(app, kHeadEscape));
  EXPECT_TRUE(app.find("Select a chat", 10000)) << "the empty pane again";

  // The saved tile: the saved messages in the pane, a bookmark on each card.
  ASSERT_TRUE(headClick(app, *saved));
  EXPECT_TRUE(inThePane(app, "Saved", "heading")) << "the saved page in the pane";
  EXPECT_TRUE(inThePane(app, "Saved", "push button")) << "its cards, each with its bookmark";
  app.screenshot("home-head-saved-page");
  app.quit();
  EXPECT_EQ(app.waitExit(), 0);
}
