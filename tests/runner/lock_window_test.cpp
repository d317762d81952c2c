// The desktop lock screen in the real program under Xvfb: after a wrong
// passphrase the same field takes the right one and opens the vault.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/window_driver.h"

using velmo::testing::WindowDriver;

namespace {

std::string traceOf(const std::string& home) {
  std::ifstream in(home + "/data/velmo/trace.txt");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool press(WindowDriver& app, const std::string& name, int timeoutMs = 30000) {
  auto r = app.find(name, timeoutMs);
  return r && app.click(r->x + r->w / 2, r->y + r->h / 2);
}

// Clicks into the secret field's box below its label (a click on the label
// does not reach the field) and types there.
bool typeInto(WindowDriver& app, const std::string& label, const std::string& text) {
  auto r = app.find(label, 30000);
  return r && app.click(r->x + r->w / 2, r->y + r->h + 28) && app.type(text);
}

struct KeptHome {
  KeptHome() {
    char tmpl[] = "/tmp/velmo-lock-XXXXXX";
    if (mkdtemp(tmpl)) path = tmpl;
  }
  ~KeptHome() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

}  // namespace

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
    ASSERT_TRUE(app.connect(30000)) << "velmo did not come up";
    ASSERT_TRUE(app.find("Lock Velmo on this computer", 30000).has_value()) << traceOf(home.path);
    if (app.find("Add a passphrase", 3000)) {
      ASSERT_TRUE(press(app, "Add a passphrase"));
    }
    ASSERT_TRUE(typeInto(app, "Passphrase", passphrase));
    ASSERT_TRUE(typeInto(app, "The same passphrase again", passphrase));
    ASSERT_TRUE(press(app, "Lock with this passphrase"));
    ASSERT_TRUE(app.find("Velmo start splash", 60000).has_value()) << traceOf(home.path);
    ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
    EXPECT_EQ(app.waitExit(30000), 0);
  }
  WindowDriver app(o);
  ASSERT_TRUE(app.connect(30000)) << "velmo did not come up again";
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
