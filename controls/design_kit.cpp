#include "controls/design_kit.h"

#include <utility>

#include "controls/type.h"
#include "ui/basic.h"
#include "ui/layout.h"

namespace velmo::controls::design {

using namespace ui;

namespace {
El oneLine(const std::string& s, TextStyle st, std::optional<TextDirection> dir, TextAlign align) {
  Text::Props p;
  p.text = s;
  p.style = std::move(st);
  p.direction = dir;
  p.maxLines = 1;
  p.softWrap = false;
  p.overflow = TextOverflow::ellipsis;
  p.align = align;
  return make<Text>(std::move(p));
}
}  // namespace

El designLabel(const std::string& s, TextStyle st, std::optional<TextDirection> dir) {
  return oneLine(s, std::move(st), dir, TextAlign::start);
}

El designLabel(const std::string& s, TextStyle st, TextAlign align) {
  return oneLine(s, std::move(st), std::nullopt, align);
}

El designSection(const char* head, El content) {
  return semanticsLabel(head, Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                                      .children = {designLabel(head, WremSection::style()), vgap(12), std::move(content)}}));
}

}  // namespace velmo::controls::design
