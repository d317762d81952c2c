#include "app/placeholders.h"

#include "controls/theme_colors.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::app {

using namespace ui;

PlainColors plainColors() {
  using controls::WremColors;
  return {WremColors::surface(), WremColors::surface2(), WremColors::text(),  WremColors::text2(),
          WremColors::amber(),   WremColors::onAmber(),  WremColors::line(), WremColors::roseText()};
}

El plainText(std::string s, double size, bool strong, std::optional<Color> color, bool mono) {
  TextStyle style;
  style.fontSize = size;
  style.color = color.value_or(plainColors().text);
  if (strong) style.fontWeight = 600;
  if (mono) style.fontFamily = "monospace";
  Text::Props p;
  p.text = std::move(s);
  p.style = style;
  p.align = TextAlign::center;
  return make<Text>(std::move(p));
}

El plainButton(std::string label, std::function<void()> onTap, ButtonLook look, std::optional<Color> textColor) {
  const PlainColors c = plainColors();
  BoxDecoration d;
  d.borderRadius = BorderRadius::circular(12);
  Color ink = textColor.value_or(c.text);
  if (look == ButtonLook::filled) {
    d.color = c.accent;
    ink = textColor.value_or(c.onAccent);
  } else if (look == ButtonLook::outlined) {
    d.border = Border::all(c.border, 1);
  }
  Container::Props box;
  box.padding = EdgeInsets::symmetric(20, 12);
  box.decoration = d;
  box.child = plainText(label, 15, look != ButtonLook::text, ink);
  Semantics::Props sem;
  sem.label = label;
  sem.button = true;
  sem.onTap = onTap;
  sem.excludeSemantics = true;
  sem.child = make<Container>(std::move(box));
  GestureDetector::Props tap;
  tap.onTap = std::move(onTap);
  tap.child = make<Semantics>(std::move(sem));
  return make<GestureDetector>(std::move(tap));
}

namespace {
El page(std::vector<El> children) {
  Container::Props p;
  p.color = plainColors().background;
  FlexProps col;
  col.mainAxisAlignment = MainAxisAlignment::center;
  col.spacing = 14;
  col.children = std::move(children);
  p.child = padding(EdgeInsets::all(24), Column(std::move(col)));
  return make<Container>(std::move(p));
}
}  // namespace

El placeholderPage(std::string title, std::string line) {
  return page({plainText(std::move(title), 24, true), plainText(std::move(line), 15, false, plainColors().muted)});
}

El placeholderPageWithBack(std::string title, std::string line, std::function<void()> back) {
  return page({plainText(std::move(title), 24, true), plainText(std::move(line), 15, false, plainColors().muted),
               center(plainButton("Close", std::move(back), ButtonLook::outlined))});
}

El placeholderSplash(const SplashFacts& facts) {
  std::vector<El> kids{plainText("Velmo", 30, true)};
  if (!facts.bootLine.empty()) kids.push_back(plainText(facts.bootLine, 15, false, plainColors().muted));
  return semanticsLabel("Velmo start splash", page(std::move(kids)));
}

El placeholderOnboarding(std::function<void()> done) {
  return page({plainText("Welcome to Velmo", 24, true),
               plainText("Onboarding comes with its own screens.", 15, false, plainColors().muted),
               center(plainButton("Continue", std::move(done)))});
}

}  // namespace velmo::app
