// QR codes on screen: the grid of a text at level L in its smallest version,
// the frame drawn headless and read back by a decoder, the placeholder, and
// the one-time diagonal reveal.
#include <gtest/gtest.h>

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <string>
#include <vector>

#include "controls/qr_code.h"
#include "runtime/clock.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/view.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

constexpr const char* kInvite =
    "velmo://share?v=4&i=AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyAhIiMkJSYnKCkqKywtLi8wMTIzNDU2Nzg5Ojs8PT4_"
    "QEFCQ0RFRkdISUpLTE1OT1BRUlNUVVZXWFlaW1xdXl9gYWJjZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXp7fH1-f4CBgoOEhYaHiImKi4yNjo-"
    "QkZKTlJWWl5iZmpucnZ6foKGio6SlpqeoqaqrrK2ur7CxsrO0tba3uLm6u7y9vr_AwcLDxMXGx8jJysvMzc7P0NHS09TV1tfY2drb3N3e3-"
    "Dh4uPk5ebn6Onq6-zt7u_w8fLz9PX29_j5-vv8_f7_";

// What a camera would read from the host's frame.
std::string decoded(HeadlessHost& host) {
  cairo_surface_t* s = host.surface();
  cairo_surface_flush(s);
  const int w = cairo_image_surface_get_width(s);
  const int h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  ZXing::ImageView image(cairo_image_surface_get_data(s), w, h, ZXing::ImageFormat::BGRX, stride);
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  const ZXing::Result r = ZXing::ReadBarcode(image, hints);
  return r.isValid() ? r.text() : std::string("(unread)");
}

struct QrRig {
  rt::ScopedVirtualClock clock;
  HeadlessHost host{{320, 320}};
  void show(std::optional<std::string> text, bool still = true) {
    host.view().setMotionStillOverride(still);
    host.setRoot(coloredBox(WremColors::surface(), qrFrame({.text = std::move(text),
                                                       .placeholder = "Your address appears once you are connected",
                                                       .label = "QR code"})));
    host.settle();
  }
};

TEST(QrGrid, TextsAreCodedAtLevelLInTheSmallestVersion) {
  struct Case {
    std::string text;
    int side;
  };
  // Version v has 17 + 4v modules a side.
  const Case cases[] = {
      {"velmo", 21},                              // version 1
      {std::string(17, 'a'), 21},                 // the most bytes version 1 holds at level L
      {std::string(18, 'a'), 25},                 // one more needs version 2
      {std::string(41, '7'), 21},                 // digits are packed tighter
  };
  for (const auto& c : cases) {
    auto grid = qrGridOf(c.text);
    ASSERT_TRUE(grid) << c.text;
    EXPECT_EQ(grid->side, c.side) << c.text;
    EXPECT_EQ(grid->dark.size(), static_cast<std::size_t>(c.side * c.side));
    // The top-left finder pattern: a dark ring of seven with a light ring inside.
    EXPECT_TRUE(grid->at(0, 0) && grid->at(6, 6) && !grid->at(1, 1) && grid->at(3, 3)) << c.text;
  }
  EXPECT_FALSE(qrGridOf(""));
  EXPECT_FALSE(qrGridOf(std::string(3000, 'x')));  // more than version 40 holds
}

TEST(QrFrame, TheDrawnCodeReadsBackAsTheTextInDarkInkOnTheLightCard) {
  for (bool light : {false, true}) {
    WremColors::setLight(light);
    QrRig rig;
    rig.show(std::string(kInvite));
    EXPECT_EQ(decoded(rig.host), kInvite) << light;
    // Only the two colours of the card inside the frame, whatever the theme.
    for (int y = 30; y < 290; y += 7) {
      for (int x = 30; x < 290; x += 7) {
        const Color c = rig.host.pixel(x, y);
        EXPECT_TRUE(c == kQrInk || c == kQrGround) << x << "," << y << " light " << light;
      }
    }
    EXPECT_EQ(rig.host.pixel(10, 10), WremColors::surface());  // outside the 264 square
  }
  WremColors::resetForTesting();
}

TEST(QrFrame, WithoutATextTheFrameHoldsItsLineAndNoCode) {
  QrRig rig;
  rig.show(std::nullopt);
  EXPECT_TRUE(rig.host.rectOfLabel("Your address appears once you are connected"));
  EXPECT_FALSE(rig.host.rectOfLabel("QR code"));
  EXPECT_EQ(decoded(rig.host), "(unread)");
  rig.show(std::string(kInvite));
  EXPECT_TRUE(rig.host.rectOfLabel("QR code"));
}

TEST(QrWipe, TheEdgeWaitsThenSweepsTheDiagonal) {
  EXPECT_DOUBLE_EQ(qrWipeEdge(0), -kQrWipeFade);
  EXPECT_DOUBLE_EQ(qrWipeEdge(kQrWipeHold), -kQrWipeFade);
  EXPECT_DOUBLE_EQ(qrWipeEdge(1), 1 + kQrWipeFade);
  EXPECT_LT(qrWipeEdge(0.5), qrWipeEdge(0.7));
  EXPECT_EQ(qrWipeStops(-0.18), (std::vector<double>{0, 0, 0, 1}));
  const std::vector<double> mid = qrWipeStops(0.5);
  ASSERT_EQ(mid.size(), 4u);
  EXPECT_DOUBLE_EQ(mid[1], 0.5);
  EXPECT_DOUBLE_EQ(mid[2], 0.5 + kQrWipeFade);
  EXPECT_EQ(qrWipeStops(1.18), (std::vector<double>{0, 1, 1, 1}));
}

TEST(QrWipe, TheCodeIsRevealedOnceAndANewCodeInThePlaceShowsAtOnce) {
  QrRig rig;
  rig.host.view().setMotionStillOverride(false);
  rig.host.setRoot(coloredBox(WremColors::surface(), qrFrame({.text = std::string("velmo://a"), .label = "QR code"})));
  rig.host.frame();
  // Hidden for the first 36 % of the run: only the card's ground.
  rig.host.advance(140);
  int ink = 0;
  for (int y = 40; y < 280; y += 3)
    for (int x = 40; x < 280; x += 3) ink += rig.host.pixel(x, y) == kQrInk;
  EXPECT_EQ(ink, 0);
  // A third of the way along, the top-start corner shows and the bottom-end one does not.
  rig.host.advance(60);
  const auto inkNear = [&](int x0, int y0) {
    int n = 0;
    for (int y = y0; y < y0 + 40; ++y)
      for (int x = x0; x < x0 + 40; ++x) n += rig.host.pixel(x, y).alpha() == 255 && rig.host.pixel(x, y) == kQrInk;
    return n;
  };
  EXPECT_GT(inkNear(45, 45), 0);
  EXPECT_EQ(inkNear(235, 235), 0);
  rig.host.settle();
  EXPECT_EQ(decoded(rig.host), "velmo://a");

  // The same place with another code: no second wipe.
  rig.host.setRoot(coloredBox(WremColors::surface(), qrFrame({.text = std::string("velmo://b"), .label = "QR code"})));
  rig.host.frame();
  EXPECT_EQ(decoded(rig.host), "velmo://b");
}

TEST(QrWipe, WithReducedMotionTheCodeShowsAtOnce) {
  QrRig rig;
  rig.host.view().setMotionStillOverride(true);
  rig.host.setRoot(coloredBox(WremColors::surface(), qrFrame({.text = std::string("velmo://a"), .label = "QR code"})));
  rig.host.frame();
  EXPECT_EQ(decoded(rig.host), "velmo://a");
}

}  // namespace
