#include "app/entry.h"

#include "app/app_signals.h"
#include "app/app_state.h"
#include "app/appearance.h"
#include "app/design_hooks.h"
#include "app/pane_watch.h"
#include "app/media_hooks.h"
#include "app/photo_wiring.h"
#include "app/picture_wiring.h"
#include "app/trust_wiring.h"
#include "app/ports.h"
#include "app/root_nav.h"
#include "app/root_screen.h"
#include "runtime/channels.h"
#include "runtime/error_type.h"
#include "runtime/files.h"
#include "runtime/loop.h"

namespace velmo::app {

namespace {

// The ports of the running application (held by its state).

struct EntryState {
  rt::Timer windowTimer;
  rt::Subscription underBars;
  std::optional<DraftsOnPause> draftsOnPause;
  bool rootShown = false;
};
EntryState*& entrySlot() {
  static EntryState* e = new EntryState();
  return e;
}

rt::Task<std::int64_t> drain(DrainJob job) {
  auto drainTask = ports().delivery->drainNow(job.at, job.up, job.why);
  co_return co_await drainTask;
}

DrainJob drainJobOf(const codec::Value& args) {
  DrainJob job;
  if (!args.isMap()) return job;
  if (const codec::Value* ago = args.get("ago"); ago && ago->isInt()) job.at = rt::appClock().nowMs() - *ago->asInt();
  if (const codec::Value* why = args.get("why"); why && why->asString() && *why->asString() == "push") {
    job.why = "push";
  }
  if (const codec::Value* up = args.get("up"); up && up->asBool() == std::optional<bool>(true)) job.up = true;
  return job;
}

rt::Task<codec::Value> answerJob(std::string method, codec::Value args) {
  if (method != "drain") co_return codec::Value(nullptr);
  ports().delivery->noteJobRun();
  auto draining = drain(drainJobOf(args));
  const std::int64_t fresh = co_await draining;
  co_return codec::Value(std::int64_t(fresh > 0 ? 1 : 0));
}

rt::Task<void> showRoot() {
  auto& e = *entrySlot();
  if (e.rootShown) co_return;
  e.rootShown = true;
  const AppPorts& s = ports();
  s.lock->addLockBack();
  s.platform->runRoot(wremApp());
  s.phoneHost->afterFirstFrame([] {
    auto details = ports().phoneHost->launchDetails();
    details.onDone([details] { (void)details.failed(); });
  });
}

rt::Task<void> headlessBoot() {
  auto local = _hasLocalData();
  if (!co_await local) co_return;
  auto booting = appState().boot();
  co_await booting;
}

// The launcher-icon face, waited for at most 300 ms.
rt::Task<void> waitForFace() {
  rt::Completer<void> done;
  auto reading = ports().phoneHost->readAppFace();
  reading.onDone([done, reading] {
    if (!reading.failed()) appFaceNow().setValue(reading.get());
    done.complete();
  });
  auto limit = rt::Timer::once(kFaceWaitMs, [done] { done.complete(); });
  auto waiting = done.task();
  co_await waiting;
}

}  // namespace

void resetEntryForTesting() {
  entrySlot() = new EntryState();  // the old one may still be referenced by a timer callback
}

void installJobHandler() {
  rt::MethodChannel("wrem/job").setMethodCallHandler([](const codec::MethodCall& call) {
    return answerJob(call.method, call.arguments);
  });
}

rt::Task<void> sweepVoiceLeftovers(std::string folder) {
  auto entries = rt::directory(folder)->list(false);
  for (const auto& entry : entries) {
    if (entry.type != rt::EntityType::file) continue;
    const std::string name = rt::baseName(entry.path);
    if (name.rfind("vn_", 0) != 0 || name.size() < 7 || name.compare(name.size() - 4, 4, ".wav") != 0) continue;
    try {
      std::string path = entry.path;
      auto shredding = ports().platform->shredFile(std::move(path));
      co_await shredding;
    } catch (...) {
      ports().platform->trace("launch: voice leftover not shredded (" + rt::errorTypeName(std::current_exception()) +
                              ")");
    }
  }
}

rt::Task<void> _sweepNotesAtLaunch() {
  try {
    auto tmpTask = ports().platform->temporaryDir();
    std::string tmp = co_await tmpTask;
    auto sweeping = ports().sweeps->sweepNotesExports(std::move(tmp));
    co_await sweeping;
  } catch (...) {
    ports().platform->trace("launch: notes exports not swept (" + rt::errorTypeName(std::current_exception()) + ")");
  }
}

rt::Task<void> _sweepPlaintextLeftovers() {
  const AppPorts& s = ports();
  std::string tmp;
  try {
    auto tmpTask = s.platform->temporaryDir();
    tmp = co_await tmpTask;
  } catch (...) {
    // No temporary folder: the sweeps below get an empty one.
  }
  try {
    auto voice = sweepVoiceLeftovers(tmp);
    co_await voice;
  } catch (...) {
    ports().platform->trace("launch: voice leftovers not swept (" + rt::errorTypeName(std::current_exception()) + ")");
  }
  auto gifs = s.sweeps->sweepGifParts();
  co_await gifs;
  auto wipe = s.sweeps->sweepWipeLeftovers();
  co_await wipe;
  try {
    auto cards = s.sweeps->sweepCardLeftovers(tmp);
    co_await cards;
  } catch (...) {
    ports().platform->trace("sweep: card leftovers (" + rt::errorTypeName(std::current_exception()) + ")");
  }
}

rt::Task<void> main(AppPorts handed, messaging::MessagingPorts messagingPorts) {
  rt::bindInterfaceThread();
  // The state of the process, over the composition root's ports; it lives
  // until the process ends.
  const bool madeBefore = currentAppState() != nullptr;
  if (!madeBefore) new AppState(std::move(handed), std::move(messagingPorts));
  AppState& app = appState();
  if (madeBefore) app.ports().platform->trace("launch: the state was made before the entry and keeps its own ports");
  // The design system reads the lock, the life state and the state's changes from here on.
  installAppSignals();
  const AppPorts s = app.ports();  // a copy: the state may go before the entry's last step
  try {
    auto seal = s.phoneHost->openPhoneSeal();
    co_await seal;
  } catch (...) {
    s.platform->trace("launch: phone seal not opened (" + rt::errorTypeName(std::current_exception()) + ")");
  }

  EntryHooks hooks;
  hooks.keyChanged = [] { appState().keyChanged(); };
  hooks.afterUnlock = [](std::function<void()> fn) { ports().lock->afterUnlock(std::move(fn)); };
  hooks.overlay = []() -> void* {
    auto* nav = rootNavigator();
    return nav ? nav->overlay() : nullptr;
  };
  hooks.sessionSwitch = [](std::string pin, std::optional<rt::SecureString> key) {
    return ports().lock->sessionFor(std::move(pin), std::move(key));
  };
  hooks.containersOpen = [] { return appState().containersOpen.task(); };
  hooks.dropPickerCopies = [] { return ports().containers->dropPickerCopies(); };
  hooks.shareGoesWithLock = [] { return ports().containers->quietContainer() || ports().containers->vaultOpen(); };
  hooks.copyGoesWithLock = [] { return ports().containers->quietContainer() || ports().containers->vaultOpen(); };
  installDesignHooks(hooks);
  installPaneWatch();
  installMediaHooks(hooks);
  installPictureWiring();
  installTrustWiring();
  installPhotoWiring();
  s.lock->installHooks(hooks);

  rt::detach(_sweepNotesAtLaunch(), "notes sweep");
  rt::detach(_sweepPlaintextLeftovers(), "plaintext sweep");
  rt::detach(s.sweeps->sweepBackupLeftovers(), "backup sweep");

  s.phoneHost->askSystemUi();
  auto& e = *entrySlot();
  e.underBars = lifecycle().onResume([] { ports().phoneHost->askSystemUi(); });
  e.draftsOnPause.emplace([] { ports().drafts->flushDrafts(); });

  installJobHandler();

  try {
    auto locale = s.basics->loadAppLocale();
    co_await locale;
  } catch (...) {
    ports().platform->trace("launch: locale not loaded (" + rt::errorTypeName(std::current_exception()) + ")");
  }

  {
    auto theme = loadThemePref();
    // Screens shown before the stored theme was read rebuild in it: a light
    // palette, an accent other than yellow, or both.
    theme.onDone([] {
      if (!defaultPalette()) raiseThemeRevision();
    });
  }

  auto face = waitForFace();
  co_await face;

  if (s.platform->hasWindow()) {
    auto showing = showRoot();
    co_await showing;
    co_return;
  }
  rt::detach(headlessBoot(), "headless boot");
  (void)app;
  EntryState* state = entrySlot();
  state->windowTimer = rt::Timer::periodic(kWindowLookMs, [state] {
    if (!ports().platform->hasWindow()) return;
    state->windowTimer.cancel();
    rt::detach(showRoot(), "root");
  });
}

}  // namespace velmo::app
