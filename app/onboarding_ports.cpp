#include "app/onboarding_ports.h"

#include "app/my_velmo_wiring.h"

#include <any>
#include <string>
#include <utility>

#include "app/app_contacts.h"
#include "app/app_state.h"
#include "app/handle_claim.h"
#include "app/placeholders.h"
#include "app/state_handle.h"
#include "contacts/handle_claim.h"
#include "controls/motion.h"
#include "runtime/not_yet.h"
#include "signal/identity_life.h"
#include "ui/navigator.h"
#include "ui/screen.h"

namespace velmo::app {

namespace {

class OnboardClaimerOver final : public screens::OnboardClaimer {
 public:
  explicit OnboardClaimerOver(std::unique_ptr<HandleClaimer> c) : c_(std::move(c)) {}
  ~OnboardClaimerOver() override { c_->dispose(); }
  rt::Notifier& changes() override { return *c_; }
  void onTyped(const std::string& text) override { c_->onTyped(text); }
  std::string typed() const override { return c_->typed(); }
  const std::string& state() const override { return c_->state(); }
  bool claiming() const override { return c_->busy(); }
  bool slow() const override { return c_->slow(); }
  rt::Task<std::optional<std::string>> claim() override { return c_->claim(); }
  std::string refusal(const std::string& answer, const std::string& handle) const override {
    return contacts::handleRefusalLine(answer, handle);
  }

 private:
  std::unique_ptr<HandleClaimer> c_;
};

// What the walk-through reaches that the program does not hold yet: each
// traces once.
class OnboardingNotYet final : public rt::NotYet {
 public:
  OnboardingNotYet() : rt::NotYet("Onboarding") {}
  void note(std::string_view call) const { asked(call); }
};

const OnboardingNotYet& onboardNotYet() {
  static const auto* n = new OnboardingNotYet();
  return *n;
}

// A page of its own with a way back, for what comes with later screens.
rt::Task<void> pushPlaceholder(ui::BuildContext& ctx, std::string title, std::string line) {
  ui::NavigatorState* nav = ui::Navigator::maybeOf(ctx);
  if (!nav) co_return;
  // Kept in locals: a temporary inside a co_await is not safe with every compiler.
  ui::El page = placeholderPageWithBack(std::move(title), std::move(line), [nav] { nav->maybePop(); });
  ui::RoutePtr route = controls::wremRoute(std::move(page));
  rt::Task<std::any> pushed = nav->push(route);
  co_await pushed;
}

}  // namespace

std::unique_ptr<screens::OnboardClaimer> onboardClaimer(std::unique_ptr<HandleClaimer> claimer) {
  return std::make_unique<OnboardClaimerOver>(std::move(claimer));
}

std::shared_ptr<screens::OnboardingNeighbours> appOnboardingNeighbours() {
  auto n = std::make_shared<screens::OnboardingNeighbours>();
  n->desk = ui::Platform::isDesktop();
  n->changes = currentAppState();
  // The words of a regeneration once there was one, else the identity the
  // program runs under (the one the first start made).
  n->identityId = []() -> std::string {
    const std::string& made = signal::IdentityLife::instance().ownId();
    if (!made.empty()) return made;
    return currentAppState() ? servingId() : std::string();
  };
  n->regenerate = []() -> rt::Task<void> {
    rt::Task<void> made = signal::IdentityLife::instance().regenerateIdentity();
    co_await made;
    if (AppState* s = currentAppState()) s->notifyListeners();
  };
  n->keepName = [](std::string) -> rt::Task<void> {
    // The own avatar choice is kept by the profile, which is not here yet.
    onboardNotYet().note("keepAvatarChoice");
    return rt::ready();
  };
  n->myHandle = []() -> std::optional<std::string> {
    AppState* s = currentAppState();
    if (!s) return std::nullopt;
    return s->contactsLayer().handle().myHandle();
  };
  n->claimInFlight = [] { return contacts::claimInFlight(); };
  n->claimer = [](ui::TextEditingController& field) {
    return onboardClaimer(std::make_unique<HandleClaimer>(field));
  };
  n->skipDirect = [] {
    // The bridge setup's skip-direct choice is not held by the program yet.
    onboardNotYet().note("skipDirect");
    return false;
  };
  n->sendMode = [] {
    AppState* s = currentAppState();
    return s ? s->sendMode : std::string("private");
  };
  n->setSendMode = [](std::string mode) -> rt::Task<void> {
    rt::Task<void> set = ports().route->setSendMode(appState(), mode);
    co_await set;
  };
  n->openAddress = [](ui::BuildContext& ctx) -> rt::Task<void> {
    ui::NavigatorState* nav = ui::Navigator::maybeOf(ctx);
    if (!nav) co_return;
    ui::RoutePtr route = controls::wremRoute(myVelmoPage());
    rt::Task<std::any> shown = nav->push(route);
    co_await shown;
  };
  n->restore = [](ui::BuildContext& ctx) {
    if (ui::NavigatorState* nav = ui::Navigator::maybeOf(ctx)) {
      rt::detach(nav->push(controls::wremRoute(ports().screens->restoreScreen())), "restore");
    }
  };
  n->linkPhone = [](ui::BuildContext& ctx) {
    onboardNotYet().note("joinScreen");
    rt::detach(pushPlaceholder(ctx, "Link to my phone", "Linking this computer comes with its own screen."),
               "link to my phone");
  };
  n->toast = [](ui::BuildContext&, std::string text) { ports().overlays->showToast(std::move(text)); };
  return n;
}

namespace {

class OnboardingScreens final : public ScreensOver {
 public:
  using ScreensOver::ScreensOver;
  ui::El onboardingScreen(std::function<void()> done) override {
    return ui::make<screens::OnboardingScreen>({.n = appOnboardingNeighbours(), .done = std::move(done)});
  }
};

}  // namespace

std::shared_ptr<Screens> onboardingScreens(std::shared_ptr<Screens> rest) {
  if (!rest) rest = notYetScreens();
  return std::make_shared<OnboardingScreens>(std::move(rest));
}

}  // namespace velmo::app
