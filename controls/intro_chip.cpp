#include "controls/intro_chip.h"

#include <utility>

#include "controls/avatar.h"
#include "controls/motion.h"
#include "controls/stroke_icon.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "runtime/clock.h"
#include "ui/animated.h"
#include "ui/animation.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::controls {

namespace {

using namespace ui;
using ICM = IntroChipMetrics;

class IntroducedByState final : public State<IntroducedBy> {
 public:
  void initState() override {
    pop_ = AnimationController::create(vsync(), {.duration = Duration(ICM::popMs), .debugLabel = "introduced by"});
    wait_ = rt::Timer::once(element().props.delayMs, [this] {
      if (!mounted()) return;
      if (motionStill(context())) {
        pop_->setValue(1);
        return;
      }
      rt::detach(pop_->forward(), "introduced-by pop");
    });
  }
  void dispose() override {
    wait_.cancel();
    pop_->dispose();
  }

  El build(BuildContext&) override {
    const auto& p = element().props;
    std::vector<El> kids{excludeSemantics(make<VelmoAvatar>({.seed = p.seed, .size = ICM::face, .choice = p.avatar})),
                         hgap(ICM::faceGap),
                         make<Flexible>({.child = make<Text>({.text = p.line,
                                                              .style = WremType::sans({.color = WremColors::amberText(),
                                                                                       .size = p.textSize,
                                                                                       .weight = FontWeight::medium}),
                                                              .softWrap = false,
                                                              .overflow = TextOverflow::ellipsis,
                                                              .maxLines = 1})})};
    if (p.verified) {
      static const StrokePaths checkPath = strokePaths({"M6 12.5l4 4 8-9"});
      kids.push_back(hgap(ICM::checkGap));
      kids.push_back(excludeSemantics(
          make<StrokeIcon>({.paths = checkPath, .size = ICM::check, .colour = WremColors::green(), .stroke = 2.4})));
    }
    El pill = make<Container>(
        {.padding = EdgeInsets::symmetric(ICM::padX, ICM::padY),
         .decoration = BoxDecoration{.color = WremColors::amberSoft(),
                                     .border = Border::all(WremColors::amber(), ICM::border),
                                     .borderRadius = BorderRadius::circular(ICM::radius)},
         .child = Row({.mainAxisSize = MainAxisSize::min, .children = std::move(kids)})});
    static const CurvePtr fade = interval(0, ICM::fadeShare, curves::easeOut);
    return make<FadeTransition>(
        {.opacity = drive<double>(pop_, [](double t) { return fade->transform(t); }),
         .child = make<ScaleTransition>(
             {.scale = drive<double>(pop_, [](double t) { return curves::easeOutBack->transform(t); }),
              .alignment = Alignment::centerStart,
              .child = std::move(pill)})});
  }

  const Controller& pop() const { return pop_; }

 private:
  Controller pop_;
  rt::Timer wait_;
};

}  // namespace

std::unique_ptr<StateBase> IntroducedBy::createState() const { return std::make_unique<IntroducedByState>(); }

}  // namespace velmo::controls
