#include "controls/update_card.h"

#include <utility>

#include "controls/marks.h"
#include "controls/motion.h"
#include "controls/motion_theme.h"
#include "controls/press_scale.h"
#include "controls/stroke_icon.h"
#include "controls/type.h"
#include "l10n/l10n.h"
#include "runtime/task.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::controls {

namespace update_card_impl {
namespace {

using namespace ui;

const StrokePaths& closePaths() {
  static const StrokePaths k = strokePaths({"M6 6l12 12", "M18 6 6 18"});
  return k;
}

// The arrow falls into its tray from 0, twice, unless the mark has gone
// meanwhile (its controller stops it early).
rt::Task<void> play(std::shared_ptr<AnimationController> c, std::weak_ptr<bool> alive) {
  for (int i = 0; i < motion::updateArrowPlays; ++i) {
    if (!alive.lock() || c->disposed()) co_return;
    auto run = c->forward(0.0);
    co_await run;
  }
}

}  // namespace
}  // namespace update_card_impl

std::string updateCardLabel(const std::string& version) {
  return loc::l10n().updateAvailable() + ". " + loc::l10n().updateReady(version);
}

// ---- The card ---------------------------------------------------------------------------------------------------

ui::El UpdateCard::build(ui::BuildContext& ctx) const {
  using namespace ui;
  using M = UpdateMetrics;
  const Color green = WremColors::green();
  const bool rtl = directionOf(ctx) == TextDirection::rtl;

  Text::Props title;
  title.text = loc::l10n().updateAvailable();
  title.style = WremType::sans({.size = M::titleSize, .weight = FontWeight::semiBold});
  Text::Props line;
  line.text = loc::l10n().updateReady(props.version);
  line.style = WremType::sans({.color = WremColors::warm(), .height = M::lineHeight, .size = M::lineSize});
  El words = excludeSemantics(Column({.crossAxisAlignment = CrossAxisAlignment::start,
                                      .children = {make<Text>(std::move(title)), vgap(M::lineGap),
                                                   make<Text>(std::move(line))}}));
  El offer = make<PressScale>(
      {.child = padding(EdgeInsets::directional(M::padStart, M::padBlock, M::padEnd, M::padBlock),
                        Row({.crossAxisAlignment = CrossAxisAlignment::center,
                             .children = {make<UpdateMark>({.tone = green}), hgap(M::markGap),
                                          Expanded(std::move(words))}})),
       .onTap = props.onOpen,
       .scale = M::pressScale,
       .haptic = true,
       .label = updateCardLabel(props.version),
       .radius = M::radius});
  El notNow = make<PressScale>({.child = padding(EdgeInsets::all(M::closePad),
                                                 make<StrokeIcon>({.paths = update_card_impl::closePaths(),
                                                                   .size = M::closeIcon,
                                                                   .colour = green,
                                                                   .stroke = M::iconStroke})),
                                .onTap = props.onDismiss,
                                .scale = M::closePressScale,
                                .haptic = true,
                                .label = loc::l10n().homeNotNow(),
                                .radius = M::radius});

  BoxDecoration card;
  card.border = Border::all(green.withOpacity(M::borderAlpha), M::border);
  card.borderRadius = BorderRadius::circular(M::radius);
  // From the top start to the bottom end.
  card.gradient = Gradient::linear(rtl ? Alignment::topRight : Alignment::topLeft,
                                   rtl ? Alignment::bottomLeft : Alignment::bottomRight,
                                   {green.withOpacity(M::washFrom), green.withOpacity(M::washTo)});
  return make<Container>({.decoration = card,
                          .margin = EdgeInsets::fromLTRB(M::side, M::above, M::side, 0),
                          .child = Row({.crossAxisAlignment = CrossAxisAlignment::center,
                                        .children = {Expanded(std::move(offer)), std::move(notNow)}})});
}

// ---- The mark ---------------------------------------------------------------------------------------------------

std::unique_ptr<ui::StateBase> UpdateMark::createState() const { return std::make_unique<UpdateMarkState>(); }

void UpdateMarkState::initState() {
  c_ = ui::AnimationController::create(vsync(),
                                       {.value = 1.0, .duration = motion::updateArrowPlay, .debugLabel = "update mark"});
}

void UpdateMarkState::didChangeDependencies() {
  if (motionStill(context())) {
    // The finished arrow, never playing.
    c_->stop();
    c_->setValue(1);
    return;
  }
  if (played_) return;
  played_ = true;
  rt::detach(update_card_impl::play(c_, alive_), "update mark");
}

void UpdateMarkState::dispose() {
  alive_.reset();
  c_->dispose();
}

ui::El UpdateMarkState::build(ui::BuildContext&) {
  using namespace ui;
  using M = UpdateMetrics;
  const Color tone = element().props.tone;
  BoxDecoration disc;
  disc.color = tone.withOpacity(M::markAlpha);
  disc.borderRadius = BorderRadius::circular(M::mark / 2);
  auto c = c_;
  El arrow = make<AnimatedBuilder>({.animation = c_, .builder = [c, tone](BuildContext&, const El&) -> El {
                                      return make<CustomPaint>({.painter = std::make_shared<ArrowPainter>(c->value(), tone),
                                                                .size = {M::mark, M::mark}});
                                    }});
  return excludeSemantics(make<Container>({.decoration = disc, .width = M::mark, .height = M::mark, .child = arrow}));
}

}  // namespace velmo::controls
