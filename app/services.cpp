#include "app/services.h"

#include "app/app_state.h"
#include "app/placeholders.h"
#include "app/root_nav.h"
#include "l10n/app_locale.h"
#include "runtime/stores.h"

namespace velmo::app {

namespace {
void fillDefaults(Services& s) {
  s.markReady = [](AppState& app) {
    app.booted = true;
    return rt::ready();
  };
  s.loadBridges = [](AppState&) { return rt::ready(); };
  s.openContainers = [](AppState& app) {
    app.containersOpen.complete();
    return rt::ready();
  };
  s.rootMounted = [] { return rootNavMounted(); };
  s.loadAppLocale = [] { return loc::loadAppLocale(); };
  s.splashScreen = [](const SplashFacts& f) { return placeholderSplash(f); };
  s.movedScreen = [] { return placeholderPage("Moved", "This identity now lives on another device."); };
  s.onboardingScreen = [](std::function<void()> done) { return placeholderOnboarding(std::move(done)); };
  s.homeScreen = [](const HomeFacts& f) { return placeholderHome(f); };
  s.restoreScreen = [] { return placeholderPage("Restore a backup", "Restoring comes with its own screen."); };
  s.settingsScreen = [] { return placeholderPage("Settings", "Settings come with their own screen."); };
  // The mark is kept first: onboarding counts as done only once it is stored.
  // A mark that cannot be stored (a full disk) shows the boot failure with what
  // failed, instead of a home screen that the next start would not know of.
  s.markOnboardingComplete = []() -> rt::Task<void> {
    std::exception_ptr failed;
    if (rt::hasSecureStorage()) {
      try {
        auto write = rt::secureStorage().write("onboarding_done", rt::SecureString("true"));
        co_await write;
      } catch (...) {
        failed = std::current_exception();
      }
    }
    AppState* app = currentAppState();
    if (failed) {
      if (app) {
        app->bootError = "The onboarding could not be kept: " + bootFailureText(failed);
        app->notifyListeners();
      }
      std::rethrow_exception(failed);
    }
    if (app) {
      app->onboarded = true;
      app->notifyListeners();
    }
  };
}

Services* makeServices() {
  auto* s = new Services();
  fillDefaults(*s);
  return s;
}
Services*& slot() {
  static Services* s = makeServices();
  return s;
}
}  // namespace

Services& services() { return *slot(); }

void resetServices() {
  Services fresh;
  fillDefaults(fresh);
  *slot() = std::move(fresh);
}

}  // namespace velmo::app
