// The inline clip player against a fake video host: the shown aspect clamped
// to 0.4..2.6, no autoplay under reduced motion, a zero length that disables
// the scrubber, and without a player only the can't-play text and no further
// call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/clip_preview.h"
#include "l10n/desk_words.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "tests/controls/viewer_fakes.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/screen.h"
#include "ui/view.h"
#include "vault/pictures.h"

namespace clip_preview_test {

using namespace velmo;
using namespace velmo::controls;
using viewerfake::FakeVideo;

struct Clip {
  explicit Clip(bool still = false, bool autoplay = false) {
    vault::picturesShut().setValue(false);
    loc::setDesktopFlag(true);
    if (still) host.view().setScreenTweak([](ui::ScreenInfo& s) { s.disableAnimations = true; });
    host.setRoot(ui::make<ClipPreview>({.path = "/media/clip.mp4", .autoplay = autoplay, .radius = 14}));
    host.settle();
    clock->flush();
    host.settle();
  }
  ~Clip() {
    host.setRoot(nullptr);
    clock->flush();
    loc::setDesktopFlag(false);
  }
  rt::ScopedVirtualClock clock;
  viewerfake::ViewerRig rig;
  ui::HeadlessHost host{{600, 400}};
};

TEST(ClipPreview, TheShownAspectIsClampedToWhatThePlayerAnswers) {
  struct Case {
    std::int64_t w, h;
    double shown;
  };
  for (const Case& c : std::vector<Case>{{5000, 1000, 2.6}, {1000, 5000, 0.4}, {1920, 1080, 16.0 / 9.0}}) {
    SCOPED_TRACE(testing::Message() << c.w << " by " << c.h);
    EXPECT_DOUBLE_EQ(clipAspect(double(c.w) / double(c.h)), c.shown);
    FakeVideo video;
    video.w = c.w;
    video.h = c.h;
    Clip clip;
    auto box = clip.host.rectOfLabel("Video");
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->width() / box->height(), c.shown, 0.01);
  }
}

TEST(ClipPreview, UnderReducedMotionItOpensButDoesNotPlayByItself) {
  for (const bool still : {true, false}) {
    SCOPED_TRACE(still ? "reduced motion" : "motion");
    FakeVideo video;
    Clip clip(still, true);
    EXPECT_EQ(video.count("open"), 1);
    EXPECT_EQ(video.count("play"), still ? 0 : 1);
  }
}

TEST(ClipPreview, AZeroLengthDisablesTheScrubberAndShowsZeroForBothTimes) {
  FakeVideo video;
  video.lengthMs = 0;
  Clip clip;
  ASSERT_EQ(video.count("open"), 1);
  EXPECT_TRUE(clip.host.rectOfLabel("Play"));
  EXPECT_TRUE(clip.host.rectOfLabel("0:00"));
  // A drag across the bar seeks nothing.
  auto bar = clip.host.rectOfLabel("0:00");
  ASSERT_TRUE(bar);
  clip.host.drag(ui::Offset(300, bar->center().dy), ui::Offset(500, bar->center().dy), 8, 16, ui::PointerDevice::mouse);
  clip.host.settle();
  EXPECT_EQ(video.count("seek"), 0);
}

TEST(ClipPreview, WithoutAPlayerOnlyTheCantPlayTextShowsAndNothingMoreIsAsked) {
  FakeVideo video;
  video.plays = false;
  Clip clip;
  EXPECT_TRUE(clip.host.rectOfLabel("This computer can't play this video here."));
  EXPECT_FALSE(clip.host.rectOfLabel("Play")) << "no big button, no bar";
  EXPECT_FALSE(clip.host.rectOfLabel("0:00"));
  clip.host.tap(ui::Offset(300, 200));
  clip.host.settle();
  clip.host.advance(1'000);
  EXPECT_EQ(video.methods(), std::vector<std::string>{"open"});
}

}  // namespace clip_preview_test
