#include "app/entry.h"

#include "app/app_state.h"
#include "app/appearance.h"
#include "app/root_nav.h"
#include "app/root_screen.h"
#include "app/services.h"
#include "runtime/channels.h"
#include "runtime/error_type.h"
#include "runtime/files.h"
#include "runtime/loop.h"

namespace velmo::app {

namespace {

struct EntryState {
  rt::Timer windowTimer;
  rt::Subscription underBars;
  rt::Subscription draftsOnPause;
  bool rootShown = false;
};
EntryState*& entrySlot() {
  static EntryState* e = new EntryState();
  return e;
}

rt::Task<std::int64_t> drain(DrainJob job) {
  auto drainTask = services().drainNow(job.at, job.up, job.why);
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
  services().noteJobRun();
  auto draining = drain(drainJobOf(args));
  const std::int64_t fresh = co_await draining;
  co_return codec::Value(std::int64_t(fresh > 0 ? 1 : 0));
}

rt::Task<void> showRoot() {
  auto& e = *entrySlot();
  if (e.rootShown) co_return;
  e.rootShown = true;
  auto& s = services();
  s.addLockBack();
  s.runRoot(wremApp());
  s.afterFirstFrame([] {
    auto details = services().launchDetails();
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
  auto reading = services().readAppFace();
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
      auto shredding = services().shredFile(std::move(path));
      co_await shredding;
    } catch (...) {
      services().trace("launch: voice leftover not shredded (" + rt::errorTypeName(std::current_exception()) + ")");
    }
  }
}

rt::Task<void> _sweepNotesAtLaunch() {
  try {
    auto tmpTask = services().temporaryDir();
    std::string tmp = co_await tmpTask;
    auto sweeping = services().sweepNotesExports(std::move(tmp));
    co_await sweeping;
  } catch (...) {
    services().trace("launch: notes exports not swept (" + rt::errorTypeName(std::current_exception()) + ")");
  }
}

rt::Task<void> _sweepPlaintextLeftovers() {
  auto& s = services();
  std::string tmp;
  try {
    auto tmpTask = s.temporaryDir();
    tmp = co_await tmpTask;
  } catch (...) {
    // No temporary folder: the sweeps below get an empty one.
  }
  try {
    auto voice = sweepVoiceLeftovers(tmp);
    co_await voice;
  } catch (...) {
    services().trace("launch: voice leftovers not swept (" + rt::errorTypeName(std::current_exception()) + ")");
  }
  auto gifs = s.sweepGifParts();
  co_await gifs;
  auto wipe = s.sweepWipeLeftovers();
  co_await wipe;
  try {
    auto cards = s.sweepCardLeftovers(tmp);
    co_await cards;
  } catch (...) {
    services().trace("launch: card leftovers not swept (" + rt::errorTypeName(std::current_exception()) + ")");
  }
}

rt::Task<void> main() {
  auto& s = services();
  rt::bindInterfaceThread();
  try {
    auto seal = s.openPhoneSeal();
    co_await seal;
  } catch (...) {
    services().trace("launch: phone seal not opened (" + rt::errorTypeName(std::current_exception()) + ")");
  }
  AppState& app = appState();

  EntryHooks hooks;
  hooks.keyChanged = [] { appState().keyChanged(); };
  hooks.afterUnlock = [](std::function<void()> fn) { services().afterUnlock(std::move(fn)); };
  hooks.overlay = []() -> void* { return rootNavigator(); };
  hooks.sessionSwitch = [](std::string pin, std::optional<rt::SecureString> key) {
    return services().sessionFor(std::move(pin), std::move(key));
  };
  hooks.containersOpen = [] { return appState().containersOpen.task(); };
  hooks.dropPickerCopies = [] { return services().dropPickerCopies(); };
  hooks.shareGoesWithLock = [] { return services().quietContainer() || services().vaultOpen(); };
  hooks.copyGoesWithLock = [] { return services().quietContainer() || services().vaultOpen(); };
  s.installHooks(hooks);

  rt::detach(_sweepNotesAtLaunch(), "notes sweep");
  rt::detach(_sweepPlaintextLeftovers(), "plaintext sweep");
  rt::detach(s.sweepBackupLeftovers(), "backup sweep");

  s.askSystemUi();
  auto& e = *entrySlot();
  e.underBars = lifecycle().onResume([] { services().askSystemUi(); });
  e.draftsOnPause = lifecycle().listen([](LifeState st) {
    if (st == LifeState::paused || st == LifeState::hidden || st == LifeState::detached) services().flushDrafts();
  });

  installJobHandler();

  try {
    auto locale = s.loadAppLocale();
    co_await locale;
  } catch (...) {
    services().trace("launch: locale not loaded (" + rt::errorTypeName(std::current_exception()) + ")");
  }

  {
    auto theme = loadThemePref();
    theme.onDone([] {
      if (palette().light) raiseThemeRevision();
    });
  }

  auto face = waitForFace();
  co_await face;

  if (s.hasWindow()) {
    auto showing = showRoot();
    co_await showing;
    co_return;
  }
  rt::detach(headlessBoot(), "headless boot");
  (void)app;
  EntryState* state = entrySlot();
  state->windowTimer = rt::Timer::periodic(kWindowLookMs, [state] {
    if (!services().hasWindow()) return;
    state->windowTimer.cancel();
    rt::detach(showRoot(), "root");
  });
}

}  // namespace velmo::app
