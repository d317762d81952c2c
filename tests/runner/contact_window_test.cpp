// A contact's page in the real program (development start with the chats
// fixture): opened over the home for a fixture contact, it shows the
// contact's name, the switches, the danger rows and the bottom bar by their
// accessible names; "Verify keys" leads to the safety-number page and back.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/window_driver.h"

using velmo::testing::WindowDriver;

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
  const auto r = app.findSettled(name, 5000);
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
