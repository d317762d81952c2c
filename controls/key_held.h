#pragma once
// The look of a changed-key hold: the card that explains why nothing is sent
// to a contact once verified (their key moved, or their session was rebuilt
// by a heal) with its two ways out, and the small mark under a held
// contact's name.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ui/element.h"
#include "ui/geometry.h"

namespace velmo::controls {

struct KeyHeldMetrics {
  static constexpr double radius = 14, fillAlpha = 0.10, borderAlpha = 0.45, border = 1;
  static constexpr double pad = 14, icon = 16, iconGap = 8, headSize = 14.5, lineSize = 13, lineHeight = 1.5;
  static constexpr double headGap = 8, buttonsGap = 12, buttonGap = 8;
  static constexpr int leftFlex = 2, rightFlex = 3;
  static constexpr double buttonRadius = 12, buttonBorder = 0.5, buttonSize = 13, buttonPad = 10, press = 0.96;
  static constexpr double markIcon = 12, markSize = 11.5, markGap = 4, markTop = 2;
  static constexpr int markInMs = 220, markOutMs = 140;
};

// The wording of a hold: the heading and the sentence, and the label of the
// left button. `heal` is the kind of the held heal, none when the key moved.
struct KeyHeldWords {
  std::string heading, line, leftLabel;
};
KeyHeldWords keyHeldWords(const std::string& name, std::optional<std::int64_t> heal);

// The size of a card's or a bar's button.
struct CardButtonLook {
  double radius = 12, padX = 10, padY = 10, size = 13, border = 0.5, press = 0.96;
};
// A button of a card or a bar: a centred one-line label (weight 600 when
// strong) that shrinks to fit, on a rounded fill; the neutral fill (the
// second surface) gets a hairline.
ui::El cardButton(const std::string& label, ui::Color ink, ui::Color fill, std::function<void()> onTap, bool strong,
                  const CardButtonLook& look);

class KeyHeldCard final : public ui::StatelessElement {
 public:
  struct Props {
    std::string name;
    std::function<void()> onCheck;
    std::function<void()> onAccept;
    ui::EdgeInsets margin;
    std::optional<std::int64_t> heal;  // none: the key moved
  };
  explicit KeyHeldCard(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// "Security code changed" under a held contact's name; nothing otherwise.
// It grows and fades in over 220 ms and leaves over 140 ms.
class KeyHeldMark final : public ui::StatefulElement {
 public:
  struct Props {
    bool isHeld = false;
  };
  explicit KeyHeldMark(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

// The shield of the holds (a question mark inside when the key moved, a
// check for a heal), drawn in the 24-unit icon square.
ui::El keyHeldShield(bool check, double size, ui::Color color);

}  // namespace velmo::controls
