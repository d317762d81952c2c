// The stored palette in the real program under Xvfb: the development start,
// given a light palette with the lime accent in its store, draws its splash,
// the onboarding and home on the light ground, and its filled button in lime.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <chrono>

#include "tests/runner/desk_window.h"
#include "tests/support/window_driver.h"

using velmo::testing::WindowDriver;

namespace {

struct ShotPixel {
  int r = -1, g = -1, b = -1;
};

// The colour of one pixel of a screenshot; none when it cannot be read.
std::optional<ShotPixel> shotPixel(const std::string& path, int x, int y) {
  GError* err = nullptr;
  GdkPixbuf* pb = gdk_pixbuf_new_from_file(path.c_str(), &err);
  if (!pb) {
    if (err) g_error_free(err);
    return std::nullopt;
  }
  std::optional<ShotPixel> out;
  if (x >= 0 && y >= 0 && x < gdk_pixbuf_get_width(pb) && y < gdk_pixbuf_get_height(pb)) {
    const guchar* p = gdk_pixbuf_get_pixels(pb) + y * gdk_pixbuf_get_rowstride(pb) + x * gdk_pixbuf_get_n_channels(pb);
    out = ShotPixel{p[0], p[1], p[2]};
  }
  g_object_unref(pb);
  return out;
}

// Whether the pixel is the colour 0xRRGGBB, give or take a step of rounding.
::testing::AssertionResult shotIs(const std::string& path, int x, int y, unsigned rgb) {
  const auto p = shotPixel(path, x, y);
  if (!p) return ::testing::AssertionFailure() << "no pixel (" << x << ", " << y << ") in " << path;
  const int want[3] = {int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF)};
  const int got[3] = {p->r, p->g, p->b};
  for (int i = 0; i < 3; ++i) {
    if (std::abs(want[i] - got[i]) > 2) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "(%d, %d) is #%02X%02X%02X, not #%06X", x, y, got[0], got[1], got[2], rgb);
      return ::testing::AssertionFailure() << buf << " in " << path;
    }
  }
  return ::testing::AssertionSuccess();
}

// Screenshots until the pixel has the colour (the page may still be on its
// way in), for at most about 10 s; answers the last check.
::testing::AssertionResult shotBecomes(WindowDriver& app, const std::string& name, int x, int y, unsigned rgb) {
  ::testing::AssertionResult last = ::testing::AssertionFailure() << "no screenshot";
  for (int i = 0; i < 100; ++i) {
    last = shotIs(app.screenshot(name), x, y, rgb);
    if (last) return last;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return last;
}

// The light palette's ground, its ink (the boot splash's ground) and the lime accent on it.
constexpr unsigned kLightSurface = 0xEBE4D5;
constexpr unsigned kLightInk = 0xF2ECDF;
constexpr unsigned kLightLime = 0x4D7800;
// The dark palette's ground.
constexpr unsigned kDarkSurface = 0x161310;

}  // namespace

TEST(ThemeWindow, AStoredLightPaletteWithLimeDrawsSplashOnboardingAndHomeInIt) {
  WindowDriver::Options o;
  o.env["VELMO_TEST_START"] = "dev";
  o.env["VELMO_TEST_DEV_STORE"] = "theme_light=true;theme_accent=lime;onboarding_done=false";
  WindowDriver app(o);
  ASSERT_TRUE(app.connect()) << "velmo did not come up";

  auto splash = app.find("Velmo start splash");
  ASSERT_TRUE(splash.has_value());
  const std::string splashShot = app.screenshot("theme-splash-light-lime");
  EXPECT_TRUE(shotIs(splashShot, splash->x + 3, splash->y + 3, kLightInk));

  auto proceed = velmo::testing::desk::atRest(app, "Begin", 20000);
  ASSERT_TRUE(proceed.has_value()) << "the onboarding did not come";
  // The filled button wears the accent (a point inside its face, off its label).
  EXPECT_TRUE(shotBecomes(app, "theme-onboarding-light-lime", proceed->x + 4, proceed->y + proceed->h / 2, kLightLime));
  // The walk-through stands on the palette's ink.
  EXPECT_TRUE(shotIs(app.screenshot("theme-onboarding-light-lime"), 3, 3, kLightInk));

  ASSERT_TRUE(velmo::testing::desk::finishOnboarding(app));
  auto home = app.find("Select a chat", 60000);
  ASSERT_TRUE(home.has_value());
  // Once the onboarding has gone, where its button was is the light ground too.
  EXPECT_TRUE(shotBecomes(app, "theme-home-light-lime", proceed->x + 4, proceed->y + proceed->h / 2, kLightSurface));
  EXPECT_TRUE(shotIs(app.screenshot("theme-home-light-lime"), home->x + 3, home->y + 3, kLightSurface));
  app.quit();
  EXPECT_EQ(app.waitExit(), 0);
}

// The desktop's own lock screen comes before any store is open, so it is drawn
// in the palette in force at start, the dark one; the headless lock tests
// turn the palette and see it follow.
TEST(ThemeWindow, TheDesktopLockScreenIsDrawnInThePaletteInForce) {
  WindowDriver app({});
  ASSERT_TRUE(app.connect()) << "velmo did not come up";
  auto lock = app.find("Lock Velmo on this computer", 20000);
  ASSERT_TRUE(lock.has_value()) << "the first run's lock screen did not come";
  EXPECT_TRUE(shotBecomes(app, "theme-lock-dark", 3, 3, kDarkSurface));
  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  EXPECT_EQ(app.waitExit(), 0);
}
