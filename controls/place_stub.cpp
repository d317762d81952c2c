#include "controls/place_stub.h"

#include <utility>

#include "controls/chat_cards_theme.h"
#include "controls/link_follow.h"
#include "controls/press_scale.h"
#include "controls/stroke_icon.h"
#include "controls/text_helpers.h"
#include "controls/theme_colors.h"
#include "controls/toast.h"
#include "controls/type.h"
#include "l10n/desk_words.h"
#include "l10n/l10n.h"
#include "media/save_open.h"
#include "runtime/task.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::controls {

namespace place_stub_impl {

using namespace ui;

const StrokePaths& pinPaths() {
  static const StrokePaths p =
      strokePaths({"M12 21s-6.5-6.2-6.5-11a6.5 6.5 0 0 1 13 0c0 4.8-6.5 11-6.5 11z", svgCircle(12, 10, 2.4)});
  return p;
}

rt::Task<void> openPlace(LinkPlace place, std::string uri) {
  auto opening = media::openPlaceOutside(uri);
  const bool opened = co_await opening;
  if (opened) co_return;
  if (BuildContext* ctx = place ? place() : nullptr) showWremToast(*ctx, loc::l10n().linkNoAppOpensShown());
}

class PlaceStubState final : public State<PlaceStub> {
 public:
  void dispose() override { alive_.reset(); }
  El build(BuildContext&) override {
    const auto& p = element().props;
    const std::string label = PlaceStub::labelOf(p);
    const Color main = p.mine ? WremColors::onAmber() : WremColors::text();
    const Color soft = p.mine ? WremColors::onAmber().withOpacity(cards::stubSoftAlpha) : WremColors::text2();
    const Color tint = p.mine ? WremColors::onAmber().withOpacity(cards::stubOnAccentAlpha)
                              : WremColors::amber().withOpacity(cards::stubTintAlpha);
    BoxDecoration circle;
    circle.color = p.mine ? WremColors::onAmber() : WremColors::amber();
    circle.shape = BoxShape::circle;
    El pin = make<Container>({.alignment = Alignment::center,
                              .decoration = circle,
                              .width = cards::placeCircle,
                              .height = cards::placeCircle,
                              .child = make<StrokeIcon>({.paths = pinPaths(),
                                                         .size = cards::placeIcon,
                                                         .colour = p.mine ? WremColors::amber() : WremColors::onAmber()})});
    // A label of the place's own reads in its own direction; "Location" in the interface's.
    std::optional<TextDirection> dir = p.label ? writtenDirection(label) : std::nullopt;
    El words = Column(
        {.mainAxisSize = MainAxisSize::min,
         .crossAxisAlignment = CrossAxisAlignment::stretch,
         .children = {make<Text>({.text = label,
                                  .style = WremType::sans({.color = main, .height = 1.3, .size = cards::placeLabel,
                                                           .weight = FontWeight::semiBold}),
                                  .direction = dir,
                                  .overflow = TextOverflow::ellipsis,
                                  .maxLines = 2}),
                      make<Text>({.text = p.coords,
                                  .style = WremType::mono(cards::placeCoords, {.color = soft}),
                                  .align = TextAlign::left,
                                  .direction = TextDirection::ltr,
                                  .softWrap = false,
                                  .overflow = TextOverflow::ellipsis,
                                  .maxLines = 1})}});
    BoxDecoration box;
    box.color = tint;
    box.borderRadius = BorderRadius::circular(cards::stubRadius);
    El inside = make<Container>({.padding = EdgeInsets::symmetric(cards::stubPadX, cards::stubPadY),
                                 .decoration = box,
                                 .child = Row({.children = {pin, hgap(cards::placeGap), Expanded(words)}})});
    const std::string uri = p.uri;
    LinkPlace place = placeOf(*this, alive_);
    return sizedBox(kInfinity, std::nullopt,
                    make<PressScale>({.child = inside,
                                      .onTap = [place, uri] { rt::detach(openPlace(place, uri), "place stub"); },
                                      .scale = cards::stubPressScale,
                                      .haptic = true,
                                      .label = label + ", " + p.coords,
                                      .radius = cards::stubRadius}));
  }

 private:
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace place_stub_impl

std::string PlaceStub::labelOf(const Props& p) {
  if (p.label && !p.label->empty()) return *p.label;
  return loc::l10n().placeStubLocation();
}

std::unique_ptr<ui::StateBase> PlaceStub::createState() const {
  return std::make_unique<place_stub_impl::PlaceStubState>();
}

}  // namespace velmo::controls
