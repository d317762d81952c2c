// The first-run walk-through drawn headless over recording neighbours on the
// desktop: every step with its words and the counter, the invite step's two
// endings, back refused on the first step and while a claim runs, the name
// step's claim answers, and the route step's failed change.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "runtime/task.h"
#include "screens/onboarding_screen.h"
#include "ui/a11y.h"
#include "ui/headless.h"
#include "ui/navigator.h"
#include "ui/screen.h"
#include "tests/ui/support.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::screens;

namespace {

// The claimer the name step sees, answering what the test sets.
class WalkClaimer final : public OnboardClaimer {
 public:
  rt::Notifier& changes() override { return changes_; }
  void onTyped(const std::string& text) override {
    typed_ = text;
    state_ = text.size() >= 3 ? "free" : "";
    changes_.notifyListeners();
  }
  std::string typed() const override { return typed_; }
  const std::string& state() const override { return state_; }
  bool claiming() const override { return claiming_; }
  bool slow() const override { return false; }
  rt::Task<std::optional<std::string>> claim() override { return claimAnswer(); }
  std::string refusal(const std::string& answer, const std::string& handle) const override {
    return "refused " + answer + " @" + handle;
  }

  rt::Task<std::optional<std::string>> claimAnswer() {
    claiming_ = true;
    changes_.notifyListeners();
    struct Done {
      WalkClaimer* c;
      ~Done() {
        c->claiming_ = false;
        c->changes_.notifyListeners();
      }
    } done{this};
    if (throws) throw std::runtime_error("registry gone");
    co_return co_await answer.task();
  }

  rt::Completer<std::optional<std::string>> answer;
  bool throws = false;

 private:
  rt::Notifier changes_;
  std::string typed_, state_;
  bool claiming_ = false;
};

struct WalkRecord {
  std::string id = "amber-otter-lantern";
  std::vector<std::string> kept, modes, toasts;
  int regenerations = 0, addressOpened = 0, done = 0;
  bool skipDirect = false, modeFails = false;
  std::optional<std::string> handle;
  rt::Completer<void> addressLeft;
  WalkClaimer* claimer = nullptr;
  rt::Notifier changes;
};

std::shared_ptr<OnboardingNeighbours> walkNeighbours(std::shared_ptr<WalkRecord> r) {
  auto n = std::make_shared<OnboardingNeighbours>();
  n->desk = true;
  n->changes = &r->changes;
  n->identityId = [r] { return r->id; };
  n->regenerate = [r]() -> rt::Task<void> {
    ++r->regenerations;
    r->id = "quiet-river-stone";
    r->changes.notifyListeners();
    return rt::ready();
  };
  n->keepName = [r](std::string id) -> rt::Task<void> {
    r->kept.push_back(id);
    return rt::ready();
  };
  n->myHandle = [r] { return r->handle; };
  n->claimInFlight = [r] { return r->claimer && r->claimer->claiming(); };
  n->claimer = [r](TextEditingController&) {
    auto c = std::make_unique<WalkClaimer>();
    r->claimer = c.get();
    return std::unique_ptr<OnboardClaimer>(std::move(c));
  };
  n->skipDirect = [r] { return r->skipDirect; };
  n->sendMode = [] { return std::string("private"); };
  n->setSendMode = [r](std::string mode) -> rt::Task<void> {
    r->modes.push_back(mode);
    if (r->modeFails) throw std::runtime_error("route refused");
    return rt::ready();
  };
  n->openAddress = [r](BuildContext&) -> rt::Task<void> {
    ++r->addressOpened;
    return r->addressLeft.task();
  };
  n->toast = [r](BuildContext&, std::string text) { r->toasts.push_back(std::move(text)); };
  return n;
}

bool walkHas(const std::vector<a11y::SemanticsNode>& nodes, const std::string& name) {
  for (const auto& n : nodes) {
    if (n.name == name || walkHas(n.children, name)) return true;
  }
  return false;
}

struct WalkFixture {
  WalkFixture() : host(Size(1280, 720)) {
    Platform::setDesktop(true);
    auto rec = r;
    host.setRoot(make<Navigator>(
        Key(navKey), {.initialRoutes = {pageRoute([rec, this](BuildContext&) {
                        return make<OnboardingScreen>({.n = walkNeighbours(rec), .done = [rec] { ++rec->done; }});
                      })}}));
    host.settle();
  }
  ~WalkFixture() {
    host.setRoot(nullptr);
    host.settle();
    Platform::setDesktop(false);
  }
  bool has(const std::string& name) { return walkHas(a11y::semanticsTree(host.view()), name); }
  // Taps the named control and lets the step move run out.
  void press(const std::string& label) {
    auto rect = host.rectOfLabel(label);
    ASSERT_TRUE(rect) << label;
    host.tap(rect->center());
    host.advance(700);
    host.settle();
  }
  void type(const std::string& text) {
    ASSERT_TRUE(r->claimer);
    r->claimer->onTyped(text);
    host.settle();
  }
  void systemBack() {
    navKey.currentState<NavigatorState>()->maybePop();
    host.advance(700);
    host.settle();
  }

  rt::ScopedVirtualClock clock;
  std::shared_ptr<WalkRecord> r = std::make_shared<WalkRecord>();
  HeadlessHost host;
  GlobalKey navKey{"walk nav"};
};

}  // namespace

TEST(OnboardingWalk, EveryDesktopStepInTurnWithItsCounterAndNotNowEndsAtOnce) {
  WalkFixture f;
  EXPECT_TRUE(f.has("Begin"));
  EXPECT_TRUE(f.has("Link to my phone"));
  EXPECT_FALSE(f.has("01 / 06")) << "the step bar is out of sight on the welcome step";
  f.press("Begin");
  for (const char* name : {"02 / 06", "Your name", "amber · otter · lantern", "Try another", "Use this name →"}) {
    EXPECT_TRUE(f.has(name)) << name;
  }
  EXPECT_FALSE(f.has("Begin")) << "the welcome step is off screen once the move is over";
  f.press("Use this name →");
  EXPECT_EQ(f.r->kept, (std::vector<std::string>{"amber-otter-lantern"}));
  EXPECT_TRUE(f.has("03 / 06"));
  EXPECT_TRUE(f.has("Skip for now →"));
  f.press("Skip for now →");
  EXPECT_TRUE(f.has("04 / 06"));
  EXPECT_TRUE(f.has("Private"));
  EXPECT_TRUE(f.has("Fast"));
  f.press("Continue →");
  EXPECT_EQ(f.r->modes, (std::vector<std::string>{"private"})) << "the route is applied even when unchanged";
  EXPECT_TRUE(f.has("05 / 06"));
  EXPECT_TRUE(f.has("Velmo keeps running."));
  f.press("Got it →");
  EXPECT_TRUE(f.has("06 / 06"));
  EXPECT_TRUE(f.has("Invite someone →"));
  EXPECT_TRUE(f.has("Every way to add someone"));
  EXPECT_FALSE(f.has("Scan theirs")) << "no camera path on the desktop";
  EXPECT_EQ(f.r->done, 0);
  f.press("Not now · add people later");
  EXPECT_EQ(f.r->done, 1);
  EXPECT_EQ(f.r->addressOpened, 0);
}

TEST(OnboardingWalk, InviteSomeoneOpensTheAddressPageAndEndsOnlyOnTheWayBack) {
  WalkFixture f;
  for (const char* step : {"Begin", "Use this name →", "Skip for now →", "Continue →", "Got it →"}) f.press(step);
  f.press("Invite someone →");
  f.press("Invite someone →");  // a second tap while the page is open opens nothing more
  EXPECT_EQ(f.r->addressOpened, 1);
  EXPECT_EQ(f.r->done, 0);
  f.r->addressLeft.complete();
  f.host.settle();
  EXPECT_EQ(f.r->done, 1);
}

TEST(OnboardingWalk, BackGoesOneStepButNeverFromTheWelcomeNorDuringAClaim) {
  WalkFixture f;
  f.systemBack();
  EXPECT_TRUE(f.has("Begin")) << "a system back on the welcome step does nothing";
  f.press("Begin");
  f.press("Use this name →");
  ASSERT_TRUE(f.has("03 / 06"));
  f.type("alice");
  f.press("Claim @alice →");  // the claim now waits for the registry
  ASSERT_TRUE(f.has("Claiming…"));
  f.press("Back");
  f.systemBack();
  EXPECT_TRUE(f.has("03 / 06")) << "neither back moves while a claim is in flight";
  f.r->claimer->answer.complete(std::string("error: taken"));
  f.host.settle();
  EXPECT_EQ(f.r->toasts, (std::vector<std::string>{"refused error: taken @alice"}));
  EXPECT_TRUE(f.has("03 / 06")) << "a refused claim stays on the step";
  f.systemBack();
  EXPECT_TRUE(f.has("02 / 06"));
  EXPECT_TRUE(f.has("Your name")) << "the identity step shows at once when come back to";
  f.press("Back");
  EXPECT_TRUE(f.has("Begin"));
}

TEST(OnboardingWalk, AClaimThatSucceedsTellsTheHandleAndMovesOnAndOneThatThrowsStays) {
  WalkFixture f;
  f.press("Begin");
  f.press("Use this name →");
  f.type("al");
  EXPECT_TRUE(f.has("Skip for now →"));
  EXPECT_FALSE(f.has("Claim @al →")) << "a name not reported free is skipped";
  f.r->claimer->throws = true;
  f.type("alice");
  f.press("Claim @alice →");
  EXPECT_TRUE(f.has("03 / 06")) << "a claim that throws leaves the step in place";
  EXPECT_TRUE(f.has("Claim @alice →")) << "and claimable again";
  ASSERT_EQ(f.r->toasts.size(), 1u);
  f.r->claimer->throws = false;
  f.r->claimer->answer.complete(std::string("ok"));
  f.press("Claim @alice →");
  EXPECT_EQ(f.r->toasts.back(), "You are @alice");
  EXPECT_TRUE(f.has("04 / 06"));
}

TEST(OnboardingWalk, TryAnotherShowsTheNewWordsAndIsHiddenOnceAHandleIsHeld) {
  WalkFixture f;
  f.press("Begin");
  f.press("Try another");
  EXPECT_EQ(f.r->regenerations, 1);
  EXPECT_TRUE(f.has("quiet · river · stone"));
  f.r->handle = "alice";
  f.r->changes.notifyListeners();
  f.host.settle();
  EXPECT_FALSE(f.has("Try another"));
  f.press("Use this name →");
  EXPECT_EQ(f.r->kept, (std::vector<std::string>{"quiet-river-stone"}));
  EXPECT_TRUE(f.has("You are @alice\nA public @name lets people find you.\nSkipping keeps you more private.\nYou can add one later."));
  EXPECT_TRUE(f.has("Continue →"));
}

TEST(OnboardingWalk, ARouteThatDoesNotChangeSaysSoAndTheStepCanBeTriedAgain) {
  WalkFixture f;
  f.r->modeFails = true;
  for (const char* step : {"Begin", "Use this name →", "Skip for now →"}) f.press(step);
  f.press("Fast");
  f.press("Continue →");
  EXPECT_EQ(f.r->modes, (std::vector<std::string>{"balanced"}));
  EXPECT_EQ(f.r->toasts, (std::vector<std::string>{"The mode didn't change. Try again."}));
  EXPECT_TRUE(f.has("04 / 06"));
  f.r->modeFails = false;
  f.press("Continue →");
  EXPECT_EQ(f.r->modes.size(), 2u) << "the busy flag was cleared after the failure";
  EXPECT_TRUE(f.has("05 / 06"));
}

TEST(OnboardingWalk, SkippingDirectConnectionsOffersPrivateAlone) {
  WalkFixture f;
  f.r->skipDirect = true;
  for (const char* step : {"Begin", "Use this name →", "Skip for now →"}) f.press(step);
  EXPECT_TRUE(f.has("Private"));
  EXPECT_FALSE(f.has("Fast"));
  EXPECT_TRUE(f.has("Velmo stays on Tor, through a bridge when needed.\nFast is in Settings if you need it."));
}

TEST(OnboardingChoices, RoutesAndTheNameStepsAction) {
  EXPECT_EQ(onboardingRoutes(false, false), (std::vector<std::string>{"private", "balanced"}));
  EXPECT_EQ(onboardingRoutes(true, false), (std::vector<std::string>{"private"}));
  EXPECT_EQ(onboardingRoutes(true, true), (std::vector<std::string>{"private", "balanced"}))
      << "a route already Fast stays offered";
  struct Case {
    std::string state;
    bool claiming;
    NameAction want;
  };
  const std::vector<Case> cases = {
      {"", false, {"Skip for now →", false, false}},
      {"taken", false, {"Skip for now →", false, false}},
      {"checking", false, {"Skip for now →", false, false}},
      {"free", false, {"Claim @alice →", true, true}},
      {"free", true, {"Claiming…", true, true}},
      {"", true, {"Claiming…", true, true}},
  };
  for (const auto& c : cases) EXPECT_EQ(nameAction(c.state, c.claiming, "alice"), c.want) << c.state << c.claiming;
}

// Halfway through the second word's reveal (925 ms after the identity step
// came in): the first word nearly sharp, the second half faded and blurred by
// a sigma of 3, the third still faint and soft, and the first sweep of light
// past the middle of the pill.
TEST(OnboardingWalk, GoldenFrameOfTheIdentityWordsMidReveal) {
  WalkFixture f;
  auto begin = f.host.rectOfLabel("Begin");
  ASSERT_TRUE(begin);
  f.host.tap(begin->center());
  f.host.advance(925);
  uitest::expectGoldenIn(f.host, "tests/screens/goldens", "screens-", "onboarding-identity-mid-reveal", 8,
                         0.0005);  // without the blur some 1,200 pixels differ
}

// The light across the word pill: bright where its band is, the rest of the
// pill as it was, and gone once its sweeps ran (twice on the first visit,
// once after new words).
namespace {
double pillLight(HeadlessHost& host, const Rect& pill, double from, double to) {
  double sum = 0;
  const double y = pill.center().dy;
  for (double x = pill.left + pill.width() * from; x < pill.left + pill.width() * to; x += 1) {
    for (double dy = -2; dy <= 2; dy += 1) {
      const Color c = host.pixel(x, y + dy);
      sum += c.red() + c.green() + c.blue();
    }
  }
  return sum;
}
}  // namespace

TEST(OnboardingWalk, AShimmerSweepsTheWordPillAndLeavesItAsItWas) {
  EXPECT_EQ(shimmerBand(0, 100).right, 0) << "it starts off the pill";
  EXPECT_EQ(shimmerBand(0.5, 100).left, 50);
  EXPECT_EQ(shimmerBand(0.5, 100).right, 150);
  EXPECT_EQ(shimmerBand(1, 100).left, 200) << "and ends past it";

  WalkFixture f;
  f.host.tap(f.host.rectOfLabel("Begin")->center());
  f.host.advance(kShimmerMs + kShimmerMs / 2);  // the second sweep, halfway
  const auto pill = f.host.rectOfLabel("amber \u00b7 otter \u00b7 lantern");
  ASSERT_TRUE(pill);
  const double litRight = pillLight(f.host, *pill, 0.6, 0.9), litLeft = pillLight(f.host, *pill, 0.1, 0.4);
  f.host.advance(kShimmerMs);
  f.host.settle();
  const double restRight = pillLight(f.host, *pill, 0.6, 0.9), restLeft = pillLight(f.host, *pill, 0.1, 0.4);
  EXPECT_GT(litRight, restRight * 1.02) << "the band brightens the half it covers";
  EXPECT_NEAR(litLeft, restLeft, restLeft * 0.005) << "the half behind the band is as it was";

  // New words land with one sweep of their own.
  f.host.tap(f.host.rectOfLabel("Try another")->center());
  f.host.advance(kShimmerMs * 5 / 12);  // the band's middle over three quarters of the pill
  const auto fresh = f.host.rectOfLabel("quiet \u00b7 river \u00b7 stone");
  ASSERT_TRUE(fresh);
  const double newLit = pillLight(f.host, *fresh, 0.6, 0.9);
  f.host.settle();
  EXPECT_GT(newLit, pillLight(f.host, *fresh, 0.6, 0.9) * 1.02);
}
