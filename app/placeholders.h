#pragma once
// Plain stand-ins for the screens that come with other subsystems (the start
// splash, onboarding, the moved screen, restore and settings), and the
// few plain controls the start-up's own screens are drawn with.
#include <functional>
#include <string>

#include "app/ports.h"
#include "ui/element.h"
#include "ui/geometry.h"

namespace velmo::app {

// The palette's colours the start-up's screens use, read from the design
// system's current colours at every call: the page ground, a raised surface,
// text, secondary text, the accent and what stands on it, hairlines, and rose
// for words.
struct PlainColors {
  ui::Color background, surface, text, muted, accent, onAccent, border, rose;
};
PlainColors plainColors();

ui::El plainText(std::string text, double size = 15, bool strong = false, std::optional<ui::Color> color = {},
                 bool mono = false);
// A tappable button with its text as its screen-reader label.
enum class ButtonLook { filled, outlined, text };
ui::El plainButton(std::string label, std::function<void()> onTap, ButtonLook look = ButtonLook::filled,
                   std::optional<ui::Color> textColor = {});

ui::El placeholderPage(std::string title, std::string line);
// The same with a "Close" button under the line.
ui::El placeholderPageWithBack(std::string title, std::string line, std::function<void()> back);
ui::El placeholderSplash(const SplashFacts& facts);
ui::El placeholderOnboarding(std::function<void()> done);

}  // namespace velmo::app
