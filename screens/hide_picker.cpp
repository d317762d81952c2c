// The hide picker, its rows, checks and count button, and its page.
#include "screens/hide_picker.h"

#include <glib.h>

#include <algorithm>
#include <exception>

#include "controls/avatar.h"
#include "controls/motion.h"
#include "controls/page_bar.h"
#include "controls/press_scale.h"
#include "controls/stroke_icon.h"
#include "controls/swaps.h"
#include "controls/fold_box.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "l10n/l10n.h"
#include "runtime/clock.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/scroll.h"
#include "ui/text.h"
#include "ui/text_view.h"

namespace velmo::screens {

using namespace velmo::ui;
using controls::PressScale;
using controls::WremColors;
using controls::WremType;

namespace {

// The measures and timings of the picker.
struct HideMetrics {
  static constexpr double side = 20, top = 8, title = 28, noteGap = 12, noteTop = 10, noteText = 13.5;
  static constexpr int noteSizeMs = 260;
  static constexpr double empty = 18, emptyPad = 32;
  static constexpr double face = 40, faceRadius = 11, faceBorder = 0.8, faceBorderAlpha = 0.35, faceLetter = 19;
  static constexpr double rowPad = 10, rowGap = 12, name = 14.5, members = 10, membersGap = 2;
  static constexpr double dim = 0.45, rowPress = 0.98;
  static constexpr int dimMs = 200;
  static constexpr double check = 24, checkRing = 1.5, checkGlyph = 16, checkOvershoot = 1.25;
  static constexpr double buttonHeight = 50, buttonRadius = 14, buttonBorder = 1, buttonText = 15, buttonPress = 0.95;
  static constexpr double buttonTop = 12, buttonBottom = 16, busyOpacity = 0.5;
  static constexpr int buttonMs = 180;
  static constexpr double labelRise = 0.35;
  static constexpr double slideShare = 0.6, slideEnd = 0.7, foldFrom = 0.35;
};
using HM = HideMetrics;

const controls::StrokePaths& tickPaths() {
  static const controls::StrokePaths p = controls::strokePaths({"M5 12.5l4.5 4.5L19 7.5"});
  return p;
}

El groupFace(const std::string& name) {
  BoxDecoration d;
  d.color = WremColors::amberSoft();
  d.borderRadius = BorderRadius::circular(HM::faceRadius);
  d.border = Border::all(WremColors::amber().withOpacity(HM::faceBorderAlpha), HM::faceBorder);
  return make<Container>({.decoration = d,
                          .width = HM::face,
                          .height = HM::face,
                          .child = center(make<Text>({.text = hide::groupInitial(name),
                                                      .style = WremType::serif(HM::faceLetter,
                                                                               {.color = WremColors::amberText(),
                                                                                .italic = true})}))});
}

El pickRow(const HideChoice& c, bool selected, bool dim, std::function<void()> onTap, bool still) {
  const auto& l = loc::l10n();
  El face = c.isGroup ? groupFace(c.name)
                      : make<controls::VelmoAvatar>({.seed = c.id, .size = HM::face, .choice = c.avatar});
  std::vector<El> words{make<Text>({.text = c.name,
                                    .style = WremType::sans({.color = WremColors::text(),
                                                             .size = HM::name,
                                                             .weight = FontWeight::medium}),
                                    .softWrap = false,
                                    .overflow = TextOverflow::ellipsis,
                                    .maxLines = 1})};
  if (c.isGroup) {
    words.push_back(vgap(HM::membersGap));
    words.push_back(make<Text>({.text = l.homeMembers(c.members),
                                .style = WremType::mono(HM::members, {.color = WremColors::text2()})}));
  }
  El row = padding(EdgeInsets::symmetric(0, HM::rowPad),
                   Row({.children = {face, hgap(HM::rowGap),
                                     Expanded(Column({.crossAxisAlignment = CrossAxisAlignment::start,
                                                      .children = std::move(words)})),
                                     hgap(HM::rowGap), make<hide::RoundCheck>({.checked = selected})}}));
  El pressed = make<PressScale>({.child = row, .onTap = onTap, .scale = HM::rowPress, .haptic = true});
  El shown = make<AnimatedOpacity>({.opacity = dim ? HM::dim : 1.0,
                                    .duration = Duration(still ? 0 : HM::dimMs),
                                    .child = pressed});
  return make<Semantics>({.label = c.name, .toggled = selected, .onTap = onTap, .excludeSemantics = true,
                          .child = shown});
}

El riseIn(El child, Anim a) {
  AnimationPtr<Offset> rise = drive<Offset>(a, [](double v) { return Offset{0, (1 - v) * HM::labelRise}; });
  return make<FadeTransition>({a, make<SlideTransition>({.position = rise, .child = std::move(child)})});
}

El countButton(std::int64_t count, bool busy, std::function<void()> onTap, bool still) {
  const bool on = count > 0;
  const Duration d(still ? 0 : HM::buttonMs);
  BoxDecoration deco;
  deco.color = on ? WremColors::amber() : WremColors::surface2();
  deco.border = Border::all(on ? WremColors::amber() : WremColors::line(), HM::buttonBorder);
  deco.borderRadius = BorderRadius::circular(HM::buttonRadius);
  const std::string label = loc::l10n().flowVaultPickButton(count);
  El text = make<Text>(Key("count-" + std::to_string(count)),
                       {.text = label,
                        .style = WremType::sans({.color = on ? WremColors::onAmber() : WremColors::text(),
                                                 .size = HM::buttonText,
                                                 .weight = FontWeight::semiBold})});
  El swapped = make<AnimatedSwitcher>({.child = text, .duration = d, .transitionBuilder = riseIn});
  El box = make<AnimatedContainer>({.alignment = Alignment::center,
                                    .decoration = deco,
                                    .constraints = BoxConstraints{0, kInfinity, HM::buttonHeight, kInfinity},
                                    .duration = d,
                                    .curve = curves::easeOutCubic,
                                    .child = swapped});
  El pressed = make<PressScale>({.child = box, .onTap = onTap, .scale = HM::buttonPress, .haptic = true});
  El faded = make<AnimatedOpacity>({.opacity = busy ? HM::busyOpacity : 1.0, .duration = d, .child = pressed});
  return make<Semantics>({.label = label, .button = true, .enabled = onTap != nullptr, .onTap = onTap,
                          .excludeSemantics = true, .child = faded});
}

}  // namespace

// ---- the picker ------------------------------------------------------------------------------------------------------

std::unique_ptr<StateBase> HidePicker::createState() const { return std::make_unique<HidePickerState>(); }

void HidePickerState::initState() { chats_ = element().props.choices; }

void HidePickerState::dispose() { *alive_ = false; }

void HidePickerState::toggle(const std::string& key) {
  if (busy_) return;
  setState([&] {
    error_.reset();
    if (!selected_.erase(key)) selected_.insert(key);
  });
}

void HidePickerState::setBusy(bool on) {
  setState([&] { busy_ = on; });
  if (element().props.onBusy) element().props.onBusy(on);
}

void HidePickerState::hide() {
  if (busy_) return;
  rt::detach(hideRun(), "hide picker");
}

rt::Task<void> HidePickerState::hideRun() {
  std::vector<HideChoice> picked;
  for (const auto& c : chats_)
    if (selected_.count(c.key())) picked.push_back(c);
  if (picked.empty()) {
    if (element().props.onDone) element().props.onDone(0);
    co_return;
  }
  // The medium impact: the desktop has no haptics.
  controls::haptic(controls::Haptic::mediumImpact);
  error_.reset();
  setBusy(true);
  std::vector<std::string> peers, groups;
  for (const auto& c : picked) (c.isGroup ? groups : peers).push_back(c.id);
  std::weak_ptr<bool> alive = alive_;
  auto hideChats = element().props.onHide;
  std::int64_t count = 0;
  bool failed = false;
  try {
    if (!hideChats) throw std::runtime_error("nothing hides chats here");
    count = co_await hideChats(std::move(peers), std::move(groups));
  } catch (const std::exception&) {
    failed = true;
  }
  {
    auto live = alive.lock();
    if (!live || !*live || !mounted()) co_return;
  }
  if (failed) {
    // The heavy impact is a no-op on the desktop; the selection stays for another try.
    setState([&] { error_ = loc::l10n().flowNotSet(); });
    setBusy(false);
    co_return;
  }
  setState([&] {
    for (const auto& c : picked) gone_.insert(c.key());
  });
  if (!controls::motionStill(context())) co_await rt::sleepMs(kHideLeaveMs);
  auto live = alive.lock();
  if (!live || !*live || !mounted()) co_return;
  setBusy(false);
  if (element().props.onDone) element().props.onDone(count);
}

El HidePickerState::build(BuildContext& ctx) {
  const auto& l = loc::l10n();
  const auto& p = element().props;
  const bool still = controls::motionStill(ctx);
  std::vector<El> column;
  column.push_back(padding(EdgeInsets::fromLTRB(HM::side, HM::top, HM::side, 0),
                           make<Text>({.text = l.flowVaultPickTitle(),
                                       .style = WremType::serif(HM::title, {.color = WremColors::text()})})));
  El note;
  if (!error_ && !p.line) {
    note = keyed(Key("note-gap"), sizedBox(kInfinity, HM::noteGap));
  } else {
    const std::string shown = error_ ? *error_ : *p.line;
    note = padding(EdgeInsets::fromLTRB(HM::side, HM::noteTop, HM::side, HM::noteGap),
                   make<controls::RiseSwap>(
                       {.child = make<Text>(Key(error_ ? "error:" + *error_ : "line"),
                                            {.text = shown,
                                             .style = WremType::sans({.color = error_ ? WremColors::roseText()
                                                                                      : WremColors::text(),
                                                                      .size = HM::noteText})}),
                        .alignment = Alignment::topStart}));
  }
  column.push_back(make<controls::EaseSize>({.child = note, .duration = Duration(HM::noteSizeMs)}));

  El list;
  if (chats_.empty()) {
    list = padding(EdgeInsets::all(HM::emptyPad),
                   center(make<Text>({.text = l.flowVaultPickEmpty(),
                                      .style = WremType::serif(HM::empty, {.color = WremColors::text2(), .italic = true}),
                                      .align = TextAlign::center})));
  } else {
    auto chats = chats_;
    list = make<ListView>({.itemCount = static_cast<int>(chats.size()),
                           .itemBuilder = [this, chats, still](BuildContext&, int i) -> El {
                             const HideChoice& c = chats[std::size_t(i)];
                             const std::string key = c.key();
                             const bool sel = selected_.count(key) != 0;
                             std::function<void()> tap;
                             if (!busy_) tap = [this, key] { if (mounted()) toggle(key); };
                             El row = pickRow(c, sel, busy_ && sel, tap, still);
                             return keyed(Key(key), make<hide::LeavingRow>({.leaving = gone_.count(key) != 0,
                                                                             .child = row}));
                           },
                           .padding = EdgeInsets::symmetric(HM::side, 0)});
  }
  column.push_back(Expanded(list));
  std::function<void()> onHide;
  if (!busy_) onHide = [this] { if (mounted()) hide(); };
  column.push_back(padding(EdgeInsets::fromLTRB(HM::side, HM::buttonTop, HM::side, HM::buttonBottom),
                           countButton(static_cast<std::int64_t>(selected_.size()), busy_, onHide, still)));
  return Column({.crossAxisAlignment = CrossAxisAlignment::stretch, .children = std::move(column)});
}

// ---- the page ----------------------------------------------------------------------------------------------------------

namespace {

class HidePickerScreenState final : public State<HidePickerScreen> {
 public:
  void didChangeDependencies() override {
    if (route_) return;
    route_ = routeOf(context());
    if (!route_) return;
    std::weak_ptr<bool> alive = alive_;
    guard_ = route_->addPopGuard([this, alive] {
      auto a = alive.lock();
      return !a || !*a || !busy_;
    });
  }
  void dispose() override {
    *alive_ = false;
    if (route_) route_->removePopGuard(guard_);
  }
  El build(BuildContext&) override {
    const auto& p = element().props;
    El picker = make<HidePicker>({.choices = p.choices,
                                  .onHide = p.onHide,
                                  .onDone =
                                      [this](std::int64_t) {
                                        if (mounted()) Navigator::maybePop(context());
                                      },
                                  .onBusy =
                                      [this](bool on) {
                                        if (mounted()) setState([&] { busy_ = on; });
                                      }});
    El page = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                      .children = {make<controls::PageBar>({}), Expanded(picker)}});
    return make<Container>({.color = WremColors::surface(), .child = page});
  }

 private:
  Route* route_ = nullptr;
  std::uint64_t guard_ = 0;
  bool busy_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<StateBase> HidePickerScreen::createState() const { return std::make_unique<HidePickerScreenState>(); }

// ---- the parts ---------------------------------------------------------------------------------------------------------

namespace hide {

std::string groupInitial(const std::string& name) {
  const auto clusters = graphemeClusters(name);
  if (clusters.empty()) return "\xC2\xB7";
  gchar* up = g_utf8_strup(clusters.front().c_str(), -1);
  std::string out = up ? up : clusters.front();
  g_free(up);
  return out;
}

std::unique_ptr<StateBase> RoundCheck::createState() const { return std::make_unique<RoundCheckState>(); }

void RoundCheckState::initState() {
  v_ = AnimationController::unbounded(vsync(), element().props.checked ? 1.0 : 0.0);
}

void RoundCheckState::didUpdateElement(const RoundCheck& old) {
  if (old.props.checked == element().props.checked) return;
  const double target = element().props.checked ? 1.0 : 0.0;
  if (controls::motionStill(context())) {
    v_->setValue(target);
    return;
  }
  auto v = v_;
  auto run = [](std::shared_ptr<AnimationController> c, double to) -> rt::Task<void> {
    co_await c->animateWith(controls::houseSpring(c->value(), to, c->velocity()));
    // Settled: exactly at the target.
    if (!c->disposed() && !c->isAnimating()) c->setValue(to);
  };
  rt::detach(run(v, target), "round check");
}

void RoundCheckState::dispose() { v_->dispose(); }

El RoundCheckState::build(BuildContext&) {
  return make<AnimatedBuilder>({.animation = v_, .builder = [this](BuildContext&, const El&) -> El {
                                  const double v = v_->value();
                                  const double blend = std::clamp(v, 0.0, 1.0);
                                  const double grow = std::clamp(v, 0.0, HM::checkOvershoot);
                                  const Color ring = lerpColor(WremColors::line2(), WremColors::amber(), blend);
                                  El fill = make<Container>(
                                      {.decoration = BoxDecoration{.color = WremColors::amber(), .shape = BoxShape::circle},
                                       .width = HM::check,
                                       .height = HM::check,
                                       .child = center(make<controls::StrokeIcon>({.paths = tickPaths(),
                                                                                   .size = HM::checkGlyph,
                                                                                   .colour = WremColors::onAmber(),
                                                                                   .stroke = 2.2}))});
                                  El outline = make<Container>(
                                      {.decoration = BoxDecoration{.border = Border::all(ring, HM::checkRing),
                                                                   .shape = BoxShape::circle},
                                       .width = HM::check,
                                       .height = HM::check});
                                  return sizedBox(HM::check, HM::check,
                                                  make<Stack>({.alignment = Alignment::center,
                                                               .children = {outline, Transform::scale(grow, fill)}}));
                                }});
}

std::unique_ptr<StateBase> LeavingRow::createState() const { return std::make_unique<LeavingRowState>(); }

LeavingRow::Look LeavingRow::lookAt(double a) {
  Look k;
  k.slide = interval(0, HM::slideEnd, curves::easeInCubic)->transform(a);
  k.opacity = 1 - k.slide;
  k.height = 1 - interval(HM::foldFrom, 1, curves::easeInOutCubic)->transform(a);
  return k;
}

void LeavingRowState::initState() {
  a_ = AnimationController::create(vsync(), {.value = element().props.leaving ? 1.0 : 0.0,
                                             .duration = Duration(kHideLeaveMs),
                                             .debugLabel = "leaving row"});
}

void LeavingRowState::didUpdateElement(const LeavingRow& old) {
  if (old.props.leaving == element().props.leaving) return;
  const bool leaving = element().props.leaving;
  if (controls::motionStill(context())) {
    a_->setValue(leaving ? 1 : 0);
    return;
  }
  rt::detach(leaving ? a_->forward() : a_->reverse(), "leaving row");
}

void LeavingRowState::dispose() { a_->dispose(); }

El LeavingRowState::build(BuildContext& ctx) {
  const bool rtl = directionOf(ctx) == TextDirection::rtl;
  El child = element().props.child;
  return make<AnimatedBuilder>({.animation = a_, .builder = [this, rtl, child](BuildContext&, const El&) -> El {
                                  const LeavingRow::Look k = LeavingRow::lookAt(a_->value());
                                  const double dx = (rtl ? 1 : -1) * HM::slideShare * k.slide;
                                  El moved = make<FractionalTranslation>({.translation = Offset{dx, 0}, .child = child});
                                  return make<controls::FoldBox>(
                                      {.heightFactor = k.height, .clip = k.height < 1, .child = opacity(k.opacity, moved)});
                                }});
}

}  // namespace hide

}  // namespace velmo::screens
