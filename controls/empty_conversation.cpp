// The empty view of a conversation or of its pictures.
#include "controls/empty_conversation.h"

#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/text_view.h"

namespace velmo::controls {

using namespace ui;
using E = EmptyViewMetrics;

namespace empty_conversation_impl {
namespace {

class EmptyConversationState final : public State<EmptyConversation> {
 public:
  void initState() override {
    in_ = AnimationController::create(vsync(), {.duration = Duration(E::inMs), .debugLabel = "empty conversation"});
    entrance_.play(context(), in_);
  }
  void dispose() override {
    entrance_.dispose();
    in_->dispose();
  }

  El build(BuildContext& ctx) override {
    const auto& p = element().props;
    const auto& l = loc::l10n();
    BoxDecoration ring;
    ring.color = WremColors::amberSoft();
    ring.border = Border::all(WremColors::amber().withOpacity(E::edgeAlpha), E::edge);
    ring.shape = BoxShape::circle;
    ring.boxShadow = {BoxShadow{.color = WremColors::amber().withOpacity(E::glowAlpha),
                                .blurRadius = E::glowBlur,
                                .spreadRadius = E::glowSpread}};
    El circle = sizedBox(E::circle, E::circle,
                         make<DecoratedBox>({.decoration = ring,
                                             .child = center(make<StrokeIcon>(
                                                 {.paths = p.icon, .size = E::icon, .colour = WremColors::amber()}))}));
    std::vector<El> column = {
        circle, vgap(E::titleGap),
        make<Text>({.text = p.title.value_or(l.chatSayHi()),
                    .style = WremType::serif(p.big ? E::titleSizeBig : E::titleSize,
                                             {.color = WremColors::text(), .italic = true, .weight = FontWeight::light}),
                    .align = TextAlign::center})};
    if (p.big) {
      column.push_back(vgap(E::lineGap));
      column.push_back(make<Text>({.text = l.chatJustTheTwoOf(),
                                   .style = WremType::sans({.size = E::lineSize}),
                                   .align = TextAlign::center}));
    }
    const bool rises = !motionStill(ctx);
    Controller in = in_;
    El body = make<AnimatedBuilder>(
        {.animation = in_,
         .builder = [in, rises](BuildContext&, const El& child) -> El {
           const double t = curves::easeOutCubic->transform(in->value());
           El moved = rises ? Transform::translate(Offset(0, E::rise * (1 - t)), child) : child;
           return make<Opacity>({.opacity = t, .child = std::move(moved)});
         },
         .child = Column({.mainAxisSize = MainAxisSize::min, .children = std::move(column)})});
    return center(make<SingleChildScrollView>(
        {.padding = EdgeInsets::all(E::margin), .child = center(std::move(body))}));
  }

 private:
  Controller in_;
  Entrance entrance_;
};

}  // namespace
}  // namespace empty_conversation_impl

std::unique_ptr<StateBase> EmptyConversation::createState() const {
  return std::make_unique<empty_conversation_impl::EmptyConversationState>();
}

}  // namespace velmo::controls
