// The address page in the real program, reached from the first run's invite
// step (back from it, the home follows) and from the home's add sheet: the
// in-person card's QR code carries the identity's invite (read back from a
// screenshot with zbarimg), the distance card shows the invite link and
// "Copy" puts it on the clipboard with its toast.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/runner/atspi_read.h"
#include "tests/runner/desk_window.h"

using velmo::testing::WindowDriver;
namespace atspi = velmo::testing::atspi;
namespace desk = velmo::testing::desk;

namespace {

const char* kHere = "They're here with me, They scan this code with their phone. Nothing goes through a server.";
const char* kAway = "They're somewhere else, Send them a link. It opens straight into add.";
const char* kWaiting = "Your address appears once you are connected";
// What a reader hears for the code itself.
const char* kCode = "They're here with me";

}  // namespace

TEST(AddressWindow, TheInviteStepOpensTheAddressPageWithTheInvitesCodeAndLink) {
  WindowDriver::Options o;
  o.env["VELMO_TRACE"] = "1";
  WindowDriver app(atspi::readable(o));
  ASSERT_TRUE(desk::firstStartToWelcome(app, app.home()));
  ASSERT_TRUE(desk::walkToInvite(app)) << desk::traceOf(app.home());
  ASSERT_TRUE(desk::press(app, "Invite someone \u2192"));
  ASSERT_TRUE(app.find("Add someone", 10000)) << "the address page";
  EXPECT_TRUE(app.find("Velmo doesn't scan your contacts, that's the point.", 2000));
  // Back (the chevron before the title): the walk-through is complete and the home follows.
  ASSERT_TRUE(desk::backFromPage(app, "Add someone"));
  const bool home = app.find("Select a chat", 30000).has_value();
  app.screenshot("address-back-to-home");
  ASSERT_TRUE(home) << desk::traceOf(app.home());

  // From the home's add sheet, "Every way to add someone" opens the page in
  // the pane. The identity's main invite is made once listening has started;
  // a page opened before that shows the long link it has, so the page is
  // opened again until the in-person card shows the invite's code.
  bool coded = false;
  for (int round = 0; round < 6 && !coded; ++round) {
    if (round > 0) {
      ASSERT_TRUE(desk::backFromPage(app, "Add someone"));
      ASSERT_TRUE(app.find("Select a chat", 10000));
    }
    ASSERT_TRUE(desk::press(app, "Add a contact"));
    ASSERT_TRUE(desk::press(app, "Every way to add someone, Show your code, send a link, claim a handle"));
    ASSERT_TRUE(app.find("Velmo doesn't scan your contacts, that's the point.", 10000)) << "the address page";
    ASSERT_TRUE(desk::press(app, kHere));
    ASSERT_TRUE(app.find(kWaiting, 5000) || app.find(kCode, 100)) << "the card opened";
    coded = app.find(kCode, 10000).has_value();
  }
  ASSERT_TRUE(coded) << "the code came\n" << desk::traceOf(app.home());
  EXPECT_FALSE(app.find(kWaiting, 100));
  std::this_thread::sleep_for(std::chrono::milliseconds(800));  // the wipe's reveal
  const std::string shot = app.screenshot("address-in-person");
  ASSERT_FALSE(shot.empty());
  const std::string code = desk::qrTextIn(shot);
  EXPECT_EQ(code.rfind("velmo://share?v=4&i=", 0), 0u) << "the code read back: " << code;

  // At a distance: the link itself, and Copy with its toast. Closing the
  // first card brings the second one up into the window.
  ASSERT_TRUE(desk::press(app, kHere));
  for (int i = 0; i < 100 && app.find(kCode, 100); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_FALSE(app.find(kCode, 100)) << "the first card folded";
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // its 260 ms fold, the second card moving up
  ASSERT_TRUE(desk::press(app, kAway));
  ASSERT_TRUE(app.find("Copy", 10000)) << "the second card opened";
  const atspi::Tree t = atspi::read(app, {"Copy"});
  const auto links = t.starting("velmo://share?v=4&i=");
  ASSERT_FALSE(links.empty()) << "the link box reads the link\n" << t.text();
  ASSERT_TRUE(desk::press(app, "Copy"));
  EXPECT_TRUE(app.find("Invite copied \u00B7 clears in 60s", 5000)) << "the copy's toast";
  app.screenshot("address-at-a-distance");

  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  EXPECT_EQ(app.waitExit(30000), 0);
}
