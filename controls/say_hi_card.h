#pragma once
// The card in the middle of an empty chat with a new contact: the waving
// sticker (a drawn waving hand in a glowing circle while the stickers give no
// wave), the line that the contact only learns of the user with their first
// message, and one "Wave" button. A tap on the hand or the button waves once:
// the hand swings, and the card hands the sticker's place on screen to the
// chat, which sends the wave as the first message. It never waves twice.
#include <functional>
#include <memory>

#include "ui/animation.h"
#include "ui/element.h"
#include "ui/geometry.h"

namespace velmo::controls {

struct SayHiMetrics {
  static constexpr double maxWidth = 320, pad = 22, radius = 20, border = 0.5;
  static constexpr double shadowAlpha = 0.18, shadowBlur = 24, shadowDrop = 8;
  // The room around the card inside its scroll view, wide enough for the
  // shadow (the view clips what goes past it).
  static constexpr double room = shadowBlur + shadowDrop;
  // The sticker box: 120 square with room for it, 88 below that height.
  static constexpr double boxTall = 120, boxShort = 88, roomFor = 440;
  // The drawn hand: a circle of 0.62 of the box tinted with the accent, the
  // hand at 0.46 of the circle.
  static constexpr double glowShare = 0.62, handShare = 0.46, glowFill = 0.16, glowEdge = 0.30, glowBlur = 18;
  static constexpr double titleSize = 20, lineSize = 13, lineHeight = 1.5, titleGap = 14, lineGap = 6, buttonGap = 18;
  static constexpr double buttonHeight = 46, buttonRadius = 14, buttonText = 14, buttonHand = 16, buttonInner = 8;
  static constexpr double press = 0.96;
  // The swing: about 72.5 % across and 87.5 % down the hand's box, two swings
  // of at most 0.42 rad that die away over the wiggle.
  static constexpr double pivotX = 0.725, pivotY = 0.875, swing = 0.42;
  static constexpr ui::Duration wiggle{720};
  // The first wiggle waits this long after the card comes.
  static constexpr int wiggleAfterMs = 650;
  // The card comes in over 300 ms along the house curve: from 0.94 of its
  // size and 18 below its place (under reduced motion it only fades in).
  static constexpr ui::Duration enter{300};
  static constexpr double enterScale = 0.94, enterRise = 18;
};

class SayHiCard final : public ui::StatefulElement {
 public:
  struct Props {
    // The waving sticker's view; none: the drawn hand.
    ui::El sticker;
    // Called once: the sticker's rectangle on screen and its clock (the empty
    // rectangle at the origin and -1 for the drawn hand).
    std::function<void(ui::Rect at, double clock)> onWave;
  };
  explicit SayHiCard(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;

  // The hand's angle at wiggle value v: sin(4πv) × 0.42 × (1 − v).
  static double handAngle(double v);
  // The sticker box's side for the height there is (unbounded: the tall box).
  static double boxSide(double height);
};

}  // namespace velmo::controls
