#include "controls/design_motion.h"

#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "controls/entrance.h"
#include "controls/fit_column.h"
#include "controls/motion_theme.h"
#include "controls/swaps.h"
#include "controls/theme.h"
#include "runtime/clock.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/scroll.h"
#include "ui/text_view.h"
#include "ui/view.h"

namespace velmo::controls::design_motion {

namespace {

using namespace ui;

// The page's own sizes.
constexpr double kMotionSide = 28;
constexpr double kTileWidth = 160;
constexpr double kTileStage = 84;
constexpr double kTileRadius = 10;
constexpr double kFaceRadius = 8;
constexpr double kFaceLow = 28;
constexpr double kFace = 48;
constexpr double kFaceHigh = 64;
constexpr double kBarHeight = 14;
constexpr double kShiftRow = 34;
constexpr double kPanelWidth = 250;
constexpr double kPanelHeight = 176;
constexpr double kPillText = 132;
constexpr double kPillFont = 13;

// When each specimen begins (after the first frame), so that kMiddleMs in it is half way.
int startFor(Duration d) { return std::max(0, kMiddleMs - int(d.count() / 2)); }

El motionLabel(const std::string& s, TextStyle st, std::optional<TextDirection> dir = std::nullopt) {
  Text::Props p;
  p.text = s;
  p.style = std::move(st);
  p.direction = dir;
  p.maxLines = 1;
  p.softWrap = false;
  p.overflow = TextOverflow::ellipsis;
  return make<Text>(std::move(p));
}

El motionSection(const char* head, El content) {
  return semanticsLabel(head, Column({.crossAxisAlignment = CrossAxisAlignment::start,
                                      .children = {motionLabel(head, WremSection::style()), vgap(12), std::move(content)}}));
}

BoxDecoration motionPanel(Color fill, double radius) {
  BoxDecoration d;
  d.color = fill;
  d.borderRadius = BorderRadius::circular(radius);
  d.border = Border::all(WremColors::line(), 0.5);
  return d;
}

// A face that shows which content a specimen holds.
El face(const char* text, bool after, double height) {
  BoxDecoration d;
  d.color = after ? WremColors::amber() : WremColors::surface3();
  d.borderRadius = BorderRadius::circular(kFaceRadius);
  return make<Container>(
      {.alignment = Alignment::center,
       .decoration = d,
       .height = height,
       .child = motionLabel(text, WremType::sans({.color = after ? WremColors::onAmber() : WremColors::text(),
                                                  .size = 12,
                                                  .weight = 600}))});
}

// A thin line below a specimen, so that its height shows.
El baseLine() { return make<Container>({.color = WremColors::line2(), .height = 2}); }

// One specimen: its name, then the stage it moves on.
El tile(const char* name, El specimen) {
  return semanticsLabel(
      name, make<Container>({.padding = EdgeInsets::all(12),
                             .decoration = motionPanel(WremColors::surface2(), kTileRadius),
                             .width = kTileWidth,
                             .child = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                                              .children = {motionLabel(name, WremType::mono(10, {.color = WremColors::text2()})),
                                                           vgap(10),
                                                           sizedBox(std::nullopt, kTileStage,
                                                                    clipRect(align(Alignment::topCenter, specimen)))}})}));
}

El bar(double width, bool strong) {
  BoxDecoration d;
  d.color = strong ? WremColors::amberSoft() : WremColors::surface3();
  d.borderRadius = BorderRadius::circular(kBarHeight / 2);
  return align(Alignment::centerLeft, make<Container>({.decoration = d, .width = width, .height = kBarHeight}));
}

El shiftRow(const std::string& name) {
  BoxDecoration d;
  d.color = WremColors::surface3();
  d.borderRadius = BorderRadius::circular(kFaceRadius);
  return make<Container>({.alignment = Alignment::centerLeft,
                          .padding = EdgeInsets::symmetric(12, 0),
                          .decoration = d,
                          .height = kShiftRow - 4,
                          .margin = EdgeInsets::fromLTRB(0, 0, 0, 4),
                          .child = motionLabel(name, WremType::sans({.size = 12}))});
}

El fitPanel(const char* label, std::vector<El> children) {
  return semanticsLabel(label, make<Container>({.decoration = motionPanel(WremColors::surface2(), kTileRadius),
                                                .width = kPanelWidth,
                                                .height = kPanelHeight,
                                                .clip = true,
                                                .child = make<FitColumn>({.padding = EdgeInsets::all(14),
                                                                          .crossAlign = CrossAxisAlignment::center,
                                                                          .children = std::move(children)})}));
}

El shortColumn() {
  return fitPanel(kShortLabel, {Spacer(), motionLabel("Short", WremType::sans({.size = 15, .weight = 600})), vgap(6),
                                motionLabel("centred by its flexible spaces", WremType::sans({.color = WremColors::text2(), .size = 12})),
                                Spacer()});
}

El tallColumn() {
  std::vector<El> lines{motionLabel("Tall", WremType::sans({.size = 15, .weight = 600})), vgap(6)};
  for (int i = 1; i <= 9; ++i) {
    lines.push_back(motionLabel("Line " + std::to_string(i) + " of a column taller than its box",
                                WremType::sans({.color = WremColors::text2(), .size = 12})));
  }
  return fitPanel(kTallLabel, std::move(lines));
}

struct PillText {
  const char* language;
  const char* text;
  bool rtl;
};
constexpr std::array<PillText, 3> kPillTexts = {{
    {"English", "Connecting to the private network", false},
    {"Deutsch", "Verbindung zum privaten Netzwerk wird aufgebaut", false},
    {"العربية", "جارٍ الاتصال بالشبكة الخاصة", true},
}};

El pill(const PillText& t, double userScale) {
  const TextDirection dir = t.rtl ? TextDirection::rtl : TextDirection::ltr;
  const TextStyle style = WremType::sans({.size = kPillFont, .weight = 600});
  const PillFit f = fitPill(dir, style, t.text, kPillText, userScale);
  char caption[64];
  std::snprintf(caption, sizeof caption, "%s · user %.2f → %.2f", t.language, userScale, f.scale);
  Text::Props p;
  p.text = f.text;
  p.style = style;
  p.direction = dir;
  p.align = TextAlign::center;
  p.maxLines = fit::kPillLines;
  p.textScale = f.scale;
  BoxDecoration d;
  d.color = WremColors::surface3();
  d.borderRadius = BorderRadius::circular(999);
  d.border = Border::all(WremColors::line2(), 0.5);
  return Column({.crossAxisAlignment = CrossAxisAlignment::start,
                 .spacing = 6,
                 .children = {motionLabel(caption, WremType::mono(9.5, {.color = WremColors::text2()}), TextDirection::ltr),
                              make<Container>({.padding = EdgeInsets::symmetric(14, 8),
                                               .decoration = d,
                                               .child = sizedBox(kPillText, std::nullopt, make<Text>(std::move(p)))})}});
}

class MotionPage final : public StatefulElement {
 public:
  std::unique_ptr<StateBase> createState() const override;
};

// What has begun: each flag turns on once, at its specimen's start.
enum Stage : std::size_t { kFade, kRise, kGrow, kUnfold, kFold, kEase, kGrowIn, kStagger, kShift, kStages };

class MotionPageState final : public State<MotionPage> {
 public:
  void initState() override {
    if (View* v = context().view()) {
      std::weak_ptr<bool> alive = alive_;
      v->addPostFrameCallback([this, alive] {
        auto a = alive.lock();
        if (!a || !*a || !mounted()) return;
        const std::array<std::pair<Stage, Duration>, kStages> starts = {{{kFade, motion::fadeSwap},
                                                                         {kRise, motion::riseSwap},
                                                                         {kGrow, motion::growSwap},
                                                                         {kUnfold, motion::unfold},
                                                                         {kFold, motion::fadeFold},
                                                                         {kEase, motion::easeSize},
                                                                         {kGrowIn, motion::growIn},
                                                                         {kStagger, Duration(motion::staggerRunMs)},
                                                                         {kShift, motion::shiftInPlace}}};
        for (const auto& [stage, d] : starts) {
          timers_[stage] = rt::Timer::once(startFor(d), [this, stage] {
            if (mounted()) setState([this, stage] { on_[stage] = true; });
          });
        }
      });
    }
  }
  void dispose() override { *alive_ = false; }

  El build(BuildContext&) override {
    El header = Column({.crossAxisAlignment = CrossAxisAlignment::start,
                        .spacing = 6,
                        .children = {motionLabel(kPageLabel, WremType::serif(34)),
                                     motionLabel("SWAPS · FOLDS · ENTRANCES · GLIDES · FIT COLUMN · PILLS — EACH HALF WAY",
                                                 WremType::mono(10.5, {.color = WremColors::text2()}))}});
    auto swapFace = [this](Stage s, double before = kFace, double after = kFace) {
      return on_[s] ? keyed(Key("after"), face("After", true, after)) : keyed(Key("before"), face("Before", false, before));
    };
    std::vector<El> tiles{
        tile("FadeSwap", make<FadeSwap>({swapFace(kFade)})),
        tile("RiseSwap", make<RiseSwap>({swapFace(kRise), Alignment::topCenter})),
        tile("GrowSwap", make<GrowSwap>({swapFace(kGrow, kFaceLow, kFaceHigh), Alignment::topCenter})),
        tile("Unfold", Column({.mainAxisSize = MainAxisSize::min,
                               .crossAxisAlignment = CrossAxisAlignment::stretch,
                               .children = {make<Unfold>({.open = on_[kUnfold], .child = face("Open", true, kFace),
                                                          .duration = motion::unfold}),
                                            baseLine()}})),
        tile("FadeFold", Column({.mainAxisSize = MainAxisSize::min,
                                 .crossAxisAlignment = CrossAxisAlignment::stretch,
                                 .children = {make<FadeFold>({.folding = on_[kFold], .child = face("Leaving", false, kFace)}),
                                              baseLine()}})),
        tile("EaseSize", Column({.mainAxisSize = MainAxisSize::min,
                                 .crossAxisAlignment = CrossAxisAlignment::stretch,
                                 .children = {make<EaseSize>({.child = face("Eased", on_[kEase], on_[kEase] ? kFaceHigh : kFaceLow),
                                                              .duration = motion::easeSize,
                                                              .alignment = Alignment::topCenter}),
                                              baseLine()}})),
        tile("GrowIn", Column({.mainAxisSize = MainAxisSize::min,
                               .crossAxisAlignment = CrossAxisAlignment::stretch,
                               .children = {on_[kGrowIn] ? make<GrowIn>({.fresh = true, .child = face("Fresh", true, kFace)})
                                                         : sizedBox(std::nullopt, 0),
                                            baseLine()}})),
    };
    El swaps = make<Wrap>({.spacing = 14, .runSpacing = 14, .children = std::move(tiles)});

    std::vector<El> bars;
    for (int i = 0; i < 6; ++i) bars.push_back(padding(EdgeInsets::fromLTRB(0, 0, 0, 8), bar(200 - 18.0 * i, i % 2 == 0)));
    El entering = make<Container>({.padding = EdgeInsets::all(14),
                                   .decoration = motionPanel(WremColors::surface2(), kTileRadius),
                                   .width = kPanelWidth,
                                   .height = kPanelHeight,
                                   .child = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                                                    .children = on_[kStagger] ? staggerAll(std::move(bars)) : std::vector<El>{}})});

    const std::vector<std::string> names = {"Removed row", "Row kept in place", "Second kept row", "Third kept row"};
    std::vector<El> shiftRows;
    for (std::size_t i = on_[kShift] ? 1 : 0, slot = 0; i < names.size(); ++i, ++slot) {
      shiftRows.push_back(make<ShiftInPlace>(Key(names[i]), {.child = shiftRow(names[i]),
                                                             .duration = motion::shiftInPlace,
                                                             .slot = int(slot)}));
    }
    El shifting = make<Container>({.padding = EdgeInsets::all(14),
                                   .decoration = motionPanel(WremColors::surface2(), kTileRadius),
                                   .width = kPanelWidth,
                                   .height = kPanelHeight,
                                   .clip = true,
                                   .child = Column({.crossAxisAlignment = CrossAxisAlignment::stretch, .children = std::move(shiftRows)})});

    std::vector<El> pills;
    for (const PillText& t : kPillTexts) {
      for (double s : {1.0, fit::kPillScaleHigh}) pills.push_back(pill(t, s));
    }
    El pillGrid = make<Wrap>({.spacing = 22, .runSpacing = 16, .children = std::move(pills)});

    El middle = Row({.crossAxisAlignment = CrossAxisAlignment::start,
                     .spacing = 28,
                     .children = {motionSection(kEntrancesLabel, entering), motionSection(kShiftLabel, shifting),
                                  motionSection(kFitLabel, Row({.spacing = 14, .children = {shortColumn(), tallColumn()}}))}});
    El body = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                      .spacing = 26,
                      .children = {header, motionSection(kSwapsLabel, swaps), middle, motionSection(kPillsLabel, pillGrid)}});
    return semanticsLabel(kPageLabel, coloredBox(WremColors::surface(),
                                                 make<SingleChildScrollView>({.physics = WremScrollBehavior::physics(),
                                                                              .padding = EdgeInsets::all(kMotionSide),
                                                                              .child = std::move(body)})));
  }

 private:
  std::array<bool, kStages> on_{};
  std::array<rt::Timer, kStages> timers_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

std::unique_ptr<StateBase> MotionPage::createState() const { return std::make_unique<MotionPageState>(); }

}  // namespace

El designMotionPage() { return wremThemed(buildWremTheme(), create<MotionPage>()); }

El designMotionApp() {
  return make<Navigator>({.initialRoutes = {pageRoute([](BuildContext&) { return designMotionPage(); }, {kPageName})}});
}

}  // namespace velmo::controls::design_motion
