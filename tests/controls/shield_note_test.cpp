// The scam-shield note: dismissed twice quickly it runs its action once, 300 ms
// after the first tap, and folds away; the action runs even when the note
// leaves the screen before the wait is over.
#include <gtest/gtest.h>

#include "controls/shield_note.h"
#include "controls/theme_colors.h"
#include "runtime/clock.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

const std::string kShieldLine = "This person's name is like one of your contacts";

struct ShieldRig {
  explicit ShieldRig(int& dismissed) {
    host.setRoot(coloredBox(WremColors::surface(),
                            align(Alignment::topCenter,
                                  make<ShieldNote>(Key(key), {.line = kShieldLine, .onDismiss = [&dismissed] {
                                                                ++dismissed;
                                                                return rt::ready();
                                                              }}))));
    host.pump();
    host.advance(400);  // in
  }
  ShieldNoteState& state() { return *key.currentState<ShieldNoteState>(); }
  rt::ScopedVirtualClock clock;
  GlobalKey key{"shield"};
  HeadlessHost host{{600, 200}};
};

}  // namespace

TEST(ShieldNote, TwoQuickDismissalsRunTheActionOnce300MsAfterTheFirst) {
  int dismissed = 0;
  ShieldRig rig(dismissed);
  ASSERT_TRUE(rig.host.view().findByLabel(kShieldLine));
  const double tall = rig.host.rectOf(rig.key)->height();
  EXPECT_GT(tall, 0);
  auto close = rig.host.rectOfLabel("Dismiss");
  ASSERT_TRUE(close);
  rig.host.tap(close->center());
  rig.host.advance(100);
  rig.host.tap(close->center());
  EXPECT_TRUE(rig.state().dismissed());
  rig.host.advance(150);
  EXPECT_EQ(dismissed, 0) << "not before 300 ms";
  rig.host.advance(100);
  EXPECT_EQ(dismissed, 1);
  rig.host.advance(1000);
  EXPECT_EQ(dismissed, 1) << "the second tap did nothing";
  EXPECT_LT(rig.host.rectOf(rig.key)->height(), 1) << "folded away";
}

TEST(ShieldNote, TheDismissalRunsEvenWhenTheNoteLeavesBeforeItsWait) {
  int dismissed = 0;
  ShieldRig rig(dismissed);
  auto close = rig.host.rectOfLabel("Dismiss");
  ASSERT_TRUE(close);
  rig.host.tap(close->center());
  rig.host.setRoot(coloredBox(WremColors::surface(), sizedBox(10, 10)));
  rig.host.advance(400);
  EXPECT_EQ(dismissed, 1);
}
