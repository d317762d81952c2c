// The desktop lock screen in the real program under Xvfb: after a wrong
// passphrase the same field takes the right one and opens the vault.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <string>

#include "tests/runner/desk_window.h"
#include "tests/support/window_driver.h"

using velmo::testing::WindowDriver;
using velmo::testing::desk::choosePassphrase;
using velmo::testing::desk::KeptHome;
using velmo::testing::desk::press;
using velmo::testing::desk::traceOf;
using velmo::testing::desk::typeInto;

TEST(LockWindow, AWrongPassphraseThenTheRightOneInTheSameFieldOpensTheVault) {
  KeptHome home;
  ASSERT_FALSE(home.path.empty());
  const std::string passphrase = "four random words here";
  WindowDriver::Options o;
  o.home = home.path;
  o.env["VELMO_TRACE"] = "1";
  {
    // The first run makes a passphrase-locked vault; the run ends once it is open.
    WindowDriver app(o);
    ASSERT_TRUE(app.connect()) << "velmo did not come up";
    ASSERT_TRUE(choosePassphrase(app, home.path, passphrase)) << traceOf(home.path);
    ASSERT_TRUE(app.find("Velmo start splash", 60000).has_value()) << traceOf(home.path);
    ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
    EXPECT_EQ(app.waitExit(30000), 0);
  }
  WindowDriver app(o);
  ASSERT_TRUE(app.connect()) << "velmo did not come up again";
  ASSERT_TRUE(app.find("Velmo is locked", 30000).has_value()) << traceOf(home.path);
  ASSERT_TRUE(typeInto(app, "Passphrase", "not the passphrase at all"));
  ASSERT_TRUE(press(app, "Open Velmo"));
  ASSERT_TRUE(app.find("That is not the passphrase", 60000).has_value()) << traceOf(home.path);
  app.screenshot("desk-lock-wrong");
  // The emptied field takes the click and the typing: the vault opens.
  ASSERT_TRUE(typeInto(app, "Passphrase", passphrase));
  app.screenshot("desk-lock-retyped");
  ASSERT_TRUE(press(app, "Open Velmo"));
  const bool splash = app.find("Velmo start splash", 60000).has_value();
  app.screenshot("desk-lock-opened");
  EXPECT_TRUE(splash) << "the right passphrase in the same field did not open the vault\n" << traceOf(home.path);
  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  EXPECT_EQ(app.waitExit(30000), 0);
}
