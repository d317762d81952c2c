#pragma once
// The row of a settings card (WremRow), the filled button (WremPrimaryButton)
// and the small pill action of the home cards (CardAction). Each is built from
// its inputs alone and reads its colours from WremColors while it builds;
// every duration is zero under reduced motion.
#include <functional>
#include <optional>
#include <string>

#include "controls/stroke_icon.h"
#include "controls/theme_colors.h"
#include "ui/element.h"

namespace velmo::controls {

struct RowMoreMetrics {
  // Where a row's value goes.
  static constexpr std::size_t valueUnits = 16;      // more UTF-16 units than this wrap
  static constexpr double valueScaleProbe = 14;      // a 14-point text ...
  static constexpr double valueScaleLimit = 19;      // ... scaled above 19 points wraps every value
  static constexpr double valueWidthShare = 0.35;    // of the screen width
  static constexpr double valueSize = 13;
  // The row.
  static constexpr double inset = 12;
  static constexpr double tile = 34;
  static constexpr double tileRadius = 9;
  static constexpr double tileIcon = 17;
  static constexpr double tileGap = 12;
  static constexpr double tileAlphaDanger = 0.12;
  static constexpr double titleSize = 14;
  static constexpr double detailSize = 12.5;
  static constexpr double detailHeight = 1.35;
  static constexpr double detailAbove = 3;
  static constexpr double noteSize = 12;
  static constexpr double noteHeight = 1.3;
  static constexpr double noteAbove = 4;
  static constexpr double valueAbove = 4;
  static constexpr double textEnd = 10;
  static constexpr double valueGap = 8;
  static constexpr double switchGap = 10;
  static constexpr double chevronGap = 6;
  static constexpr double chevron = 18;
  static constexpr double pressedAlpha = 0.08;
  // The card action.
  static constexpr double actionSize = 11.5;
  static constexpr double actionPadH = 12;
  static constexpr double actionPillPadH = 15;
  static constexpr double actionPadV = 8;
  static constexpr double actionPillRadius = 999;  // fully rounded: corners shrink to half the height
  static constexpr double actionInertAlpha = 0.45;
  static constexpr double actionPressScale = 0.95;
};

// A row of a settings card: a 34 × 34 leading tile, the title with its detail,
// note and (when long) value under it, and at the end the value, then a
// switch (when switchValue is given) or a chevron (when onTap is given).
// While pending the switch gives way to an empty placeholder of its size, the
// value fades out and leaves the screen-reader tree, and the row does not
// react. A row with a switch is one toggle for screen readers.
class WremRow final : public ui::StatelessElement {
 public:
  struct Props {
    std::string title;
    std::optional<std::string> value;
    std::optional<std::string> detail;
    std::optional<Color> detailColor;  // text when none
    std::optional<std::string> note;
    std::function<void()> onTap;
    std::optional<StrokePaths> icon;  // an outlined circle when none
    ui::El leading;                   // replaces the whole glyph
    bool danger = false;
    std::optional<bool> switchValue;
    bool pending = false;
    std::optional<std::string> tapHint;
  };
  explicit WremRow(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;

  // Whether a shown value goes under the title: more than 16 UTF-16 units, a
  // text scale that makes 14 points more than 19, or (not empty) wider on one
  // line in sans 13 than 35 % of the screen width.
  static bool valueWraps(const std::string& shown, double textScale, double screenWidth);
  // The icon colour, the title colour, the tile's fill and the chevron's colour.
  struct Tones {
    Color icon, title, tile, chevron;
  };
  static Tones tones(bool danger);
};

// The filled button: the accent with its label in onAmber while it has an
// action or is busy, else surface3 with text3. A busy button keeps its fill
// but does not react. A new swapKey (the label when none) rises the label in.
class WremPrimaryButton final : public ui::StatelessElement {
 public:
  struct Props {
    std::string label;
    std::function<void()> onTap;
    bool busy = false;
    std::optional<std::string> swapKey;
  };
  explicit WremPrimaryButton(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
  // The fill and the label colour.
  struct Look {
    Color fill, label;
  };
  static Look look(bool filled);
};

// The small action of a status card: the label in mono 11.5, plain or in a
// fully rounded pill of `fill` (at 45 % without onTap), bold with a fill or
// when `bold`. When `swap`, a new label rises in.
class CardAction final : public ui::StatelessElement {
 public:
  struct Props {
    std::string label;
    std::function<void()> onTap;
    std::optional<Color> fill;
    Color labelColour;
    bool bold = false;
    bool swap = false;
  };
  explicit CardAction(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
  // The pill's colour for a fill with or without an action.
  static Color pillColour(Color fill, bool hasAction);
};

}  // namespace velmo::controls
