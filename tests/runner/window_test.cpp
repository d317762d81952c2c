// The runner in a real window under Xvfb with a private session bus.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "tests/runner/desk_window.h"
#include "tests/support/window_driver.h"

using velmo::testing::WindowDriver;

namespace {
// These tests are about the application's own screens: the development start
// of test builds goes straight to them, without the desktop's lock screen.
WindowDriver::Options devStart(WindowDriver::Options o = {}) {
  o.env["VELMO_TEST_START"] = "dev";
  return o;
}

// Counts the pixels of a PNG that are clearly brighter than the black background.
int brightPixels(const std::string& path, int* w, int* h) {
  GError* err = nullptr;
  GdkPixbuf* pb = gdk_pixbuf_new_from_file(path.c_str(), &err);
  if (!pb) {
    if (err) g_error_free(err);
    return -1;
  }
  *w = gdk_pixbuf_get_width(pb);
  *h = gdk_pixbuf_get_height(pb);
  const int stride = gdk_pixbuf_get_rowstride(pb), nch = gdk_pixbuf_get_n_channels(pb);
  const guchar* px = gdk_pixbuf_get_pixels(pb);
  int bright = 0;
  for (int y = 0; y < *h; ++y) {
    for (int x = 0; x < *w; ++x) {
      const guchar* p = px + y * stride + x * nch;
      if (p[0] > 200 && p[1] > 200 && p[2] > 200) bright++;
    }
  }
  g_object_unref(pb);
  return bright;
}
}  // namespace

TEST(RunnerWindow, ShowsTheSplashThenHomeAndTakesAScreenshot) {
  WindowDriver app(devStart());
  ASSERT_TRUE(app.connect()) << "velmo did not come up";
  auto splash = app.find("Velmo start splash");
  ASSERT_TRUE(splash.has_value());
  EXPECT_GT(splash->w, 0);
  // The splash holds its time, then the boot's home page follows.
  // A loaded machine takes a while to bring a sanitizer build to its home.
  auto home = app.find("Select a chat", 60000);
  if (!home) app.screenshot("runner-home-missing");  // what the window shows instead
  ASSERT_TRUE(home.has_value()) << velmo::testing::desk::traceOf(app.home());
  std::string shot = app.screenshot("runner-home");
  ASSERT_FALSE(shot.empty());
  int w = 0, h = 0;
  const int bright = brightPixels(shot, &w, &h);
  EXPECT_GE(w, 380);
  EXPECT_GE(h, 560);
  EXPECT_GT(bright, 50) << "the page title should be drawn in white";
  app.quit();
  EXPECT_EQ(app.waitExit(), 0);
}

// Whether the trace of the run shows line within about 60 s.
bool traceShows(const WindowDriver& app, const std::string& line) {
  for (int i = 0; i < 1200; ++i) {
    if (velmo::testing::desk::traceOf(app.home()).find(line) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// An outside link waits behind the app lock before anything is asked or added:
// until the lock's stored state has been read it counts as locked. With the
// app lock off the link is then taken, and a link that is no invite is
// answered as one Velmo cannot read.
TEST(RunnerWindow, ALaunchLinkOfTheFirstStartIsTakenOnceTheLockIsKnownToBeOff) {
  WindowDriver::Options o;
  o.args = {"velmo://share?v=4&i=first"};
  o.env["VELMO_TRACE"] = "1";
  WindowDriver app(o);
  ASSERT_TRUE(app.connect(30000)) << "velmo did not come up";
  ASSERT_TRUE(velmo::testing::desk::choosePassphrase(app, app.home(), "correct horse battery staple"))
      << velmo::testing::desk::traceOf(app.home());
  EXPECT_TRUE(traceShows(app, "deep link (cold start): That link is not one Velmo can read"))
      << velmo::testing::desk::traceOf(app.home());
  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  EXPECT_EQ(app.waitExit(30000), 0);
}

TEST(RunnerWindow, ASecondStartHandsItsLinkOverAndEndsWithStatusZero) {
  WindowDriver::Options o;
  o.env["VELMO_TRACE"] = "1";
  WindowDriver app(o);
  ASSERT_TRUE(app.connect(30000)) << "velmo did not come up";
  ASSERT_TRUE(velmo::testing::desk::choosePassphrase(app, app.home(), "correct horse battery staple"))
      << velmo::testing::desk::traceOf(app.home());
  // The boot listens for links before it shows the onboarding.
  ASSERT_TRUE(app.find("Begin", 60000).has_value()) << velmo::testing::desk::traceOf(app.home());
  EXPECT_EQ(app.runSecondCopy({"--hidden", "velmo://share?v=4&i=x"}, 30000), 0);
  EXPECT_TRUE(traceShows(app, "deep link: That link is not one Velmo can read"))
      << velmo::testing::desk::traceOf(app.home());
  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  EXPECT_EQ(app.waitExit(30000), 0);
}

TEST(RunnerWindow, TheDesktopStartShowsTheFirstRunLockScreenAndATermSignalEndsWithStatusZero) {
  WindowDriver app({});
  ASSERT_TRUE(app.connect()) << "velmo did not come up";
  EXPECT_TRUE(app.find("Lock Velmo on this computer", 20000).has_value());
  EXPECT_FALSE(app.find("Select a chat", 500).has_value()) << "nothing of the application before the vault opens";
  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  EXPECT_EQ(app.waitExit(), 0);
}

using velmo::testing::desk::choosePassphrase;
using velmo::testing::desk::KeptHome;
using velmo::testing::desk::press;
using velmo::testing::desk::traceOf;
using velmo::testing::desk::typeInto;

namespace {
// The vault file's id (after the magic and the version), which stays for the life of the vault.
std::string vaultIdOf(const std::string& home) {
  std::ifstream in(home + "/data/velmo/vault.kv", std::ios::binary);
  std::string head(4 + 1 + 16, '\0');
  if (!in.read(head.data(), std::streamsize(head.size()))) return {};
  return head.substr(5);
}
}  // namespace

// The first run on a fresh data folder: the passphrase is chosen, the vault and
// the sealed layer open and the application boots; a term signal ends the run
// with status 0, and the next start asks for the passphrase and opens the same
// data: the onboarding finished in the first run is not asked for again, and
// the chat list's divider stands where it was dragged. A second copy started
// meanwhile ends and leaves the first one as it was.
TEST(RunnerWindow, AFirstRunWithAPassphraseBootsAndARestartAsksForItAndOpensTheSameData) {
  KeptHome home;
  ASSERT_FALSE(home.path.empty());
  const std::string passphrase = "correct horse battery staple";
  WindowDriver::Options o;
  o.home = home.path;
  o.env["VELMO_TRACE"] = "1";
  std::string vaultId;
  std::optional<int> dividerX;
  {
    WindowDriver app(o);
    ASSERT_TRUE(app.connect(30000)) << "velmo did not come up";
    ASSERT_TRUE(choosePassphrase(app, home.path, passphrase)) << traceOf(home.path);
    const bool splash = app.find("Velmo start splash", 60000).has_value();
    app.screenshot("desk-first-run-splash");
    ASSERT_TRUE(splash) << traceOf(home.path);
    ASSERT_TRUE(app.find("Begin", 60000).has_value()) << traceOf(home.path);
    ASSERT_TRUE(velmo::testing::desk::finishOnboarding(app)) << traceOf(home.path);
    ASSERT_TRUE(app.find("Select a chat", 60000).has_value()) << traceOf(home.path);
    // The chat list's divider dragged 60 to the left: the width is kept.
    const auto divider = velmo::testing::desk::atRest(app, "Chat list width", 10000);
    ASSERT_TRUE(divider);
    const int dx = divider->x + divider->w / 2, dy = divider->y + divider->h / 2;
    ASSERT_TRUE(app.send({{"cmd", "drag"}, {"x0", dx}, {"y0", dy}, {"x1", dx - 60}, {"y1", dy}, {"steps", 12}})
                    .value("ok", false));
    for (int i = 0; i < 100 && !(dividerX && *dividerX < divider->x - 40); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (auto moved = app.find("Chat list width", 500)) dividerX = moved->x;
    }
    ASSERT_TRUE(dividerX && *dividerX < divider->x - 40) << "the divider moved with the pointer";
    // The width is written when the drag ends; give the write a moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
    EXPECT_EQ(app.waitExit(30000), 0);
    vaultId = vaultIdOf(home.path);
    ASSERT_EQ(vaultId.size(), 16u);
  }
  {
    WindowDriver app(o);
    ASSERT_TRUE(app.connect(30000)) << "velmo did not come up again";
    ASSERT_TRUE(app.find("Velmo is locked", 30000).has_value()) << traceOf(home.path);
    EXPECT_FALSE(app.find("Lock Velmo on this computer", 500).has_value());
    // A second copy hands over to this one (which shows its window) and ends.
    EXPECT_EQ(app.runSecondCopy({}, 30000), 0);
    EXPECT_TRUE(app.find("Velmo is locked", 5000).has_value());
    ASSERT_TRUE(typeInto(app, "Passphrase", passphrase));
    ASSERT_TRUE(press(app, "Open Velmo"));
    const bool splash = app.find("Velmo start splash", 60000).has_value();
    app.screenshot("desk-restart-splash");
    ASSERT_TRUE(splash) << traceOf(home.path);
    ASSERT_TRUE(app.find("Select a chat", 60000).has_value()) << traceOf(home.path);
    EXPECT_FALSE(app.find("Begin", 200).has_value());
    EXPECT_EQ(vaultIdOf(home.path), vaultId) << "the same vault, not a new one";
    const auto divider = velmo::testing::desk::atRest(app, "Chat list width", 10000);
    ASSERT_TRUE(divider);
    EXPECT_NEAR(divider->x, *dividerX, 1) << "the divider keeps the width it was dragged to";
    ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
    EXPECT_EQ(app.waitExit(30000), 0);
  }
}
