#include "controls/roll_text.h"

#include "controls/chat_theme.h"
#include "controls/motion.h"
#include "controls/timed_switch.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::controls {

namespace {

// The switcher both rolling texts share. `up` is read while the children
// move, so a text that leaves goes the way of the latest change.
ui::El rollSwitcher(ui::BuildContext& ctx, bool still, std::shared_ptr<bool> up, ui::El shown) {
  using namespace ui;
  AnimatedSwitcher::Props p;
  p.child = std::move(shown);
  p.duration = still ? chat::rollStill : chat::rollRun;
  p.switchInCurve = curves::easeOutCubic;
  p.switchOutCurve = curves::easeInCubic;
  if (!still) {
    p.transitionBuilder = [up](El child, Anim a) {
      std::weak_ptr<Animation<double>> weak = a;
      AnimationPtr<Offset> slide = drive<Offset>(a, [up, weak](double v) {
        auto self = weak.lock();
        const bool leaving =
            self && (self->status() == AnimationStatus::reverse || self->status() == AnimationStatus::dismissed);
        // Coming in from below (up) or above; leaving upwards (up) or downwards.
        const double side = (*up ? 1.0 : -1.0) * (leaving ? -1.0 : 1.0);
        return Offset{0, side * chat::rollShift * (1 - v)};
      });
      return clipRect(make<FadeTransition>({a, make<SlideTransition>({.position = slide, .child = std::move(child)})}));
    };
  }
  p.layoutBuilder = [](El current, const std::vector<El>& previous) {
    std::vector<El> kids = previous;
    if (current) kids.push_back(std::move(current));
    return make<Stack>({.alignment = Alignment::centerStart, .children = std::move(kids)});
  };
  return timedSwitcher(ctx, std::move(p));
}

class RollTextState final : public ui::State<RollText> {
 public:
  void didUpdateElement(const RollText& old) override {
    const double a = old.props.value, b = element().props.value;
    if (!(a == b) && !(std::isnan(a) && std::isnan(b))) *up_ = RollText::rollsUp(a, b);
  }
  ui::El build(ui::BuildContext& ctx) override {
    using namespace ui;
    const auto& p = element().props;
    El t = make<Text>({.text = p.text,
                       .style = p.style,
                       .softWrap = false,
                       .overflow = TextOverflow::ellipsis,
                       .maxLines = 1});
    return rollSwitcher(ctx, reduceMotion(ctx), up_, keyed(Key("roll:" + p.text), t));
  }

 private:
  std::shared_ptr<bool> up_ = std::make_shared<bool>(true);
};

class CountRollState final : public ui::State<CountRoll> {
 public:
  void didUpdateElement(const CountRoll& old) override {
    if (old.props.count != element().props.count) *up_ = old.props.count < element().props.count;
  }
  ui::El build(ui::BuildContext& ctx) override {
    using namespace ui;
    const auto& p = element().props;
    const std::string digits = std::to_string(p.count);
    El t = make<Text>({.text = digits, .style = p.style, .softWrap = false, .maxLines = 1});
    return rollSwitcher(ctx, motionStill(ctx), up_, keyed(Key("count:" + digits), t));
  }

 private:
  std::shared_ptr<bool> up_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<ui::StateBase> RollText::createState() const { return std::make_unique<RollTextState>(); }
std::unique_ptr<ui::StateBase> CountRoll::createState() const { return std::make_unique<CountRollState>(); }

}  // namespace velmo::controls
