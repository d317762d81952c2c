// The design system's hooks as the entry installs them: toasts held behind the
// lock guard show after a lift into the everyday side but never after a lift
// into the decoy, and the vault's clipboard drops reach the sensitive copy.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/design_hooks.h"
#include "controls/clip_drop.h"
#include "controls/desk_menu.h"
#include "controls/sheet.h"
#include "controls/toast.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "runtime/not_yet.h"
#include "ui/basic.h"
#include "ui/clipboard.h"
#include "ui/headless.h"
#include "ui/navigator.h"
#include "vault/lock_guard.h"

using namespace velmo;

namespace {

// A window with a navigator, the lock guard behind the entry's afterUnlock hook.
struct GuardedToasts {
  GuardedToasts() : guard([this] { return locked; }) {
    host.setRoot(ui::make<ui::Navigator>(ui::Key(nav), {.initialRoutes = {ui::pageRoute([](ui::BuildContext&) {
                                                          return ui::shrink();
                                                        })}}));
    host.settle();
    app::EntryHooks hooks;
    hooks.afterUnlock = [this](std::function<void()> fn) {
      rt::detach(guard.afterUnlock([fn] {
                   fn();
                   return rt::ready();
                 }),
                 "toast gate");
    };
    hooks.overlay = [this]() -> void* {
      auto* n = nav.currentState<ui::NavigatorState>();
      return n ? n->overlay() : nullptr;
    };
    app::installDesignHooks(hooks);
  }
  ~GuardedToasts() {
    controls::wremClearToasts();
    controls::toastGate() = nullptr;
    controls::toastHost() = nullptr;
    controls::clipGoesWithLock() = nullptr;
    controls::deskMenuCloseOnLock() = nullptr;
    controls::clipTrace() = nullptr;
  }
  bool showing(const std::string& text) { return host.rectOfLabel(text).has_value(); }
  rt::ScopedVirtualClock clock;
  bool locked = false;
  vault::LockGuard guard;
  ui::GlobalKey nav{"guarded navigator"};
  ui::HeadlessHost host{{640, 480}};
};

}  // namespace

TEST(DesignHooks, AToastHeldBehindTheLockShowsAfterALiftButNotAfterADecoyLift) {
  {
    GuardedToasts rig;
    rig.locked = true;
    controls::showWremToastAnywhere("Saved while locked");
    rig.host.advance(400);
    EXPECT_FALSE(rig.showing("Saved while locked"));
    rig.locked = false;
    rig.guard.lifted();
    rig.host.advance(400);
    EXPECT_TRUE(rig.showing("Saved while locked"));
  }
  {
    GuardedToasts rig;
    rig.locked = true;
    controls::showWremToastAnywhere("Not for the decoy");
    rig.locked = false;
    rig.guard.dropHeld();  // unlocked with the decoy PIN
    rig.host.advance(400);
    EXPECT_FALSE(rig.showing("Not for the decoy"));
    // Nor after a later lift into the everyday side.
    rig.locked = true;
    rig.locked = false;
    rig.guard.lifted();
    rig.host.advance(400);
    EXPECT_FALSE(rig.showing("Not for the decoy"));
    // A toast asked while open shows at once.
    controls::showWremToastAnywhere("Open now");
    rig.host.advance(400);
    EXPECT_TRUE(rig.showing("Open now"));
  }
}

TEST(DesignHooks, TheVaultsClipboardDropsAndToastClearingAreTheDesignSystems) {
  rt::ScopedVirtualClock clock;
  ui::clipboard::setBackend(nullptr);
  controls::resetClipForTesting();
  auto screens = app::clipVaultScreens(nullptr);
  EXPECT_TRUE(rt::isNotYet(*screens)) << "its other calls still wait for the screens";
  rt::waitFor(controls::copySensitive("invite link"));
  ui::clipboard::requestText([](std::optional<std::string> t) { EXPECT_EQ(t, "invite link"); });
  rt::waitFor(screens->dropOurClip(/*all=*/false, /*quietOnly=*/true));
  ui::clipboard::requestText([](std::optional<std::string> t) { EXPECT_EQ(t, "invite link"); });
  rt::waitFor(screens->dropOurClip(/*all=*/true, /*quietOnly=*/false));
  ui::clipboard::requestText([](std::optional<std::string> t) { EXPECT_EQ(t, ""); });
  EXPECT_FALSE(controls::clipMemory().ours);
}

// The Overlays port's confirmation is the design system's sheet over the root
// navigator: true only through its confirm button, false through its way out,
// and false at once, with nothing shown, while no root navigator is on screen.
TEST(DesignHooks, TheOverlaysConfirmationIsTheHouseSheetOverTheRootNavigator) {
  rt::ScopedVirtualClock clock;
  ui::GlobalKey nav{"confirming navigator"};
  ui::HeadlessHost host{{1280, 720}};
  host.setRoot(ui::make<ui::Navigator>(
      ui::Key(nav), {.initialRoutes = {ui::pageRoute([](ui::BuildContext&) { return ui::shrink(); })}}));
  host.settle();
  controls::rootSheetContext() = [&nav]() -> ui::BuildContext* {
    auto* n = nav.currentState<ui::NavigatorState>();
    return n && n->overlay() ? &n->overlay()->context() : nullptr;
  };
  auto overlays = app::designOverlays();
  EXPECT_FALSE(rt::isNotYet(*overlays));

  struct Case {
    const char* press;
    const char* keep;  // the way out's label ("" for the sheet's own)
    bool answer;
  };
  for (const Case& c : std::vector<Case>{{"Continue", "Cancel", true}, {"Cancel", "Cancel", false}, {"Keep", "", false}}) {
    SCOPED_TRACE(c.press);
    auto asked = overlays->confirmSheet("Start fresh?", "Everything here goes.", "Continue", c.keep);
    host.settle();
    ASSERT_TRUE(host.rectOfLabel("Start fresh?"));
    auto button = host.rectOfLabel(c.press);
    ASSERT_TRUE(button);
    host.tap(button->center());
    host.settle();
    ASSERT_TRUE(asked.done());
    EXPECT_EQ(asked.get(), c.answer);
    EXPECT_FALSE(host.rectOfLabel("Start fresh?"));
  }

  controls::rootSheetContext() = []() -> ui::BuildContext* { return nullptr; };
  auto unseen = overlays->confirmSheet("Start fresh?", "Everything here goes.", "Continue", "Cancel");
  host.settle();
  ASSERT_TRUE(unseen.done());
  EXPECT_FALSE(unseen.get());
  EXPECT_FALSE(host.rectOfLabel("Start fresh?"));
}
