#pragma once
// The small pill under an outgoing message on its way: on the private route
// "3 hops" with three spinning onions a third of a turn apart; while the
// message waits for the other side to accept, "Waiting for them…" alone and
// still; on any other route nothing. And the breathing dot beside live status
// texts: it fades in and out round a 2400 ms clock, a counted number of
// times (then it stays opaque) or for as long as it is shown; solid under
// reduced motion.
#include <functional>
#include <memory>
#include <optional>

#include "ui/animation.h"
#include "ui/element.h"

namespace velmo::controls {

enum class PrivacyMode { fast, privateRoute };

class SendPill final : public ui::StatefulElement {
 public:
  struct Props {
    PrivacyMode mode = PrivacyMode::fast;
    bool waiting = false;
  };
  explicit SendPill(Props p) : props(p) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class SendPillState final : public ui::State<SendPill> {
 public:
  void initState() override;
  void didChangeDependencies() override;
  void didUpdateElement(const SendPill& old) override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  double turn() const { return ctl_->value(); }
  bool spinning() const { return ctl_->isAnimating(); }
  // How many spinners the pill shows.
  int onionCount() const;

 private:
  std::shared_ptr<ui::AnimationController> ctl_;
};

class BreathDot final : public ui::StatefulElement {
 public:
  struct Props {
    ui::Color color;
    double size = 6;
    std::optional<int> count;  // none: breathes for as long as it is shown
  };
  explicit BreathDot(Props p) : props(p) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
  // The dot's opacity at a clock value.
  static double opacityAt(double v);
};

class BreathDotState final : public ui::State<BreathDot> {
 public:
  void initState() override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  // The opacity the dot shows now.
  double opacity() const;

 private:
  std::shared_ptr<ui::AnimationController> ctl_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool still_ = false;
};

}  // namespace velmo::controls
