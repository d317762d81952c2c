#include "controls/design_page.h"
#include "controls/design_kit.h"
#include "controls/design_rows.h"
#include "controls/design_sheets.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "controls/design_icons.h"
#include "controls/design_marks.h"
#include "controls/design_pins.h"
#include "controls/design_secrets.h"
#include "controls/design_tor.h"
#include "controls/design_links.h"
#include "controls/design_text.h"
#include "controls/design_atmos.h"
#include "controls/design_menus.h"
#include "controls/design_motion.h"
#include "controls/key_ring.h"
#include "controls/motion.h"
#include "controls/press_scale.h"
#include "controls/theme.h"
#include "ui/basic.h"
#include "ui/focus.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/scroll.h"
#include "ui/text_view.h"
#include "ui/view.h"
#include "runtime/task.h"

namespace velmo::controls::design {

namespace {

using namespace ui;

// The page's own sizes.
constexpr double kSide = 28;
constexpr double kSwatchWidth = 139;
constexpr double kSwatchHeight = 40;
constexpr double kToneWidth = 150;
constexpr double kChipRadius = 10;
constexpr double kLanguageWidth = 96;

BoxDecoration chip(Color fill) {
  BoxDecoration d;
  d.color = fill;
  d.borderRadius = BorderRadius::circular(kChipRadius);
  d.border = Border::all(WremColors::line(), 0.5);
  return d;
}

// One palette colour: its swatch, its name and its value.
El swatch(std::string_view name, Color c) {
  return sizedBox(kSwatchWidth, std::nullopt,
                  Column({.crossAxisAlignment = CrossAxisAlignment::start,
                          .children = {make<Container>({.decoration = chip(c), .height = kSwatchHeight}), vgap(6),
                                       designLabel(std::string(name), WremType::sans({.size = 12, .weight = 600})),
                                       designLabel(c.hex(), WremType::mono(10, {.color = WremColors::text2()}), TextDirection::ltr)}}));
}

El paletteColours() {
  const Palette& p = WremColors::palette();
  const std::array<Color, tables::kPaletteSize> colours = {p.ink,   p.surface, p.surface2, p.surface3, p.line,
                                                            p.line2, p.text,    p.text2,    p.text3,    p.warm,
                                                            p.green, p.greenSoft, p.violet, p.rose,     p.sky,
                                                            p.bubbleIn};
  std::vector<El> cells;
  for (std::size_t i = 0; i < colours.size(); ++i) cells.push_back(swatch(detail::kPaletteNames[i], colours[i]));
  return make<Wrap>({.spacing = 14, .runSpacing = 14, .children = std::move(cells)});
}

// One accent's five tones on the palette in force, the accent in force marked.
El accentRow(WremAccent a) {
  const AccentTones& t = accentTones(a, WremColors::isLight());
  // Each tone with the colour its name is written in on it.
  struct Tone {
    const char* name;
    Color fill, ink;
  };
  const std::array<Tone, 5> tones = {{{"accent", t.accent, t.onAccent},
                                      {"deep", t.deep, t.onAccent},
                                      {"soft", t.soft, WremColors::text()},
                                      {"on accent", t.onAccent, t.accent},
                                      {"text", t.text, WremColors::surface()}}};
  const bool current = a == WremColors::accent();
  std::vector<El> cells{sizedBox(kLanguageWidth, std::nullopt,
                                 designLabel(std::string(accentName(a)) + (current ? " ·" : ""),
                                       WremType::sans({.color = current ? WremColors::amberText() : WremColors::text(),
                                                       .size = 13,
                                                       .weight = 600})))};
  for (const Tone& tone : tones) {
    cells.push_back(make<Container>({.padding = EdgeInsets::symmetric(10, 8),
                                     .decoration = chip(tone.fill),
                                     .width = kToneWidth,
                                     .child = designLabel(std::string(tone.name) + "  " + tone.fill.hex(),
                                                    WremType::mono(10, {.color = tone.ink}), TextDirection::ltr)}));
  }
  return Row({.spacing = 10, .children = std::move(cells)});
}

El accentTable() {
  std::vector<El> rows;
  for (WremAccent a : kAccents) rows.push_back(accentRow(a));
  return Column({.crossAxisAlignment = CrossAxisAlignment::start, .spacing = 8, .children = std::move(rows)});
}

struct Specimen {
  const char* language;
  const char* sample;
  bool rtl;
};
constexpr std::array<Specimen, 7> kSpecimens = {{
    {"English", "The quick brown fox jumps over the lazy dog", false},
    {"العربية", "نص قصير يقرأ من اليمين إلى اليسار", true},
    {"فارسی", "این یک نمونه‌ی کوتاه از متن فارسی است", true},
    {"हिन्दी", "यह हिन्दी में एक छोटा नमूना वाक्य है", false},
    {"Tiếng Việt", "Đường phố Hà Nội vào buổi sáng sớm", false},
    {"Русский", "Съешь же ещё этих мягких французских булок", false},
    {"中文", "敏捷的棕色狐狸跳过了那只懒狗", false},
}};

// The three faces side by side, one row per script.
El typeTable() {
  std::vector<El> rows;
  rows.push_back(Row({.spacing = 16,
                      .children = {sizedBox(kLanguageWidth, std::nullopt, designLabel("", WremType::mono(10))),
                                   Expanded(designLabel("SANS", WremType::mono(10, {.color = WremColors::text3()}))),
                                   Expanded(designLabel("SERIF", WremType::mono(10, {.color = WremColors::text3()}))),
                                   Expanded(designLabel("MONO", WremType::mono(10, {.color = WremColors::text3()})))}}));
  for (const Specimen& s : kSpecimens) {
    const std::optional<TextDirection> dir =
        s.rtl ? std::optional<TextDirection>(TextDirection::rtl) : std::optional<TextDirection>(TextDirection::ltr);
    rows.push_back(Row({.crossAxisAlignment = CrossAxisAlignment::center,
                        .spacing = 16,
                        .children = {sizedBox(kLanguageWidth, std::nullopt,
                                              designLabel(s.language, WremType::sans({.color = WremColors::text2(), .size = 12}))),
                                     Expanded(designLabel(s.sample, WremType::sans({.size = 15}), dir)),
                                     Expanded(designLabel(s.sample, WremType::serif(18), dir)),
                                     Expanded(designLabel(s.sample, WremType::mono(12), dir))}}));
  }
  return Column({.crossAxisAlignment = CrossAxisAlignment::stretch, .spacing = 10, .children = std::move(rows)});
}

// A button face on the accent.
El buttonFace(const std::string& text) {
  BoxDecoration d;
  d.color = WremColors::amber();
  d.borderRadius = BorderRadius::circular(WremMetrics::buttonRadius);
  return make<Container>({.padding = EdgeInsets::symmetric(22, 12),
                          .decoration = d,
                          .child = designLabel(text, WremType::sans({.color = WremColors::onAmber(), .size = 14, .weight = 600}))});
}

El pressButton(const std::string& text, std::function<void()> onTap, Key key = {}) {
  return make<PressScale>(std::move(key), {.child = buttonFace(text),
                                           .onTap = std::move(onTap),
                                           .label = text,
                                           .radius = WremMetrics::buttonRadius});
}

// The page the standard route brings in.
El pushedPage() {
  return builder([](BuildContext& ctx) {
    return semanticsLabel(
        kPushedPageLabel,
        coloredBox(WremColors::surface2(),
                   padding(EdgeInsets::all(kSide),
                           Column({.crossAxisAlignment = CrossAxisAlignment::start,
                                   .spacing = 16,
                                   .children = {designLabel(kPushedPageLabel, WremType::pageTitle()),
                                                designLabel("It faded in over 280 ms and rose by 3.5 % of its height.",
                                                      WremType::sans({.color = WremColors::text2(), .size = 14})),
                                                pressButton(kBackLabel, [&ctx] { Navigator::of(ctx).maybePop(); })}}))));
  });
}

// The design system's further pages, one row each: the row's label and the
// page it pushes with the standard route.
struct PageRow {
  const char* label;
  El (*page)();
};
const std::vector<PageRow>& pageRows() {
  static const std::vector<PageRow> rows = {
      {icons::kOpenLabel, icons::iconsPage},
      {marks::kRowLabel, marks::marksPage},
      {kTextPageLabel, designTextPage},
      {kAtmosOpenLabel, atmosPage},
      {kRowsLinkLabel, designRowsPage},
      {kMenusRowLabel, menusPage},
      {design_motion::kPageLabel, design_motion::designMotionPage},
      {pins::kRowLabel, pins::pinsPage},
      {secrets::kRowLabel, secrets::secretsPage},
      {tor::kRowLabel, tor::torPage},
      {kSheetsLinkLabel, designSheetsPage},
      {kLinksPageLabel, designLinksPage},
  };
  return rows;
}

// A focus node that can name the first node attached below it.
class HolderNode final : public FocusNode {
 public:
  HolderNode() : FocusNode("design page focus specimen") {}
  FocusNode* firstChild() const { return children_.empty() ? nullptr : children_.front(); }
};

class DesignPage final : public StatefulElement {
 public:
  std::unique_ptr<StateBase> createState() const override;
};

class DesignPageState final : public State<DesignPage> {
 public:
  void initState() override {
    // Once the specimens are on screen, the second is held down and the third
    // takes the focus with the keyboard leading, so each look shows.
    if (View* v = context().view()) {
      v->addPostFrameCallback([this] {
        if (!mounted()) return;
        if (auto* s = pressed_.currentState<PressScaleState>()) s->set(true);
        if (FocusNode* n = holder_.firstChild()) {
          KeyLead::on().setValue(true);
          n->requestFocus();
        }
      });
    }
  }

  El build(BuildContext&) override {
    El header = Row({.crossAxisAlignment = CrossAxisAlignment::center,
                     .children = {Expanded(Column({.crossAxisAlignment = CrossAxisAlignment::start,
                                                   .spacing = 6,
                                                   .children = {designLabel(kPageLabel, WremType::serif(34)),
                                                                designLabel("PALETTE · ACCENTS · TYPE · PRESS · ROUTE",
                                                                      WremType::mono(10.5, {.color = WremColors::text2()}))}})),
                                  pressButton(kOpenRouteLabel, [this] {
                                    rt::detach(Navigator::of(context()).push(wremRoute(pushedPage(), {"design pushed"})),
                                               "design page route");
                                  })}});
    El press = Row({.spacing = 24,
                    .children = {pressButton(kAtRestLabel, [] {}), pressButton(kPressedLabel, [] {}, Key(pressed_)),
                                 make<Focus>({.focusNode = &holder_,
                                              .debugLabel = "design focus specimen",
                                              .canRequestFocus = false,
                                              .skipTraversal = true,
                                              .child = pressButton(kFocusedLabel, [] {})})}});
    std::vector<El> pages;
    for (const PageRow& row : pageRows()) {
      pages.push_back(pressButton(row.label, [this, &row] {
        rt::detach(Navigator::of(context()).push(wremRoute(row.page(), {row.label})), "design page row");
      }));
    }
    El body = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                      .spacing = 28,
                      .children = {header, designSection(kPaletteLabel, paletteColours()), designSection(kAccentsLabel, accentTable()),
                                   designSection(kTypeLabel, typeTable()), designSection(kPressLabel, press),
                                   designSection(kPagesLabel, make<Wrap>({.spacing = 14, .runSpacing = 14,
                                                                    .children = std::move(pages)}))}});
    return semanticsLabel(kPageLabel,
                          coloredBox(WremColors::surface(),
                                     make<SingleChildScrollView>({.physics = WremScrollBehavior::physics(),
                                                                  .padding = EdgeInsets::all(kSide),
                                                                  .child = std::move(body)})));
  }

 private:
  GlobalKey pressed_{"design pressed specimen"};
  HolderNode holder_;
};

std::unique_ptr<StateBase> DesignPage::createState() const { return std::make_unique<DesignPageState>(); }

}  // namespace

El designPage() { return wremThemed(buildWremTheme(), create<DesignPage>()); }

El designApp() {
  return make<Navigator>({.initialRoutes = {pageRoute([](BuildContext&) { return designPage(); }, {kPageName})}});
}

}  // namespace velmo::controls::design
