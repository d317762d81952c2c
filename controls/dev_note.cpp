#include "controls/dev_note.h"

#include <utility>

#include "controls/chat_cards_theme.h"
#include "controls/motion.h"
#include "controls/press_scale.h"
#include "controls/sheet.h"
#include "controls/stroke_icon.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/desk_words.h"
#include "l10n/l10n.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::controls {

namespace dev_note_impl {

using namespace ui;

const StrokePaths& maskPaths() {
  static const StrokePaths p = strokePaths(
      {"M3 8.5c3.5-1.6 14.5-1.6 18 0-.4 5.3-3.2 8.5-6.2 8.5-1.5 0-2.1-1.6-2.8-1.6s-1.3 1.6-2.8 1.6C6.2 17 3.4 13.8 3 8.5z",
       "M7 11.5c.8-.6 2-.6 2.8 0", "M14.2 11.5c.8-.6 2-.6 2.8 0"});
  return p;
}
const StrokePaths& personPaths() {
  static const StrokePaths p = strokePaths({svgCircle(12, 8, 3.6), "M5 20c.9-3.8 3.8-5.6 7-5.6s6.1 1.8 7 5.6"});
  return p;
}
const StrokePaths& infoPaths() {
  static const StrokePaths p = strokePaths({svgCircle(12, 12, 9), "M12 11v5.5", "M12 7.8v.4"});
  return p;
}
const StrokePaths& clockLockPaths() {
  static const StrokePaths p = strokePaths({"M18.5 10A7.5 7.5 0 1 0 11 18.5", "M11 7v4l2.5 1.5",
                                             svgRect(14, 16, 7, 5, 1), "M15.5 16v-1.5a2 2 0 0 1 4 0V16"});
  return p;
}
const StrokePaths& checkPaths() {
  static const StrokePaths p = strokePaths({"M5 12.5l4.5 4.5L19 7.5"});
  return p;
}

El icon(const StrokePaths& paths, double size, Color colour) {
  return make<StrokeIcon>({.paths = paths, .size = size, .colour = colour});
}

// A cross-fade of 160 ms between the children a change brings (at once under reduced motion).
El noteSwap(bool still, El child) {
  return make<AnimatedSwitcher>({.child = std::move(child), .duration = still ? Duration(0) : cards::noteSwap});
}

// The anonymous choice's pill: filled with the accent and a check when on.
class NotePill final : public StatelessElement {
 public:
  struct Props {
    bool on = false;
    bool locked = false;
    std::function<void()> onTap;
  };
  explicit NotePill(Props p) : props(std::move(p)) {}
  Props props;
  El build(BuildContext& ctx) const override {
    const auto& l = loc::l10n();
    const bool still = motionStill(ctx);
    const Color ink = props.on ? WremColors::onAmber() : WremColors::amberText();
    std::vector<El> row;
    if (props.on) {
      El check = icon(checkPaths(), cards::pillCheck, ink);
      // The check pops in as the pill turns on.
      row.push_back(make<TweenAnimationBuilder<double>>(
          {.begin = still ? 1.0 : cards::pillCheckFrom,
           .end = 1.0,
           .duration = cards::pillCheckPop,
           .curve = houseCurve(),
           .builder = [](BuildContext&, const double& v, const El& child) { return Transform::scale(v, child); },
           .child = check}));
      row.push_back(hgap(cards::pillCheckGap));
    }
    row.push_back(make<Text>({.text = props.on ? l.devAnonymous() : l.devWriteAnonymously(),
                              .style = WremType::sans({.color = ink, .size = cards::pillText,
                                                       .weight = FontWeight::semiBold}),
                              .softWrap = false,
                              .maxLines = 1}));
    BoxDecoration fill;
    fill.color = props.on ? WremColors::amber() : WremColors::amber().withOpacity(cards::pillTintAlpha);
    fill.borderRadius = BorderRadius::circular(cards::pillHeight / 2);
    El pill = make<AnimatedContainer>({.alignment = Alignment::center,
                                       .padding = EdgeInsets::symmetric(cards::pillPadX, 0),
                                       .decoration = fill,
                                       .height = cards::pillHeight,
                                       .duration = still ? Duration(0) : cards::pillChange,
                                       .curve = curves::easeOut,
                                       .child = Row({.mainAxisSize = MainAxisSize::min, .children = std::move(row)})});
    auto tap = props.locked ? std::function<void()>() : props.onTap;
    return make<Semantics>(
        {.label = props.on ? l.devAnonymous() : l.devWriteAnonymously(),
         .button = true,
         .toggled = props.on,
         .enabled = !props.locked,
         .onTap = tap,
         .excludeSemantics = true,
         .child = make<Opacity>({.opacity = props.locked ? cards::pillLockedOpacity : 1.0,
                                 .child = make<IgnorePointer>(
                                     {.ignoring = props.locked,
                                      .child = make<GestureDetector>({.onTap = tap,
                                                                      .behavior = HitTestBehavior::opaque,
                                                                      .child = pill})})})});
  }
};

}  // namespace dev_note_impl

std::unique_ptr<ui::StateBase> DevNote::createState() const { return std::make_unique<DevNoteState>(); }

void DevNoteState::initState() {
  using namespace ui;
  in_ = AnimationController::create(vsync(), {.duration = cards::noteIn, .debugLabel = "dev note"});
  size_ = std::make_shared<CurvedAnimation>(in_, curves::easeOutCubic);
}

void DevNoteState::didChangeDependencies() {
  if (in_->isAnimating() || in_->isCompleted()) return;
  if (ui::motionStill(context())) {
    in_->setValue(1);
  } else {
    rt::detach(in_->forward(), "dev note in");
  }
}

void DevNoteState::dispose() { in_->dispose(); }

void DevNoteState::choose(bool anonymous) {
  const auto& p = element().props;
  if (p.locked || anonymous == p.anonymous) return;
  haptic(Haptic::selectionClick);
  if (p.onChoose) p.onChoose(anonymous);
}

ui::El DevNoteState::build(ui::BuildContext& ctx) {
  using namespace ui;
  using namespace dev_note_impl;
  const auto& p = element().props;
  const auto& l = loc::l10n();
  const bool still = motionStill(ctx);
  El choiceIcon = keyed(Key(p.anonymous ? "mask" : "person"),
                        icon(p.anonymous ? maskPaths() : personPaths(), cards::noteIcon, WremColors::amberText()));
  std::vector<El> choice{make<NotePill>({.on = p.anonymous, .locked = p.locked, .onTap = [this] {
                                           choose(!element().props.anonymous);
                                         }})};
  El back = sizedBox(0, 0);
  if (p.anonymous) {
    auto tap = p.locked ? std::function<void()>() : std::function<void()>([this] { choose(false); });
    back = keyed(Key("back"),
                 padding(EdgeInsets::directional(cards::noteGap, 0, 0, 0),
                         make<Semantics>({.label = l.devUseMyWords(),
                                          .button = true,
                                          .onTap = tap,
                                          .excludeSemantics = true,
                                          .child = make<GestureDetector>(
                                              {.onTap = tap,
                                               .behavior = HitTestBehavior::opaque,
                                               .child = make<Text>({.text = l.devUseMyWords(),
                                                                    .style = WremType::sans(
                                                                        {.color = WremColors::amberText(),
                                                                         .size = cards::backText,
                                                                         .weight = FontWeight::medium}),
                                                                    .softWrap = false,
                                                                    .overflow = TextOverflow::ellipsis,
                                                                    .maxLines = 1})})})));
  } else {
    back = keyed(Key("no back"), sizedBox(0, 0));
  }
  choice.push_back(make<Flexible>({.child = noteSwap(still, back)}));
  auto info = p.onInfo;
  El infoButton = make<PressScale>(
      {.child = sizedBox(cards::infoSize, cards::infoSize, center(icon(infoPaths(), cards::infoIcon, WremColors::text2()))),
       .onTap = [info] {
         if (info) info();
       },
       .label = l.devWhoTitle(),
       .radius = cards::infoSize / 2});
  El row = Row({.children = {noteSwap(still, choiceIcon), hgap(cards::noteGap),
                             Expanded(make<Semantics>({.liveRegion = true,
                                                       .child = Row({.children = std::move(choice)})})),
                             infoButton}});
  El bar = make<Container>({.padding = EdgeInsets::symmetric(cards::notePadX, cards::notePadY),
                            .color = WremColors::amber().withOpacity(cards::noteTintAlpha),
                            .child = row});
  const Controller in = in_;
  return make<SizeTransition>(
      {.sizeFactor = size_,
       .axisAlignment = -1,
       .child = make<FadeTransition>(
           {.opacity = in_,
            .child = make<AnimatedBuilder>({.animation = in_,
                                            .builder = [in, still](BuildContext&, const El& child) {
                                              if (still) return child;
                                              const double drop = cards::noteDrop * (1 - houseCurve()->transform(in->value()));
                                              return Transform::translate({0, drop}, child);
                                            },
                                            .child = bar})})});
}

ui::El DevWhoSheet::build(ui::BuildContext&) const {
  using namespace ui;
  using namespace dev_note_impl;
  const auto& l = loc::l10n();
  auto line = [](const StrokePaths& paths, const std::string& text) {
    BoxDecoration circle;
    circle.color = WremColors::amber().withOpacity(cards::whoTintAlpha);
    circle.shape = BoxShape::circle;
    return padding(EdgeInsets::fromLTRB(0, 0, 0, cards::whoLineGap),
                   Row({.crossAxisAlignment = CrossAxisAlignment::start,
                        .children = {make<Container>({.alignment = Alignment::center,
                                                      .decoration = circle,
                                                      .width = cards::whoCircle,
                                                      .height = cards::whoCircle,
                                                      .child = icon(paths, cards::whoIcon, WremColors::amberText())}),
                                     hgap(cards::whoGap),
                                     Expanded(padding(EdgeInsets::fromLTRB(0, (cards::whoCircle - cards::whoText * 1.45) / 2, 0, 0),
                                                      make<Text>({.text = text,
                                                                  .style = WremType::sans({.color = WremColors::text(),
                                                                                           .height = 1.45,
                                                                                           .size = cards::whoText})})))}}));
  };
  return sheetFrame({sheetTitle(l.devWhoTitle()), vgap(cards::whoLineGap), line(personPaths(), l.devWhoWords()),
                     line(maskPaths(), l.devWhoAnonShown()), line(clockLockPaths(), l.devWhoNothingYetShown()),
                     make<Text>({.text = l.devWhoChoiceStays(),
                                 .style = WremType::mono(cards::whoFoot, {.color = WremColors::text2()})})});
}

rt::Task<void> showDevWhoSheet(ui::BuildContext& ctx) {
  haptic(Haptic::selectionClick);
  auto shown = showWremSheetAny(ctx, [](ui::BuildContext&) { return ui::create<DevWhoSheet>(); });
  co_await shown;
}

ui::El DevForwardTile::build(ui::BuildContext&) const {
  using namespace ui;
  const auto& l = loc::l10n();
  El face = props.avatar ? props.avatar : sizedBox(cards::tileFace, cards::tileFace);
  auto tap = props.onTap;
  return make<Semantics>(
      {.label = l.devRowTitle(),
       .button = true,
       .onTap = tap,
       .excludeSemantics = true,
       .child = make<GestureDetector>(
           {.onTap = [tap] {
              if (tap) tap();
            },
            .behavior = HitTestBehavior::opaque,
            .child = padding(EdgeInsets::symmetric(cards::tilePadX, cards::tilePadY),
                             Row({.children = {sizedBox(cards::tileFace, cards::tileFace, face), hgap(cards::tileGap),
                                               Expanded(make<Text>({.text = l.devRowTitle(),
                                                                    .style = WremType::sans({.color = WremColors::text(),
                                                                                             .size = cards::tileText,
                                                                                             .weight = FontWeight::medium}),
                                                                    .softWrap = false,
                                                                    .overflow = TextOverflow::ellipsis,
                                                                    .maxLines = 1}))}}))})});
}

}  // namespace velmo::controls
