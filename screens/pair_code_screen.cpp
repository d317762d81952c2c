#include "screens/pair_code_screen.h"

#include <string>
#include <utility>

#include "controls/entrance.h"
#include "controls/page_bar.h"
#include "controls/pair_join.h"
#include "controls/press_scale.h"
#include "controls/swaps.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/l10n.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/scroll.h"
#include "ui/text_view.h"

namespace velmo::screens {

namespace {

using namespace ui;
using controls::WremColors;
using controls::WremType;
using PSM = PairScreenMetrics;

// A tab of the page: a pill that takes the accent while selected.
El pairTab(BuildContext& ctx, const std::string& label, bool selected, std::function<void()> onTap) {
  const bool still = motionStill(ctx);
  El pill = make<AnimatedContainer>(
      {.padding = EdgeInsets::symmetric(PSM::tabPadX, PSM::tabPadY),
       .decoration = BoxDecoration{.color = selected ? WremColors::amber().withOpacity(PSM::tabFill)
                                                     : WremColors::amber().withOpacity(0),
                                   .border = Border::all(selected ? WremColors::amber().withOpacity(PSM::tabEdge)
                                                                  : WremColors::line(),
                                                         PSM::tabBorder),
                                   .borderRadius = BorderRadius::circular(PSM::tabPadY * 4)},
       .duration = Duration(still ? 0 : PSM::tabMs),
       .curve = curves::easeOutCubic,
       .child = make<Text>({.text = label,
                            .style = WremType::mono(PSM::tabText, {.color = selected ? WremColors::amberText()
                                                                                     : WremColors::text2()})})});
  return make<Semantics>(
      {.label = label,
       .button = true,
       .selected = selected,
       .onTap = onTap,
       .excludeSemantics = true,
       .child = make<controls::PressScale>({.child = pill, .onTap = onTap, .scale = PSM::tabPress})});
}

class PairCodeScreenState final : public State<PairCodeScreen> {
 public:
  void initState() override { sharing_ = !element().props.joinFirst; }

  El build(BuildContext& ctx) override {
    const auto& l = loc::l10n();
    auto views = element().props.views;
    std::weak_ptr<bool> alive = alive_;
    auto close = [this, alive] {
      if (auto a = alive.lock(); !a || !*a || !mounted()) return;
      if (NavigatorState* nav = Navigator::maybeOf(context()); nav && nav->canPop()) nav->maybePop();
    };
    El tabs = Row({.mainAxisAlignment = MainAxisAlignment::center,
                   .spacing = PSM::tabGap,
                   .children = {pairTab(ctx, l.pairCodeShowACode(), sharing_,
                                        [this, alive] {
                                          if (auto a = alive.lock(); a && *a && !sharing_) setState([&] { sharing_ = true; });
                                        }),
                                pairTab(ctx, l.pairCodeEnterOne(), !sharing_, [this, alive] {
                                  if (auto a = alive.lock(); a && *a && sharing_) setState([&] { sharing_ = false; });
                                })}});
    El side;
    if (sharing_) {
      side = keyed(Key("share"),
                   make<SingleChildScrollView>(
                       {.child = make<controls::PairCodePanel>(
                            {.views = views, .onAdded = [close](const std::string&) { close(); }})}));
    } else {
      side = keyed(Key("join"), make<controls::PairJoin>({.views = views, .onAdded = [views, close](const std::string& m) {
                                                            if (!m.empty()) views->toast(m);
                                                            close();
                                                          }}));
    }
    El body = make<LayoutBuilder>({.builder = [tabs, side](BuildContext&, const BoxConstraints& box) -> El {
      const double w = box.hasBoundedWidth() ? box.maxWidth : PSM::column;
      const double pad = w - 2 * PSM::side > PSM::column ? (w - PSM::column) / 2 : PSM::side;
      return padding(EdgeInsets::fromLTRB(pad, PSM::top, pad, PSM::bottom),
                     Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                             .spacing = PSM::gap,
                             .children = {tabs, Expanded(make<controls::FadeSwap>({.child = side}))}}));
    }});
    return make<Container>(
        {.color = WremColors::surface(),
         .child = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                          .children = {make<controls::PageBar>({.title = l.pairCodePairingCode()}), Expanded(body)}})});
  }

  void dispose() override { *alive_ = false; }

 private:
  bool sharing_ = true;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<StateBase> PairCodeScreen::createState() const { return std::make_unique<PairCodeScreenState>(); }

}  // namespace velmo::screens
