// The application core's own implementations of its ports: the interface's
// facts (the root navigator, the stored language, the onboarding mark) and the
// rules read straight from ids and rows.
#include "app/app_state.h"
#include "app/boot_failure.h"
#include "app/ports.h"
#include "app/root_nav.h"
#include "l10n/app_locale.h"
#include "runtime/stores.h"

namespace velmo::app {

namespace {

class OwnInterfaceBasics final : public InterfaceBasics {
 public:
  bool rootMounted() override { return rootNavMounted(); }
  rt::Task<void> loadAppLocale() override { return loc::loadAppLocale(); }

  // The mark is kept first: onboarding counts as done only once it is stored.
  // A mark that cannot be stored (a full disk) shows the boot failure with what
  // failed, instead of a home screen that the next start would not know of.
  rt::Task<void> markOnboardingComplete() override {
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
  }
};

class OwnRowRules final : public RowRules {
 public:
  // The decoy container's id ends in 2.
  bool isDecoy(const std::string& id) override { return !id.empty() && id.back() == '2'; }
  // A contact row's screenshot rule blocks captures when it is on, may be on,
  // and the contact is not blocked.
  bool chatShotsBlock(const Row& row, bool) override {
    return row.intOf("shots_on").value_or(0) == 1 && row.intOf("shots_can").value_or(0) == 1 &&
           row.intOf("blocked").value_or(0) != 1;
  }
};

}  // namespace

std::shared_ptr<InterfaceBasics> ownInterfaceBasics() { return std::make_shared<OwnInterfaceBasics>(); }
std::shared_ptr<RowRules> ownRowRules() { return std::make_shared<OwnRowRules>(); }

}  // namespace velmo::app
