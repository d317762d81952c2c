#include "controls/theme.h"

#include "ui/basic.h"

namespace velmo::controls {

ui::Duration Timing::forward(bool motionStill) const {
  return ui::Duration(motionStill && still == StillForm::none ? 0.0 : forwardMs);
}
ui::Duration Timing::reverse(bool motionStill) const {
  return ui::Duration(motionStill && still == StillForm::none ? 0.0 : reverseMs);
}

const Timing& WremTimings::themeSwitch() {
  static const Timing t{200, 200, ui::curves::linear, ui::curves::linear, StillForm::none};
  return t;
}
const Timing& WremTimings::sheet() {
  static const Timing t{260, 200, ui::curves::easeOutCubic, ui::curves::easeInCubic, StillForm::none};
  return t;
}
const Timing& WremTimings::deskMenu() {
  static const Timing t{130, 90, ui::curves::easeOutCubic, ui::curves::easeInBack, StillForm::none};
  return t;
}
const Timing& WremTimings::toast() {
  static const Timing t{280, 180, ui::curves::easeOutBack, ui::curves::easeIn, StillForm::fadeOnly};
  return t;
}

OverlayStyle wremOverlayStyle(bool underNav) {
  const bool light = WremColors::isLight();
  OverlayStyle s;
  s.statusBarBrightness = light ? ui::Brightness::light : ui::Brightness::dark;
  s.statusBarIconBrightness = light ? ui::Brightness::dark : ui::Brightness::light;
  s.navigationBarIconBrightness = light && underNav ? ui::Brightness::dark : ui::Brightness::light;
  return s;
}

WremTheme buildWremTheme() {
  WremTheme t;
  t.brightness = WremColors::isLight() ? ui::Brightness::light : ui::Brightness::dark;
  t.scheme = {WremColors::surface(), WremColors::text(),   WremColors::amberText(),
              WremColors::onAmber(), WremColors::violet(), WremColors::rose()};
  t.text.color = WremColors::text();
  t.text.fontFamily = WremType::sansFamily();
  t.text.fontFamilyFallback = WremType::sansFallbackNow();
  t.scaffold = WremColors::surface();
  t.canvas = WremColors::surface();
  t.appBarOverlay = wremOverlayStyle();
  return t;
}

ui::El wremThemed(const WremTheme& theme, ui::El child) {
  return ui::provide(theme, ui::coloredBox(theme.scaffold, ui::defaultTextStyle(theme.text, std::move(child))));
}

WremTheme wremThemeOf(ui::BuildContext& ctx) {
  if (const WremTheme* t = ui::Inherited<WremTheme>::maybeOf(ctx)) return *t;
  return buildWremTheme();
}

ui::PhysicsPtr WremScrollBehavior::physics() {
  static const ui::PhysicsPtr p = [] {
    auto b = std::make_shared<ui::BouncingScrollPhysics>();
    b->alwaysScrollable = true;
    return ui::PhysicsPtr(b);
  }();
  return p;
}

}  // namespace velmo::controls
