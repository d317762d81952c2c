#pragma once
// The notice banner: the small tinted line with a glyph that a screen places
// above its content to tell the user something about the chat or sheet in
// front (that the chat disappears, that a link was shared, what the scam
// shield noticed). It comes in after an optional delay, may be tapped (it
// then shows a chevron and gives a little while pressed) and may carry a
// close button.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "controls/notice_glyph.h"
#include "controls/theme_colors.h"
#include "runtime/clock.h"
#include "ui/animation.h"
#include "ui/element.h"
#include "ui/geometry.h"

namespace velmo::controls {

// The banner's sizes.
struct NoticeMetrics {
  static constexpr double radius = 10;
  static constexpr double toneAlpha = 0.07;  // the fill: the tone at this opacity
  static constexpr double glyph = 14;        // the glyph's square
  static constexpr double glyphGap = 9;      // between the glyph and the text
  // Inner space: 11 at the start; 9 above and below and 12 at the end, all
  // three 0 with a close button (its square gives the height, and the text
  // takes the 9 above and below itself).
  static constexpr double padStart = 11;
  static constexpr double padBlock = 9;
  static constexpr double padEnd = 12;
  static constexpr double textSize = 12.5;
  static constexpr double textHeight = 1.35;
  static constexpr double chevron = 16;
  static constexpr double closeBox = 48;
  static constexpr double closeIcon = 16;
  static constexpr double iconStroke = 2;  // chevron and close icon, in icon units
};

class NoticeBanner final : public ui::StatefulElement {
 public:
  struct Props {
    NoticeGlyph glyph = NoticeGlyph::shield;
    std::string text;
    Color tone;
    // When present the banner is tappable and shows a chevron.
    std::function<void()> onTap;
    // How long after it is made the banner comes in.
    ui::Duration delay{0};
    ui::EdgeInsets margin;
    // The text's colour; WremColors::wordsIn of the tone when none.
    std::optional<Color> textColour;
    // When present the banner shows a close button that calls it.
    std::function<void()> onClose;
    // The close button's tip (and its screen-reader label).
    std::string closeTip;
  };
  explicit NoticeBanner(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class NoticeBannerState final : public ui::State<NoticeBanner> {
 public:
  void initState() override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  // The entrance's progress (0 until the delay has passed, 1 once in).
  double entrance() const { return in_ ? in_->value() : 0; }
  bool pressed() const { return pressed_; }

 private:
  void setPressed(bool p);
  std::shared_ptr<ui::AnimationController> in_;
  rt::Timer wait_;
  bool pressed_ = false;
};

}  // namespace velmo::controls
