#include "controls/reactions.h"

#include <algorithm>
#include <deque>
#include <unordered_set>

#include "controls/chat_theme.h"
#include "controls/desk_menu.h"
#include "controls/motion.h"
#include "controls/press_scale.h"
#include "controls/roll_text.h"
#include "controls/stroke_icon.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/gestures.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::controls {

namespace {

// The reply arrow of the picker (curving back towards the start).
const StrokePaths& pickerReplyPaths() {
  static const StrokePaths p = strokePaths({"M9 14L4 9l5-5", "M4 9h10.5a5.5 5.5 0 0 1 5.5 5.5V20"});
  return p;
}

ui::El emojiText(const std::string& e, double size) {
  return ui::make<ui::Text>({.text = e, .style = {.fontSize = size, .height = 1.0}, .softWrap = false, .maxLines = 1});
}

// A tile that shrinks while pressed and runs its action on release; a press
// dragged off it is cancelled.
class PressTile final : public ui::StatefulElement {
 public:
  struct Props {
    ui::El child;
    std::function<void()> onTap;
  };
  explicit PressTile(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class PressTileState final : public ui::State<PressTile> {
 public:
  ui::El build(ui::BuildContext&) override {
    using namespace ui;
    GestureDetector::Props g;
    g.behavior = HitTestBehavior::opaque;
    g.onTapDown = [this](const TapDetails&) { press(true); };
    g.onTapUp = [this](const TapDetails&) { press(false); };
    g.onTap = [this] {
      if (element().props.onTap) element().props.onTap();
    };
    g.onTapCancel = [this] { press(false); };
    g.child = make<AnimatedScale>({.scale = pressed_ ? chat::pickerPressScale : 1.0,
                                   .duration = chat::pickerPressRun,
                                   .curve = curves::easeOut,
                                   .child = element().props.child});
    return make<GestureDetector>(std::move(g));
  }

 private:
  void press(bool down) {
    if (mounted() && pressed_ != down) setState([&] { pressed_ = down; });
  }
  bool pressed_ = false;
};

std::unique_ptr<ui::StateBase> PressTile::createState() const { return std::make_unique<PressTileState>(); }

class ReactionPickerState final : public ui::State<ReactionPicker> {
 public:
  void initState() override {
    // The fade keeps its time under reduced motion; only the pops are left out then.
    ctrl_ = ui::AnimationController::create(
        vsync(), {0.0, chat::pickerRun, std::nullopt, 0, 1, ui::AnimationBehavior::preserve, "reaction picker"});
    tick_ = rt::listen(ctrl_->changes(), [this] { setState(); });
    ctrl_->forward(0.0);
  }
  void dispose() override {
    tick_.reset();
    ctrl_->dispose();
  }
  ui::El build(ui::BuildContext& ctx) override {
    using namespace ui;
    const auto& p = element().props;
    const bool still = motionStill(ctx);
    const double t = ctrl_->value();
    const Color a = WremColors::amber();
    std::vector<El> cells;
    for (std::size_t i = 0; i < p.emojis.size(); ++i) {
      const std::string e = p.emojis[i];
      const bool chosen = p.mine && *p.mine == e;
      El tile = make<DecoratedBox>(
          {.decoration = {.color = chosen ? std::optional<Color>(a.withOpacity(chat::pickerChosenAlpha)) : std::nullopt,
                          .border = chosen ? std::optional<Border>(Border::all(a, chat::pickerChosenBorder)) : std::nullopt,
                          .borderRadius = BorderRadius::circular(chat::pickerTileRadius)},
           .child = sizedBox(chat::pickerTile, chat::pickerTile, center(emojiText(e, chat::pickerEmoji)))});
      if (!still) tile = Transform::scale(ReactionPicker::emojiScaleAt(int(i), t), tile);
      auto pick = p.onPick;
      cells.push_back(make<Semantics>({.label = e,
                                       .button = true,
                                       .selected = chosen,
                                       .excludeSemantics = true,
                                       .child = make<PressTile>({.child = tile, .onTap = [pick, e] {
                                                                   if (pick) pick(e);
                                                                 }})}));
    }
    cells.push_back(padding(EdgeInsets::symmetric(chat::pickerDividerGap, 0),
                            make<DecoratedBox>({.decoration = {.color = WremColors::line()},
                                                .child = sizedBox(chat::pickerDivider, chat::pickerDividerHeight)})));
    El reply = sizedBox(chat::pickerTile, chat::pickerTile,
                        center(make<StrokeIcon>({.paths = pickerReplyPaths(),
                                                 .size = chat::pickerReplyIcon,
                                                 .colour = a,
                                                 .mirror = true})));
    cells.push_back(make<Semantics>({.label = p.replyLabel,
                                     .button = true,
                                     .excludeSemantics = true,
                                     .child = make<PressTile>({.child = reply, .onTap = p.onReply})}));
    El card = make<DecoratedBox>(
        {.decoration = {.color = WremColors::surface2(),
                        .border = Border::all(WremColors::line(), chat::pickerDivider),
                        .borderRadius = BorderRadius::circular(chat::pickerTileRadius),
                        .boxShadow = {BoxShadow{.color = WremColors::ink().withOpacity(chat::pickerShadowAlpha),
                                                .offset = Offset{0, chat::pickerShadowDrop},
                                                .blurRadius = chat::pickerShadowBlur}}},
         .child = padding(EdgeInsets::all(chat::pickerPad),
                          Row({.mainAxisSize = MainAxisSize::min, .children = std::move(cells)}))});
    return opacity(std::clamp(t, 0.0, 1.0), card);
  }

 private:
  ui::Controller ctrl_;
  rt::ListenerHandle tick_;
};

// ---- Chips ---------------------------------------------------------------------------------------------------

struct PopMemory {
  std::deque<std::string> order;
  std::unordered_set<std::string> keys;
};
PopMemory& popMemory() {
  static auto* m = new PopMemory();
  return *m;
}

class ReactionChipState final : public ui::State<ReactionChip> {
 public:
  void initState() override {
    c_ = ui::AnimationController::create(
        vsync(), {0.0, chat::chipPop, std::nullopt, 0, 1, ui::AnimationBehavior::preserve, "reaction chip"});
    tick_ = rt::listen(c_->changes(), [this] { setState(); });
    if (ReactionChip::notePopped(element().props.popKey)) {
      c_->forward(0.0);
    } else {
      c_->setValue(1.0);
    }
  }
  void dispose() override {
    tick_.reset();
    c_->dispose();
  }
  ui::El build(ui::BuildContext& ctx) override {
    using namespace ui;
    const auto& p = element().props;
    const bool still = motionStill(ctx);
    const Color a = WremColors::amber();
    std::vector<El> kids{emojiText(p.emoji, chat::chipEmoji)};
    if (p.count > 1) {
      kids.push_back(sizedBox(chat::chipGap, std::nullopt));
      kids.push_back(make<CountRoll>(
          {.count = p.count, .style = WremType::mono(chat::chipCount, {.color = p.mine ? a : WremColors::text2()})}));
    }
    El pill = make<DecoratedBox>(
        {.decoration = {.color = p.mine ? a.withOpacity(chat::chipMineAlpha) : WremColors::surface2(),
                        .border = Border::all(p.mine ? a : WremColors::line(), p.mine ? chat::chipBorder : chat::pickerDivider),
                        .borderRadius = BorderRadius::circular(chat::pickerTileRadius)},
         .child = padding(EdgeInsets::symmetric(chat::chipPadX, chat::chipPadY),
                          Row({.mainAxisSize = MainAxisSize::min, .children = std::move(kids)}))});
    if (p.onTap) {
      pill = make<PressScale>({.child = pill,
                               .onTap = p.onTap,
                               .scale = chat::chipPressScale,
                               .label = p.count > 1 ? p.emoji + " " + std::to_string(p.count) : p.emoji});
    }
    const double v = c_->value();
    if (!still) pill = Transform::scale(ReactionChip::popAt(v), pill);
    return opacity(ReactionChip::fadeAt(v), pill);
  }

 private:
  ui::Controller c_;
  rt::ListenerHandle tick_;
};

}  // namespace

const std::vector<std::string>& reactionEmoji() {
  static const std::vector<std::string> e(kDeskReactionEmoji.begin(), kDeskReactionEmoji.end());
  return e;
}

std::unique_ptr<ui::StateBase> ReactionPicker::createState() const { return std::make_unique<ReactionPickerState>(); }

double ReactionPicker::emojiScaleAt(int i, double t) {
  const double from = i * chat::pickerStagger / 6;
  const double to = std::min(1.0, from + chat::pickerPopSpan);
  const double x = std::clamp((t - from) / (to - from), 0.0, 1.0);
  return ui::curves::easeOutBack->transform(x);
}

std::unique_ptr<ui::StateBase> ReactionChip::createState() const { return std::make_unique<ReactionChipState>(); }

double ReactionChip::fadeAt(double v) { return ui::curves::easeOut->transform(std::clamp(v / 0.5, 0.0, 1.0)); }

double ReactionChip::popAt(double v) {
  v = std::clamp(v, 0.0, 1.0);
  if (v <= chat::chipPopSplit) return chat::chipPopPeak * ui::curves::easeOut->transform(v / chat::chipPopSplit);
  const double x = (v - chat::chipPopSplit) / (1 - chat::chipPopSplit);
  return chat::chipPopPeak + (1 - chat::chipPopPeak) * ui::curves::easeInOut->transform(x);
}

bool ReactionChip::notePopped(const std::string& key) {
  PopMemory& m = popMemory();
  if (m.keys.count(key)) return false;
  m.keys.insert(key);
  m.order.push_back(key);
  while (m.order.size() > chat::chipPopsKept) {
    m.keys.erase(m.order.front());
    m.order.pop_front();
  }
  return true;
}

bool ReactionChip::hasPopped(const std::string& key) { return popMemory().keys.count(key) > 0; }

void ReactionChip::forgetPopsForTesting() {
  popMemory().order.clear();
  popMemory().keys.clear();
}

}  // namespace velmo::controls
