#pragma once
// Helpers of the toolkit tests: output folders, golden images, small probe elements.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <functional>
#include <string>
#include <vector>

#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"

namespace velmo::ui {
inline void PrintTo(const Rect& r, std::ostream* os) {
  *os << "Rect(" << r.left << ", " << r.top << " " << r.width() << "x" << r.height() << ")";
}
inline void PrintTo(const Size& s, std::ostream* os) { *os << "Size(" << s.width << "x" << s.height << ")"; }
inline void PrintTo(const Color& c, std::ostream* os) { *os << c.hex(); }
inline void PrintTo(const Offset& o, std::ostream* os) { *os << "Offset(" << o.dx << ", " << o.dy << ")"; }
}  // namespace velmo::ui

namespace uitest {

using namespace velmo::ui;

inline std::string shotDir() {
  const char* out = std::getenv("VELMO_OUT");
  std::filesystem::path dir =
      out ? std::filesystem::path(out).parent_path() / "tests" / "screenshots" : std::filesystem::temp_directory_path();
  std::filesystem::create_directories(dir);
  return dir.string();
}

// Compares the host's picture with <folder>/<name>.png (folder relative to the
// source tree), leaving the drawn frame as <prefix><name>.png in the shot
// folder. With VELMO_UPDATE_GOLDENS=1 the golden is written instead.
inline void expectGoldenIn(HeadlessHost& host, const std::string& folder, const std::string& prefix,
                           const std::string& name, int tolerance = 8, double maxFraction = 0.003) {
  const char* src = std::getenv("VELMO_SOURCE");
  ASSERT_TRUE(src) << "VELMO_SOURCE is not set";
  const std::string golden = std::string(src) + "/" + folder + "/" + name + ".png";
  const std::string actual = shotDir() + "/" + prefix + name + ".png";
  host.writePng(actual);
  if (const char* up = std::getenv("VELMO_UPDATE_GOLDENS"); up && std::string(up) == "1") {
    std::filesystem::create_directories(std::filesystem::path(golden).parent_path());
    ASSERT_TRUE(host.writePng(golden));
    return;
  }
  cairo_surface_t* g = loadPng(golden);
  ASSERT_TRUE(g) << "no golden image " << golden << " (run with VELMO_UPDATE_GOLDENS=1 to make it)";
  ImageDiff d = compareImages(host.surface(), g, tolerance);
  if (!d.sizeMatches || d.fraction() > maxFraction) {
    cairo_surface_t* diff = diffImage(host.surface(), g, tolerance);
    cairo_surface_write_to_png(diff, (shotDir() + "/" + prefix + name + "-diff.png").c_str());
    cairo_surface_destroy(diff);
  }
  cairo_surface_destroy(g);
  ASSERT_TRUE(d.sizeMatches) << name << ": size differs from the golden";
  EXPECT_LE(d.fraction(), maxFraction) << name << ": " << d.differing << " pixels differ (max delta " << d.maxDelta
                                       << "), see " << actual;
}

// The toolkit's own goldens: tests/ui/goldens/<name>.png.
inline void expectGolden(HeadlessHost& host, const std::string& name, int tolerance = 8, double maxFraction = 0.003) {
  expectGoldenIn(host, "tests/ui/goldens", "ui-", name, tolerance, maxFraction);
}

// A box of a fixed size and colour.
inline El box(double w, double h, Color c = Color(0xFFFFFFFF), Key key = {}) {
  auto e = make<ConstrainedBox>(std::move(key), {BoxConstraints::tightFor(w, h), coloredBox(c)});
  return e;
}

}  // namespace uitest
