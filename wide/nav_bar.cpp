#include "wide/nav_bar.h"

#include <algorithm>
#include <cmath>

#include "controls/press_scale.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/l10n.h"
#include "runtime/task.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::wide {

using namespace velmo::ui;
using controls::WremColors;

std::string tabLabel(WremTab tab) {
  const auto& w = loc::l10n();
  switch (tab) {
    case WremTab::chats: return w.navBarChats();
    case WremTab::tools: return w.navBarTools();
    case WremTab::support: return w.navBarSupport();
    case WremTab::me: return w.navBarMe();
  }
  return {};
}

const controls::StrokePaths& tabIcon(WremTab tab) {
  static const auto* icons = new controls::StrokePaths[4]{
      controls::strokePaths({"M4.5 6.8A2.8 2.8 0 0 1 7.3 4h9.4a2.8 2.8 0 0 1 2.8 2.8v6.4a2.8 2.8 0 0 1-2.8 "
                             "2.8H11l-4.3 3.4V16a2.8 2.8 0 0 1-2.2-2.8z"}),
      controls::strokePaths({"M14.8 6.2a4.2 4.2 0 0 0-5.6 5.3L4 16.7 7.3 20l5.2-5.2a4.2 4.2 0 0 0 5.3-5.6l-2.5 "
                             "2.5-2.7-.6-.6-2.7z"}),
      controls::strokePaths({"M12 19.5s-7-4.3-7-9.6A3.9 3.9 0 0 1 12 7.6a3.9 3.9 0 0 1 7 2.3c0 5.3-7 9.6-7 9.6z"}),
      controls::strokePaths({"M15.6 8.5a3.6 3.6 0 1 1-7.2 0 3.6 3.6 0 1 1 7.2 0zM5 19.5c1.3-3.4 4-4.9 7-4.9s5.7 "
                             "1.5 7 4.9"}),
  };
  return icons[tabIndex(tab)];
}

double navIconHop(double v, bool selected) {
  if (!selected || v <= 0 || v >= 0.8) return 0;
  return NavMetrics::hop * (1 - std::abs((v - 0.4) / 0.4));
}

double navPillScale(double v, bool selected) {
  return selected ? 0.4 + 0.6 * curves::easeOutBack->transform(v) : 0.8 + 0.2 * v;
}

namespace {

class NavTabState final : public State<NavTab> {
 public:
  void initState() override {
    c_ = AnimationController::create(vsync(), {.value = element().props.selected ? 1.0 : 0.0,
                                               .duration = Duration(NavMetrics::selectMs),
                                               .reverseDuration = Duration(NavMetrics::unselectMs),
                                               .debugLabel = "nav tab"});
  }
  void didUpdateElement(const NavTab& old) override {
    const bool sel = element().props.selected;
    if (old.props.selected == sel) return;
    if (motionStill(context())) {
      c_->setValue(sel ? 1 : 0);
    } else if (sel) {
      rt::detach(c_->forward(0.0), "nav tab in");
    } else {
      rt::detach(c_->reverse(), "nav tab out");
    }
  }
  void dispose() override {
    if (c_) c_->dispose();
  }
  El build(BuildContext&) override {
    const auto& p = element().props;
    const WremTab tab = p.tab;
    const bool selected = p.selected;
    El drawn = make<AnimatedBuilder>({.animation = c_, .builder = [tab, selected, c = c_](BuildContext&, const El&) {
      using M = NavMetrics;
      const double v = std::clamp(c->value(), 0.0, 1.0);
      std::vector<El> pill;
      if (v > 0) {
        pill.push_back(opacity(v, Transform::scale(navPillScale(v, selected),
                                                   make<Container>({.decoration = BoxDecoration{
                                                                        .color = WremColors::amber().withOpacity(
                                                                            M::pillAlpha),
                                                                        .borderRadius = BorderRadius::circular(
                                                                            M::pillHeight / 2)},
                                                                    .width = M::pillWidth,
                                                                    .height = M::pillHeight}))));
      }
      pill.push_back(Transform::translate(
          Offset(0, -navIconHop(v, selected)),
          make<controls::StrokeIcon>({.paths = tabIcon(tab),
                                      .size = M::icon,
                                      .colour = lerp(WremColors::warm(), WremColors::amber(), v),
                                      .stroke = M::iconStroke})));
      El top = sizedBox(M::pillWidth, M::pillHeight,
                     make<Stack>({.alignment = Alignment::center, .children = std::move(pill)}));
      El label = padding(
          EdgeInsets::symmetric(M::labelSide, 0),
          make<FittedBox>({.fit = BoxFit::scaleDown,
                           .child = make<Text>(Text::Props{
                               .text = tabLabel(tab),
                               .style = controls::WremType::sans(
                                   {.color = lerp(WremColors::warm(), WremColors::text(), v),
                                    .height = M::labelHeight,
                                    .size = M::labelSize,
                                    .weight = selected ? FontWeight::w600 : FontWeight::normal}),
                               .softWrap = false,
                               .maxLines = 1})}));
      return make<ConstrainedBox>(
          {.constraints = {0, kInfinity, M::minHeight, kInfinity},
           .child = Column({.mainAxisAlignment = MainAxisAlignment::center,
                            .mainAxisSize = MainAxisSize::min,
                            .children = {top, vgap(M::labelGap), label}})});
    }});
    auto onTap = p.onTap;
    auto tapped = [this] {
      if (!mounted()) return;
      const auto& now = element().props;
      if (!now.selected) controls::haptic(controls::Haptic::selectionClick);
      if (now.onTap) {
        auto run = now.onTap;
        run();
      }
    };
    El press = make<controls::PressScale>({.child = drawn, .onTap = tapped, .scale = NavMetrics::pressScale});
    return make<Semantics>({.label = tabLabel(tab),
                            .button = true,
                            .container = true,
                            .selected = selected,
                            .onTap = tapped,
                            .excludeSemantics = true,
                            .child = press});
  }

 private:
  std::shared_ptr<AnimationController> c_;
};

}  // namespace

std::unique_ptr<StateBase> NavTab::createState() const { return std::make_unique<NavTabState>(); }

El WremNavBar::build(BuildContext&) const {
  using M = NavMetrics;
  std::vector<El> tabs;
  for (WremTab t : kAllTabs) {
    auto pick = props.onPick;
    tabs.push_back(Expanded(make<NavTab>(Key::of(tabIndex(t)),
                                         {.tab = t, .selected = t == props.current, .onTap = [pick, t] {
                                            if (pick) pick(t);
                                          }})));
  }
  return make<Container>(
      {.padding = EdgeInsets::directional(M::barStart, M::barTop, M::barEnd, M::barBottom),
       .decoration = BoxDecoration{.color = WremColors::surface(),
                                   .border = Border{.top = BorderSide{.color = WremColors::line(), .width = M::barLine}}},
       .child = Row({.children = std::move(tabs)})});
}

}  // namespace velmo::wide
