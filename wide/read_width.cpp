#include "wide/read_width.h"

#include <algorithm>

#include "controls/theme.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/screen.h"

namespace velmo::wide {

using namespace velmo::ui;
using controls::WremMetrics;

double readInset(double width) { return std::max(0.0, (width - WremMetrics::readWidth) / 2); }

El DeskPage::build(BuildContext&) const {
  if (!Platform::isDesktop()) return props.child;
  return make<Align>({.alignment = Alignment::topCenter,
                      .child = make<ConstrainedBox>(
                          {.constraints = {0, WremMetrics::readWidth, 0, kInfinity}, .child = props.child})});
}

El ReadWidth::build(BuildContext& ctx) const {
  if (!Platform::isDesktop()) return props.builder(ctx, 0);
  auto builder = props.builder;
  return make<LayoutBuilder>({.builder = [builder](BuildContext& c, const BoxConstraints& box) -> El {
    const double inset = box.hasBoundedWidth() ? readInset(box.maxWidth) : 0;
    if (inset <= 0) return builder(c, 0);
    ScreenInfo info = screenInfoOf(c);
    info.size.width = WremMetrics::readWidth;
    return screenScope(info, ui::builder([builder, inset](BuildContext& inner) { return builder(inner, inset); }));
  }});
}

El ReadColumn::build(BuildContext&) const {
  if (!Platform::isDesktop()) return props.child;
  El child = props.child;
  return make<ReadWidth>({.builder = [child](BuildContext&, double inset) -> El {
    if (inset <= 0) return child;
    return padding(EdgeInsets::fromLTRB(inset, 0, inset, 0), child);
  }});
}

std::vector<El> readLines(std::vector<El> children) {
  if (!Platform::isDesktop()) return children;
  for (El& c : children) {
    if (dynamic_cast<const Flexible*>(c.get())) continue;
    c = make<ReadColumn>({.child = std::move(c)});
  }
  return children;
}

}  // namespace velmo::wide
