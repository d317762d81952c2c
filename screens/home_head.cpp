// The home head with its buttons and the link pill, the quick tiles and the pins.
#include <algorithm>
#include <utility>

#include "controls/count_badge.h"
#include "controls/fit_column.h"
#include "controls/motion.h"
#include "controls/press_scale.h"
#include "controls/send_pill.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/dates.h"
#include "l10n/desk_words.h"
#include "l10n/l10n.h"
#include "runtime/clock.h"
#include "screens/home_top.h"
#include "screens/search_screen.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/paint.h"
#include "ui/screen.h"
#include "ui/text_view.h"
#include "wide/wide_pane.h"

namespace velmo::screens {

using namespace velmo::ui;
using controls::WremColors;
using controls::WremType;
using HT = HomeTopMetrics;

namespace {

const controls::StrokePaths& headPlusPaths() {
  static const auto p = controls::strokePaths({"M12 5v14", "M5 12h14"});
  return p;
}
const controls::StrokePaths& headGearPaths() {
  static const auto p = controls::strokePaths(
      {"M12 12m-3 0a3 3 0 1 0 6 0a3 3 0 1 0-6 0",
       "M12 2v3", "M12 19v3", "M2 12h3", "M19 12h3", "M4.9 4.9l2.1 2.1", "M17 17l2.1 2.1", "M4.9 19.1L7 17",
       "M17 7l2.1-2.1"});
  return p;
}
const controls::StrokePaths& headNotePaths() {
  static const auto p = controls::strokePaths({"M6 3h9l4 4v14H6z", "M14 3v5h5", "M9 13h7", "M9 17h5"});
  return p;
}
const controls::StrokePaths& headBookmarkPaths() {
  static const auto p = controls::strokePaths({"M7 3h10v18l-5-4-5 4z"});
  return p;
}
const controls::StrokePaths& headMailPaths() {
  static const auto p = controls::strokePaths({"M3 6h18v12H3z", "M3 7l9 6 9-6"});
  return p;
}
const controls::StrokePaths& headArchivePaths() {
  static const auto p = controls::strokePaths({"M4 5h16v4H4z", "M5 9v10h14V9", "M10 13h4"});
  return p;
}
const controls::StrokePaths& headChevronPaths() {
  static const auto p = controls::strokePaths({"M9 6l6 6-6 6"});
  return p;
}

El headGlyph(const controls::StrokePaths& paths, double size, Color c, bool mirror = false) {
  return make<controls::StrokeIcon>({.paths = paths, .size = size, .colour = c, .mirror = mirror});
}

// One line that shrinks to fit its width and never grows.
El fitLine(std::string s, TextStyle style, std::optional<double> scale = std::nullopt) {
  return make<FittedBox>({.fit = BoxFit::scaleDown,
                          .alignment = Alignment::centerStart,
                          .child = make<Text>({.text = std::move(s),
                                               .style = std::move(style),
                                               .softWrap = false,
                                               .maxLines = 1,
                                               .textScale = scale})});
}

// A 48 by 48 touch target holding its 38 face at the top centre.
El headRoom(El face) {
  return sizedBox(HT::room, HT::room, align(Alignment::topCenter, std::move(face)));
}

El headCircle(Color border, El glyph) {
  return make<Container>({.alignment = Alignment::center,
                          .decoration = BoxDecoration{.border = Border::all(border, HT::faceBorder),
                                                      .shape = BoxShape::circle},
                          .width = HT::face,
                          .height = HT::face,
                          .child = std::move(glyph)});
}

El addScanButton(std::function<void()> onAdd) {
  El face = headCircle(WremColors::amber().withOpacity(HT::addBorderOpacity),
                       headGlyph(headPlusPaths(), HT::plusGlyph, WremColors::amber()));
  return make<controls::PressScale>({.child = headRoom(std::move(face)),
                                     .onTap = std::move(onAdd),
                                     .scale = HT::headPress,
                                     .haptic = true,
                                     .label = loc::l10n().homeAddAContact()});
}

El gearButton(std::function<void()> onSettings) {
  El face = headCircle(WremColors::line2(), headGlyph(headGearPaths(), HT::gearGlyph, WremColors::text2()));
  return make<controls::PressScale>({.child = headRoom(std::move(face)),
                                     .onTap = std::move(onSettings),
                                     .scale = HT::headPress,
                                     .haptic = true,
                                     .label = loc::l10n().commonSettings()});
}

El nameBlock(const std::string& sessionId) {
  return Column({.mainAxisSize = MainAxisSize::min,
                 .crossAxisAlignment = CrossAxisAlignment::stretch,
                 .children = {vgap(HT::nameGap),
                              fitLine(loc::l10n().homeYourVelmo(),
                                      WremType::mono(HT::yourSize, {.color = WremColors::text(),
                                                                    .letter = HT::yourLetter})),
                              vgap(HT::idGap),
                              fitLine(sessionId, WremType::mono(HT::idSize, {.color = WremColors::amberText(),
                                                                             .letter = HT::idLetter,
                                                                             .weight = FontWeight::bold}))}});
}

}  // namespace

El HomeHead::build(BuildContext& ctx) const {
  const auto& l = loc::l10n();
  const double scale = screenInfoOf(ctx).textScaleFactor;
  const bool compact = headCompact(Platform::isDesktop(), scale);
  const double dateScale = headDateScale(scale);
  const loc::LocalTime now = loc::LocalTime::fromEpochMs(props.nowMs);
  El weekday = fitLine(l.homeDateWeekday(loc::weekday(now)),
                       WremType::serif(HT::dateSize, {.color = WremColors::text(), .weight = FontWeight::normal}),
                       dateScale);
  El day = fitLine(loc::dayMonthLong(now),
                   WremType::serif(HT::dateSize, {.color = WremColors::amberText(), .italic = true,
                                                  .weight = FontWeight::light}),
                   dateScale);
  std::vector<El> dateKids{weekday, day};
  if (!compact) dateKids.push_back(nameBlock(props.sessionId));
  std::vector<El> row{Expanded(Column({.mainAxisSize = MainAxisSize::min,
                                       .crossAxisAlignment = CrossAxisAlignment::stretch,
                                       .children = std::move(dateKids)})),
                      make<SearchDoor>({.onTap = props.onSearch}), gearButton(props.onSettings)};
  if (!props.linkedComputer) row.push_back(addScanButton(props.onAdd));
  row.push_back(hgap(HT::pillGap));
  row.push_back(make<TorWrem>({.labelled = true, .n = props.n, .bridgesPage = props.bridgesPage}));
  std::vector<El> column{Row({.crossAxisAlignment = CrossAxisAlignment::start, .children = std::move(row)})};
  if (compact) column.push_back(nameBlock(props.sessionId));
  return padding(EdgeInsets::fromLTRB(HT::headPadX, HT::headPadTop, HT::headPadX, HT::headPadBottom),
                 Column({.mainAxisSize = MainAxisSize::min,
                         .crossAxisAlignment = CrossAxisAlignment::stretch,
                         .children = std::move(column)}));
}

// ---- The link pill ---------------------------------------------------------------------------------------------

std::unique_ptr<StateBase> TorWrem::createState() const { return std::make_unique<TorWremState>(); }

void TorWremState::initState() {
  ctl_ = AnimationController::create(vsync(), {.duration = Duration(HT::pulseMs), .debugLabel = "link pill"});
  if (auto& n = element().props.n) listen_ = rt::listen(n->changes(), [this] { changed(); });
}

void TorWremState::didChangeDependencies() { pulseSteps(); }

void TorWremState::dispose() {
  *alive_ = false;
  listen_.reset();
  clock_.cancel();
  ctl_->dispose();
}

void TorWremState::changed() {
  if (!mounted()) return;
  setState();
  pulseSteps();
}

void TorWremState::arm(std::optional<std::int64_t> at) {
  if (at == armedFor_ && clock_.active()) return;
  clock_.cancel();
  armedFor_ = at;
  if (!at) return;
  const std::int64_t wait = std::max<std::int64_t>(0, *at - rt::appClock().nowMs()) + HT::clockLateMs;
  std::weak_ptr<bool> alive = alive_;
  clock_ = rt::Timer::once(wait, [this, alive] {
    auto a = alive.lock();
    if (!a || !*a) return;
    armedFor_.reset();
    changed();
  });
}

void TorWremState::pulseSteps() {
  auto& n = element().props.n;
  if (!n || !mounted()) return;
  const HomeTopFacts f = n->facts();
  arm(f.link.until);
  const PillPulse::Step s = pulse_.step(pillPulses(f.link), f.bridgeAttempt, ctl_->isAnimating(), motionStill(context()));
  if (s.stop) {
    ctl_->stop();
    ctl_->setValue(0);
  }
  if (s.cycles) {
    runs_.push_back(*s.cycles);
    rt::detach(ctl_->repeat(0.0, 1.0, false, std::nullopt, *s.cycles), "link pill pulse");
  }
}

void TorWremState::tap() {
  auto& n = element().props.n;
  if (!n || !mounted()) return;
  switch (pillTap(n->facts())) {
    case PillTap::none:
      return;
    case PillTap::bridges:
      if (element().props.bridgesPage) {
        rt::detach(wide::deskPush(context(), controls::wremRoute(element().props.bridgesPage())), "bridges");
      }
      return;
    case PillTap::sheet:
      n->showTorSheet(context());
      return;
  }
}

El TorWremState::build(BuildContext& ctx) {
  const auto& p = element().props;
  const HomeTopFacts f = p.n ? p.n->facts() : HomeTopFacts{};
  const PillColours c = pillColours(f.link);
  const bool still = motionStill(ctx);
  auto ctl = ctl_;
  // The dot, the ring and the pulse ring, their colours moving over 260 ms.
  auto tweenDot = [c, ctl, still] {
    return make<TweenAnimationBuilder<Color>>(
      {.end = c.dot,
       .duration = Duration(HT::pillColourMs),
       .curve = curves::easeOutCubic,
       .builder = [c, ctl, still](BuildContext&, const Color& dotColour, const El&) {
         // The muted ring of "off" keeps its own colour; every other ring follows the dot.
         const Color ring = c.mutedRing ? c.ring.withOpacity(c.ringOpacity) : dotColour.withOpacity(c.ringOpacity);
         std::vector<El> layers;
         if (c.pulseRing && !still) {
           const double v = ctl->value();
           layers.push_back(opacity((1 - v) * HT::pulseOpacity,
                                    Transform::scale(0.5 + v, make<Container>(
                                                         {.decoration = BoxDecoration{
                                                              .border = Border::all(dotColour, HT::pillStroke),
                                                              .shape = BoxShape::circle},
                                                          .width = HT::pillRing,
                                                          .height = HT::pillRing}))));
         }
         layers.push_back(make<Container>({.decoration = BoxDecoration{.border = Border::all(ring, HT::pillStroke),
                                                                       .shape = BoxShape::circle},
                                           .width = HT::pillRing,
                                           .height = HT::pillRing}));
         layers.push_back(make<Container>({.decoration = BoxDecoration{.color = dotColour,
                                                                       .shape = BoxShape::circle},
                                           .width = HT::pillDot,
                                           .height = HT::pillDot}));
         return sizedBox(HT::pillDotBox, HT::pillDotBox,
                         make<Stack>({.alignment = Alignment::center, .children = std::move(layers)}));
       }});
  };
  // The pulse rebuilds the dot on each of its frames.
  El dot = make<AnimatedBuilder>(
      {.animation = ctl_, .builder = [tweenDot](BuildContext&, const El&) { return tweenDot(); }});
  El face;
  if (!p.labelled) {
    face = sizedBox(HT::pillBareBox, HT::pillBareBox, center(dot));
  } else {
    const TextStyle style = WremType::mono(HT::pillText, {.color = c.text});
    const double width = screenInfoOf(ctx).size.width * HT::pillWidthShare;
    const double userScale = screenInfoOf(ctx).textScaleFactor;
    const controls::PillFit fit = controls::fitPill(directionOf(ctx), style, f.link.text, width, userScale);
    El words = keyed(Key(std::string("pill-") + std::to_string(int(f.link.kind))),
                     make<ConstrainedBox>({.constraints = BoxConstraints{0, width, 0, kInfinity},
                                           .child = make<Text>({.text = fit.text,
                                                                .style = style,
                                                                .maxLines = 2,
                                                                .textScale = fit.scale})}));
    El swapped = make<AnimatedSwitcher>(
        {.child = words,
         .duration = Duration(HT::pillSwapMs),
         .switchInCurve = curves::easeOutCubic,
         .switchOutCurve = curves::easeInCubic,
         .transitionBuilder = [](El child, Anim a) {
           return make<FadeTransition>(
               {.opacity = a,
                .child = make<SlideTransition>({.position = drive<Offset>(a, [](double t) {
                                                  return Offset{0, HT::pillRise * (1 - t)};
                                                }),
                                                .child = child})});
         },
         .layoutBuilder = [](El current, const std::vector<El>& previous) {
           std::vector<El> kids(previous);
           if (current) kids.push_back(current);
           return make<Stack>({.alignment = Alignment::centerStart, .children = std::move(kids)});
         }});
    face = Row({.mainAxisSize = MainAxisSize::min,
                .children = {dot, hgap(HT::pillTextGap), make<Flexible>({.child = swapped})}});
  }
  const bool tappable = pillTap(f) != PillTap::none;
  // One node for screen readers: a live region speaking the status, a button
  // only while a tap leads somewhere; the whole pill is the tap target.
  El hit = tappable ? make<GestureDetector>({.onTap = [this] { tap(); }, .behavior = HitTestBehavior::opaque, .child = face})
                    : face;
  return make<Semantics>({.label = f.link.spoken,
                          .button = tappable,
                          .liveRegion = true,
                          .container = true,
                          .onTap = tappable ? std::function<void()>([this] { tap(); }) : std::function<void()>(),
                          .excludeSemantics = true,
                          .child = hit});
}

// ---- Tiles and pins --------------------------------------------------------------------------------------------

namespace {

El glyphTile(const controls::StrokePaths& paths, double box, double radius, double size) {
  return make<Container>({.alignment = Alignment::center,
                          .decoration = BoxDecoration{.color = WremColors::amberSoft(),
                                                      .borderRadius = BorderRadius::circular(radius)},
                          .width = box,
                          .height = box,
                          .child = headGlyph(paths, size, WremColors::amber())});
}

El quickTile(const controls::StrokePaths& paths, std::string title, std::string line, std::function<void()> onTap) {
  El body = Row({.crossAxisAlignment = CrossAxisAlignment::center,
                 .children = {glyphTile(paths, HT::tileFace, HT::tileFaceRadius, HT::tileGlyph), hgap(HT::tileGap),
                              Expanded(Column({.mainAxisSize = MainAxisSize::min,
                                               .crossAxisAlignment = CrossAxisAlignment::stretch,
                                               .spacing = 1,
                                               .children = {fitLine(title, WremType::serif(HT::tileTitle,
                                                                                           {.color = WremColors::text(),
                                                                                            .italic = true})),
                                                            make<Text>({.text = line,
                                                                        .style = WremType::sans(
                                                                            {.color = WremColors::text(),
                                                                             .size = HT::tileLine}),
                                                                        .overflow = TextOverflow::ellipsis,
                                                                        .maxLines = 2})}}))}});
  El card = make<Container>({.padding = EdgeInsets::all(HT::tilePad),
                             .decoration = BoxDecoration{.color = WremColors::surface2(),
                                                         .border = Border::all(WremColors::line(), HT::tileBorder),
                                                         .borderRadius = BorderRadius::circular(HT::tileRadius)},
                             .child = excludeSemantics(body)});
  return make<controls::PressScale>(
      {.child = card, .onTap = std::move(onTap), .scale = HT::tilePress, .haptic = true, .label = title});
}

}  // namespace

El quickTiles(std::function<void()> onNotes, std::function<void()> onSaved) {
  const auto& l = loc::l10n();
  return padding(EdgeInsets::fromLTRB(HT::headPadX, HT::tilesPadTop, HT::headPadX, HT::tilesPadTop),
                 make<IntrinsicHeight>(
                     {.child = Row({.crossAxisAlignment = CrossAxisAlignment::stretch,
                                    .children = {Expanded(quickTile(headNotePaths(), l.homeNoteToSelf(),
                                                                    l.homeOnlyOnThisPhoneShown(), std::move(onNotes))),
                                                 hgap(HT::tileGap),
                                                 Expanded(quickTile(headBookmarkPaths(), l.homeSaved(),
                                                                    l.homeKeptFromEveryChat(), std::move(onSaved)))}})}));
}

El HomePin::build(BuildContext& ctx) const {
  std::vector<El> titleRow{make<Flexible>({.child = make<Text>({.text = props.title,
                                                          .style = WremType::serif(HT::pinTitle,
                                                                                   {.color = WremColors::text(),
                                                                                    .italic = true}),
                                                          .overflow = TextOverflow::ellipsis,
                                                          .maxLines = 1})})};
  if (props.dot) {
    titleRow.push_back(hgap(HT::pinDotGap));
    titleRow.push_back(make<controls::BreathDot>({.color = *props.dot, .size = HT::pinDot}));
  }
  std::vector<El> row{glyphTile(props.glyph, HT::pinFace, HT::tileFaceRadius, HT::pinGlyph), hgap(HT::pinPad),
                      Expanded(Column({.mainAxisSize = MainAxisSize::min,
                                       .crossAxisAlignment = CrossAxisAlignment::start,
                                       .spacing = 1,
                                       .children = {Row({.children = std::move(titleRow)}),
                                                    make<Text>({.text = props.line,
                                                                .style = WremType::sans({.color = WremColors::text(),
                                                                                         .size = HT::pinLine}),
                                                                .overflow = TextOverflow::ellipsis,
                                                                .maxLines = 1})}}))};
  if (props.trailing) row.push_back(props.trailing);
  const Color border = props.lit ? WremColors::amber().withOpacity(HT::pinLitOpacity) : WremColors::line();
  El card = make<AnimatedContainer>(
      {.padding = EdgeInsets::all(HT::pinPad),
       .decoration = BoxDecoration{.color = WremColors::surface2(),
                                   .border = Border::all(border, HT::pinBorder),
                                   .borderRadius = BorderRadius::circular(HT::pinRadius)},
       .duration = motionStill(ctx) ? Duration(0) : Duration(HT::pinFadeMs),
       .curve = curves::easeOutCubic,
       .child = Row({.children = std::move(row)})});
  El pressed = make<controls::PressScale>(
      {.child = card, .onTap = props.onTap, .scale = HT::pinPress, .haptic = true, .label = props.title});
  return padding(EdgeInsets::fromLTRB(HT::headPadX, 0, HT::headPadX, HT::tilesPadTop - 2), pressed);
}

El requestsPin(std::int64_t count, std::function<void()> onTap) {
  const auto& l = loc::l10n();
  controls::CountBadge::Props badge = controls::CountBadge::forPin(count);
  return make<HomePin>({.glyph = headMailPaths(),
                        .title = l.homeRequests(),
                        .line = l.home1PersonWantsTo(count),
                        .trailing = make<controls::CountBadge>(badge),
                        .lit = true,
                        .onTap = std::move(onTap)});
}

El archivedPin(std::int64_t count, std::function<void()> onTap) {
  const auto& l = loc::l10n();
  const bool rtl = false;
  return make<HomePin>({.glyph = headArchivePaths(),
                        .title = l.homeArchived(),
                        .line = l.home1Chat(count),
                        .trailing = headGlyph(headChevronPaths(), HT::pinChevron, WremColors::text2(), rtl),
                        .lit = false,
                        .onTap = [onTap = std::move(onTap)] {
                          if (onTap) onTap();
                        }});
}

}  // namespace velmo::screens
