#include "controls/pass_strength.h"

#include <algorithm>
#include <vector>

#include "controls/motion.h"
#include "controls/motion_theme.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::controls {

using namespace ui;

int PassStrength::rating(const std::string& text, const LockRules& rules) {
  return std::clamp(rules.strength(text), 0, StrengthMetrics::bars - 1);
}

Color PassStrength::colour(int rating) {
  switch (rating) {
    case 2:
      return WremColors::green();
    case 1:
      return WremColors::amber();
    default:
      return WremColors::rose();
  }
}

std::string PassStrength::word(int rating) {
  const auto& words = loc::l10n();
  switch (rating) {
    case 2:
      return words.passStrong();
    case 1:
      return words.passFair();
    default:
      return words.passWeak();
  }
}

Color PassStrength::bar(int i, int rating) { return i <= rating ? colour(rating) : WremColors::line2(); }

El PassStrength::build(BuildContext& ctx) const {
  const int r = rating(props.text, props.rules ? *props.rules : lockRules());
  const Duration d = motionStill(ctx) ? Duration(0) : motion::passStrengthChange;
  std::vector<El> children;
  for (int i = 0; i < StrengthMetrics::bars; ++i) {
    BoxDecoration b;
    b.color = bar(i, r);
    b.borderRadius = BorderRadius::circular(StrengthMetrics::barRadius);
    children.push_back(make<AnimatedContainer>({.decoration = std::move(b),
                                                .width = StrengthMetrics::barWidth,
                                                .height = StrengthMetrics::barHeight,
                                                .margin = EdgeInsets::symmetric(StrengthMetrics::barGap, 0),
                                                .duration = d,
                                                .curve = motion::passStrengthCurve()}));
  }
  const std::string w = word(r);
  children.push_back(sizedBox(StrengthMetrics::wordGap, std::nullopt));
  children.push_back(make<AnimatedSwitcher>(
      {.child = keyed(Key("strength-" + std::to_string(r)),
                      make<Text>({.text = w,
                                  .style = WremType::sans({.color = WremColors::text(),
                                                           .size = StrengthMetrics::wordSize})})),
       .duration = d,
       .switchInCurve = motion::passStrengthCurve(),
       .switchOutCurve = motion::passStrengthCurve()}));
  Semantics::Props s;
  s.label = loc::l10n().passStrengthIs(w);
  s.container = true;
  s.excludeSemantics = true;
  s.child = Row({.mainAxisSize = MainAxisSize::min, .children = std::move(children)});
  return make<Semantics>(std::move(s));
}

}  // namespace velmo::controls
