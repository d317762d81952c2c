#include "controls/language_sheet.h"

#include <glib.h>

#include <algorithm>
#include <any>
#include <array>
#include <string_view>
#include <vector>

#include "controls/motion.h"
#include "controls/motion_theme.h"
#include "controls/press_scale.h"
#include "controls/sheet.h"
#include "controls/text_helpers.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/app_locale.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "runtime/clock.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/text_view.h"
#include "ui/view.h"

namespace velmo::controls {

using namespace ui;

namespace {

// The head.
constexpr double kLangHeadSide = 22;
constexpr double kLangHeadTop = 10;
constexpr double kLangTile = 38;
constexpr double kLangTileRadius = 12;
constexpr double kLangGlobe = 20;
constexpr double kLangGlobeStroke = 1.5;
constexpr double kLangHeadGap = 14;
constexpr double kLangTitleSize = 22;
constexpr double kLangLineAbove = 4;
constexpr double kLangLineSize = 13;
constexpr double kLangLineHeight = 1.4;
// The list.
constexpr double kLangListAbove = 16;
constexpr double kLangListSide = 14;
constexpr double kLangListTop = 10;
constexpr double kLangListBottom = 18;
constexpr double kLangListFade = 14;
constexpr double kLangAfterSystem = 14;
constexpr double kLangAfterRow = 8;
constexpr double kLangPhone = 19;
constexpr double kLangPhoneStroke = 1.5;
// A row.
constexpr double kLangRowStart = 10;
constexpr double kLangRowEnd = 14;
constexpr double kLangRowUpDown = 10;
constexpr double kLangRowRadius = 16;
constexpr double kLangRowFillAlpha = 0.07;
constexpr double kLangRowBorderSelected = 1.2;
constexpr double kLangRowBorder = 0.5;
constexpr double kLangLeading = 42;
constexpr double kLangLeadingRadius = 12;
constexpr double kLangLeadingFillAlpha = 0.14;
constexpr double kLangLeadingBorderAlpha = 0.35;
constexpr double kLangLeadingBorder = 0.5;
constexpr double kLangTitleGap = 14;
constexpr double kLangRowTitle = 15;
constexpr double kLangSubtitleAbove = 2;
constexpr double kLangRowSubtitle = 12.5;
constexpr double kLangRadioGap = 10;
constexpr double kLangRowPress = 0.98;
// The radio.
constexpr double kLangRadioBox = 24;
constexpr double kLangRadioRing = 22;
constexpr double kLangRadioBorder = 1.4;
constexpr double kLangRadioCheck = 14;
constexpr double kLangRadioCheckStroke = 2.2;
// The glyph.
constexpr double kLangGlyphOne = 21;
constexpr double kLangGlyphMore = 17;
// The welcome screen's button.
constexpr double kLangButtonHeight = 46;
constexpr double kLangButtonRadius = 13;
constexpr double kLangButtonBorder = 0.5;
constexpr double kLangButtonStart = 14;
constexpr double kLangButtonEnd = 10;
constexpr double kLangButtonGlobe = 17;
constexpr double kLangButtonGap = 10;
constexpr double kLangButtonText = 14;
constexpr double kLangButtonChevron = 20;
constexpr double kLangButtonPress = 0.97;

Duration langUnlessStill(BuildContext& ctx, Duration d) { return motionStill(ctx) ? Duration(0) : d; }

const StrokePaths& langPhonePaths() {
  static const StrokePaths p = strokePaths(
      {"M8 2.5h8a2 2 0 0 1 2 2v15a2 2 0 0 1-2 2h-8a2 2 0 0 1-2-2v-15a2 2 0 0 1 2-2z", "M10.5 18.5h3"});
  return p;
}
const StrokePaths& langCheckPaths() {
  static const StrokePaths p = strokePaths({"M5 12.5l4.5 4.5l9.5-10"});
  return p;
}
const StrokePaths& langChevronPaths() {
  static const StrokePaths p = strokePaths({"M6 9l6 6 6-6"});
  return p;
}

// Letter case set aside (the whole of Unicode's folding).
std::string langFolded(std::string_view s) {
  gchar* f = g_utf8_casefold(s.data(), gssize(s.size()));
  std::string out = f ? f : "";
  g_free(f);
  return out;
}

}  // namespace

// ---- Values --------------------------------------------------------------------------------------------------------

const StrokePaths& languageGlobePaths() {
  static const StrokePaths p = strokePaths({"M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18z", "M3.5 9h17M3.5 15h17",
                                            "M12 3c-2.4 2.5-3.6 5.5-3.6 9s1.2 6.5 3.6 9",
                                            "M12 3c2.4 2.5 3.6 5.5 3.6 9s-1.2 6.5-3.6 9"});
  return p;
}

std::string nativeLanguageName(const std::string& code) {
  for (const auto& n : loc::nativeLanguageNames()) {
    if (n.code == code) return std::string(n.nativeName);
  }
  return code;
}

LanguageSample languageSample(const std::string& code) {
  struct Row {
    std::string_view code, glyph;
    bool italic;
  };
  static const std::array<Row, 17> kLangGlyphs = {{
      {"en", "&", true},
      {"de", "ß", false},
      {"fr", "ç", true},
      {"es", "ñ", true},
      {"pt", "ã", true},
      {"it", "è", true},
      {"pl", "ł", true},
      {"ru", "Я", true},
      {"uk", "ї", true},
      {"tr", "ş", true},
      {"zh", "简", false},
      {"zh_Hant", "繁", false},
      {"vi", "ư", true},
      {"id", "ng", true},
      {"hi", "अ", false},
      {"fa", "پ", false},
      {"ar", "ض", false},
  }};
  for (const Row& r : kLangGlyphs) {
    if (r.code == code) return {std::string(r.glyph), r.italic};
  }
  return {code, false};
}

std::string languageValue() {
  const auto& words = loc::l10n();
  if (loc::rememberedChoice() == loc::kSystemChoice) {
    return words.languageMatchPhoneValueShown(nativeLanguageName(loc::systemLanguage()));
  }
  return nativeLanguageName(loc::currentLanguage());
}

rt::Task<void> pickLanguage(BuildContext& ctx, bool fromSettings) {
  auto shown = showWremSheet<std::string>(
      ctx, [fromSettings](BuildContext&) { return make<LanguageSheet>({.fromSettings = fromSettings}); },
      {.scroll = true});
  std::optional<std::string> value = co_await shown;
  if (!value || *value == loc::rememberedChoice()) co_return;
  co_await loc::setAppLocale(*value);
}

// ---- The sheet -----------------------------------------------------------------------------------------------------

double LanguageSheet::rowStart(int n) {
  return std::min(motion::languageRowStagger * n, motion::languageRowStaggerMax);
}

double LanguageSheet::rowProgress(int n, double v) {
  const double s = rowStart(n);
  const double t = std::clamp((v - s) / motion::languageRowSpan, 0.0, 1.0);
  return motion::languageRowCurve()->transform(t);
}

std::optional<std::string> LanguageSheet::subtitleOf(const std::string& code) {
  std::string here = languageNameHere(code);
  if (langFolded(here) == langFolded(nativeLanguageName(code))) return std::nullopt;
  return here;
}

std::unique_ptr<StateBase> LanguageSheet::createState() const { return std::make_unique<LanguageSheetState>(); }

void LanguageSheetState::initState() {
  opened_ = loc::rememberedChoice();
  picked_ = opened_;
  in_ = AnimationController::create(vsync(), {.duration = motion::languageEntrance, .debugLabel = "language entrance"});
  std::weak_ptr<bool> alive = alive_;
  if (View* v = context().view()) {
    v->addPostFrameCallback([this, alive] {
      if (!alive.lock() || !mounted()) return;
      entrance_.play(context(), in_);
      if (Node* row = openedRow_.currentContext()) rt::detach(Scrollable::ensureVisible(*row, 0.5), "language row");
    });
  }
}

void LanguageSheetState::didChangeDependencies() {
  if (entranceOff(context())) in_->setValue(1);
}

void LanguageSheetState::dispose() {
  alive_.reset();
  entrance_.dispose();
  in_->dispose();
}

void LanguageSheetState::choose(const std::string& value) {
  if (busy_) return;
  haptic(Haptic::selectionClick);
  setState([&] {
    busy_ = true;
    picked_ = value;
  });
  std::weak_ptr<bool> alive = alive_;
  auto finish = [this, alive, value] {
    if (!alive.lock() || !mounted()) return;
    if (element().props.onChosen) {
      element().props.onChosen(value);
    } else {
      closeSheet(context(), std::any(value));
    }
  };
  if (motionStill(context())) {
    finish();
    return;
  }
  rt::detach(
      [](std::function<void()> then) -> rt::Task<void> {
        co_await rt::sleepMs(std::int64_t(motion::languageChoosePause.count()));
        then();
      }(finish),
      "language choice");
}

El LanguageSheetState::row(int n, El leading, std::string title, std::optional<std::string> subtitle,
                           const std::string& value) {
  El r = make<LanguageSheetRow>({.leading = std::move(leading),
                                 .title = std::move(title),
                                 .subtitle = std::move(subtitle),
                                 .selected = picked_ == value,
                                 .onTap = [this, value] {
                                   if (mounted()) choose(value);
                                 }});
  Controller in = in_;
  // The key stands outside the entrance's shift, so that the row is brought
  // into view where it comes to rest.
  El entering = make<AnimatedBuilder>({.animation = in_,
                                .builder = [in, n](BuildContext&, const El& child) {
                                  const double t = LanguageSheet::rowProgress(n, in->value());
                                  return make<Opacity>(
                                      {t, Transform::translate({0, (1 - t) * motion::languageRowRise}, child)});
                                },
                                .child = r});
  return value == opened_ ? keyed(Key(openedRow_), entering) : entering;
}

El LanguageSheetState::build(BuildContext& ctx) {
  const auto& words = loc::l10n();
  const auto& p = element().props;
  BoxDecoration tile;
  tile.color = WremColors::amberSoft();
  tile.borderRadius = BorderRadius::circular(kLangTileRadius);
  El head = padding(
      EdgeInsets::directional(kLangHeadSide, kLangHeadTop, kLangHeadSide, 0),
      Row({.crossAxisAlignment = CrossAxisAlignment::start,
           .children = {make<Container>({.alignment = Alignment::center,
                                         .decoration = std::move(tile),
                                         .width = kLangTile,
                                         .height = kLangTile,
                                         .child = make<StrokeIcon>({.paths = languageGlobePaths(),
                                                                    .size = kLangGlobe,
                                                                    .colour = WremColors::amber(),
                                                                    .stroke = kLangGlobeStroke})}),
                        hgap(kLangHeadGap),
                        Expanded(Column(
                            {.mainAxisSize = MainAxisSize::min,
                             .crossAxisAlignment = CrossAxisAlignment::start,
                             .children = {make<Text>({.text = words.languageTitle(),
                                                      .style = WremType::serif(kLangTitleSize)}),
                                          vgap(kLangLineAbove),
                                          make<Text>({.text = p.fromSettings ? words.languageRedrawLine()
                                                                             : words.languageLaterLine(),
                                                      .style = WremType::sans({.height = kLangLineHeight,
                                                                               .size = kLangLineSize})})}}))}}));

  std::vector<El> rows;
  const bool systemPicked = picked_ == loc::kSystemChoice;
  rows.push_back(row(0,
                     make<StrokeIcon>({.paths = langPhonePaths(),
                                       .size = kLangPhone,
                                       .colour = systemPicked ? WremColors::amber() : WremColors::text2(),
                                       .stroke = kLangPhoneStroke}),
                     words.languageMatchPhoneShown(), nativeLanguageName(loc::systemLanguage()), loc::kSystemChoice));
  rows.push_back(vgap(kLangAfterSystem));
  int n = 1;
  for (const std::string& code : loc::availableLanguages()) {
    rows.push_back(row(n++, make<LanguageGlyph>({.code = code, .selected = picked_ == code}), nativeLanguageName(code),
                       LanguageSheet::subtitleOf(code), code));
    rows.push_back(vgap(kLangAfterRow));
  }
  El list = make<SingleChildScrollView>(
      {.padding = EdgeInsets::fromLTRB(kLangListSide, kLangListTop, kLangListSide, kLangListBottom),
       .child = Column({.mainAxisSize = MainAxisSize::min,
                        .crossAxisAlignment = CrossAxisAlignment::stretch,
                        .children = std::move(rows)})});
  // The list fades out over its first and last 14 px into the sheet's
  // ground (the sheet is always surface2 below it).
  auto fade = [](bool top) {
    const Color ground = WremColors::surface2(), clear = ground.withOpacity(0);
    BoxDecoration d;
    d.gradient = Gradient::linear(Alignment::topCenter, Alignment::bottomCenter,
                                  top ? std::vector<Color>{ground, clear} : std::vector<Color>{clear, ground});
    return make<Positioned>({.left = 0,
                             .top = top ? std::optional<double>(0) : std::nullopt,
                             .right = 0,
                             .bottom = top ? std::nullopt : std::optional<double>(0),
                             .height = kLangListFade,
                             .child = make<IgnorePointer>({.child = make<Container>({.decoration = d})})});
  };
  list = make<Stack>({.children = {list, fade(true), fade(false)}});
  (void)ctx;
  return Column({.mainAxisSize = MainAxisSize::min,
                 .crossAxisAlignment = CrossAxisAlignment::stretch,
                 .children = {sheetHandle(), head, vgap(kLangListAbove), make<Flexible>({.child = list})}});
}

// ---- A row ---------------------------------------------------------------------------------------------------------

std::string LanguageSheetRow::spoken(const std::string& title, const std::optional<std::string>& subtitle) {
  return subtitle ? title + ", " + *subtitle : title;
}

El LanguageSheetRow::build(BuildContext& ctx) const {
  const bool sel = props.selected;
  const Duration look = langUnlessStill(ctx, motion::languageRowLook);
  BoxDecoration d;
  d.color = sel ? WremColors::amber().withOpacity(kLangRowFillAlpha) : WremColors::surface3();
  d.borderRadius = BorderRadius::circular(kLangRowRadius);
  d.border = sel ? Border::all(WremColors::amber(), kLangRowBorderSelected) : Border::all(WremColors::line(), kLangRowBorder);
  BoxDecoration lead;
  lead.color = sel ? WremColors::amber().withOpacity(kLangLeadingFillAlpha) : WremColors::surface2();
  lead.borderRadius = BorderRadius::circular(kLangLeadingRadius);
  lead.border = sel ? Border::all(WremColors::amber().withOpacity(kLangLeadingBorderAlpha), kLangLeadingBorder)
                    : Border::all(WremColors::line(), kLangLeadingBorder);
  std::vector<El> texts{make<Text>({.text = props.title,
                                    .style = WremType::sans({.color = WremColors::text(),
                                                             .size = kLangRowTitle,
                                                             .weight = FontWeight::semiBold})})};
  if (props.subtitle) {
    texts.push_back(vgap(kLangSubtitleAbove));
    texts.push_back(make<Text>(
        {.text = *props.subtitle,
         .style = WremType::sans({.color = sel ? WremColors::amberText() : WremColors::text(), .size = kLangRowSubtitle})}));
  }
  El body = make<AnimatedContainer>(
      {.padding = EdgeInsets::directional(kLangRowStart, kLangRowUpDown, kLangRowEnd, kLangRowUpDown),
       .decoration = std::move(d),
       .duration = look,
       .curve = motion::languageRowLookCurve(),
       .child = Row({.children = {make<AnimatedContainer>({.alignment = Alignment::center,
                                                           .decoration = std::move(lead),
                                                           .width = kLangLeading,
                                                           .height = kLangLeading,
                                                           .duration = look,
                                                           .curve = motion::languageRowLookCurve(),
                                                           .child = props.leading}),
                                  hgap(kLangTitleGap),
                                  Expanded(Column({.mainAxisSize = MainAxisSize::min,
                                                   .crossAxisAlignment = CrossAxisAlignment::start,
                                                   .children = std::move(texts)})),
                                  hgap(kLangRadioGap), make<LanguageRadio>({.selected = sel})}})});
  Semantics::Props s;
  s.button = true;
  s.inMutuallyExclusiveGroup = true;
  s.selected = sel;
  s.label = spoken(props.title, props.subtitle);
  s.container = true;
  s.excludeSemantics = true;
  s.onTap = props.onTap;
  s.child = make<PressScale>({.child = body, .onTap = props.onTap, .scale = kLangRowPress, .haptic = false});
  return make<Semantics>(std::move(s));
}

El LanguageRadio::build(BuildContext& ctx) const {
  const bool sel = props.selected;
  BoxDecoration ring;
  ring.shape = BoxShape::circle;
  ring.border = Border::all(sel ? WremColors::amber() : WremColors::line2(), kLangRadioBorder);
  BoxDecoration disc;
  disc.shape = BoxShape::circle;
  disc.color = WremColors::amber();
  return sizedBox(
      kLangRadioBox, kLangRadioBox,
      make<Stack>({.alignment = Alignment::center,
                   .children = {make<AnimatedContainer>({.decoration = std::move(ring),
                                                         .width = kLangRadioRing,
                                                         .height = kLangRadioRing,
                                                         .duration = langUnlessStill(ctx, motion::languageRadioRing)}),
                                make<AnimatedScale>(
                                    {.scale = sel ? 1.0 : 0.0,
                                     .duration = langUnlessStill(ctx, motion::languageRadioDisc),
                                     .curve = motion::languageRadioDiscCurve(),
                                     .child = make<Container>({.alignment = Alignment::center,
                                                               .decoration = std::move(disc),
                                                               .width = kLangRadioRing,
                                                               .height = kLangRadioRing,
                                                               .child = make<StrokeIcon>(
                                                                   {.paths = langCheckPaths(),
                                                                    .size = kLangRadioCheck,
                                                                    .colour = WremColors::onAmber(),
                                                                    .stroke = kLangRadioCheckStroke})})})}}));
}

El LanguageGlyph::build(BuildContext&) const {
  const LanguageSample s = languageSample(props.code);
  const bool one = g_utf8_strlen(s.glyph.c_str(), gssize(s.glyph.size())) == 1;
  TextStyle st = WremType::serif(one ? kLangGlyphOne : kLangGlyphMore,
                                 {.color = props.selected ? WremColors::amberText() : WremColors::text(),
                                  .height = 1.0,
                                  .weight = FontWeight::medium});
  st.fontStyle = s.italic ? FontStyle::italic : FontStyle::normal;
  return make<Text>({.text = s.glyph, .style = st, .direction = TextDirection::ltr, .textScale = 1.0});
}

// ---- The welcome screen's button -----------------------------------------------------------------------------------

El LanguageRow::build(BuildContext& ctx) const {
  const auto& words = loc::l10n();
  const std::string name = nativeLanguageName(loc::currentLanguage());
  BoxDecoration d;
  d.color = WremColors::surface2();
  d.borderRadius = BorderRadius::circular(kLangButtonRadius);
  d.border = Border::all(WremColors::line(), kLangButtonBorder);
  El bar = make<Container>(
      {.padding = EdgeInsets::directional(kLangButtonStart, 0, kLangButtonEnd, 0),
       .decoration = std::move(d),
       .height = kLangButtonHeight,
       .child = Row({.children = {make<StrokeIcon>({.paths = languageGlobePaths(),
                                                    .size = kLangButtonGlobe,
                                                    .colour = WremColors::amber(),
                                                    .stroke = kLangGlobeStroke}),
                                  hgap(kLangButtonGap),
                                  Expanded(excludeSemantics(make<Text>(
                                      {.text = name,
                                       .style = WremType::sans({.color = WremColors::text(),
                                                                .size = kLangButtonText,
                                                                .weight = FontWeight::medium}),
                                       .overflow = TextOverflow::ellipsis,
                                       .maxLines = 1}))),
                                  make<StrokeIcon>({.paths = langChevronPaths(),
                                                    .size = kLangButtonChevron,
                                                    .colour = WremColors::text()})}})});
  BuildContext* at = &ctx;
  return make<PressScale>({.child = bar,
                           .onTap = [at] { rt::detach(pickLanguage(*at, false), "language pick"); },
                           .scale = kLangButtonPress,
                           .haptic = true,
                           .label = words.languageButton(name)});
}

}  // namespace velmo::controls
