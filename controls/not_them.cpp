#include "controls/not_them.h"

#include <mutex>
#include <utility>

#include "controls/announce.h"
#include "controls/chat_cards_theme.h"
#include "controls/press_scale.h"
#include "controls/sheet.h"
#include "controls/stroke_icon.h"
#include "controls/swaps.h"
#include "controls/theme_colors.h"
#include "controls/toast.h"
#include "controls/type.h"
#include "l10n/desk_words.h"
#include "l10n/l10n.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/text_view.h"

namespace velmo::controls {

namespace not_them_impl {

using namespace ui;

std::mutex& portLock() {
  static std::mutex m;
  return m;
}
std::shared_ptr<NotThemPort>& portSlot() {
  static auto* p = new std::shared_ptr<NotThemPort>(std::make_shared<NotYetNotThem>());
  return *p;
}

const StrokePaths& shieldCrossPaths() {
  static const StrokePaths p =
      strokePaths({"M12 3l7 3v5.5c0 4.4-3 8-7 9.5-4-1.5-7-5.1-7-9.5V6z", "M9.8 9.8l4.4 4.4", "M14.2 9.8l-4.4 4.4"});
  return p;
}

El shieldCross(double size, Color colour) {
  return make<StrokeIcon>({.paths = shieldCrossPaths(), .size = size, .colour = colour});
}

// The application is locked now (a removal never starts behind the lock).
bool lockedNow() {
  auto& s = appSignals();
  return s && s->locked();
}

}  // namespace not_them_impl

rt::Task<bool> NotYetNotThem::notThem(std::string, std::string) {
  return rt::failedTask<bool>(std::make_exception_ptr(refused("notThem")));
}

NotThemPort& notThemPort() {
  std::lock_guard lock(not_them_impl::portLock());
  return *not_them_impl::portSlot();
}

void installNotThemPort(std::shared_ptr<NotThemPort> port) {
  std::lock_guard lock(not_them_impl::portLock());
  not_them_impl::portSlot() = port ? std::move(port) : std::make_shared<NotYetNotThem>();
}

rt::Task<bool> removeAsNotThem(LinkPlace place, std::string peerId, std::string key) {
  ui::BuildContext* ctx = place ? place() : nullptr;
  if (!ctx) co_return false;
  const auto& l = loc::l10n();
  auto asking = showConfirmSheet(*ctx, {.line = l.notThemSheetLineShown(),
                                        .title = l.notThemSheetTitle(),
                                        .confirm = l.notThemRemove(),
                                        .keep = l.commonCancel(),
                                        .shutOnLock = true});
  const bool confirmed = co_await asking;
  if (!confirmed || !place() || not_them_impl::lockedNow()) co_return false;
  bool removed = false;
  try {
    auto removing = notThemPort().notThem(peerId, key);
    removed = co_await removing;
  } catch (...) {
    if (ui::BuildContext* at = place()) showWremToast(*at, loc::l10n().commonTryAgain());
    co_return false;
  }
  ui::BuildContext* at = place();
  if (!at) co_return removed;
  if (!removed) {
    showWremToast(*at, loc::l10n().keyVerificationKeyMoved());
    co_return false;
  }
  haptic(Haptic::mediumImpact);
  showWremToast(*at, loc::l10n().notThemDone());
  if (ui::NavigatorState* nav = ui::Navigator::maybeOf(*at)) nav->popUntil([](const ui::Route& r) { return r.isFirst(); });
  co_return true;
}

ui::El NotThemAsk::build(ui::BuildContext&) const {
  using namespace ui;
  const bool compact = props.compact;
  const Color colour = WremColors::rose();
  El row = Row({.mainAxisAlignment = compact ? MainAxisAlignment::start : MainAxisAlignment::center,
                .mainAxisSize = compact ? MainAxisSize::max : MainAxisSize::min,
                .children = {not_them_impl::shieldCross(compact ? cards::askIconCompact : cards::askIcon, colour),
                             hgap(cards::askGap),
                             make<Flexible>({.child = make<Text>({.text = loc::l10n().notThemNumbersDiffer(),
                                                                  .style = WremType::sans(
                                                                      {.color = colour,
                                                                       .size = compact ? cards::askTextCompact : cards::askText,
                                                                       .weight = FontWeight::semiBold})})})}});
  El box = make<ConstrainedBox>({.constraints = BoxConstraints{0, kInfinity, cards::askMinHeight, kInfinity},
                                 .child = align(compact ? Alignment::centerStart : Alignment::center, row)});
  return make<PressScale>({.child = excludeSemantics(box),
                           .onTap = props.onTap,
                           .scale = cards::askPressScale,
                           .haptic = true,
                           .label = loc::l10n().notThemNumbersDiffer()});
}

std::unique_ptr<ui::StateBase> NotThemFold::createState() const { return std::make_unique<NotThemFoldState>(); }

void NotThemFoldState::initState() { open_ = element().props.open; }

void NotThemFoldState::dispose() { alive_.reset(); }

ui::El NotThemFoldState::build(ui::BuildContext& ctx) {
  using namespace ui;
  El shown = open_ ? keyed(Key("open"), panel(ctx))
                   : keyed(Key("ask"), make<NotThemAsk>({.onTap = [this] {
                                                           if (mounted()) setState([this] { open_ = true; });
                                                         }}));
  return make<EaseSize>({.child = make<FadeSwap>({.child = shown}),
                         .duration = cards::foldSize,
                         .alignment = Alignment::topCenter});
}

ui::El NotThemFoldState::panel(ui::BuildContext& ctx) {
  using namespace ui;
  const auto& l = loc::l10n();
  const Color rose = WremColors::rose();
  BoxDecoration button;
  button.color = rose.withOpacity(cards::panelButtonAlpha);
  button.borderRadius = BorderRadius::circular(cards::panelButtonRadius);
  El face = make<Container>({.alignment = Alignment::center,
                             .decoration = button,
                             .constraints = BoxConstraints{0, kInfinity, cards::panelButtonHeight, kInfinity},
                             .child = excludeSemantics(make<Text>(
                                 {.text = l.notThemButton(),
                                  .style = WremType::sans({.color = rose, .size = cards::panelButtonText,
                                                           .weight = FontWeight::semiBold})}))});
  El dimmed = make<AnimatedOpacity>({.opacity = busy_ ? cards::busyOpacity : 1.0,
                                     .duration = motionStill(ctx) ? Duration(0) : cards::busyFade,
                                     .child = face});
  El pressable = make<IgnorePointer>({.ignoring = busy_,
                                      .child = make<PressScale>({.child = dimmed,
                                                                 .onTap = busy_ ? std::function<void()>() : [this] { remove(); },
                                                                 .scale = cards::panelPressScale,
                                                                 .haptic = true,
                                                                 .label = l.notThemButton(),
                                                                 .radius = cards::panelButtonRadius})});
  BoxDecoration tint;
  tint.color = rose.withOpacity(cards::panelTintAlpha);
  tint.border = Border::all(rose.withOpacity(cards::panelBorderAlpha), 1);
  tint.borderRadius = BorderRadius::circular(cards::panelRadius);
  return make<Container>(
      {.padding = EdgeInsets::all(cards::panelPad),
       .decoration = tint,
       .child = Column({.mainAxisSize = MainAxisSize::min,
                        .crossAxisAlignment = CrossAxisAlignment::stretch,
                        .children = {Row({.children = {not_them_impl::shieldCross(cards::askIcon, rose), hgap(cards::askGap),
                                                       Expanded(make<Text>({.text = l.notThemNumbersDiffer(),
                                                                            .style = WremType::sans(
                                                                                {.color = rose,
                                                                                 .size = cards::askText,
                                                                                 .weight = FontWeight::semiBold})}))}}),
                                     vgap(cards::panelGap),
                                     make<Text>({.text = l.notThemLine(),
                                                 .style = WremType::sans({.color = WremColors::text(), .height = 1.45,
                                                                          .size = cards::panelLine})}),
                                     vgap(cards::panelGap + cards::panelGap / 2), pressable}})});
}

void NotThemFoldState::remove() {
  if (busy_) return;
  setState([this] { busy_ = true; });
  auto run = [](NotThemFoldState* self, std::weak_ptr<bool> alive, LinkPlace place, std::string peer,
                std::string key) -> rt::Task<void> {
    std::exception_ptr failure;
    try {
      auto removing = removeAsNotThem(place, std::move(peer), std::move(key));
      co_await removing;
    } catch (...) {
      failure = std::current_exception();
    }
    // Taken off the screen meanwhile: nothing more to do.
    if (alive.expired() || !self->mounted()) co_return;
    self->setState([self] { self->busy_ = false; });
    if (failure) std::rethrow_exception(failure);
  };
  const auto& p = element().props;
  rt::detach(run(this, alive_, placeOf(*this, alive_), p.peerId, p.key), "not them");
}

}  // namespace velmo::controls
