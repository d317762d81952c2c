#include "app/app_lock.h"

#include <optional>
#include <string>
#include <utility>

#include "app/app_state.h"
#include "app/delivery_ports.h"
#include "app/picture_wiring.h"
#include "app/lifecycle.h"
#include "controls/motion.h"
#include "controls/theme_colors.h"
#include "controls/toast.h"
#include "controls/wall_images.h"
#include "runtime/not_yet.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/focus.h"
#include "ui/layout.h"
#include "vault/lock_guard.h"
#include "vault/lock_state.h"
#include "vault/not_yet_ports.h"
#include "vault/pictures.h"

namespace velmo::app {

using namespace velmo::ui;

namespace {

// The locked test of the gate: the guard's rule without the not-loaded case.
bool lockedNowOf(const vault::LockState& s) { return (s.enabled || s.unreadable) ? s.locked : false; }

// The parts of a lift and a cover that belong to subsystems not in the program
// yet: the side switch of the vault and its locking-up step. Each traces once;
// the side switch refuses.
class LockNeighbours final : public rt::NotYet {
 public:
  LockNeighbours() : rt::NotYet("AppLock") {}
  void lockingUp() const { asked("lockingUp"); }
  rt::NotYetError sideSwitch() const { return refused("sessionFor"); }
};

const LockNeighbours& lockNeighbours() {
  static const LockNeighbours n;
  return n;
}

vault::Lifecycle vaultLife(LifeState s) {
  switch (s) {
    case LifeState::resumed:
      return vault::Lifecycle::resumed;
    case LifeState::inactive:
      return vault::Lifecycle::inactive;
    case LifeState::hidden:
      return vault::Lifecycle::hidden;
    case LifeState::paused:
      return vault::Lifecycle::paused;
    case LifeState::detached:
      return vault::Lifecycle::detached;
  }
  return vault::Lifecycle::unknown;
}

// ---- The gate ----------------------------------------------------------------------------------------------------

class LockGateElement final : public StatefulElement {
 public:
  LockGateElement(El child, LockScreenBuilder screen) : child(std::move(child)), screen(std::move(screen)) {}
  El child;
  LockScreenBuilder screen;
  std::unique_ptr<StateBase> createState() const override;
};

class LockGateState;

// The cover's and the gate's view of the lock state and of the window.
class GateHosts final : public vault::LockCoverHost, public vault::LockGateHost {
 public:
  explicit GateHosts(LockGateState* state) : state_(state) {}
  void drop() { state_ = nullptr; }

  // Both.
  bool ready() override { return vault::lockState().loaded; }
  bool lockedNow() override { return lockedNowOf(vault::lockState()); }
  void onCover() override;

  // The cover.
  bool reducedMotion() override;
  void onLift() override;
  // The cover never lets a pointer through to the application while up, so a
  // press that began before it came up ends on the cover.
  void cancelPointer(int /*pointer*/) override {}
  void dropFocus() override;
  void askFrame() override;

  // The gate.
  void load() override;
  void leaving() override { vault::lockState().leaving(); }
  void returned() override { vault::lockState().returned(); }
  void left() override { vault::lockState().left(); }
  // The desktop window sends no window messages.
  void attached() override {}
  void inFront(bool front) override;
  bool quietSession() override { return ports().containers->quietContainer(); }
  void entered() override { vault::lockGuard().entered(); }
  void shutPictures() override { vault::shutPictures(pictures_); }
  void openPictures() override { vault::openPictures(*pictures_); }
  void clearToasts() override { controls::wremClearToasts(); }
  void evictWallpapers() override { controls::WallImages::clear(); }

 private:
  LockGateState* state_;
  // The decoded pictures of the screens.
  std::shared_ptr<vault::PictureScreens> pictures_ = pictureScreens();
};

class LockGateState final : public State<LockGateElement> {
 public:
  void initState() override {
    hosts_ = std::make_shared<GateHosts>(this);
    layer_ = std::make_unique<vault::LockLayerModel>(hosts_);
    gate_ = std::make_unique<vault::LockGateModel>(hosts_, &vault::lockGuard());
    fade_ = AnimationController::create(vsync(), {0.0, Duration{vault::kFadeMs}, std::nullopt, 0, 1,
                                                  AnimationBehavior::preserve, "lock cover"});
    fadeDone_ = rt::listen(fade_->statusChanges(), [this] {
      if (fade_->status() == AnimationStatus::completed && mounted()) setState();
    });
    layer_->start();
    changes_ = rt::listen(vault::lockState(), [this] { changed(); });
    life_ = lifecycle().listen([this](LifeState s) { gate_->lifecycle(vaultLife(s)); });
    if (auto s = lifecycle().state()) vault::appLifecycle() = vaultLife(*s);
    gate_->start();
  }
  void dispose() override {
    changes_.reset();
    life_.cancel();
    fadeDone_.reset();
    fade_->dispose();
    gate_->dispose();
    hosts_->drop();
  }
  El build(BuildContext& ctx) override {
    reduced_ = controls::reduceMotion(ctx);
    const bool hidden = layer_->covered;
    // Under the cover the application is laid out but not painted, hit or
    // read, and its clocks stand still.
    El app = make<Offstage>({.offstage = hidden, .child = make<TickerMode>({.enabled = !hidden, .child = element().child})});
    std::vector<El> children{app};
    if (layer_->coverShown()) {
      El cover = coloredBox(controls::WremColors::ink(), expandBox());
      if (layer_->showScreen && element().screen) cover = keyed(Key("lock-screen-" + std::to_string(layer_->screenKey)), element().screen());
      cover = make<IgnorePointer>({.ignoring = !layer_->coverReachable(), .child = make<AbsorbPointer>({.absorbing = true, .child = cover})});
      if (layer_->fading) {
        // The cover dissolves over the lift's fade; a fade that has run its
        // time draws nothing while the layer finishes it.
        if (fade_->status() == AnimationStatus::completed) cover = nullptr;
        if (cover) cover = make<FadeTransition>({drive<double>(fade_, [](double t) { return 1 - t; }), cover});
      }
      if (cover) children.push_back(cover);
    }
    return make<Stack>({.fit = StackFit::expand, .children = std::move(children)});
  }

  void changed() {
    layer_->changed();
    setState();
  }
  void frame() { setState(); }
  void cover() { gate_->onLayerCover(); }
  void lift() {
    if (layer_->fading) fade_->forward(0.0);
    gate_->onLayerLift();
  }
  bool reduced() const { return reduced_; }
  void unfocus() {
    if (View* v = context().view()) {
      if (FocusNode* f = FocusManager::of(*v).primaryFocus()) f->unfocus();
    }
  }

 private:
  std::shared_ptr<GateHosts> hosts_;
  std::unique_ptr<vault::LockLayerModel> layer_;
  std::unique_ptr<vault::LockGateModel> gate_;
  rt::ListenerHandle changes_;
  rt::Subscription life_;
  bool reduced_ = false;
  std::shared_ptr<AnimationController> fade_;
  rt::ListenerHandle fadeDone_;
};

std::unique_ptr<StateBase> LockGateElement::createState() const { return std::make_unique<LockGateState>(); }

void GateHosts::onCover() {
  if (state_) state_->cover();
  lockNeighbours().lockingUp();
}
bool GateHosts::reducedMotion() { return state_ ? state_->reduced() : true; }
void GateHosts::onLift() {
  if (state_) state_->lift();
}
void GateHosts::dropFocus() {
  if (state_) state_->unfocus();
}
void GateHosts::askFrame() {
  if (state_) state_->frame();
}
void GateHosts::load() {
  rt::detach(vault::lockState().load(), "lock state load");
}
void GateHosts::inFront(bool front) {
  if (StateDelivery* d = rootDelivery()) d->state().appInFront(front);
}

// ---- The port ----------------------------------------------------------------------------------------------------

class ProgramAppLock final : public AppLock {
 public:
  explicit ProgramAppLock(LockScreenBuilder screen) : screen_(std::move(screen)) {}

  void installHooks(const EntryHooks& hooks) override {
    auto& s = vault::lockState();
    s.desktop = true;
    s.openSession = [](vault::PinResult r, std::optional<rt::SecureString> key) {
      return ports().lock->sessionFor(vault::pinResultText(r), std::move(key));
    };
    if (hooks.containersOpen) s.containersReady = hooks.containersOpen();
    if (hooks.dropPickerCopies) {
      s.sweepPicked = [sweep = hooks.dropPickerCopies] { rt::detach(sweep(), "picker sweep"); };
    }
  }
  // The back request under the cover is the gate's: the cover keeps the
  // navigator's pages out of reach while the lock is up.
  void addLockBack() override {}
  void afterUnlock(std::function<void()> fn) override {
    if (!fn) return;
    rt::detach(vault::lockGuard().afterUnlock([fn = std::move(fn)]() -> rt::Task<void> {
      fn();
      return rt::ready();
    }),
               "after unlock");
  }
  rt::Task<void> sessionFor(std::string pinResult, std::optional<rt::SecureString> /*vaultKey*/) override {
    // The everyday side is the one the desktop start opened and serves
    // already; the decoy and vault sides need the vault's side switch.
    if (pinResult == vault::pinResultText(vault::PinResult::normal)) return rt::ready();
    return rt::failedWith<void>(lockNeighbours().sideSwitch());
  }
  bool lockInFront() override { return vault::lockGuard().isLocked(); }
  bool lockShut() override { return vault::lockGuard().isLocked(); }
  bool lockHolding() override { return vault::lockState().holding(); }
  LockFacts lockFacts() override {
    const auto& s = vault::lockState();
    LockFacts f;
    f.loaded = s.loaded;
    f.enabled = s.enabled;
    f.offInDecoy = s.decoyLockOff;
    f.unreadable = s.unreadable;
    f.locked = s.locked;
    f.inVault = s.inVault();
    return f;
  }
  rt::Subscription listenLock(std::function<void()> changed) override {
    auto handle = std::make_shared<rt::ListenerHandle>(rt::listen(vault::lockState(), std::move(changed)));
    return rt::Subscription([handle] { handle->reset(); });
  }
  void setPinShieldHook(std::function<void(bool)> shield) override { vault::shieldHook() = std::move(shield); }
  ui::El lockGate(ui::El navigator) override { return lockGateAround(std::move(navigator), screen_); }

 private:
  LockScreenBuilder screen_;
};

}  // namespace

ui::El lockGateAround(ui::El navigator, LockScreenBuilder lockScreen) {
  return std::make_shared<LockGateElement>(std::move(navigator), std::move(lockScreen));
}

std::shared_ptr<AppLock> programAppLock(LockScreenBuilder lockScreen) {
  return std::make_shared<ProgramAppLock>(std::move(lockScreen));
}

}  // namespace velmo::app
