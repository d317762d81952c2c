#include "controls/design_pins.h"

#include <string>
#include <vector>

#include "controls/motion.h"
#include "controls/pass_strength.h"
#include "controls/pin_pad.h"
#include "controls/press_scale.h"
#include "controls/theme.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/scroll.h"
#include "ui/text_view.h"

namespace velmo::controls::design::pins {

namespace {

using namespace ui;

constexpr double kPinsSide = 28;
constexpr double kPinsCellGap = 40;

// The meter's specimens are drawn at a fixed rating each, whatever lock
// rules are installed: a rating stands for the text it would be given.
class SpecimenRating final : public LockRules {
 public:
  explicit SpecimenRating(int r) : r_(r) {}
  std::string typed(std::string_view text) const override { return std::string(text); }
  bool usable(std::string_view text) const override { return !text.empty(); }
  std::optional<bool> pinFits(std::string_view) const override { return true; }
  int strength(std::string_view) const override { return r_; }

 private:
  int r_;
};

El pinsLabel(const std::string& s, TextStyle st) {
  return make<Text>({.text = s, .style = std::move(st), .overflow = TextOverflow::ellipsis, .maxLines = 1});
}

El pinsCaption(const std::string& s) {
  return excludeSemantics(pinsLabel(s, WremType::mono(10, {.color = WremColors::text2()})));
}

El pinsSpecimen(const std::string& name, El drawing, const std::string& text) {
  return semanticsLabel(name, Column({.mainAxisSize = MainAxisSize::min,
                                      .crossAxisAlignment = CrossAxisAlignment::center,
                                      .spacing = 10,
                                      .children = {std::move(drawing), pinsCaption(text)}}));
}

El pinsSection(const char* head, std::vector<El> cells) {
  return semanticsLabel(
      head, Column({.crossAxisAlignment = CrossAxisAlignment::start,
                    .spacing = 14,
                    .children = {excludeSemantics(pinsLabel(head, WremSection::style())),
                                 Row({.crossAxisAlignment = CrossAxisAlignment::end,
                                      .spacing = kPinsCellGap,
                                      .children = std::move(cells)})}}));
}

El dots() {
  struct Case {
    int count;
    bool error;
    const char* caption;
  };
  std::vector<El> cells;
  for (Case c : {Case{0, false, "0"}, Case{4, false, "4"}, Case{9, false, "9"}, Case{13, false, "13"},
                 Case{4, true, "4 · error"}}) {
    cells.push_back(pinsSpecimen(std::string("dots at ") + c.caption,
                                 make<PinDots>({.count = c.count, .colour = WremColors::amber(), .error = c.error}),
                                 c.caption));
  }
  return pinsSection(kDotsLabel, std::move(cells));
}

El pads() {
  auto ignore = [](const std::string&) {};
  auto none = [] {};
  return pinsSection(kPadLabel,
                     {pinsSpecimen(kPadReadyLabel,
                                   make<PinPad>({.onDigit = ignore, .onDelete = none, .onDone = none, .canSubmit = true}),
                                   "can submit"),
                      pinsSpecimen(kPadWaitingLabel,
                                   make<PinPad>({.onDigit = ignore, .onDelete = none, .onDone = none}),
                                   "cannot submit")});
}

El meters() {
  static const SpecimenRating kRatings[] = {SpecimenRating(0), SpecimenRating(1), SpecimenRating(2)};
  std::vector<El> cells;
  for (int r = 0; r < 3; ++r) {
    cells.push_back(pinsSpecimen("meter at " + std::to_string(r),
                                 make<PassStrength>({.text = "specimen", .rules = &kRatings[r]}),
                                 std::to_string(r)));
  }
  return pinsSection(kStrengthLabel, std::move(cells));
}

El pinsBack() {
  return builder([](BuildContext& ctx) {
    BoxDecoration d;
    d.color = WremColors::amber();
    d.borderRadius = BorderRadius::circular(WremMetrics::buttonRadius);
    return make<PressScale>(
        {.child = make<Container>(
             {.padding = EdgeInsets::symmetric(22, 12),
              .decoration = d,
              .child = pinsLabel(kBackLabel, WremType::sans({.color = WremColors::onAmber(), .size = 14, .weight = 600}))}),
         .onTap = [&ctx] { Navigator::of(ctx).maybePop(); },
         .label = kBackLabel,
         .radius = WremMetrics::buttonRadius});
  });
}

El pinsBody() {
  return builder([](BuildContext&) {
    El header = Row({.crossAxisAlignment = CrossAxisAlignment::center,
                     .children = {Expanded(Column({.crossAxisAlignment = CrossAxisAlignment::start,
                                                   .spacing = 6,
                                                   .children = {excludeSemantics(pinsLabel(kPageLabel, WremType::serif(34))),
                                                                pinsCaption("DOTS · PAD · STRENGTH")}})),
                                  pinsBack()}});
    El body = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                      .spacing = 28,
                      .children = {header, dots(), pads(), meters()}});
    return semanticsLabel(kPageLabel, coloredBox(WremColors::surface(),
                                                 make<SingleChildScrollView>({.physics = WremScrollBehavior::physics(),
                                                                              .padding = EdgeInsets::all(kPinsSide),
                                                                              .child = std::move(body)})));
  });
}

}  // namespace

El pinsPage() { return wremThemed(buildWremTheme(), pinsBody()); }

El pinsApp() {
  return make<Navigator>({.initialRoutes = {pageRoute([](BuildContext&) { return pinsPage(); }, {kPageName})}});
}

}  // namespace velmo::controls::design::pins
