#pragma once
// The tops of pages: the page bar (PageBar: back chevron, serif title, actions
// and the hairline that fades in as the content scrolls), the large head that
// drifts, shrinks and fades away as the page scrolls (ParallaxHead) with the
// small title that fades in once it has gone (HeadTitle), the small monospaced
// title of a block (PageSection), and the shared-element flight of the pages
// (WremHero), which keeps the text style of the page it lands on and slides
// between the two pages' safe-area insets.
//
// The scroll offset of a controller is its one attached position's, else 0
// (a controller on two scroll views gives 0). Every head part rebuilds on each
// change of its controller or offset.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/notifier.h"
#include "ui/element.h"
#include "ui/flights.h"
#include "ui/screen.h"
#include "ui/scroll.h"

namespace velmo::controls {

struct HeadMetrics {
  static constexpr double hairline = 0.5;
  static constexpr double hairlineSpan = 24;   // fully drawn once the content moved this far
  static constexpr double titleSpan = 40;      // the head title's fade, past its start
  static constexpr double titleFrom = 170;     // where the head title starts to show at its uses
  static constexpr double titleSize = 17;
  static constexpr double parallaxMax = 300;   // the scroll offset the head follows up to
  static constexpr double parallaxSpan = 150;  // the distance over which it shrinks and fades
  static constexpr double parallaxDrift = 0.45;
  static constexpr double parallaxShrink = 0.25;
  static constexpr double parallaxFade = 0.75;
  static constexpr double unclippedReach = 1e4;  // the head's unclipped look at the top
  // The bar's row: 4 at the start, 6 above, 8 at the end, 6 below; the title's
  // line below it 2 lower.
  static constexpr double barStart = 4, barTop = 6, barEnd = 8, barBottom = 6, belowGap = 2;
  static constexpr double chevronStroke = 2;
  // The title's start in a bar without its back chevron.
  static constexpr double titleAlone = 18;
  // The block title.
  static constexpr double sectionStart = 6, sectionTop = 18, sectionEnd = 2, sectionBottom = 8, sectionGap = 6;
  static constexpr double sectionSize = 10;
  static constexpr double sectionLetter = 0.14;
  static constexpr int sectionLines = 2;
};

// Where a head part reads the scroll offset: `offset` when given and not
// empty, else the controller's one position, else 0.
struct HeadOffset {
  ui::ScrollController* scrollController = nullptr;
  rt::ValueNotifier<std::optional<double>>* offset = nullptr;
  double value() const;
};

// The hairline's opacity at an offset: offset / 24, clamped to 0..1.
double headLineOpacity(double offset);
// The head title's opacity: (offset − from) / 40, clamped to 0..1.
double headTitleOpacity(double offset, double from);
// The large head's look at an offset (d = offset clamped to 0..300, t = d / span).
struct ParallaxLook {
  double drop = 0;     // 0.45 × d down
  double scale = 1;    // 1 − 0.25 t, about the bottom centre
  double opacity = 1;  // 1 − 0.75 t
  bool clipped = false;  // once d > 0
  bool operator==(const ParallaxLook&) const = default;
};
ParallaxLook parallaxLook(double offset, double span);

class HeadLine final : public ui::StatelessElement {
 public:
  struct Props {
    ui::ScrollController* scrollController = nullptr;
    rt::ValueNotifier<std::optional<double>>* offset = nullptr;
  };
  explicit HeadLine(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

class PageBar final : public ui::StatelessElement {
 public:
  struct Props {
    std::string title;
    ui::El below;
    std::vector<ui::El> actions;
    ui::ScrollController* scrollController = nullptr;
    rt::ValueNotifier<std::optional<double>>* offset = nullptr;
    // Without it (a tab's own page, with nothing below it to go back to) the
    // title starts where the page's content does.
    bool back = true;
  };
  explicit PageBar(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

class HeadTitle final : public ui::StatelessElement {
 public:
  struct Props {
    ui::ScrollController* scrollController = nullptr;
    std::string title;
    double from = HeadMetrics::titleFrom;
  };
  explicit HeadTitle(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// Unchanged under reduced motion.
class ParallaxHead final : public ui::StatelessElement {
 public:
  struct Props {
    ui::ScrollController* scrollController = nullptr;
    ui::El child;
    double span = HeadMetrics::parallaxSpan;
  };
  explicit ParallaxHead(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

class PageSection final : public ui::StatelessElement {
 public:
  struct Props {
    std::string title;
    std::vector<ui::El> trailing;
  };
  explicit PageSection(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// A toolkit hero whose flying element is the destination side's shuttle, else
// the source side's (a side's shuttle: the WremHero's `shuttle`, or a plain
// hero's own flight builder), else (or when the one used builds nothing) the
// plain flight: the destination hero's child with the safe-area inset moving
// from the page it leaves to the page it lands on. When either page has no
// screen information, the child flies unchanged. The destination's default
// text style stays around the flying element.
class WremHero final : public ui::StatelessElement {
 public:
  struct Props {
    std::string tag;
    ui::CreateRectTween rectTween;
    ui::HeroFlightShuttleBuilder shuttle;
    ui::El child;
  };
  explicit WremHero(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// The safe-area inset of a plain flight at progress t (0 on the lower page,
// 1 on the upper one), from the screen information of the page left and the
// page reached; none (the child flies unchanged) when either has none.
std::optional<ui::EdgeInsets> heroInsetAt(const ui::ScreenInfo* left, const ui::ScreenInfo* reached,
                                          ui::HeroFlightDirection direction, double t);

// The flying element of a WremHero flight (what its hero's flight builder answers).
ui::El wremHeroFlight(ui::BuildContext& flight, const ui::Anim& animation, ui::HeroFlightDirection direction,
                      ui::BuildContext& fromHero, ui::BuildContext& toHero);

}  // namespace velmo::controls
