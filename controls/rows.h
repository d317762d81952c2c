#pragma once
// The parts of settings-like pages: the card that stacks rows (WremGroup),
// the system's switch (WremSwitch) and the outlined button (WremGhostButton).
// The section heading above a card is WremSection (controls/type.h). Each is
// built from its inputs alone and reads its colours from WremColors while it
// builds; every duration is zero under reduced motion.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/theme_colors.h"
#include "ui/element.h"
#include "ui/geometry.h"
#include "ui/text.h"

namespace velmo::controls {

// The sizes of the settings card, its rows, the switch and the buttons.
struct RowMetrics {
  // The section heading.
  static constexpr double sectionAbove = 28;
  static constexpr double sectionBelow = 10;
  static constexpr double sectionSide = 12;
  // The card.
  static constexpr double groupRadius = 16;
  static constexpr double groupBorder = 0.5;
  static constexpr double dividerInset = 58;  // from the start edge: after the row's icon tile
  static constexpr double dangerFillAlpha = 0.05;
  static constexpr double dangerBorderAlpha = 0.35;
  // The switch.
  static constexpr double switchWidth = 46;
  static constexpr double switchHeight = 26;
  static constexpr double switchInset = 3;
  static constexpr double switchBorder = 0.6;
  static constexpr double thumb = 20;
  static constexpr double disabledOpacity = 0.5;
  // The buttons.
  static constexpr double buttonPadH = 12;
  static constexpr double buttonPadV = 9;
  static constexpr double buttonLabelSize = 14;
  static constexpr int buttonLabelLines = 2;
  static constexpr double ghostBorder = 1;
};

// A rounded card of rows: fill surface2 and border line (for danger, rose at
// 5 % and rose at 35 %), radius 16, a 0.5 border, its content clipped to the
// shape; between two children a 0.5 divider in the border colour inset 58
// from the start edge. Fill and shape changes animate over 200 ms.
class WremGroup final : public ui::StatelessElement {
 public:
  struct Props {
    std::vector<ui::El> children;
    bool danger = false;
  };
  explicit WremGroup(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
  // The card's fill and border colours.
  static Color fill(bool danger);
  static Color border(bool danger);
};

// The system's switch: a 46 × 26 track with a 20 thumb at the end when on.
// It shows the value it is given and never flips by itself: a tap (or the
// activate keys through its focus ring) gives onChanged the negated value.
// Without onChanged it is disabled: drawn at half opacity, deaf to taps.
class WremSwitch final : public ui::StatelessElement {
 public:
  struct Props {
    bool value = false;
    std::function<void(bool)> onChanged;
  };
  explicit WremSwitch(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
  // The track's fill, border and the thumb's colour for a value.
  struct Look {
    Color fill, border, thumb;
  };
  static Look look(bool on);
};

// The outlined button: the primary button's shape and press, transparent with
// a 1-pixel border in the accent and its label in sans 14 weight 600 in
// amberText; when quiet, a line border and the label regular in text. Its
// look does not change without onTap.
class WremGhostButton final : public ui::StatelessElement {
 public:
  struct Props {
    std::string label;
    std::function<void()> onTap;
    bool quiet = false;
  };
  explicit WremGhostButton(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// A button's label as the buttons show it: centred, at most two lines with an
// ellipsis, hidden from screen readers (the button carries the label), and
// identified by `key` so a new key is a new label.
ui::El buttonLabel(const std::string& key, const std::string& text, ui::TextStyle style);

}  // namespace velmo::controls
