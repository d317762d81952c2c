// The boot splash of the real program under Xvfb (the development start, the
// network off, the clock virtual so the splash holds as long as the test
// looks): its onion, motto, boot line and hops are drawn once the entrance
// has played, then the home follows; with animations disabled in the GTK
// settings its final frame is there at once; a screen reader reads its boot
// line and bottom note over AT-SPI, and not the hop strip.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <chrono>

#include "tests/support/window_driver.h"

using velmo::testing::Rect;
using velmo::testing::WindowDriver;

namespace {

// The dark palette's ink, the splash's ground.
constexpr int kSplashInk[3] = {0x0D, 0x0B, 0x09};

// How many pixels of a rectangle of a screenshot stand clearly off the ground.
int splashInked(const std::string& path, const Rect& r) {
  GError* err = nullptr;
  GdkPixbuf* pb = gdk_pixbuf_new_from_file(path.c_str(), &err);
  if (!pb) {
    if (err) g_error_free(err);
    return -1;
  }
  const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
  const int stride = gdk_pixbuf_get_rowstride(pb), n = gdk_pixbuf_get_n_channels(pb);
  const guchar* px = gdk_pixbuf_get_pixels(pb);
  int inked = 0;
  for (int y = std::max(0, r.y); y < std::min(h, r.y + r.h); ++y) {
    for (int x = std::max(0, r.x); x < std::min(w, r.x + r.w); ++x) {
      const guchar* p = px + y * stride + x * n;
      const int d = std::abs(p[0] - kSplashInk[0]) + std::abs(p[1] - kSplashInk[1]) + std::abs(p[2] - kSplashInk[2]);
      if (d > 60) ++inked;
    }
  }
  g_object_unref(pb);
  return inked;
}

// A home of the test's own, so that its GTK settings can be written first.
struct SplashHome {
  SplashHome() {
    char tmpl[] = "/tmp/velmo-splash-XXXXXX";
    if (::mkdtemp(tmpl)) path = tmpl;
  }
  ~SplashHome() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  void animationsOff() const {
    std::filesystem::create_directories(path + "/config/gtk-3.0");
    std::ofstream(path + "/config/gtk-3.0/settings.ini") << "[Settings]\ngtk-enable-animations=false\n";
  }
  std::string path;
};

WindowDriver::Options splashStart(const std::string& home) {
  WindowDriver::Options o;
  o.env["VELMO_TEST_START"] = "dev";
  o.virtualClock = true;
  o.home = home;
  return o;
}

constexpr const char* kSplashMotto = "No shortcuts, no traces";
constexpr const char* kSplashNote = "First launch takes a moment \u00b7 only on startup";

}  // namespace

TEST(SplashWindow, DrawsItsOnionMottoBootLineAndHopsThenTheHomeFollows) {
  SplashHome home;
  ASSERT_FALSE(home.path.empty());
  WindowDriver app(splashStart(home.path));
  ASSERT_TRUE(app.connect()) << "velmo did not come up";
  auto splash = app.find("Velmo start splash");
  ASSERT_TRUE(splash.has_value());
  auto motto = app.find(kSplashMotto);
  ASSERT_TRUE(motto.has_value()) << "the motto is on the splash";
  ASSERT_TRUE(app.find(kSplashNote).has_value()) << "the first-launch note is the bottom block";
  // Before its entrance has played, the motto is not drawn yet.
  EXPECT_LT(splashInked(app.screenshot("splash-entering"), *motto), 20);
  ASSERT_TRUE(app.advance(1000));
  // The window draws the moved clock at its next frame.
  std::string shot;
  for (int i = 0; i < 100; ++i) {
    shot = app.screenshot("splash");
    if (splashInked(shot, *motto) > 150) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_GT(splashInked(shot, *motto), 150) << "the motto rose in: " << shot;
  // The onion above the motto and the hops below it are drawn in amber.
  const Rect above{splash->x, splash->y, splash->w, motto->y - splash->y};
  const Rect below{splash->x, motto->y + motto->h, splash->w, splash->y + splash->h - motto->y - motto->h};
  EXPECT_GT(splashInked(shot, above), 300) << "the onion draws itself: " << shot;
  EXPECT_GT(splashInked(shot, below), 300) << "the boot line, its note, the hops and the note: " << shot;
  // The splash has held its time; the boot goes on to the home.
  bool homeCame = false;
  for (int i = 0; i < 60 && !homeCame; ++i) {
    ASSERT_TRUE(app.advance(500));
    homeCame = app.find("Select a chat", 500).has_value();
  }
  EXPECT_TRUE(homeCame) << "the home did not follow the splash";
  app.quit();
  EXPECT_EQ(app.waitExit(), 0);
}

TEST(SplashWindow, WithAnimationsDisabledItsFinalFrameIsThereAtOnce) {
  SplashHome home;
  ASSERT_FALSE(home.path.empty());
  home.animationsOff();
  WindowDriver app(splashStart(home.path));
  ASSERT_TRUE(app.connect()) << "velmo did not come up";
  ASSERT_TRUE(app.find("Velmo start splash").has_value());
  auto motto = app.find(kSplashMotto);
  ASSERT_TRUE(motto.has_value());
  // The clock has not moved: only the still splash can have drawn its motto
  // (once the window has drawn its first frame).
  std::string at0;
  for (int i = 0; i < 100; ++i) {
    at0 = app.screenshot("splash-still");
    if (splashInked(at0, *motto) > 150) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_GT(splashInked(at0, *motto), 150) << at0;
  ASSERT_TRUE(app.advance(700));
  const std::string later = app.screenshot("splash-still-later");
  EXPECT_EQ(splashInked(later, *motto), splashInked(at0, *motto));
  auto splash = app.find("Velmo start splash");
  ASSERT_TRUE(splash.has_value());
  EXPECT_EQ(splashInked(later, *splash), splashInked(at0, *splash)) << "nothing moves: " << at0 << " " << later;
  app.quit();
  EXPECT_EQ(app.waitExit(), 0);
}

TEST(SplashWindow, AScreenReaderReadsTheBootLineAndTheNoteButNotTheHops) {
  SplashHome home;
  ASSERT_FALSE(home.path.empty());
  auto o = splashStart(home.path);
  o.env["NO_AT_BRIDGE"] = "0";
  WindowDriver app(o);
  ASSERT_TRUE(app.connect()) << "velmo did not come up";
  ASSERT_TRUE(app.find("Velmo start splash").has_value());
  const char* src = std::getenv("VELMO_SOURCE");
  ASSERT_NE(src, nullptr);
  const std::string cmd = "timeout 90 /usr/bin/python3 " + std::string(src) + "/tests/runner/splash_a11y_read.py " +
                          std::to_string(app.pid()) + " 60";
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 0) << "the splash was not read as expected (see the output)";
  app.quit();
  EXPECT_EQ(app.waitExit(), 0);
}
