#include "controls/key_ring.h"

#include <map>
#include <memory>

#include "controls/hover_tip.h"
#include "controls/motion_theme.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/screen.h"
#include "ui/view.h"

namespace velmo::controls {

namespace {

// What has been installed on one view. The view's scheduler tells a live view
// from a dead one that left its address to a new view.
struct ViewHooks {
  std::weak_ptr<ui::FrameScheduler> alive;
  std::uint64_t leadKeys = 0;
  std::uint64_t leadPointer = 0;
  std::uint64_t menuPointer = 0;
};

ViewHooks& hooksOf(ui::View& view) {
  static auto* all = new std::map<ui::View*, ViewHooks>();
  ViewHooks& h = (*all)[&view];
  if (h.alive.lock() != view.scheduler()) h = ViewHooks{view.scheduler()};
  return h;
}

struct MenuAnchor {
  std::optional<ui::Offset> position;
  std::optional<ui::Rect> rect;
};
MenuAnchor& anchor() {
  static MenuAnchor a;
  return a;
}

ui::BorderRadius grown(const ui::BorderRadius& r, double by) {
  auto g = [by](ui::Radius x) { return ui::Radius::elliptical(x.x + by, x.y + by); };
  return ui::BorderRadius::only(g(r.topLeft), g(r.topRight), g(r.bottomRight), g(r.bottomLeft));
}

bool isActivateKey(const ui::KeyEvent& e) {
  return e.logicalKey == ui::keys::Return || e.logicalKey == ui::keys::KP_Enter || e.logicalKey == ui::keys::space;
}

}  // namespace

// ---- KeyLead --------------------------------------------------------------------------------------------------

rt::ValueNotifier<bool>& KeyLead::on() {
  static auto* v = new rt::ValueNotifier<bool>(false);
  return *v;
}

bool KeyLead::isLeadKey(const ui::KeyEvent& e) {
  if (e.action != ui::KeyAction::down) return false;
  switch (e.logicalKey) {
    case ui::keys::Tab:
    case ui::keys::ISO_Left_Tab:
    case ui::keys::Up:
    case ui::keys::Down:
    case ui::keys::Left:
    case ui::keys::Right:
    case ui::keys::Menu:
    case ui::keys::F10:
      return true;
    default:
      return false;
  }
}

void KeyLead::watch(ui::View& view) {
  ViewHooks& h = hooksOf(view);
  auto& keyboard = view.gestures().keyboard;
  if (h.leadKeys) keyboard.removeHandler(h.leadKeys);
  // Never takes the key: it only notes that the keyboard leads.
  h.leadKeys = keyboard.addHandler([](const ui::KeyEvent& e) {
    if (isLeadKey(e)) on().setValue(true);
    return false;
  });
  if (!h.leadPointer) {
    h.leadPointer = view.gestures().router.addGlobalRoute([](const ui::PointerEvent& e) {
      if (e.kind == ui::PointerKind::down) on().setValue(false);
    });
  }
}

void KeyLead::pointerMenuClosed() { on().setValue(false); }

// ---- DeskMenuAt -----------------------------------------------------------------------------------------------

void DeskMenuAt::watch(ui::View& view) {
  ViewHooks& h = hooksOf(view);
  if (h.menuPointer) return;
  h.menuPointer = view.gestures().router.addGlobalRoute([](const ui::PointerEvent& e) {
    if (e.kind != ui::PointerKind::down) return;
    if (e.device == ui::PointerDevice::mouse && (e.buttons & ui::kSecondaryButton)) {
      anchor().position = e.position;
      anchor().rect.reset();
    } else {
      anchor().position.reset();
    }
  });
}

void DeskMenuAt::rememberRect(ui::Rect r) {
  anchor().rect = r;
  anchor().position.reset();
}

std::optional<ui::Offset> DeskMenuAt::position() { return anchor().position; }
std::optional<ui::Rect> DeskMenuAt::rect() { return anchor().rect; }

DeskMenuAt::Anchor DeskMenuAt::take() {
  Anchor a{anchor().position, anchor().rect};
  anchor() = {};
  return a;
}

// ---- KeyRing --------------------------------------------------------------------------------------------------

std::unique_ptr<ui::StateBase> KeyRing::createState() const { return std::make_unique<KeyRingState>(); }

void KeyRingState::initState() {
  if (ui::View* v = context().view()) KeyLead::watch(*v);
  lead_ = rt::listen(KeyLead::on(), [this] {
    if (focused_ && mounted()) setState();
  });
}

void KeyRingState::dispose() { lead_.reset(); }

bool KeyRingState::menuShown() const { return ui::Platform::isDesktop() && element().props.onMenu != nullptr; }

bool KeyRingState::enabled() const { return element().props.onActivate != nullptr || menuShown(); }

bool KeyRingState::hoverable() const {
  if (!ui::Platform::isDesktop()) return false;
  const auto& p = element().props;
  return p.hover ? *p.hover : p.onActivate != nullptr;
}

bool KeyRingState::onKey(const ui::KeyEvent& e) {
  if (!mounted()) return false;
  const auto& p = element().props;
  if (e.action == ui::KeyAction::down && isActivateKey(e) && !(e.modifiers & (ui::kControl | ui::kAlt | ui::kMeta))) {
    if (!p.onActivate) return false;
    auto run = p.onActivate;
    run();
    return true;
  }
  if (e.action == ui::KeyAction::down && ui::isContextMenuKey(e) && menuShown()) {
    // The menu opens at this control, not at the last pointer position.
    const ui::Rect r = context().globalRect();
    if (!r.isEmpty()) DeskMenuAt::rememberRect(r);
    auto run = p.onMenu;
    run();
    return true;
  }
  return false;
}

ui::El KeyRingState::build(ui::BuildContext&) {
  using namespace ui;
  const auto& p = element().props;
  const bool on = enabled();
  const bool washes = hoverable();
  const RingInk ink = (washes || (focused_ && on)) ? ringInk() : RingInk{};

  std::vector<El> layers{p.child};
  if (washes) {
    BoxDecoration wash;
    wash.color = ink.text.withOpacity(motion::hoverWashAlpha);
    if (p.circle) {
      wash.shape = BoxShape::circle;
    } else {
      wash.borderRadius = p.radius;
    }
    layers.push_back(Positioned::fill(make<IgnorePointer>(
        {.child = make<AnimatedOpacity>({.opacity = hover_ ? 1.0 : 0.0,
                                         .duration = motion::hoverWash,
                                         .curve = motion::hoverWashCurve(),
                                         .child = make<DecoratedBox>({.decoration = wash})})})));
  }
  if (focused_ && on && KeyLead::on().value()) {
    BoxDecoration ring;
    ring.border = Border::all(ink.accent, motion::ringWidth);
    if (p.circle) {
      ring.shape = BoxShape::circle;
    } else {
      ring.borderRadius = grown(p.radius, motion::ringGap);
    }
    layers.push_back(Positioned::fill(make<IgnorePointer>({.child = make<DecoratedBox>({.decoration = ring})}),
                                      -motion::ringGap));
  }
  // Always a stack, so the child keeps its place (and its state) as the layers come and go.
  El body = make<Stack>({.fit = StackFit::passthrough, .clip = false, .children = std::move(layers)});

  body = make<Focus>({.focusNode = &node_,
                      .debugLabel = "key ring",
                      .canRequestFocus = on,
                      .skipTraversal = !on,
                      .onKeyEvent = [this](FocusNode&, const KeyEvent& e) { return onKey(e); },
                      .onFocusChange =
                          [this](bool f) {
                            if (f != focused_ && mounted()) setState([&] { focused_ = f; });
                          },
                      .child = body});

  if (!Platform::isDesktop()) return body;
  if (menuShown()) {
    if (View* v = context().view()) DeskMenuAt::watch(*v);
  }
  MouseRegion::Props region;
  if (washes) {
    region.onEnter = [this](const PointerEvent&) {
      if (!hover_ && mounted()) setState([&] { hover_ = true; });
    };
    region.onExit = [this](const PointerEvent&) {
      if (hover_ && mounted()) setState([&] { hover_ = false; });
    };
  }
  region.cursor = washes ? MouseCursor::click() : MouseCursor::defer();
  region.opaque = false;
  region.child = body;
  body = make<MouseRegion>(std::move(region));
  if (!p.tip.empty()) body = make<HoverTip>({.tip = p.tip, .child = body});
  return body;
}

}  // namespace velmo::controls
