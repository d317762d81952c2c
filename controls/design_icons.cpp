#include "controls/design_icons.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "controls/design_kit.h"
#include "controls/brand_glyph.h"
#include "controls/notice_glyph.h"
#include "controls/press_scale.h"
#include "controls/stroke_icon.h"
#include "controls/theme.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/scroll.h"
#include "ui/text_view.h"

namespace velmo::controls::design::icons {

namespace {

using namespace ui;

// The page's own sizes.
constexpr double kSide = 28;
constexpr double kCell = 64;       // the tile each specimen stands on
constexpr double kCellWidth = 112;  // the tile and its name
constexpr double kTileRadius = 14;
constexpr double kTabIcon = 21;    // as the navigation bar draws them
constexpr double kEyeIcon = 19;    // as the passphrase field draws them
constexpr double kChevron = 22;    // the back button's chevron
constexpr double kNotice = 14;     // as the notice banner draws them
constexpr double kBrand = 23;      // as the follow links draw them
constexpr double kLarge = 2;       // the large specimens: twice the size
constexpr double kStroke = 1.6;

// The path texts: constant lists, so the icons never repaint on their own.
struct Named {
  const char* name;
  StrokePaths paths;
};
const std::vector<Named>& tabIcons() {
  static const std::vector<Named> k = {
      {"chats",
       strokePaths({"M4.5 6.8A2.8 2.8 0 0 1 7.3 4h9.4a2.8 2.8 0 0 1 2.8 2.8v6.4a2.8 2.8 0 0 1-2.8 2.8H11l-4.3 "
                    "3.4V16a2.8 2.8 0 0 1-2.2-2.8z"})},
      {"tools",
       strokePaths({"M14.8 6.2a4.2 4.2 0 0 0-5.6 5.3L4 16.7 7.3 20l5.2-5.2a4.2 4.2 0 0 0 5.3-5.6l-2.5 2.5-2.7-.6-.6-2.7z"})},
      {"support", strokePaths({"M12 19.5s-7-4.3-7-9.6A3.9 3.9 0 0 1 12 7.6a3.9 3.9 0 0 1 7 2.3c0 5.3-7 9.6-7 9.6z"})},
      {"me", strokePaths({"M15.6 8.5a3.6 3.6 0 1 1-7.2 0 3.6 3.6 0 1 1 7.2 0zM5 19.5c1.3-3.4 4-4.9 7-4.9s5.7 1.5 7 4.9"})},
  };
  return k;
}
const std::vector<Named>& eyeIcons() {
  static const std::vector<Named> k = {
      {"open eye", strokePaths({"M2.5 12s3.5-6.5 9.5-6.5 9.5 6.5 9.5 6.5-3.5 6.5-9.5 6.5S2.5 12 2.5 12z",
                                "M12 15a3 3 0 1 0 0-6 3 3 0 0 0 0 6z"})},
      {"crossed eye", strokePaths({"M3 3l18 18", "M10.6 5.7A9.5 9.5 0 0 1 12 5.5c6 0 9.5 6.5 9.5 6.5a15 15 0 0 1-3 3.7",
                                   "M6.5 7.5A15 15 0 0 0 2.5 12s3.5 6.5 9.5 6.5a9 9 0 0 0 3.6-.8"})},
  };
  return k;
}
const StrokePaths& backChevron() {
  static const StrokePaths k = strokePaths({"M15 5l-7 7 7 7"});
  return k;
}

// One specimen on its tile, its name under it, named for screen readers.
El cell(const std::string& name, const std::string& a11y, El art) {
  BoxDecoration d;
  d.color = WremColors::surface2();
  d.borderRadius = BorderRadius::circular(kTileRadius);
  d.border = Border::all(WremColors::line(), 0.5);
  return semanticsLabel(
      a11y, sizedBox(kCellWidth, std::nullopt,
                     Column({.crossAxisAlignment = CrossAxisAlignment::center,
                             .spacing = 6,
                             .children = {make<Container>({.decoration = d,
                                                           .width = kCell,
                                                           .height = kCell,
                                                           .child = center(std::move(art))}),
                                          designLabel(name, WremType::mono(10, {.color = WremColors::text2()}), TextAlign::center)}})));
}

El row(std::vector<El> cells) { return make<Wrap>({.spacing = 14, .runSpacing = 14, .children = std::move(cells)}); }

El icon(const StrokePaths& paths, double size, Color c, bool mirror = false) {
  return make<StrokeIcon>({.paths = paths, .size = size, .colour = c, .stroke = kStroke, .mirror = mirror});
}

// Each tab icon at rest (warm), chosen (the accent) and large.
El tabs() {
  std::vector<El> cells;
  for (const Named& n : tabIcons()) {
    cells.push_back(cell(n.name, specimenLabel(n.name, "icon"), icon(n.paths, kTabIcon, WremColors::warm())));
  }
  for (const Named& n : tabIcons()) {
    cells.push_back(cell(std::string(n.name) + " on", specimenLabel(n.name, "chosen icon"),
                         icon(n.paths, kTabIcon, WremColors::amber())));
  }
  return row(std::move(cells));
}

El eyes() {
  std::vector<El> cells;
  for (const Named& n : eyeIcons()) {
    cells.push_back(cell(n.name, specimenLabel(n.name, "icon"), icon(n.paths, kEyeIcon, WremColors::warm())));
    cells.push_back(cell(std::string(n.name) + " 2x", specimenLabel(n.name, "large icon"),
                         icon(n.paths, kEyeIcon * kLarge, WremColors::text())));
  }
  return row(std::move(cells));
}

// The back chevron and the chats icon in each direction, with and without mirroring.
El mirrored() {
  std::vector<El> cells;
  struct Case {
    const char* name;
    TextDirection dir;
    bool mirror;
  };
  constexpr std::array<Case, 4> cases = {{{"ltr", TextDirection::ltr, false},
                                          {"ltr mirror", TextDirection::ltr, true},
                                          {"rtl", TextDirection::rtl, false},
                                          {"rtl mirror", TextDirection::rtl, true}}};
  for (const Case& c : cases) {
    cells.push_back(cell(std::string("back ") + c.name, specimenLabel(c.name, "back chevron"),
                         directionality(c.dir, icon(backChevron(), kChevron, WremColors::warm(), c.mirror))));
  }
  for (const Case& c : cases) {
    cells.push_back(cell(std::string("chats ") + c.name, specimenLabel(c.name, "chats icon"),
                         directionality(c.dir, icon(tabIcons()[0].paths, kTabIcon, WremColors::warm(), c.mirror))));
  }
  return row(std::move(cells));
}

El noticeGlyph(NoticeGlyph g, double size, Color c) {
  return make<CustomPaint>({std::make_shared<NoticeGlyphPainter>(g, c), nullptr, {size, size}, nullptr});
}

El notices() {
  constexpr std::array<std::pair<NoticeGlyph, const char*>, 4> glyphs = {
      {{NoticeGlyph::people, "people"}, {NoticeGlyph::shield, "shield"}, {NoticeGlyph::clock, "clock"},
       {NoticeGlyph::link, "link"}}};
  std::vector<El> cells;
  for (const auto& [g, name] : glyphs) {
    cells.push_back(cell(name, specimenLabel(name, "glyph"), noticeGlyph(g, kNotice, WremColors::amber())));
  }
  for (const auto& [g, name] : glyphs) {
    cells.push_back(cell(std::string(name) + " 2x", specimenLabel(name, "large glyph"),
                         noticeGlyph(g, kNotice * kLarge, WremColors::text())));
  }
  return row(std::move(cells));
}

El brands() {
  constexpr std::array<std::pair<Brand, const char*>, 3> all = {
      {{Brand::mastodon, "mastodon"}, {Brand::x, "x"}, {Brand::instagram, "instagram"}}};
  std::vector<El> cells;
  for (const auto& [b, name] : all) {
    cells.push_back(cell(name, specimenLabel(name, "brand glyph"),
                         make<BrandGlyph>({.brand = b, .size = kBrand, .colour = WremColors::text()})));
  }
  for (const auto& [b, name] : all) {
    cells.push_back(cell(std::string(name) + " on", specimenLabel(name, "brand glyph in the accent"),
                         make<BrandGlyph>({.brand = b, .size = kBrand, .colour = WremColors::amber()})));
  }
  return row(std::move(cells));
}

El backButton() {
  BoxDecoration d;
  d.color = WremColors::amber();
  d.borderRadius = BorderRadius::circular(WremMetrics::buttonRadius);
  return builder([d](BuildContext& ctx) {
    return make<PressScale>(
        {.child = make<Container>({.padding = EdgeInsets::symmetric(22, 12),
                                   .decoration = d,
                                   .child = designLabel(kBackLabel, WremType::sans({.color = WremColors::onAmber(),
                                                                              .size = 14,
                                                                              .weight = 600}))}),
         .onTap = [&ctx] { Navigator::of(ctx).maybePop(); },
         .label = std::string(kBackLabel),
         .radius = WremMetrics::buttonRadius});
  });
}

El body() {
  El header = Row({.crossAxisAlignment = CrossAxisAlignment::center,
                   .children = {Expanded(Column({.crossAxisAlignment = CrossAxisAlignment::start,
                                                 .spacing = 6,
                                                 .children = {designLabel(kPageLabel, WremType::serif(34)),
                                                              designLabel("STROKE ICONS · NOTICE GLYPHS · BRAND GLYPHS",
                                                                    WremType::mono(10.5, {.color = WremColors::text2()}))}})),
                                backButton()}});
  return Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                 .spacing = 24,
                 .children = {header, designSection(kTabsLabel, tabs()), designSection(kEyesLabel, eyes()),
                              designSection(kMirrorLabel, mirrored()), designSection(kNoticeLabel, notices()),
                              designSection(kBrandLabel, brands())}});
}

}  // namespace

std::string specimenLabel(const char* name, const char* kind) { return std::string(name) + " " + kind; }

El iconsPage() {
  return wremThemed(buildWremTheme(), builder([](BuildContext&) {
                      return semanticsLabel(
                          kPageLabel, coloredBox(WremColors::surface(),
                                                 make<SingleChildScrollView>({.physics = WremScrollBehavior::physics(),
                                                                              .padding = EdgeInsets::all(kSide),
                                                                              .child = body()})));
                    }));
}

El iconsApp() {
  return make<Navigator>({.initialRoutes = {pageRoute([](BuildContext&) { return iconsPage(); }, {kPageName})}});
}

}  // namespace velmo::controls::design::icons
