#include "controls/design_marks.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "controls/design_kit.h"
#include "controls/app_faces.h"
#include "controls/marks.h"
#include "controls/onion_mark.h"
#include "controls/onion_paint.h"
#include "controls/press_scale.h"
#include "controls/theme.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/scroll.h"
#include "ui/text_view.h"

namespace velmo::controls::design::marks {

namespace {

using namespace ui;

// The page's own sizes.
constexpr double kSide = 28;
constexpr double kCellGap = 22;
constexpr double kFaceSize = 72;
constexpr double kLargeGlyph = 30;
constexpr double kOnionDrawWidth = 84;
constexpr double kOnionMarkHeight = 28;
constexpr double kSpinSmall = 12;
constexpr double kSpinLarge = 28;
constexpr double kCleanerSize = 96;
constexpr double kDonationSize = 64;
constexpr double kLockWidth = 24;
constexpr double kLockHeight = 12;
constexpr double kLinkWidth = 84;
constexpr double kLinkHeight = 6;
constexpr double kArrowDisc = 40;
constexpr double kArrowDiscOpacity = 0.16;

El caption(const std::string& s) { return designLabel(s, WremType::mono(10, {.color = WremColors::text2()})); }

std::string number(double v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

El painted(std::shared_ptr<CustomPainter> p, double w, double h) {
  return sizedBox(w, h, make<CustomPaint>({.painter = std::move(p), .size = {w, h}}));
}

// One specimen: its drawing above its caption, named for screen readers.
El specimen(const std::string& name, El drawing, const std::string& text) {
  return semanticsLabel(name, Column({.crossAxisAlignment = CrossAxisAlignment::center,
                                      .spacing = 8,
                                      .children = {std::move(drawing), caption(text)}}));
}

El cells(std::vector<El> children) {
  return Row({.crossAxisAlignment = CrossAxisAlignment::end, .spacing = kCellGap, .children = std::move(children)});
}

// A section: its head in the section style, then its rows.
El section(const char* head, std::vector<El> rows) {
  std::vector<El> children{designLabel(head, WremSection::style())};
  for (El& r : rows) children.push_back(std::move(r));
  return semanticsLabel(head, Column({.crossAxisAlignment = CrossAxisAlignment::start,
                                      .spacing = 14,
                                      .children = std::move(children)}));
}

const char* faceName(AppFace f) {
  switch (f) {
    case AppFace::velmo:
      return "velmo";
    case AppFace::notes:
      return "notes";
    case AppFace::weather:
      return "weather";
    case AppFace::tasks:
      return "tasks";
    case AppFace::news:
      return "news";
  }
  return "";
}

El faces() {
  std::vector<El> large, glyphs;
  for (AppFace f : kAppFaces) {
    const std::string name = faceName(f);
    large.push_back(specimen(name + " face", make<AppFaceIcon>({.face = f, .size = kFaceSize}), name));
    glyphs.push_back(specimen(
        name + " glyph",
        sizedBox(kFaceSize, kLargeGlyph,
                 Row({.mainAxisAlignment = MainAxisAlignment::center,
                      .crossAxisAlignment = CrossAxisAlignment::center,
                      .spacing = 10,
                      .children = {make<AppFaceGlyph>({.face = f, .color = WremColors::text()}),
                                   make<AppFaceGlyph>({.face = f, .color = WremColors::amber(), .size = kLargeGlyph})}})),
        "glyph"));
  }
  return section(kFacesLabel, {cells(std::move(large)), cells(std::move(glyphs))});
}

El onions() {
  // As the splash draws it: the faint onion in the accent, the lines in the
  // deeper accent on the light palette and in the painter's golds on the dark.
  const std::optional<Color> stroke =
      WremColors::isLight() ? std::optional<Color>(WremColors::amberDeep()) : std::nullopt;
  std::vector<El> stages;
  for (double p : {0.0, 0.3, 0.5, 0.8, 1.0}) {
    stages.push_back(specimen("onion at " + number(p),
                              painted(std::make_shared<OnionPainter>(p, WremColors::amber(), stroke, 1.0),
                                      kOnionDrawWidth, kOnionDrawWidth * kOnionHeight / kOnionWidth),
                              number(p)));
  }
  stages.push_back(specimen("onion mark", OnionMark(kOnionMarkHeight, WremColors::amber()), "mark"));
  return section(kOnionLabel, {cells(std::move(stages))});
}

// n spinners at one turn, each offset by its share of a turn.
El spinners(int n, double turn, double size) {
  std::vector<El> row;
  for (int i = 0; i < n; ++i) {
    row.push_back(painted(std::make_shared<OnionSpinPainter>(turn, double(i) / n, WremColors::amber()), size, size));
  }
  return Row({.spacing = size / 3, .children = std::move(row)});
}

El spinnerRows() {
  std::vector<El> row;
  for (double size : {kSpinLarge, kSpinSmall}) {
    for (int n : {1, 3}) {
      for (double turn : {0.0, 0.25, 0.5}) {
        const std::string name = std::to_string(n) + (n == 1 ? " spinner" : " spinners") + " at " + number(turn) +
                                 (size == kSpinSmall ? " small" : "");
        row.push_back(specimen(name, spinners(n, turn, size), number(turn)));
      }
    }
  }
  return section(kSpinnersLabel, {cells(std::move(row))});
}

El markRows() {
  std::vector<El> cleaner;
  struct Cleaner {
    double ring, check;
  };
  for (Cleaner c : {Cleaner{0.4, 0}, Cleaner{1, 0.3}, Cleaner{1, 0.7}, Cleaner{1, 1}}) {
    cleaner.push_back(specimen("cleaner check at " + number(c.ring) + " and " + number(c.check),
                               painted(std::make_shared<CleanerCheckPainter>(c.ring, c.check, WremColors::green()),
                                       kCleanerSize, kCleanerSize),
                               number(c.ring) + " / " + number(c.check)));
  }
  std::vector<El> donation;
  for (double t : {0.3, 0.6, 0.8, 1.0}) {
    donation.push_back(specimen("donation check at " + number(t),
                                painted(std::make_shared<DonationCheckPainter>(t, WremColors::amber()), kDonationSize,
                                        kDonationSize),
                                number(t)));
  }
  std::vector<El> small;
  for (double t : {0.0, 0.2, 0.5, 0.9}) {
    small.push_back(specimen("lock trail at " + number(t),
                             painted(std::make_shared<LockTrailPainter>(t, WremColors::text2()), kLockWidth,
                                     kLockHeight),
                             number(t)));
  }
  struct Link {
    std::optional<double> travel;
    bool reverse;
  };
  for (Link l : {Link{std::nullopt, false}, Link{0.25, false}, Link{0.5, false}, Link{0.25, true}}) {
    const std::string at = l.travel ? number(*l.travel) + (l.reverse ? " reversed" : "") : "none";
    small.push_back(specimen("link at " + at,
                             painted(std::make_shared<LinkPainter>(l.travel, WremColors::line2(), WremColors::amber(),
                                                                   l.reverse),
                                     kLinkWidth, kLinkHeight),
                             at));
  }
  for (double t : {0.0, 0.2, 0.4, 1.0}) {
    BoxDecoration disc;
    disc.color = WremColors::green().withOpacity(kArrowDiscOpacity);
    disc.shape = BoxShape::circle;
    small.push_back(specimen("arrow at " + number(t),
                             make<Container>({.decoration = disc,
                                              .width = kArrowDisc,
                                              .height = kArrowDisc,
                                              .child = painted(std::make_shared<ArrowPainter>(t, WremColors::green()),
                                                               kArrowDisc, kArrowDisc)}),
                             number(t)));
  }
  return section(kMarksLabel, {cells(std::move(cleaner)), cells(std::move(donation)), cells(std::move(small))});
}

El backButton() {
  return builder([](BuildContext& ctx) {
    BoxDecoration d;
    d.color = WremColors::amber();
    d.borderRadius = BorderRadius::circular(WremMetrics::buttonRadius);
    return make<PressScale>({.child = make<Container>({.padding = EdgeInsets::symmetric(22, 12),
                                                       .decoration = d,
                                                       .child = designLabel(kBackLabel, WremType::sans({.color = WremColors::onAmber(),
                                                                                                  .size = 14,
                                                                                                  .weight = 600}))}),
                             .onTap = [&ctx] { Navigator::of(ctx).maybePop(); },
                             .label = kBackLabel,
                             .radius = WremMetrics::buttonRadius});
  });
}

El page() {
  return builder([](BuildContext&) {
    El header = Row({.crossAxisAlignment = CrossAxisAlignment::center,
                     .children = {Expanded(Column({.crossAxisAlignment = CrossAxisAlignment::start,
                                                   .spacing = 6,
                                                   .children = {designLabel(kPageLabel, WremType::serif(34)),
                                                                caption("FACES · ONION · SPINNERS · MARKS")}})),
                                  backButton()}});
    El body = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                      .spacing = 28,
                      .children = {header, faces(), onions(), spinnerRows(), markRows()}});
    return semanticsLabel(kPageLabel, coloredBox(WremColors::surface(),
                                                 make<SingleChildScrollView>({.physics = WremScrollBehavior::physics(),
                                                                              .padding = EdgeInsets::all(kSide),
                                                                              .child = std::move(body)})));
  });
}

}  // namespace

El marksPage() { return wremThemed(buildWremTheme(), page()); }

El marksApp() {
  return make<Navigator>({.initialRoutes = {pageRoute([](BuildContext&) { return marksPage(); }, {kPageName})}});
}

}  // namespace velmo::controls::design::marks
