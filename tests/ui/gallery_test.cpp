// The gallery page, drawn headless: its parts are there, it reacts to input,
// moves on the clock, and is saved as a picture.
#include <gtest/gtest.h>

#include "runtime/clock.h"
#include "tests/ui/support.h"
#include "ui/gallery/gallery_page.h"
#include "ui/text_view.h"

using namespace velmo;
using namespace velmo::ui;

TEST(Gallery, DrawsEveryPartAndReactsToInput) {
  rt::ScopedVirtualClock clock;
  HeadlessHost host({1280, 720});
  host.setRoot(gallery::galleryPage());
  host.advance(1000);
  ASSERT_TRUE(host.writePng(uitest::shotDir() + "/ui-gallery.png"));
  ASSERT_TRUE(host.rectOfLabel(gallery::kPageLabel));
  for (const char* part : {"TEXT", "SHADOWS AND EFFECTS", "MOTION"}) EXPECT_TRUE(host.rectOfLabel(part)) << part;

  // Right-to-left text starts at the right edge of the text panel.
  auto arabic = host.view().findByLabel("مرحبا بالعالم — نص يقرأ من اليمين");
  ASSERT_TRUE(arabic);
  auto* para = dynamic_cast<RenderParagraph*>(arabic->object);
  ASSERT_NE(para, nullptr);
  const auto first = para->paragraph()->boxesFor(0, 2);
  ASSERT_FALSE(first.empty());
  EXPECT_GT(first[0].left, para->size().width * 0.8);

  // The button counts presses.
  auto button = host.rectOfLabel(gallery::kButtonLabel);
  ASSERT_TRUE(button);
  host.tap(button->center());
  host.advance(200);
  EXPECT_TRUE(host.rectOfLabel("Pressed 1"));

  // The switcher has moved on after its first 1.5 s.
  EXPECT_TRUE(host.rectOfLabel("0"));
  host.advance(700);
  EXPECT_TRUE(host.rectOfLabel("1"));
  EXPECT_FALSE(host.rectOfLabel("0")) << "the outgoing number is gone once it has faded";
}

TEST(Gallery, StandsStillUnderReducedMotion) {
  rt::ScopedVirtualClock clock;
  HeadlessHost host({1280, 720});
  host.view().setMotionStillOverride(true);
  host.setRoot(gallery::galleryPage());
  host.advance(100);
  // With every loop still, the page asks for no frames between its timer steps.
  EXPECT_FALSE(host.frameRequested());
}
