#include "screens/profile_screen.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "controls/avatar.h"
#include "controls/copied_mark.h"
#include "controls/entrance.h"
#include "controls/page_bar.h"
#include "controls/press_scale.h"
#include "controls/qr_code.h"
#include "controls/rows.h"
#include "controls/rows_more.h"
#include "controls/stroke_icon.h"
#include "controls/swaps.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/l10n.h"
#include "l10n/marked.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/gestures.h"
#include "ui/layout.h"
#include "ui/screen.h"
#include "ui/scroll.h"
#include "ui/text_view.h"
#include "wide/read_width.h"

namespace velmo::screens {

ProfileReveal profileReveal(double t, int index) {
  using PfM = ProfileMetrics;
  const double from = std::min(index * PfM::revealStep, PfM::revealLast);
  const double span = std::clamp((t - from) / (1 - from), 0.0, 1.0);
  const double v = ui::curves::easeOutCubic->transform(span);
  return {v, (1 - v) * PfM::revealRise};
}

std::string tierGlyph(SupporterTier tier) {
  switch (tier) {
    case SupporterTier::supporter: return "\xE2\x97\x8F";  // ●
    case SupporterTier::patron: return "\xE2\x97\x86";     // ◆
    case SupporterTier::guardian: return "\xE2\x9C\xA6";   // ✦
    case SupporterTier::none: break;
  }
  return {};
}

namespace {

using namespace ui;
using controls::WremColors;
using controls::WremType;
using PfM = ProfileMetrics;

const controls::StrokePaths& pfPencil() {
  static const auto p = controls::strokePaths({"M4 20h4L19 9l-4-4L4 16z", "M13.5 6.5l4 4"});
  return p;
}
const controls::StrokePaths& pfGear() {
  static const auto p = controls::strokePaths(
      {"M12 12m-3 0a3 3 0 1 0 6 0a3 3 0 1 0-6 0",
       "M19.4 15a1.7 1.7 0 0 0 .3 1.8l.1.1a2 2 0 1 1-2.8 2.8l-.1-.1a1.7 1.7 0 0 0-2.9 1.2V21a2 2 0 1 1-4 0v-.1a1.7 1.7 0 "
       "0 0-2.9-1.2l-.1.1a2 2 0 1 1-2.8-2.8l.1-.1A1.7 1.7 0 0 0 3 15H3a2 2 0 1 1 0-4h.1a1.7 1.7 0 0 0 1.2-2.9l-.1-.1a2 2 "
       "0 1 1 2.8-2.8l.1.1A1.7 1.7 0 0 0 9 4.6V3a2 2 0 1 1 4 0v.1a1.7 1.7 0 0 0 2.9 1.2l.1-.1a2 2 0 1 1 2.8 2.8l-.1.1A1.7 "
       "1.7 0 0 0 20.9 11H21a2 2 0 1 1 0 4h-.1a1.7 1.7 0 0 0-1.5 0z"});
  return p;
}
const controls::StrokePaths& pfAddPerson() {
  static const auto p = controls::strokePaths(
      {"M9 8m-3.5 0a3.5 3.5 0 1 0 7 0a3.5 3.5 0 1 0-7 0", "M2.5 20c.9-3.4 3.5-5 6.5-5s5.6 1.6 6.5 5", "M19 8v6M16 11h6"});
  return p;
}
const controls::StrokePaths& pfVerified() {
  static const auto p = controls::strokePaths({"M12 3l7 3v5c0 4.5-3 8.3-7 10-4-1.7-7-5.5-7-10V6z", "M8.5 12l2.5 2.5 4.5-5"});
  return p;
}
const controls::StrokePaths& pfPeople() {
  static const auto p = controls::strokePaths({"M9 8m-3 0a3 3 0 1 0 6 0a3 3 0 1 0-6 0", "M3 19c.8-3 3.1-4.5 6-4.5s5.2 1.5 6 4.5",
                                               "M16 5.5a3 3 0 0 1 0 5.5", "M18 14.8c1.6.6 2.7 2 3 4.2"});
  return p;
}
const controls::StrokePaths& pfChevron() {
  static const auto p = controls::strokePaths({"M9 6l6 6-6 6"});
  return p;
}

El pfText(const std::string& t, TextStyle s, TextAlign a = TextAlign::start) {
  return make<Text>({.text = t, .style = std::move(s), .align = a});
}

// A row that shows the accent's wash while pressed and copies on a tap.
class ProfileCopyRow final : public StatefulElement {
 public:
  struct Props {
    El text;
    std::string label, value;  // read as the row's name and, after it, its description
    std::function<void()> onTap;
    int copies = 0;
  };
  explicit ProfileCopyRow(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

class ProfileCopyRowState final : public State<ProfileCopyRow> {
 public:
  El build(BuildContext& ctx) override {
    const auto& p = element().props;
    const bool still = motionStill(ctx);
    El row = make<AnimatedContainer>(
        {.padding = EdgeInsets::all(PfM::rowPad),
         .color = pressed_ ? WremColors::amber().withOpacity(PfM::pressTint) : WremColors::amber().withOpacity(0),
         .duration = Duration(still ? 0 : pressed_ ? PfM::pressInMs : PfM::pressOutMs),
         .curve = curves::easeOut,
         .child = Row({.crossAxisAlignment = CrossAxisAlignment::center,
                       .spacing = PfM::rowGap,
                       .children = {Expanded(p.text), make<controls::CopiedMark>({.tick = p.copies, .size = PfM::copied})}})});
    GestureDetector::Props g;
    g.onTapDown = [this](const TapDetails&) { set(true); };
    g.onTapUp = [this](const TapDetails&) { set(false); };
    g.onTapCancel = [this] { set(false); };
    g.onTap = p.onTap;
    g.child = row;
    return make<Semantics>({.label = p.label, .hint = p.value, .button = true, .onTap = p.onTap, .excludeSemantics = true,
                            .child = make<GestureDetector>(std::move(g))});
  }

 private:
  void set(bool on) {
    if (mounted() && pressed_ != on) setState([&] { pressed_ = on; });
  }
  bool pressed_ = false;
};

std::unique_ptr<StateBase> ProfileCopyRow::createState() const { return std::make_unique<ProfileCopyRowState>(); }

El pfCard(std::vector<El> rows) {
  return make<Container>({.decoration = BoxDecoration{.color = WremColors::surface2(),
                                                      .border = Border::all(WremColors::line(), PfM::cardBorder),
                                                      .borderRadius = BorderRadius::circular(PfM::cardRadius)},
                          .clip = true,
                          .child = Column({.mainAxisSize = MainAxisSize::min,
                                           .crossAxisAlignment = CrossAxisAlignment::stretch,
                                           .children = std::move(rows)})});
}

El pfSection(const std::string& title) {
  return padding(EdgeInsets::fromLTRB(PfM::sectionStart, 0, 0, PfM::sectionBelow),
                 make<Semantics>({.label = title, .header = true, .excludeSemantics = true,
                                  .child = pfText(title, WremType::mono(PfM::section, {.color = WremColors::text()}))}));
}

class ProfileScreenState final : public State<ProfileScreen> {
 public:
  void initState() override {
    intro_ = AnimationController::create(vsync(), {.duration = Duration(PfM::introMs), .debugLabel = "profile intro"});
    pulse_ = AnimationController::create(vsync(), {.duration = Duration(PfM::pulseMs), .debugLabel = "profile badge glow"});
    auto port = element().props.port;
    moves_ = rt::listen(port->badgeMoves(), [this] { rt::detach(loadBadge(), "profile badge"); });
    state_ = port->listenState([this] {
      if (mounted()) setState();
    });
    rt::detach(loadBadge(), "profile badge");
  }
  void didChangeDependencies() override {
    if (started_) return;
    started_ = true;
    if (!intro_->isAnimating() && !intro_->isCompleted()) entrance_.play(context(), intro_);
  }
  void dispose() override {
    *alive_ = false;
    moves_.reset();
    state_.cancel();
    entrance_.dispose();
    intro_->dispose();
    pulse_->dispose();
  }

  El build(BuildContext&) override {
    const auto& l = loc::l10n();
    auto port = element().props.port;
    const std::string id = port->sessionId();
    const std::string onion = port->sessionOnion();
    const bool tier = badge_.tier != SupporterTier::none;
    auto intro = intro_;
    auto reveal = [intro](int index, El child) {
      return make<AnimatedBuilder>({.animation = intro,
                                    .builder = [intro, index](BuildContext&, const El& c) -> El {
                                      const ProfileReveal r = profileReveal(intro->value(), index);
                                      return opacity(r.opacity, Transform::translate(Offset(0, r.below), c));
                                    },
                                    .child = std::move(child)});
    };
    std::weak_ptr<bool> alive = alive_;

    // Identity.
    std::vector<El> idRows{make<ProfileCopyRow>(
        {.text = pfText(id.empty() ? std::string("...") : id,
                        WremType::mono(PfM::idSize, {.color = WremColors::amberText()})),
         .label = l.onboardingYourVelmoId(),
         .value = id,
         .onTap = [this, alive, id] {
           if (auto a = alive.lock(); a && *a) copy(id, loc::l10n().onboardingYourVelmoId(), idCopies_);
         },
         .copies = idCopies_})};
    if (!onion.empty()) {
      idRows.push_back(padding(EdgeInsets::symmetric(PfM::dividerInset, 0),
                               make<Container>({.color = WremColors::line(), .height = PfM::divider})));
      idRows.push_back(make<ProfileCopyRow>(
          {.text = make<Text>({.text = onion,
                               .style = WremType::mono(PfM::onionSize, {.color = WremColors::text()}),
                               .overflow = TextOverflow::ellipsis,
                               .maxLines = 1}),
           .label = l.profileOnionAddress(),
           .value = onion,
           .onTap = [this, alive, onion] {
             if (auto a = alive.lock(); a && *a) copy(onion, loc::l10n().profileOnionAddress(), onionCopies_);
           },
           .copies = onionCopies_}));
    }

    std::vector<El> kids{reveal(0, head(id)), vgap(PfM::headGap), reveal(1, pfSection(l.profileIdentity())),
                         reveal(1, pfCard(std::move(idRows))), vgap(PfM::sectionGap)};
    kids.push_back(make<controls::Unfold>({.open = tier, .child = supporter(reveal), .duration = Duration(PfM::unfoldMs)}));
    if (!port->linkedDevice()) {
      kids.push_back(reveal(3, pfSection(l.profileShareConnect())));
      kids.push_back(reveal(
          3, make<controls::WremGroup>(
                 {.children = {make<controls::WremRow>({.title = l.profileMyVelmoCode(),
                                                        .onTap = [this, alive] {
                                                          if (auto a = alive.lock(); a && *a && mounted())
                                                            element().props.port->openMyAddress(context());
                                                        },
                                                        .icon = controls::qrIconPaths()}),
                               make<controls::WremRow>({.title = l.profileAddContact(),
                                                        .onTap = [this, alive] {
                                                          if (auto a = alive.lock(); a && *a && mounted())
                                                            element().props.port->addContact(context(), controls::placeOf(*this, alive_));
                                                        },
                                                        .icon = pfAddPerson()})}})));
      kids.push_back(vgap(PfM::sectionGap));
    }
    kids.push_back(reveal(4, pfSection(tier ? l.profileGiveAgain() : l.profileSupportVelmo())));
    kids.push_back(reveal(4, supportCard(tier ? l.profileVelmoRunsOnWhat() : l.profileKeepVelmoIndependent())));

    El list = make<SingleChildScrollView>(
        {.child = padding(EdgeInsets::fromLTRB(PfM::side, PfM::top, PfM::side, PfM::bottom),
                          Column({.crossAxisAlignment = CrossAxisAlignment::stretch, .children = std::move(kids)}))});
    El gear = make<controls::PressScale>(
        {.child = make<controls::StrokeIcon>({.paths = pfGear(), .size = PfM::supportChevron, .colour = WremColors::text2()}),
         .onTap = [this, alive] {
           if (auto a = alive.lock(); a && *a && mounted()) element().props.port->openSettings(context());
         },
         .label = l.commonSettings()});
    return make<Container>(
        {.color = WremColors::surface(),
         .child = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                          .children = {make<controls::PageBar>({.title = l.profileProfile(), .actions = {gear}, .back = false}),
                                       Expanded(make<wide::DeskPage>({.child = list}))}})});
  }

 private:
  El head(const std::string& id) {
    const auto& l = loc::l10n();
    auto port = element().props.port;
    auto intro = intro_;
    const auto choice = port->myAvatar();
    BoxDecoration glow;
    glow.shape = BoxShape::circle;
    glow.gradient = Gradient::radial(Alignment::center, 0.5,
                                     {WremColors::amber().withOpacity(PfM::glowAlpha), WremColors::amber().withOpacity(0)});
    BoxDecoration ring;
    ring.shape = BoxShape::circle;
    ring.border = Border::all(WremColors::amber().withOpacity(PfM::ringAlpha), PfM::ringBorder);
    BoxDecoration edit;
    edit.shape = BoxShape::circle;
    edit.color = WremColors::amber();
    edit.border = Border::all(WremColors::surface(), PfM::editBorder);
    El face = make<Stack>(
        {.alignment = Alignment::center,
         .children = {make<Container>({.decoration = glow, .width = PfM::headW, .height = PfM::headW}),
                      make<Container>({.padding = EdgeInsets::all(PfM::ring),
                                       .decoration = ring,
                                       .child = make<controls::VelmoAvatar>({.seed = id.empty() ? std::string("velmo") : id,
                                                                              .size = PfM::face,
                                                                              .choice = choice,
                                                                              .showPhoto = true})}),
                      make<Positioned>({.bottom = PfM::editBottom,
                                        .end = PfM::editEnd,
                                        .child = make<Container>({.padding = EdgeInsets::all(PfM::editPad),
                                                                  .decoration = edit,
                                                                  .child = make<controls::StrokeIcon>(
                                                                      {.paths = pfPencil(),
                                                                       .size = PfM::editIcon,
                                                                       .colour = WremColors::onAmber()})})})}});
    std::weak_ptr<bool> alive = alive_;
    El pressable = make<controls::PressScale>({.child = sizedBox(PfM::headW, PfM::headH, excludeSemantics(face)),
                                               .onTap = [this, alive, id] {
                                                 if (auto a = alive.lock(); a && *a) rt::detach(faceTapped(id), "profile face");
                                               },
                                               .scale = PfM::press,
                                               .haptic = true,
                                               .label = l.photoYourPhoto()});
    El grown = make<AnimatedBuilder>({.animation = intro,
                                      .builder = [intro](BuildContext&, const El& c) -> El {
                                        const double t = std::clamp(intro->value() / PfM::headScalePart, 0.0, 1.0);
                                        return Transform::scale(curves::easeOutBack->transform(t), c);
                                      },
                                      .child = pressable});
    std::vector<El> line{make<Flexible>(Flexible::Props{
        .child = make<FittedBox>({.fit = BoxFit::scaleDown,
                                  .child = pfText(id.empty() ? std::string("...") : id,
                                                  WremType::mono(PfM::idSize, {.color = WremColors::amberText()}),
                                                  TextAlign::center)})})};
    const bool pill = badge_.tier != SupporterTier::none && badge_.showSelf;
    if (pill) {
      line.push_back(hgap(PfM::pillGap));
      line.push_back(badgePill());
    }
    return Column({.mainAxisSize = MainAxisSize::min,
                   .crossAxisAlignment = CrossAxisAlignment::center,
                   .spacing = PfM::idGap,
                   .children = {grown, make<controls::EaseSize>(
                                           {.child = Row({.mainAxisAlignment = MainAxisAlignment::center, .children = std::move(line)}),
                                            .duration = Duration(PfM::lineMs)})}});
  }

  El badgePill() {
    auto port = element().props.port;
    auto pulse = pulse_;
    const std::string glyph = tierGlyph(badge_.tier), label = port->tierLabel(badge_.tier);
    El body = make<Container>(
        {.padding = EdgeInsets::symmetric(PfM::pillPadX, PfM::pillPadY),
         .decoration = BoxDecoration{.color = WremColors::amberSoft(),
                                     .border = Border::all(WremColors::amber(), PfM::cardBorder),
                                     .borderRadius = BorderRadius::circular(PfM::pillRadius)},
         .child = Row({.mainAxisSize = MainAxisSize::min,
                       .spacing = PfM::pillGap / 2,
                       .children = {pfText(glyph, WremType::sans({.color = WremColors::amberText(), .size = PfM::pillGlyph})),
                                    pfText(label, WremType::mono(PfM::pillLabel, {.color = WremColors::amberText()}))}})});
    return make<AnimatedBuilder>({.animation = pulse,
                                  .builder = [pulse](BuildContext&, const El& c) -> El {
                                    const double p = pulse->value();
                                    BoxDecoration d;
                                    d.borderRadius = BorderRadius::circular(PfM::pillRadius);
                                    d.boxShadow = {BoxShadow{
                                        .color = WremColors::amber().withOpacity((PfM::glowBase + PfM::glowSwing * p) * PfM::glowShare),
                                        .blurRadius = PfM::glowBlur + PfM::glowBlur * p,
                                        .spreadRadius = PfM::glowSpread}};
                                    return make<Container>({.decoration = d, .child = c});
                                  },
                                  .child = body});
  }

  template <class Reveal>
  El supporter(Reveal& reveal) {
    const auto& l = loc::l10n();
    if (badge_.tier == SupporterTier::none) return sizedBox(std::nullopt, 0);
    auto port = element().props.port;
    std::weak_ptr<bool> alive = alive_;
    const std::string word = badge_.tier == SupporterTier::patron     ? "patron"
                             : badge_.tier == SupporterTier::guardian ? "guardian"
                                                                      : "supporter";
    El thanks = padding(EdgeInsets::all(PfM::rowPad),
                        Row({.spacing = PfM::rowGap,
                             .children = {badgePill(), Expanded(pfText(l.profileYouAreAThank(word),
                                                                       WremType::sans({.color = WremColors::text(), .size = PfM::thanks})))}}));
    return Column(
        {.mainAxisSize = MainAxisSize::min,
         .crossAxisAlignment = CrossAxisAlignment::stretch,
         .children = {reveal(2, pfSection(l.profileSupporterBadge())),
                      reveal(2, make<controls::WremGroup>(
                                    {.children = {thanks,
                                                  make<controls::WremRow>({.title = l.profileShowMyBadge(),
                                                                           .detail = l.profileOnMyOwnScreens(),
                                                                           .onTap = [this, alive] {
                                                                             if (auto a = alive.lock(); a && *a) flipShowSelf();
                                                                           },
                                                                           .icon = pfVerified(),
                                                                           .switchValue = badge_.showSelf}),
                                                  make<controls::WremRow>({.title = l.profileLetContactsSeeIt(),
                                                                           .detail = l.profileOffByDefault(),
                                                                           .onTap = [this, alive] {
                                                                             if (auto a = alive.lock(); a && *a) flipShare();
                                                                           },
                                                                           .icon = pfPeople(),
                                                                           .switchValue = badge_.share})}})),
                      vgap(PfM::sectionGap)}});
  }

  El supportCard(const std::string& text) {
    auto onSupport = element().props.onSupport;
    BoxDecoration disc;
    disc.shape = BoxShape::circle;
    disc.gradient = Gradient::linear(Alignment::topLeft, Alignment::bottomRight, {WremColors::amber(), WremColors::amberDeep()});
    El card = make<Container>(
        {.padding = EdgeInsets::fromLTRB(PfM::supportPadStart, PfM::supportPadTop, PfM::supportPadEnd, PfM::supportPadBottom),
         .decoration = BoxDecoration{.gradient = Gradient::linear(Alignment::topStart, Alignment::bottomEnd,
                                                                  {WremColors::amber().withOpacity(PfM::supportFrom),
                                                                   WremColors::amber().withOpacity(PfM::supportTo)}),
                                     .border = Border::all(WremColors::amber().withOpacity(PfM::supportEdge), PfM::supportBorder),
                                     .borderRadius = BorderRadius::circular(PfM::cardRadius)},
         .child = Row({.crossAxisAlignment = CrossAxisAlignment::center,
                       .spacing = PfM::rowGap + 2,
                       .children = {make<Container>({.alignment = Alignment::center,
                                                     .decoration = disc,
                                                     .width = PfM::supportDisc,
                                                     .height = PfM::supportDisc,
                                                     .child = pfText(tierGlyph(SupporterTier::guardian),
                                                                     WremType::sans({.color = WremColors::onAmber(),
                                                                                     .size = PfM::supportGlyph}))}),
                                    Expanded(pfText(text, WremType::sans({.color = WremColors::text(),
                                                                          .size = PfM::supportText,
                                                                          .weight = FontWeight::semiBold}))),
                                    make<controls::StrokeIcon>({.paths = pfChevron(),
                                                                .size = PfM::supportChevron,
                                                                .colour = WremColors::amber(),
                                                                .mirror = true})}})});
    return make<controls::PressScale>({.child = excludeSemantics(card),
                                       .onTap = [onSupport] {
                                         if (onSupport) onSupport();
                                       },
                                       .scale = PfM::supportPress,
                                       .haptic = true,
                                       .label = text});
  }

  rt::Task<void> loadBadge() {
    std::weak_ptr<bool> alive = alive_;
    BadgeSettings b;
    try {
      auto loading = element().props.port->loadBadge();
      b = co_await loading;
    } catch (...) {
      co_return;
    }
    if (auto a = alive.lock(); !a || !*a || !mounted()) co_return;
    setState([&] { badge_ = b; });
    glow();
  }

  void glow() {
    if (badge_.tier == SupporterTier::none || !mounted() || motionStill(context())) return;
    rt::detach(pulse_->repeat(0.0, 1.0, true, std::nullopt, PfM::pulsePasses / 2), "profile badge glow");
  }

  void flipShowSelf() {
    const bool v = !badge_.showSelf;
    setState([&] { badge_.showSelf = v; });
    if (v) glow();
    element().props.port->saveShowBadgeSelf(v);
  }
  void flipShare() {
    const bool v = !badge_.share;
    setState([&] { badge_.share = v; });
    element().props.port->saveShareBadge(v);
  }

  void copy(const std::string& value, const std::string& label, int& counter) {
    if (value.empty()) return;
    auto port = element().props.port;
    rt::detach(port->copySensitive(value), "profile copy");
    controls::haptic(controls::Haptic::selectionClick);
    setState([&] { ++counter; });
    port->toast(loc::l10n().profileCopied(label));
  }

  rt::Task<void> faceTapped(std::string id) {
    std::weak_ptr<bool> alive = alive_;
    auto port = element().props.port;
    const bool has = port->hasPhoto(id);
    if (ui::Platform::isDesktop() && !has) {
      auto opening = port->openFaces(context());
      co_await opening;
      if (auto a = alive.lock(); a && *a && mounted()) setState();
      co_return;
    }
    auto asking = port->photoSheet(context(), id, has);
    const std::optional<ProfilePhotoChoice> choice = co_await asking;
    if (auto a = alive.lock(); !a || !*a || !mounted() || !choice) co_return;
    switch (*choice) {
      case ProfilePhotoChoice::faces: {
        auto opening = port->openFaces(context());
        co_await opening;
        break;
      }
      case ProfilePhotoChoice::view: port->viewPhoto(context(), id); break;
      case ProfilePhotoChoice::remove:
        controls::haptic(controls::Haptic::mediumImpact);
        port->removePhoto();
        break;
    }
    if (auto a = alive.lock(); a && *a && mounted()) setState();
  }

  std::shared_ptr<AnimationController> intro_, pulse_;
  controls::Entrance entrance_;
  rt::ListenerHandle moves_;
  rt::Subscription state_;
  BadgeSettings badge_;
  int idCopies_ = 0, onionCopies_ = 0;
  bool started_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<StateBase> ProfileScreen::createState() const { return std::make_unique<ProfileScreenState>(); }

}  // namespace velmo::screens
