// The first-run walk-through's plain state and formulas: the six steps, moves
// and the refused back, the step frame and bar, the counter, the identity's
// words and its reveal table.
#include <gtest/gtest.h>

#include <cmath>

#include "screens/onboarding_screen.h"

using namespace velmo::screens;

namespace {

TEST(OnboardingSteps, SixStepsWithTheDesktopRunInPlaceOfDelivery) {
  EXPECT_EQ(onboardingSteps(true),
            (std::vector<OnboardStep>{OnboardStep::welcome, OnboardStep::identity, OnboardStep::name,
                                      OnboardStep::route, OnboardStep::desk, OnboardStep::invite}));
  EXPECT_EQ(onboardingSteps(false)[4], OnboardStep::delivery);
  EXPECT_EQ(onboardingSteps(false).size(), 6u);
}

TEST(OnboardingFlowState, MovesStayInRangeAndBackIsRefusedOnTheFirstStepAndDuringAClaim) {
  OnboardingFlow flow(true);
  EXPECT_EQ(flow.counter(), "01 / 06");
  EXPECT_TRUE(flow.mayLeave());
  EXPECT_EQ(flow.back(0, false), std::nullopt);
  EXPECT_EQ(flow.next(0), 1);
  EXPECT_EQ(flow.counter(), "02 / 06");  // the counter follows the move at once
  flow.pageChanged(1);
  EXPECT_FALSE(flow.mayLeave());
  EXPECT_FALSE(flow.firstVisit(OnboardStep::welcome));
  EXPECT_TRUE(flow.firstVisit(OnboardStep::identity));
  EXPECT_EQ(flow.back(1, true), std::nullopt);  // a claim in flight holds the step
  EXPECT_EQ(flow.shown(), 1);
  EXPECT_EQ(flow.back(1, false), 0);

  for (int i = 1; i < 6; ++i) {
    flow.next(i - 1);
    flow.pageChanged(i);
  }
  EXPECT_EQ(flow.counter(), "06 / 06");
  EXPECT_EQ(flow.next(5), std::nullopt);  // no step after the invite step
  EXPECT_EQ(flow.go(-1), std::nullopt);
  EXPECT_EQ(flow.shown(), 5);
  EXPECT_FALSE(flow.firstVisit(OnboardStep::identity));
}

TEST(StepFrame, ContentTravelsTwentyEightPixelsAndFadesAcrossTheMove) {
  EXPECT_DOUBLE_EQ(stepFrameShift(0.5, 1280, false), 0.5 * 1252);
  EXPECT_DOUBLE_EQ(stepFrameShift(0.5, 1280, true), -0.5 * 1252);
  EXPECT_DOUBLE_EQ(stepFrameShift(-1, 1280, false), -1252);
  struct Case {
    double d;
    bool incoming;
    double opacity;
  };
  const Case cases[] = {
      {0, true, 1},    {0.3, true, -1}, {0.7, true, 0},   {1, true, 0},    {-1, true, 0},
      {0, false, 1},   {0.3, false, 0}, {-0.3, false, 0}, {0.15, false, -1}, {2, false, 0},
  };
  for (const auto& c : cases) {
    const double o = stepFrameOpacity(c.d, c.incoming);
    if (c.opacity >= 0) {
      EXPECT_NEAR(o, c.opacity, 1e-9) << c.d << " " << c.incoming;
    } else {
      EXPECT_GT(o, 0) << c.d;
      EXPECT_LT(o, 1) << c.d;
    }
  }
  EXPECT_TRUE(stepFrameTakesTaps(0));
  EXPECT_TRUE(stepFrameTakesTaps(0.01));
  EXPECT_FALSE(stepFrameTakesTaps(0.02));
  EXPECT_FALSE(stepFrameTakesTaps(-0.5));
}

TEST(StepBar, HiddenOnTheFirstStepAndTheTrackFillsTowardsTheNext) {
  EXPECT_DOUBLE_EQ(stepBarOpacity(0), 0);
  EXPECT_DOUBLE_EQ(stepBarOpacity(0.4), 0.4);
  EXPECT_DOUBLE_EQ(stepBarOpacity(3), 1);
  // Moving from the second step (1) towards the third: segments 0 and 1 full, 2 filling.
  EXPECT_DOUBLE_EQ(stepTrackFill(1.25, 0), 1);
  EXPECT_DOUBLE_EQ(stepTrackFill(1.25, 1), 1);
  EXPECT_DOUBLE_EQ(stepTrackFill(1.25, 2), 0.25);
  EXPECT_DOUBLE_EQ(stepTrackFill(1.25, 3), 0);
}

TEST(IdentityWords, ThreePiecesOfTheIdAndDotsForWhatIsMissing) {
  struct Case {
    const char* id;
    std::array<std::string, 3> words;
  };
  const Case cases[] = {
      {"ann-bee-cat", {"ann", "bee", "cat"}},
      {"ann-bee-cat-dog", {"ann", "bee", "cat"}},
      {"ann-bee", {"ann", "bee", "..."}},
      {"ann", {"ann", "...", "..."}},
      {"", {"...", "...", "..."}},
  };
  for (const auto& c : cases) EXPECT_EQ(identityWords(c.id), c.words) << c.id;
}

TEST(IdentityReveal, EachPartTakes650MsFromItsStart) {
  struct Case {
    RevealPart part;
    double startMs;
  };
  const Case table[] = {
      {RevealPart::label, 300},      {RevealPart::word1, 350}, {RevealPart::word2, 600},
      {RevealPart::word3, 850},      {RevealPart::separators, 1150}, {RevealPart::line, 1300},
      {RevealPart::note, 1450},      {RevealPart::foot, 1650},
  };
  for (const auto& c : table) {
    const double atStart = c.startMs / kRevealMs;
    EXPECT_DOUBLE_EQ(revealProgress(atStart, c.part), 0);
    EXPECT_NEAR(revealProgress((c.startMs + 325) / kRevealMs, c.part), 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(revealProgress((c.startMs + 650) / kRevealMs, c.part), 1);
    const RevealLook hidden = revealLook(atStart, c.part);
    EXPECT_DOUBLE_EQ(hidden.opacity, 0);
    EXPECT_DOUBLE_EQ(hidden.below, 10);
    const RevealLook shown = revealLook(1, c.part);
    EXPECT_DOUBLE_EQ(shown.opacity, 1);
    EXPECT_DOUBLE_EQ(shown.below, 0);
    EXPECT_DOUBLE_EQ(shown.blur, 0);
  }
  // The foot is fully there at 2300 ms.
  EXPECT_DOUBLE_EQ(revealProgress(2300 / kRevealMs, RevealPart::foot), 1);
  // The words come in linearly and blurred; the others on an ease-out, sharp.
  const RevealLook word = revealLook((350 + 325) / kRevealMs, RevealPart::word1);
  EXPECT_NEAR(word.opacity, 0.5, 1e-9);
  EXPECT_NEAR(word.blur, 3, 1e-9);
  const RevealLook label = revealLook((300 + 325) / kRevealMs, RevealPart::label);
  EXPECT_GT(label.opacity, 0.5);
  EXPECT_DOUBLE_EQ(label.blur, 0);
  EXPECT_DOUBLE_EQ(wordBlur(0.995), 0);  // sigma 0.03: no blur drawn
  EXPECT_NEAR(wordBlur(0.99), 0.06, 1e-9);
}

TEST(IdentityReveal, TheSigilComesInOverTheFirstSecond) {
  EXPECT_DOUBLE_EQ(sigilProgress(0), 0);
  EXPECT_DOUBLE_EQ(sigilProgress(1000 / kRevealMs), 1);
  EXPECT_DOUBLE_EQ(sigilProgress(1), 1);
  EXPECT_DOUBLE_EQ(sigilAvatarScale(0), 0.72);
  EXPECT_NEAR(sigilAvatarScale(1), 1, 1e-9);
  EXPECT_GT(sigilAvatarScale(700 / kRevealMs), 1);  // the ease-out-back overshoots
}

}  // namespace
