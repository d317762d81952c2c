// The first run's walk-through in the real program from a fresh data folder:
// the desktop lock screen chooses a passphrase, the splash shows, then each
// step with its names and the counter, "Invite someone →" to the address page
// and back, and the home once the walk-through ends. A screenshot of each, and
// each step's names as a screen reader reads them over AT-SPI.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <regex>
#include <thread>
#include <string>
#include <vector>

#include "tests/runner/atspi_read.h"
#include "tests/runner/desk_window.h"
#include "tests/support/window_driver.h"

using velmo::testing::WindowDriver;
using namespace velmo::testing::desk;
namespace atspi = velmo::testing::atspi;

TEST(OnboardingWindow, TheFirstRunWalksThroughEveryStepToTheHome) {
  KeptHome home;
  ASSERT_FALSE(home.path.empty());
  WindowDriver::Options o;
  o.home = home.path;
  o.env["VELMO_TRACE"] = "1";
  WindowDriver app(atspi::readable(o));
  ASSERT_TRUE(app.connect()) << "velmo did not come up";
  ASSERT_TRUE(choosePassphrase(app, home.path, "correct horse battery staple")) << traceOf(home.path);
  const bool splash = app.find("Velmo start splash", 60000).has_value();
  app.screenshot("onboarding-0-splash");
  ASSERT_TRUE(splash) << traceOf(home.path);

  struct Step {
    const char* shot;
    std::vector<std::string> names;  // what the step shows, by accessible name
    std::string press;               // what moves on
  };
  const std::vector<Step> steps = {
      {"onboarding-1-welcome", {"Begin", "Link to my phone", "Have a backup? Restore \u2192"}, "Begin"},
      {"onboarding-2-identity", {"02 / 06", "Your name", "Try another", "Use this name \u2192"}, "Use this name \u2192"},
      {"onboarding-3-name", {"03 / 06", "Skip for now \u2192"}, "Skip for now \u2192"},
      {"onboarding-4-route", {"04 / 06", "Private", "Continue \u2192"}, "Continue \u2192"},
      {"onboarding-5-desk-run", {"05 / 06", "Velmo keeps running.", "Got it \u2192"}, "Got it \u2192"},
      {"onboarding-6-invite", {"06 / 06", "Invite someone \u2192", "Not now \u00B7 add people later"}, ""},
  };
  std::string shownId;  // the identity step's words, as an id
  for (const auto& step : steps) {
    SCOPED_TRACE(step.shot);
    for (const auto& name : step.names) {
      ASSERT_TRUE(atRest(app, name, 60000).has_value()) << name << "\n" << traceOf(home.path);
    }
    // The identity step's words reveal over 2.4 s.
    if (std::string(step.shot) == "onboarding-2-identity") std::this_thread::sleep_for(std::chrono::milliseconds(2600));
    app.screenshot(step.shot);
    const atspi::Tree t = atspi::read(app, step.names);
    EXPECT_EQ(t.status, 0) << "not every name was read over AT-SPI\n" << t.text();
    for (const auto& name : step.names) EXPECT_FALSE(t.named(name).empty()) << name << "\n" << t.text();
    if (std::string(step.shot) == "onboarding-2-identity") {
      // The identity's three words, read as one label in the order they stand
      // (not the dots of an identity not known).
      for (const auto& n : t.nodes) {
        std::smatch m;
        if (std::regex_match(n.name, m, std::regex("([a-z]+) \u00b7 ([a-z]+) \u00b7 ([a-z]+)"))) {
          shownId = m[1].str() + "-" + m[2].str() + "-" + m[3].str();
        }
      }
      EXPECT_FALSE(shownId.empty()) << t.text();
    }
    if (step.press.empty()) break;
    ASSERT_TRUE(press(app, step.press));
  }
  // "Invite someone →" opens the address page, titled "Add someone".
  ASSERT_TRUE(press(app, "Invite someone \u2192"));
  ASSERT_TRUE(atRest(app, "Velmo doesn't scan your contacts, that's the point.", 30000).has_value())
      << traceOf(home.path);
  app.screenshot("onboarding-7-address");
  EXPECT_FALSE(app.find("Select a chat", 300).has_value()) << "the walk-through ends only on the way back";
  ASSERT_TRUE(backFromPage(app, "Add someone"));
  const bool atHome = app.find("Select a chat", 60000).has_value();
  app.screenshot("onboarding-8-home");
  EXPECT_TRUE(atHome) << traceOf(home.path);
  EXPECT_TRUE(app.find(shownId, 2000).has_value()) << "the home shows the identity the walk-through named: " << shownId;
  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  EXPECT_EQ(app.waitExit(30000), 0);
}
