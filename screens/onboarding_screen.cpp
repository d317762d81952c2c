#include "screens/onboarding_screen.h"

#include <algorithm>
#include <cmath>

#include "l10n/numbers.h"
#include "ui/animation.h"

namespace velmo::screens {

namespace {

double onboardClamp01(double v) { return std::clamp(v, 0.0, 1.0); }

}  // namespace

std::vector<OnboardStep> onboardingSteps(bool desk) {
  return {OnboardStep::welcome, OnboardStep::identity, OnboardStep::name, OnboardStep::route,
          desk ? OnboardStep::desk : OnboardStep::delivery, OnboardStep::invite};
}

std::optional<int> OnboardingFlow::go(int index) {
  if (index < 0 || index >= static_cast<int>(steps_.size())) return std::nullopt;
  shown_ = index;
  return index;
}

std::optional<int> OnboardingFlow::back(int at, bool claimInFlight) {
  if (at == 0 || claimInFlight) return std::nullopt;
  return go(at - 1);
}

void OnboardingFlow::pageChanged(int page) {
  if (settled_ >= 0 && settled_ < static_cast<int>(steps_.size())) visited_.insert(steps_[settled_]);
  settled_ = page;
  shown_ = page;
}

std::string OnboardingFlow::counter() const {
  return loc::twoDigits(shown_ + 1) + " / " + loc::twoDigits(static_cast<std::int64_t>(steps_.size()));
}

double stepFrameShift(double d, double viewport, bool rtl) {
  const double shift = d * (viewport - kStepTravel);
  return rtl ? -shift : shift;
}

double stepFrameOpacity(double d, bool incoming) {
  const double a = onboardClamp01(std::fabs(d));
  if (incoming) return ui::curves::easeOut->transform(onboardClamp01((0.7 - a) / 0.7));
  return 1 - ui::curves::easeIn->transform(onboardClamp01(a / 0.3));
}

bool stepFrameTakesTaps(double d) { return onboardClamp01(std::fabs(d)) <= 0.01; }

double stepBarOpacity(double page) { return onboardClamp01(page); }

double stepTrackFill(double page, int segment) { return onboardClamp01(page + 1 - segment); }

std::array<std::string, 3> identityWords(std::string_view id) {
  std::array<std::string, 3> words{"...", "...", "..."};
  if (id.empty()) return words;
  std::size_t from = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::size_t at = id.find('-', from);
    words[i] = std::string(id.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) {
      // An id of fewer pieces: the missing words show as "...".
      return words;
    }
    from = at + 1;
  }
  return words;
}

double revealStartMs(RevealPart part) {
  switch (part) {
    case RevealPart::label: return 300;
    case RevealPart::word1: return 350;
    case RevealPart::word2: return 600;
    case RevealPart::word3: return 850;
    case RevealPart::separators: return 1150;
    case RevealPart::line: return 1300;
    case RevealPart::note: return 1450;
    case RevealPart::foot: return 1650;
  }
  return 0;
}

double revealProgress(double t, RevealPart part) {
  return onboardClamp01((t * kRevealMs - revealStartMs(part)) / kRevealPartMs);
}

double wordBlur(double b) {
  const double sigma = 6 * (1 - b);
  return sigma > 0.05 ? sigma : 0;
}

ShimmerBand shimmerBand(double s, double width) { return {-width + 3 * width * s, 3 * width * s}; }

RevealLook revealLook(double t, RevealPart part) {
  const double p = revealProgress(t, part);
  const bool word = part == RevealPart::word1 || part == RevealPart::word2 || part == RevealPart::word3;
  const double b = word ? p : ui::curves::easeOutCubic->transform(p);
  return RevealLook{b, 10 * (1 - b), word ? wordBlur(b) : 0};
}

double sigilProgress(double t) { return ui::curves::easeOutCubic->transform(onboardClamp01(t * kRevealMs / 1000)); }

double sigilAvatarScale(double t) {
  return 0.72 + 0.28 * ui::curves::easeOutBack->transform(onboardClamp01(t * kRevealMs / 1000));
}

}  // namespace velmo::screens

// ---- The steps as drawn -----------------------------------------------------------------------------------------

#include "controls/avatar.h"
#include "controls/entrance.h"
#include "controls/fit_column.h"
#include "controls/language_sheet.h"
#include "controls/motion.h"
#include "controls/press_scale.h"
#include "controls/stroke_icon.h"
#include "controls/theme.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/desk_words.h"
#include "l10n/l10n.h"
#include "l10n/marked.h"
#include "screens/handle_screen.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/screen.h"
#include "ui/text_view.h"

namespace velmo::screens {

std::vector<std::string> onboardingRoutes(bool skipDirect, bool currentBalanced) {
  if (skipDirect && !currentBalanced) return {"private"};
  return {"private", "balanced"};
}

NameAction nameAction(const std::string& state, bool claiming, const std::string& typed) {
  const auto& l = loc::l10n();
  if (claiming) return {l.handleClaiming(), true, true};
  if (state == "free") return {l.onboardingNameClaim(typed), true, true};
  return {l.onboardingNameSkip(), false, false};
}

namespace {

using namespace velmo::ui;
using controls::WremColors;
using controls::WremType;
using OM = OnboardMetrics;

// A catalogue text with its "*" pieces in the emphasis style.
El onboardMarked(const std::string& text, TextStyle base, TextStyle lit, TextAlign align = TextAlign::start) {
  TextSpan span;
  span.style = base;
  for (const auto& piece : loc::markedPieces(text)) {
    TextSpan run;
    run.text = piece.text;
    if (piece.emphasised) run.style = lit;
    span.children.push_back(std::move(run));
  }
  return make<RichText>({.text = std::move(span), .align = align});
}

double onboardHeadScale(BuildContext& ctx) { return std::min(screenInfoOf(ctx).textScaleFactor, 1.15); }

El onboardHeadline(BuildContext& ctx, const std::string& text, double size = OM::headline) {
  TextStyle base = WremType::serif(size, {.color = WremColors::text(), .height = 1.1, .weight = FontWeight::light});
  TextStyle lit = base;
  lit.color = WremColors::amberText();
  lit.fontStyle = controls::slant();
  TextSpan span;
  span.style = base;
  for (const auto& piece : loc::markedPieces(text)) {
    TextSpan run;
    run.text = piece.text;
    if (piece.emphasised) run.style = lit;
    span.children.push_back(std::move(run));
  }
  return make<Semantics>({.label = span.toPlainText(),
                          .header = true,
                          .excludeSemantics = true,
                          .child = make<RichText>({.text = std::move(span), .textScale = onboardHeadScale(ctx)})});
}

El onboardLead(const std::string& text) {
  return make<Text>({.text = text, .style = WremType::sans({.color = WremColors::text(), .height = 1.55, .size = OM::lead})});
}

// The full-width primary action.
El onboardCta(const std::string& label, std::function<void()> onTap) {
  BoxDecoration pill;
  pill.color = WremColors::amber();
  pill.borderRadius = BorderRadius::circular(OM::ctaHeight / 2);
  El text = make<Text>({.text = label,
                        .style = WremType::sans({.color = WremColors::onAmber(), .size = OM::cta, .weight = FontWeight::semiBold}),
                        .align = TextAlign::center});
  El box = make<Container>({.alignment = Alignment::center,
                            .decoration = pill,
                            .constraints = BoxConstraints{0, kInfinity, OM::ctaHeight, kInfinity},
                            .child = text});
  return make<controls::PressScale>({.child = box, .onTap = std::move(onTap), .scale = OM::ctaPress, .label = label});
}

El onboardLink(const std::string& label, std::function<void()> onTap) {
  El text = make<Text>({.text = label,
                        .style = WremType::sans({.color = WremColors::text(), .size = OM::link, .weight = FontWeight::medium}),
                        .align = TextAlign::center});
  return make<controls::PressScale>({.child = padding(EdgeInsets::symmetric(0, OM::gapCompact), center(text)),
                                     .onTap = std::move(onTap),
                                     .scale = OM::linkPress,
                                     .label = label});
}

El onboardLabel(const std::string& text) {
  TextStyle st = WremType::mono(OM::label, {.color = WremColors::amberText(), .letter = OM::labelTrack / OM::label});
  st.letterSpacing = controls::track(OM::labelTrack);
  return make<Text>({.text = text, .style = st, .align = TextAlign::center});
}

El onboardBadge(const std::string& glyph) {
  BoxDecoration d;
  d.color = WremColors::amberSoft();
  d.borderRadius = BorderRadius::circular(OM::badgeRadius);
  d.border = Border::all(WremColors::amber().withOpacity(0.55), OM::hairline);
  return make<Container>({.alignment = Alignment::center,
                          .decoration = d,
                          .width = OM::badge,
                          .height = OM::badge,
                          .child = make<Text>({.text = glyph, .style = WremType::sans({.color = WremColors::amberText(), .size = OM::lead})})});
}

BoxDecoration onboardCardLook(bool selected = false) {
  BoxDecoration d;
  d.color = WremColors::surface2();
  d.borderRadius = BorderRadius::circular(OM::cardRadius);
  d.border = Border::all(selected ? WremColors::amber() : WremColors::line(), selected ? 1.0 : OM::hairline);
  return d;
}

// An information card: read as one node.
El onboardCard(const std::string& glyph, const std::string& title, const std::string& text) {
  El words = Column({.crossAxisAlignment = CrossAxisAlignment::start,
                     .children = {make<Text>({.text = title,
                                              .style = WremType::sans({.height = 1.35, .size = OM::lead, .weight = FontWeight::semiBold})}),
                                  make<Text>({.text = text, .style = WremType::sans({.height = 1.5, .size = OM::link})})}});
  El row = Row({.crossAxisAlignment = CrossAxisAlignment::start,
                .spacing = OM::gap,
                .children = {excludeSemantics(onboardBadge(glyph)), Expanded(words)}});
  return make<Semantics>({.label = title + "\n" + text,
                          .container = true,
                          .excludeSemantics = true,
                          .child = make<Container>({.padding = EdgeInsets::all(OM::cardPad), .decoration = onboardCardLook(), .child = row})});
}

// A step: the body, filling the page above the foot, and the foot's actions.
El onboardStepPage(double top, CrossAxisAlignment cross, std::vector<El> body, std::vector<El> foot) {
  El column = make<controls::FitColumn>(
      {.padding = EdgeInsets{OM::side, top, OM::side, OM::bodyBelow}, .crossAlign = cross, .children = std::move(body)});
  El footCol = Column({.mainAxisSize = MainAxisSize::min,
                       .crossAxisAlignment = CrossAxisAlignment::stretch,
                       .spacing = OM::gapCompact,
                       .children = std::move(foot)});
  return Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                 .children = {Expanded(column),
                              padding(EdgeInsets{OM::side, OM::footAbove, OM::side, OM::footBelow},
                                      make<Semantics>({.container = true, .child = footCol}))}});
}

// An element rising in: its opacity v and (1 - v) × rise pixels lower.
El onboardRise(double v, double rise, El child) {
  return opacity(v, Transform::translate(Offset(0, (1 - v) * rise), std::move(child)));
}

double onboardSpan(double t, double from, double to) {
  return curves::easeOutCubic->transform(std::clamp((t - from) / (to - from), 0.0, 1.0));
}

// ---- welcome

class WelcomeStep final : public StatefulElement {
 public:
  struct Props {
    std::function<void()> next;
    bool firstVisit = true;
    std::shared_ptr<OnboardingNeighbours> n;
  };
  explicit WelcomeStep(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

class WelcomeStepState final : public State<WelcomeStep> {
 public:
  void initState() override {
    in_ = AnimationController::create(vsync(), {.duration = Duration(OM::welcomeInMs), .debugLabel = "welcome in"});
  }
  void didChangeDependencies() override {
    if (started_) return;
    started_ = true;
    if (element().props.firstVisit && !controls::entranceOff(context())) {
      rt::detach(in_->forward(0.0), "welcome in");
    } else {
      in_->setValue(1);
    }
  }
  void dispose() override { in_->dispose(); }
  El build(BuildContext& ctx) override {
    const bool compact = screenInfoOf(ctx).size.height < OM::compactBelow;
    auto n = element().props.n;
    auto next = element().props.next;
    const auto& l = loc::l10n();
    const double gap = compact ? OM::gapCompact : OM::gapWide;
    const double orbSize = compact ? OM::orbCompact : OM::orb;
    BoxDecoration orb;
    orb.shape = BoxShape::circle;
    orb.gradient = Gradient::radial(Alignment(-0.3, -0.3), 1.0, {WremColors::amber(), WremColors::amberDeep()});
    TextStyle bullet = WremType::sans({.color = WremColors::text(), .height = 1.55, .size = OM::lead});
    TextStyle bulletLit = bullet;
    bulletLit.fontWeight = FontWeight::semiBold;
    TextStyle note = WremType::sans({.color = WremColors::text2(), .height = 1.5, .size = OM::note});
    auto bulletRow = [&](const std::string& text) {
      BoxDecoration dot;
      dot.shape = BoxShape::circle;
      dot.color = WremColors::amber();
      const double lower = OM::lead * screenInfoOf(ctx).textScaleFactor * 1.55 / 2 - OM::dot / 2;
      return Row({.crossAxisAlignment = CrossAxisAlignment::start,
                  .spacing = OM::gap,
                  .children = {padding(EdgeInsets{0, std::max(0.0, lower), 0, 0},
                                       make<Container>({.decoration = dot, .width = OM::dot, .height = OM::dot})),
                               Expanded(onboardMarked(text, bullet, bulletLit))}});
    };
    TextStyle footNote = WremType::mono(OM::label, {.color = WremColors::text3()});
    footNote.letterSpacing = controls::track(OM::counterTrack);
    struct Part {
      double from, to, rise;
      El child;
    };
    std::vector<Part> parts = {
        {0, 0.5, 0, make<Container>({.decoration = orb, .width = orbSize, .height = orbSize})},
        {0.15, 0.5, 8, onboardLabel(l.onboardingPrivateByDefault())},
        {0.22, 0.65, OM::rise, onboardHeadline(ctx, l.onboardingPrivateMessaging(),
                                               compact ? OM::welcomeHeadlineCompact : OM::welcomeHeadline)},
        {0.40, 0.78, OM::rise, bulletRow(l.onboardingYourNameIsThree())},
        {0.48, 0.86, OM::rise, bulletRow(l.onboardingNobodyGetsInUnless())},
        {0.56, 0.94, OM::rise, bulletRow(l.onboardingTheFirstConnectionTakes())},
        {0.62, 1.0, OM::rise,
         padding(EdgeInsets{OM::dot + OM::gap, 0, 0, 0},
                 make<Text>({.text = l.onboardingYourIdentityLivesOnShown(), .style = note}))},
        {0.68, 1.0, OM::rise, make<Text>({.text = l.onboardingVelmoIsOpenSource(), .style = footNote, .align = TextAlign::center})},
    };
    auto in = in_;
    std::vector<El> body;
    for (auto& p : parts) {
      const double from = p.from, to = p.to, rise = p.rise;
      body.push_back(make<AnimatedBuilder>({.animation = in,
                                            .builder = [in, from, to, rise](BuildContext&, const El& child) -> El {
                                              return onboardRise(onboardSpan(in->value(), from, to), rise, child);
                                            },
                                            .child = p.child}));
      body.push_back(vgap(gap));
    }
    body.pop_back();
    std::vector<El> foot = {create<controls::LanguageRow>(), onboardCta(l.onboardingBegin(), [next] { next(); })};
    foot.push_back(onboardLink(l.onboardingHaveABackupRestore(), [n, &ctx] {
      if (n->restore) n->restore(ctx);
    }));
    if (n->desk) {
      foot.push_back(onboardLink(l.onboardingLinkToMyPhone(), [n, &ctx] {
        controls::haptic(controls::Haptic::selectionClick);
        if (n->linkPhone) n->linkPhone(ctx);
      }));
    }
    El footCol = Column({.mainAxisSize = MainAxisSize::min,
                         .crossAxisAlignment = CrossAxisAlignment::stretch,
                         .spacing = OM::gapCompact,
                         .children = std::move(foot)});
    El footIn = make<AnimatedBuilder>({.animation = in,
                                       .builder = [in](BuildContext&, const El& child) -> El {
                                         return onboardRise(onboardSpan(in->value(), 0.68, 1.0), 10, child);
                                       },
                                       .child = footCol});
    return onboardStepPage(compact ? OM::topWelcomeCompact : OM::topWelcome, CrossAxisAlignment::start, std::move(body),
                           {footIn});
  }

 private:
  std::shared_ptr<AnimationController> in_;
  bool started_ = false;
};

std::unique_ptr<StateBase> WelcomeStep::createState() const { return std::make_unique<WelcomeStepState>(); }

// ---- identity


class IdentityStep final : public StatefulElement {
 public:
  struct Props {
    std::shared_ptr<OnboardingNeighbours> n;
    std::function<void()> next;
    bool firstVisit = true;
  };
  explicit IdentityStep(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

// A band of light across the word pill while the shimmer runs: one pill
// width long, clipped to the pill, sweeping from left to right.
class ShimmerPainter final : public CustomPainter {
 public:
  explicit ShimmerPainter(std::shared_ptr<AnimationController> shimmer) : shimmer_(std::move(shimmer)) {
    repaint = &shimmer_->changes();
  }
  void paint(Canvas& canvas, Size size) override {
    if (!shimmer_->isAnimating() || size.width <= 0) return;
    const ShimmerBand band = shimmerBand(shimmer_->value(), size.width);
    canvas.save();
    canvas.clipRRect(RRect::fromRect(Rect::fromLTWH(0, 0, size.width, size.height), BorderRadius::circular(size.height / 2)));
    Paint p;
    const Color lit = WremColors::amber().withOpacity(kShimmerAlpha);
    p.shader = Gradient::linear(Alignment::centerLeft, Alignment::centerRight,
                                {lit.withOpacity(0), lit, lit.withOpacity(0)});
    canvas.drawRect(Rect::fromLTRB(band.left, 0, band.right, size.height), p);
    canvas.restore();
  }
  bool shouldRepaint(const CustomPainter& old) const override {
    return static_cast<const ShimmerPainter&>(old).shimmer_ != shimmer_;
  }

 private:
  std::shared_ptr<AnimationController> shimmer_;
};

class IdentityStepState final : public State<IdentityStep> {
 public:
  void initState() override {
    reveal_ = AnimationController::create(vsync(), {.duration = Duration(static_cast<int>(kRevealMs)),
                                                    .debugLabel = "identity reveal"});
    shimmer_ = AnimationController::create(vsync(), {.duration = Duration(static_cast<int>(kShimmerMs)),
                                                     .debugLabel = "identity shimmer"});
    shimmerPaint_ = std::make_shared<ShimmerPainter>(shimmer_);
    if (auto* c = element().props.n->changes) {
      changes_ = c;
      listener_ = c->addListener([this] {
        if (mounted()) setState();
      });
    }
  }
  void didChangeDependencies() override {
    if (started_) return;
    started_ = true;
    if (element().props.firstVisit && !controls::entranceOff(context())) {
      rt::detach(reveal_->forward(0.0), "identity reveal");
      rt::detach(shimmer_->repeat(0.0, 1.0, false, std::nullopt, kShimmerSweeps), "identity shimmer");
    } else {
      reveal_->setValue(1);
    }
  }
  void dispose() override {
    *alive_ = false;
    if (changes_) changes_->removeListener(listener_);
    reveal_->dispose();
    shimmer_->dispose();
  }
  El build(BuildContext&) override {
    auto n = element().props.n;
    const auto& l = loc::l10n();
    const std::string id = n->identityId ? n->identityId() : std::string();
    const auto words = identityWords(id);
    auto reveal = reveal_;
    auto part = [reveal](RevealPart which, El child) {
      return make<AnimatedBuilder>({.animation = reveal,
                                    .builder = [reveal, which](BuildContext&, const El& c) -> El {
                                      const RevealLook look = revealLook(reveal->value(), which);
                                      return opacity(look.opacity,
                                                     Transform::translate(Offset(0, look.below),
                                                                          make<ImageBlur>({.sigma = look.blur, .child = c})));
                                    },
                                    .child = std::move(child)});
    };
    // The sigil: the avatar the id selects, coming in over the first second.
    El avatar = make<controls::VelmoAvatar>(
        {.seed = id.empty() ? std::string("Velmo") : id,
         .size = OM::avatar,
         .choice = id.empty() ? std::nullopt : std::optional<std::int64_t>(controls::autoFace(id))});
    BoxDecoration ring;
    ring.shape = BoxShape::circle;
    ring.border = Border::all(WremColors::amber().withOpacity(0.92), 1.5);
    El sigil = make<AnimatedBuilder>(
        {.animation = reveal,
         .builder = [reveal](BuildContext&, const El& c) -> El {
           const double p = sigilProgress(reveal->value());
           return opacity(p, Transform::scale(sigilAvatarScale(reveal->value()), c));
         },
         .child = make<Container>({.alignment = Alignment::center, .decoration = ring, .width = OM::sigil,
                                   .height = OM::sigil, .child = excludeSemantics(avatar)})});
    // The word pill, always left to right.
    TextStyle wordStyle = WremType::mono(OM::word, {.color = WremColors::amberText(), .weight = FontWeight::medium});
    wordStyle.letterSpacing = controls::track(OM::wordTrack);
    TextStyle sepStyle = WremType::mono(OM::word, {.color = WremColors::amberText(), .weight = FontWeight::normal});
    const RevealPart wordParts[3] = {RevealPart::word1, RevealPart::word2, RevealPart::word3};
    std::vector<El> row;
    for (int i = 0; i < 3; ++i) {
      if (i > 0) row.push_back(part(RevealPart::separators, make<Text>({.text = " \xC2\xB7 ", .style = sepStyle})));
      row.push_back(part(wordParts[i], make<Text>({.text = words[i], .style = wordStyle})));
    }
    BoxDecoration pill;
    pill.color = WremColors::amberSoft();
    pill.border = Border::all(WremColors::amber(), OM::hairline);
    pill.borderRadius = BorderRadius::circular(OM::ctaHeight);
    El pillBox = make<Semantics>(
        {.label = words[0] + " \xC2\xB7 " + words[1] + " \xC2\xB7 " + words[2],
         .excludeSemantics = true,
         .child = make<FittedBox>({.fit = BoxFit::scaleDown,
                                   .child = make<CustomPaint>(
                                       {.foregroundPainter = shimmerPaint_,
                                        .child = make<Container>(
                                            {.padding = EdgeInsets::symmetric(OM::pillPadX, OM::pillPadY),
                                             .decoration = pill,
                                             .child = Row({.mainAxisSize = MainAxisSize::min,
                                                           .textDirection = TextDirection::ltr,
                                                           .children = std::move(row)})})})})});
    TextStyle line = WremType::serif(OM::line, {.color = WremColors::text(), .height = 1.25, .weight = FontWeight::light});
    TextStyle lineLit = line;
    lineLit.color = WremColors::amberText();
    lineLit.fontStyle = controls::slant();
    TextStyle note = WremType::sans({.color = WremColors::text2(), .height = 1.55, .size = OM::note});
    TextStyle noteLit = note;
    noteLit.fontWeight = FontWeight::medium;
    std::vector<El> body = {
        Spacer(),
        sigil,
        vgap(OM::gapWide),
        part(RevealPart::label, onboardLabel(l.onboardingYourVelmoId())),
        vgap(OM::gap),
        pillBox,
        vgap(OM::gapWide),
        part(RevealPart::line, onboardMarked(l.onboardingThreeWords(), line, lineLit, TextAlign::center)),
        vgap(OM::gap),
        part(RevealPart::note, onboardMarked(l.onboardingGeneratedFromAKeyShown(), note, noteLit, TextAlign::center)),
        Spacer(),
    };
    std::weak_ptr<bool> alive = alive_;
    auto next = element().props.next;
    std::vector<El> foot = {onboardCta(l.onboardingUseThisName(), [this, alive, n, next, id] {
      if (alive.expired() || !*alive.lock() || keeping_) return;
      keeping_ = true;
      rt::detach(keep(alive, n, next, id), "identity kept");
    })};
    const bool mayTry = !(n->myHandle && n->myHandle()) && !(n->claimInFlight && n->claimInFlight());
    if (mayTry) {
      foot.push_back(onboardLink(l.onboardingTryAnother(), [this, alive, n] {
        if (alive.expired() || !*alive.lock() || regenerating_ || !n->regenerate) return;
        regenerating_ = true;
        rt::detach(regenerate(alive, n), "identity regenerated");
      }));
    }
    El footCol = Column({.mainAxisSize = MainAxisSize::min,
                         .crossAxisAlignment = CrossAxisAlignment::stretch,
                         .spacing = OM::gapCompact,
                         .children = std::move(foot)});
    return onboardStepPage(OM::topIdentity, CrossAxisAlignment::center, std::move(body),
                           {part(RevealPart::foot, footCol)});
  }

 private:
  rt::Task<void> keep(std::weak_ptr<bool> alive, std::shared_ptr<OnboardingNeighbours> n, std::function<void()> next,
                      std::string id) {
    try {
      if (n->keepName) co_await n->keepName(id);
    } catch (const std::exception&) {
      // The avatar choice can be made again in the profile; the walk-through goes on.
    }
    auto a = alive.lock();
    if (!a || !*a) co_return;
    keeping_ = false;
    next();
  }
  rt::Task<void> regenerate(std::weak_ptr<bool> alive, std::shared_ptr<OnboardingNeighbours> n) {
    try {
      co_await n->regenerate();
    } catch (const std::exception&) {
      // The words stay as they were; "Try another" can be tapped again.
    }
    auto a = alive.lock();
    if (!a || !*a) co_return;
    setState([&] { regenerating_ = false; });
    // The new words land with one sweep of light.
    if (!motionStill(context())) rt::detach(shimmer_->forward(0.0), "identity shimmer");
  }

  std::shared_ptr<AnimationController> reveal_, shimmer_;
  PainterPtr shimmerPaint_;
  rt::Notifier* changes_ = nullptr;
  rt::ListenerId listener_{};
  bool started_ = false;
  bool keeping_ = false;
  bool regenerating_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

std::unique_ptr<StateBase> IdentityStep::createState() const { return std::make_unique<IdentityStepState>(); }

// ---- name

class NameStep final : public StatefulElement {
 public:
  struct Props {
    std::shared_ptr<OnboardingNeighbours> n;
    std::function<void()> next;
  };
  explicit NameStep(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

class NameStepState final : public State<NameStep> {
 public:
  void initState() override {
    auto& n = *element().props.n;
    if (n.claimer) claimer_ = n.claimer(field_);
    if (claimer_) {
      listener_ = claimer_->changes().addListener([this] {
        if (mounted()) setState();
      });
    }
  }
  void dispose() override {
    *alive_ = false;
    if (claimer_) claimer_->changes().removeListener(listener_);
    claimer_.reset();
  }
  El build(BuildContext& ctx) override {
    auto n = element().props.n;
    auto next = element().props.next;
    const auto& l = loc::l10n();
    const std::optional<std::string> mine = n->myHandle ? n->myHandle() : std::nullopt;
    if (mine) {
      return onboardStepPage(OM::topOther, CrossAxisAlignment::stretch,
                             {onboardHeadline(ctx, l.onboardingNameHeadline()), vgap(OM::gapWide),
                              onboardCard("@", l.handleYouAre(*mine), l.onboardingNameLine())},
                             {onboardCta(l.onboardingContinue(), [next] { next(); })});
    }
    const std::string state = claimer_ ? claimer_->state() : std::string();
    const bool claiming = claimer_ && claimer_->claiming();
    const bool slow = claimer_ && claimer_->slow();
    const std::string typed = claimer_ ? claimer_->typed() : std::string();
    const NameAction act = nameAction(state, claiming, typed);
    std::weak_ptr<bool> alive = alive_;
    FocusNode* focus = &focus_;
    auto skip = [focus, next] {
      focus->unfocus();
      next();
    };
    std::vector<El> foot = {onboardCta(act.label, act.claims ? std::function<void()>([this, alive] {
                                                      if (auto a = alive.lock(); a && *a) claim();
                                                    })
                                                             : std::function<void()>(skip))};
    if (act.skipLink) foot.push_back(onboardLink(l.onboardingNameSkip(), skip));

    TextStyle fieldStyle = WremType::mono(OM::word, {.color = WremColors::text()});
    El at = make<Text>({.text = "@", .style = WremType::mono(OM::word, {.color = WremColors::amberText()})});
    OnboardClaimer* claimer = claimer_.get();
    El field = make<EditableText>({.controller = &field_,
                                   .focusNode = &focus_,
                                   .style = fieldStyle,
                                   .cursorColor = WremColors::amber(),
                                   .inputFormatters = {formatters::lengthLimit(20)},
                                   .onChanged = [claimer](const std::string& t) {
                                     if (claimer) claimer->onTyped(t);
                                   },
                                   .semanticsLabel = l.onboardingNameHeadline()});
    El fieldBox = make<Container>({.padding = EdgeInsets::all(OM::cardPad),
                                   .decoration = onboardCardLook(),
                                   .child = Row({.spacing = OM::gapCompact, .children = {at, Expanded(field)}})});
    const HandleAvailabilityLine line = handleAvailability(state, slow && !claiming);
    El availability = make<Text>(
        {.text = line.text.empty() ? std::string(" ") : line.text,
         .style = WremType::sans({.color = handleAvailabilityColour(line.tone), .size = OM::link})});
    return onboardStepPage(OM::topOther, CrossAxisAlignment::stretch,
                           {onboardHeadline(ctx, l.onboardingNameHeadline()), vgap(OM::gap),
                            onboardLead(l.onboardingNameLine()), vgap(OM::gapWide), fieldBox, vgap(OM::gapCompact),
                            availability},
                           std::move(foot));
  }

 private:
  void claim() { rt::detach(claimNow(alive_), "handle claim"); }
  rt::Task<void> claimNow(std::weak_ptr<bool> alive) {
    if (!claimer_) co_return;
    const std::string handle = claimer_->typed();
    focus_.unfocus();
    auto n = element().props.n;
    auto next = element().props.next;
    std::optional<std::string> answer;
    try {
      answer = co_await claimer_->claim();
    } catch (const std::exception&) {
      answer = std::string("error: bad answer from the registry");
    }
    auto a = alive.lock();
    if (!a || !*a || !answer) co_return;
    if (*answer == "ok") {
      controls::haptic(controls::Haptic::mediumImpact);
      if (n->toast) n->toast(context(), loc::l10n().handleYouAre(handle));
      next();
      co_return;
    }
    if (n->toast) n->toast(context(), claimer_->refusal(*answer, handle));
  }

  TextEditingController field_;
  FocusNode focus_{"handle field"};
  std::unique_ptr<OnboardClaimer> claimer_;
  rt::ListenerId listener_{};
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

std::unique_ptr<StateBase> NameStep::createState() const { return std::make_unique<NameStepState>(); }

// ---- route

El onboardModeCard(const std::string& key, const std::string& title, const std::string& cost, const std::string& gain,
                   std::optional<std::string> badge, bool selected, std::function<void()> onTap) {
  std::vector<El> head = {Expanded(make<Text>(
      {.text = title, .style = WremType::sans({.height = 1.35, .size = OM::lead, .weight = FontWeight::semiBold})}))};
  if (badge) {
    head.push_back(make<Text>({.text = *badge, .style = WremType::mono(OM::label, {.color = WremColors::amberText()})}));
  }
  El words = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                     .spacing = OM::gapCompact / 2,
                     .children = {Row({.children = std::move(head)}),
                                  make<Text>({.text = cost, .style = WremType::sans({.color = WremColors::text2(), .size = OM::link})}),
                                  make<Text>({.text = gain, .style = WremType::sans({.size = OM::link})})}});
  El card = make<Container>({.padding = EdgeInsets::all(OM::cardPad), .decoration = onboardCardLook(selected), .child = words});
  const std::string label = title;
  if (!onTap) return keyed(Key(key), make<Semantics>({.label = label, .container = true, .excludeSemantics = true, .child = card}));
  return keyed(Key(key), make<Semantics>({.label = label,
                                          .button = true,
                                          .selected = selected,
                                          .inMutuallyExclusiveGroup = true,
                                          .onTap = onTap,
                                          .excludeSemantics = true,
                                          .child = make<controls::PressScale>({.child = card, .onTap = onTap})}));
}

class RouteStep final : public StatefulElement {
 public:
  struct Props {
    std::shared_ptr<OnboardingNeighbours> n;
    std::function<void()> next;
  };
  explicit RouteStep(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

class RouteStepState final : public State<RouteStep> {
 public:
  void dispose() override { *alive_ = false; }
  El build(BuildContext& ctx) override {
    auto n = element().props.n;
    const auto& l = loc::l10n();
    const std::string mode = n->sendMode ? n->sendMode() : std::string("private");
    const auto routes = onboardingRoutes(n->skipDirect && n->skipDirect(), mode == "balanced");
    const bool blocked = routes.size() == 1;
    const std::string pick = pick_.value_or(mode == "balanced" ? "balanced" : "private");
    std::vector<El> body = {onboardHeadline(ctx, l.onboardingHowYourMessages()), vgap(OM::gap),
                            onboardLead(blocked ? l.onboardingRouteBlockedLead() : l.onboardingRouteLead())};
    for (const auto& route : routes) {
      body.push_back(vgap(OM::gap));
      std::function<void()> tap;
      if (!blocked) {
        tap = [this, route] {
          if (!mounted()) return;
          controls::haptic(controls::Haptic::selectionClick);
          setState([&] { pick_ = route; });
        };
      }
      if (route == "private") {
        body.push_back(onboardModeCard("routeCard-private", l.modesPrivate(), l.onboardingRoutePrivateCost(),
                                       blocked ? l.onboardingRouteBlockedGain() : l.onboardingRoutePrivateGain(),
                                       l.modesDefault(), !blocked && pick == route, tap));
      } else {
        body.push_back(onboardModeCard("routeCard-balanced", l.modesFast(), l.onboardingRouteFastCost(),
                                       l.onboardingRouteFastGain(), std::nullopt, pick == route, tap));
      }
    }
    return onboardStepPage(OM::topOther, CrossAxisAlignment::stretch, std::move(body),
                           {onboardCta(l.onboardingContinue(), [this, pick] {
                             if (!mounted() || busy_) return;
                             busy_ = true;
                             rt::detach(settle(pick, alive_), "route chosen");
                           })});
  }

 private:
  rt::Task<void> settle(std::string route, std::weak_ptr<bool> alive) {
    auto n = element().props.n;
    auto next = element().props.next;
    bool ok = true;
    try {
      if (n->setSendMode) co_await n->setSendMode(route);
    } catch (const std::exception&) {
      ok = false;
    }
    auto a = alive.lock();
    if (!a || !*a) co_return;
    busy_ = false;  // cleared on every way out
    if (!ok) {
      if (n->toast) n->toast(context(), loc::l10n().modesNotChanged());
      co_return;
    }
    next();
  }

  std::optional<std::string> pick_;
  bool busy_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

std::unique_ptr<StateBase> RouteStep::createState() const { return std::make_unique<RouteStepState>(); }

// ---- desktop run

El onboardDeskStep(BuildContext& ctx, const OnboardingNeighbours& n, std::function<void()> next) {
  const auto& l = loc::l10n();
  std::vector<El> body = {onboardHeadline(ctx, l.onboardingDeskRunTitle()), vgap(OM::gap),
                          onboardLead(l.onboardingDeskRunLead())};
  if (n.deskRunSection) {
    if (El section = n.deskRunSection()) {
      body.push_back(vgap(OM::gapWide));
      body.push_back(section);
    }
  }
  return onboardStepPage(OM::topOther, CrossAxisAlignment::stretch, std::move(body),
                         {onboardCta(l.onboardingGotIt(), [next] { next(); })});
}

// ---- invite

El onboardPath(const std::string& glyph, const std::string& title, const std::string& line, std::function<void()> onTap) {
  El words = Column({.crossAxisAlignment = CrossAxisAlignment::start,
                     .children = {make<Text>({.text = title,
                                              .style = WremType::sans({.height = 1.35, .size = OM::lead, .weight = FontWeight::semiBold})}),
                                  make<Text>({.text = line, .style = WremType::sans({.height = 1.5, .size = OM::note})})}});
  El arrow = excludeSemantics(make<Text>({.text = "\xE2\x86\x92", .style = WremType::sans({.color = WremColors::amberText(), .size = OM::arrow})}));
  El card = make<Container>({.padding = EdgeInsets::all(OM::cardPad),
                             .decoration = onboardCardLook(),
                             .child = Row({.spacing = OM::gap,
                                           .children = {excludeSemantics(onboardBadge(glyph)), Expanded(words), arrow}})});
  return make<controls::PressScale>({.child = card, .onTap = std::move(onTap), .scale = OM::pathPress, .label = title});
}

class InviteStep final : public StatefulElement {
 public:
  struct Props {
    std::shared_ptr<OnboardingNeighbours> n;
    std::function<void()> done;
  };
  explicit InviteStep(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

class InviteStepState final : public State<InviteStep> {
 public:
  void dispose() override { *alive_ = false; }
  El build(BuildContext& ctx) override {
    const auto& l = loc::l10n();
    auto done = element().props.done;
    auto everyWay = [this] {
      if (!mounted() || opening_) return;
      opening_ = true;
      rt::detach(openAddress(alive_), "invite");
    };
    return onboardStepPage(
        OM::topOther, CrossAxisAlignment::stretch,
        {onboardHeadline(ctx, l.onboardingInviteHeadline()), vgap(OM::gap), onboardLead(l.onboardingInviteLead()),
         vgap(OM::gapWide), onboardPath("\xE2\x96\xA6", l.appEveryWayToAdd(), l.onboardingShowYourCodeSend(), everyWay)},
        {onboardCta(l.onboardingInviteSomeone(), everyWay),
         onboardLink(l.onboardingNotNowAddPeople(), [done] { done(); })});
  }

 private:
  // The address page, then the end of the walk-through whatever was done there.
  rt::Task<void> openAddress(std::weak_ptr<bool> alive) {
    auto n = element().props.n;
    auto done = element().props.done;
    try {
      if (n->openAddress) co_await n->openAddress(context());
    } catch (const std::exception&) {
      // The page could not be shown; the walk-through still ends.
    }
    auto a = alive.lock();
    if (!a || !*a) co_return;
    opening_ = false;
    done();
  }

  bool opening_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

std::unique_ptr<StateBase> InviteStep::createState() const { return std::make_unique<InviteStepState>(); }

// ---- the step bar and the screen

El onboardBack(std::function<void()> onBack) {
  El chevron = make<controls::StrokeIcon>({.paths = controls::strokePaths({"M15 5 L8 12 L15 19"}),
                                           .size = controls::WremMetrics::backChevron,
                                           .colour = WremColors::text(),
                                           .mirror = true});
  return make<controls::PressScale>({.child = chevron, .onTap = std::move(onBack), .label = loc::l10n().commonBack()});
}

El onboardTrack(double page, int count) {
  std::vector<El> segments;
  for (int i = 0; i < count; ++i) {
    const double fill = stepTrackFill(page, i);
    El filled = make<FractionallySizedBox>({.widthFactor = fill,
                                            .alignment = Alignment::centerStart,
                                            .child = make<Container>({.color = WremColors::amber()})});
    segments.push_back(Expanded(make<Container>(
        {.color = WremColors::line(), .height = OM::segment, .child = fill > 0 ? filled : nullptr})));
  }
  return excludeSemantics(Row({.spacing = OM::segmentGap, .children = std::move(segments)}));
}

class OnboardingScreenState final : public State<OnboardingScreen> {
 public:
  void initState() override {
    flow_ = std::make_unique<OnboardingFlow>(element().props.n->desk);
    page_ = AnimationController::unbounded(vsync(), 0);
    pageListener_ = page_->changes().addListener([this] { pageMoved(); });
  }
  void didChangeDependencies() override {
    Route* r = routeOf(context());
    if (r != guarded_) {
      if (guarded_ && guardId_) guarded_->removePopGuard(guardId_);
      guarded_ = r;
      guardId_ = r ? r->addPopGuard([this] { return popGuard(); }) : 0;
    }
  }
  void dispose() override {
    *alive_ = false;
    settle_.cancel();
    if (guarded_ && guardId_) guarded_->removePopGuard(guardId_);
    page_->changes().removeListener(pageListener_);
    page_->dispose();
  }

  El build(BuildContext& ctx) override {
    auto page = page_;
    const int count = static_cast<int>(flow_->steps().size());
    const int shown = flow_->shown();
    std::vector<El> frames;
    for (int i = 0; i < count; ++i) {
      const OnboardStep step = flow_->steps()[i];
      El screen = stepScreen(i, step);
      const bool incoming = i == shown;
      frames.push_back(keyed(Key(std::string("step-") + std::to_string(i)),
                             make<AnimatedBuilder>({.animation = page,
                                                    .builder = [page, i, incoming](BuildContext& c, const El& child) -> El {
                                                      return stepFrame(c, page->value(), i, incoming, child);
                                                    },
                                                    .child = screen})));
    }
    const std::string counter = flow_->counter();
    El bar = make<AnimatedBuilder>({.animation = page,
                                    .builder = [this, page, count, counter, shown](BuildContext&, const El&) -> El {
                                      return stepBar(page->value(), count, counter, shown);
                                    }});
    El column = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                        .children = {bar, Expanded(make<Stack>({.fit = StackFit::expand, .clip = true, .children = std::move(frames)}))}});
    El body = Platform::isDesktop()
                  ? center(make<ConstrainedBox>({.constraints = BoxConstraints{0, OM::deskColumn, 0, kInfinity}, .child = column}))
                  : column;
    (void)ctx;
    return make<Container>({.color = WremColors::ink(), .child = body});
  }

 private:
  // The frame for step i at the page: moved and faded so that its content
  // travels only a little while the pages change; it takes taps only at rest.
  static El stepFrame(BuildContext& c, double page, int i, bool incoming, const El& child) {
    const double d = page - i;
    if (std::fabs(d) >= 1) return make<Offstage>({.offstage = true, .child = child});
    const double v = screenInfoOf(c).size.width;
    const bool rtl = directionOf(c) == TextDirection::rtl;
    const double slide = (rtl ? 1 : -1) * d * v;
    const double shift = slide + stepFrameShift(d, v, rtl);
    El moved = opacity(stepFrameOpacity(d, incoming), Transform::translate(Offset(shift, 0), child));
    return make<IgnorePointer>({.ignoring = !stepFrameTakesTaps(d), .child = moved});
  }

  El stepBar(double page, int count, const std::string& counter, int shown) {
    const double r = stepBarOpacity(page);
    std::weak_ptr<bool> alive = alive_;
    El backButton = make<IgnorePointer>({.ignoring = r < 0.5, .child = onboardBack([this, alive] {
                                           if (auto a = alive.lock(); a && *a) back();
                                         })});
    TextStyle st = WremType::mono(OM::label, {.color = WremColors::amberText(), .weight = FontWeight::medium});
    st.letterSpacing = controls::track(OM::counterTrack);
    El count_ = make<IgnorePointer>({.child = make<Text>({.text = counter, .style = st})});
    El row = Row({.spacing = OM::gap, .children = {backButton, Expanded(onboardTrack(page, count)), keyed(Key::of(shown), count_)}});
    El shown_ = r <= 0 ? excludeSemantics(row) : row;
    return make<ConstrainedBox>({.constraints = BoxConstraints{0, kInfinity, OM::barHeight, kInfinity},
                                 .child = padding(EdgeInsets::symmetric(OM::barSide, 0), opacity(r, shown_))});
  }

  El stepScreen(int i, OnboardStep step) {
    auto n = element().props.n;
    std::weak_ptr<bool> alive = alive_;
    auto next = [this, alive] {
      if (auto a = alive.lock(); a && *a) go(at() + 1);
    };
    const bool first = flow_->firstVisit(step);
    El s;
    switch (step) {
      case OnboardStep::welcome: s = make<WelcomeStep>({.next = next, .firstVisit = first, .n = n}); break;
      case OnboardStep::identity: s = make<IdentityStep>({.n = n, .next = next, .firstVisit = first}); break;
      case OnboardStep::name: s = make<NameStep>({.n = n, .next = next}); break;
      case OnboardStep::route: s = make<RouteStep>({.n = n, .next = next}); break;
      case OnboardStep::delivery:  // the phone's step: the desktop shows its run step in its place
      case OnboardStep::desk:
        s = builder([n, next](BuildContext& c) { return onboardDeskStep(c, *n, next); });
        break;
      case OnboardStep::invite: s = make<InviteStep>({.n = n, .done = element().props.done}); break;
    }
    (void)i;
    return s;
  }

  int at() const {
    const double v = page_->value();
    return static_cast<int>(std::lround(v));
  }

  void go(int index) {
    if (!mounted()) return;
    std::optional<int> to;
    setState([&] { to = flow_->go(index); });
    if (!to) return;
    settle_.cancel();
    if (controls::entranceOff(context())) {
      page_->setValue(*to);
      return;
    }
    rt::detach(page_->animateTo(*to, Duration(kStepMoveMs), curves::easeInOutCubic), "step move");
    std::weak_ptr<bool> alive = alive_;
    const int target = *to;
    settle_ = rt::Timer::once(kStepSettleMs, [this, alive, target] {
      auto a = alive.lock();
      if (!a || !*a || !mounted()) return;
      if (page_->value() != target) page_->setValue(target);
    });
  }

  void back() {
    if (!mounted()) return;
    auto& n = *element().props.n;
    const bool claim = n.claimInFlight && n.claimInFlight();
    const int from = at();
    if (from == 0 || claim) return;
    controls::haptic(controls::Haptic::selectionClick);
    go(from - 1);
  }

  // The page view's current page: the step nearest to the page value.
  void pageMoved() {
    if (!mounted()) return;
    const int now = at();
    if (now != flow_->settled()) setState([&] { flow_->pageChanged(now); });
  }

  // A system back: on a later step it goes one step back; on the first step
  // it does nothing, as the walk-through is the only page there is.
  bool popGuard() {
    if (!mounted()) return true;
    back();
    return false;
  }

  std::unique_ptr<OnboardingFlow> flow_;
  std::shared_ptr<AnimationController> page_;
  rt::ListenerId pageListener_{};
  rt::Timer settle_;
  Route* guarded_ = nullptr;
  std::uint64_t guardId_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<StateBase> OnboardingScreen::createState() const { return std::make_unique<OnboardingScreenState>(); }

}  // namespace velmo::screens
