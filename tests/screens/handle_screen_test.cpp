// The availability line under the handle field: its words and colour for
// each state of the claimer. And the page over a recording port: claiming
// only a free name, the delete and listing flows on every way out, and the
// handle found under another key.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "l10n/desk_words.h"
#include "runtime/clock.h"
#include "runtime/task.h"
#include "screens/handle_screen.h"
#include "ui/a11y.h"
#include "ui/headless.h"
#include "ui/layout.h"

using namespace velmo;
using namespace velmo::screens;
using Tone = HandleAvailabilityLine::Tone;

namespace {

TEST(HandleAvailability, EachStateReadsItsLine) {
  struct Case {
    const char* state;
    bool slow;
    HandleAvailabilityLine line;
  };
  const Case cases[] = {
      {"", false, {"", Tone::muted}},
      {"", true, {"", Tone::muted}},
      {"checking", false, {"Checking\u2026", Tone::muted}},
      {"checking", true, {"Still reaching the registry.\nOver Tor this can take a while.", Tone::muted}},
      {"free", true, {"\u2713 Available", Tone::green}},
      {"taken", false, {"Already taken", Tone::rose}},
      {"shape", false, {"3 to 20 characters: a-z, 0-9 or _", Tone::accent}},
      {"error: timeout", false, {"Couldn't reach the registry.\nTry again in a minute.", Tone::accent}},
      {"Free", false, {"Couldn't reach the registry.\nTry again in a minute.", Tone::accent}},
  };
  for (const auto& c : cases) EXPECT_EQ(handleAvailability(c.state, c.slow), c.line) << c.state << c.slow;
}

TEST(HandleAvailability, GreenAndRoseFollowThePalette) {
  controls::WremColors::setLight(true);
  EXPECT_EQ(handleAvailabilityColour(Tone::green), controls::Color(0xFF096545));
  EXPECT_EQ(handleAvailabilityColour(Tone::rose), controls::Color(0xFF9F2962));
  controls::WremColors::setLight(false);
  EXPECT_EQ(handleAvailabilityColour(Tone::green), controls::Color(0xFF34D399));
  EXPECT_EQ(handleAvailabilityColour(Tone::rose), controls::Color(0xFFF472B6));
  controls::WremColors::resetForTesting();
}

}  // namespace

// ---- The page over a recording port -------------------------------------------------------------------------

namespace velmo::screens {
namespace {

using namespace velmo::ui;

struct Claiming final : HandleClaim {
  rt::Notifier& changes() override { return changes_; }
  void onTyped(const std::string& text) override {
    typed_ = text;
    state_ = text.size() >= 3 ? next : "shape";
    changes_.notifyListeners();
  }
  std::string typed() const override { return typed_; }
  const std::string& state() const override { return state_; }
  bool busy() const override { return busy_; }
  bool slow() const override { return false; }
  rt::Task<std::optional<std::string>> claim(std::string bio) override {
    bios.push_back(bio);
    if (claimThrows) return rt::failedWith<std::optional<std::string>>(std::runtime_error("registry"));
    return rt::ready(std::optional<std::string>(claimAnswer));
  }
  void holdBusy(bool on) override {
    holds.push_back(on);
    busy_ = on;
    changes_.notifyListeners();
  }
  void reset() override {
    ++resets;
    state_.clear();
    typed_.clear();
  }

  std::string next = "free", claimAnswer = "ok";
  bool claimThrows = false;
  std::string typed_, state_;
  bool busy_ = false;
  std::vector<std::string> bios;
  std::vector<bool> holds;
  int resets = 0;
  rt::Notifier changes_;
};

struct HandlePage final : HandlePort {
  std::unique_ptr<HandleClaim> claimer(TextEditingController&) override {
    auto c = std::make_unique<Claiming>();
    claim = c.get();
    return c;
  }
  std::optional<std::string> myHandle() override { return handle; }
  bool handleForeign() override { return foreign; }
  bool handleListed() override { return listed; }
  std::string handleName() override { return name; }
  rt::Task<void> checkHandle() override {
    ++checks;
    foreign = foundForeign;
    return rt::ready();
  }
  rt::Task<void> forgetHandle() override {
    ++forgets;
    handle.reset();
    return rt::ready();
  }
  rt::Task<std::string> releaseHandle(std::string h) override {
    released.push_back(h);
    if (releaseThrows) return rt::failedWith<std::string>(std::runtime_error("registry"));
    return rt::ready(std::string(releaseAnswer));
  }
  rt::Task<std::string> setHandleListing(bool on, std::string n) override {
    listings.push_back((on ? "on:" : "off:") + n);
    if (listingThrows) return rt::failedWith<std::string>(std::runtime_error("registry"));
    if (on) {
      listed = true;
      name = n;
    }
    return rt::ready(std::string("ok"));
  }
  std::string handleAddress(const std::string& h) override { return "https://relay.example/@" + h; }
  std::string refusal(const std::string& answer, const std::string& h) override { return "refused " + h + ": " + answer; }
  rt::Task<void> copySensitive(std::string text) override {
    copied.push_back(text);
    return rt::ready();
  }
  void toast(const std::string& text) override { toasts.push_back(text); }
  rt::Task<bool> confirmRelease(BuildContext&, std::string h) override {
    asked.push_back(h);
    return rt::ready(bool(confirmYes));
  }
  rt::Task<std::optional<std::string>> listingName(BuildContext&, std::string) override {
    ++nameAsks;
    return rt::ready(std::optional<std::string>(listingAnswer));
  }

  Claiming* claim = nullptr;
  std::optional<std::string> handle;
  bool foreign = false, foundForeign = false, listed = false;
  std::string name;
  int checks = 0, forgets = 0, nameAsks = 0;
  bool confirmYes = true, releaseThrows = false, listingThrows = false;
  std::string releaseAnswer = "ok";
  std::optional<std::string> listingAnswer;
  std::vector<std::string> released, listings, copied, toasts, asked;
};

struct HandleBench {
  HandleBench() { loc::setDesktopFlag(true); }
  ~HandleBench() {
    host.setRoot(nullptr);
    host.settle();
    loc::setDesktopFlag(false);
  }
  void open() {
    host.setRoot(make<HandleScreen>({.port = port}));
    host.settle();
  }
  bool shown(const std::string& label) { return host.rectOfLabel(label).has_value(); }
  // What a screen reader reads after the named node.
  std::string described(const std::string& name) {
    std::string out;
    std::function<void(const std::vector<a11y::SemanticsNode>&)> walk = [&](const auto& nodes) {
      for (const auto& n : nodes) {
        if (n.name == name) out = n.description;
        walk(n.children);
      }
    };
    walk(a11y::semanticsTree(host.view()));
    return out;
  }
  void press(const std::string& label) {
    auto r = host.rectOfLabel(label);
    ASSERT_TRUE(r) << label;
    host.tap(r->center());
    host.settle();
  }
  void type(const std::string& s) {
    press("name");
    for (char c : s) host.key(static_cast<std::uint32_t>(c), 0, std::string(1, c));
    host.settle();
  }

  rt::ScopedVirtualClock clock;
  HeadlessHost host{Size(480, 900)};
  std::shared_ptr<HandlePage> port = std::make_shared<HandlePage>();
};

TEST(HandleScreen, OnlyAFreeNameCanBeClaimedAndAClaimTurnsThePage) {
  HandleBench b;
  b.open();
  EXPECT_EQ(b.port->checks, 0) << "nothing to check without a handle";
  EXPECT_TRUE(b.shown("Optional. Your three words keep working either way."));
  b.port->claim->next = "taken";
  b.type("ann");
  EXPECT_TRUE(b.shown("Already taken"));
  b.press("Claim this handle");
  EXPECT_TRUE(b.port->claim->bios.empty()) << "a taken name is not claimed";

  b.port->claim->next = "free";
  b.host.key('a', 0, "a");
  b.host.settle();
  EXPECT_TRUE(b.shown("\u2713 Available"));
  b.press("Claim this handle");
  ASSERT_EQ(b.port->claim->bios.size(), 1u);
  EXPECT_EQ(b.port->toasts, std::vector<std::string>{"You are @anna"});
  EXPECT_TRUE(b.shown("https://relay.example/@anna")) << "the claimed page with the handle's address";
  EXPECT_FALSE(b.shown("Claim this handle"));
}

TEST(HandleScreen, ARefusedOrFailedClaimStaysOnTheClaimPageWithItsToast) {
  for (const bool throws : {false, true}) {
    HandleBench b;
    b.open();
    b.port->claim->claimAnswer = "taken";
    b.port->claim->claimThrows = throws;
    b.type("ann");
    b.press("Claim this handle");
    ASSERT_EQ(b.port->toasts.size(), 1u);
    EXPECT_EQ(b.port->toasts[0], throws ? "refused ann: error: claim failed" : "refused ann: taken");
    EXPECT_TRUE(b.shown("Claim this handle"));
  }
}

TEST(HandleScreen, TheAddressIsCopiedEachTapAndTheOpeningCheckRuns) {
  HandleBench b;
  b.port->handle = "ann";
  b.open();
  EXPECT_EQ(b.port->checks, 1);
  b.press("https://relay.example/@ann");
  b.press("https://relay.example/@ann");
  EXPECT_EQ(b.port->copied, std::vector<std::string>(2, "https://relay.example/@ann"));
  EXPECT_EQ(b.port->toasts, std::vector<std::string>(2, "Link copied"));
}

TEST(HandleScreen, DeletingAsksFirstAndHoldsTheClaimerBusyOnEveryWayOut) {
  struct Case {
    bool confirm, throws;
    std::string answer;
    std::vector<bool> holds;
    std::vector<std::string> toasts;
    bool claimPage;
  };
  const Case cases[] = {
      {false, false, "ok", {}, {}, false},
      {true, false, "ok", {true, false}, {"Handle deleted \u00b7 the page is gone"}, true},
      {true, false, "error: timeout", {true, false}, {"refused ann: error: timeout"}, false},
      {true, true, "", {true, false}, {"refused ann: error: release failed"}, false},
  };
  for (const Case& c : cases) {
    HandleBench b;
    b.port->handle = "ann";
    b.port->confirmYes = c.confirm;
    b.port->releaseThrows = c.throws;
    b.port->releaseAnswer = c.answer;
    b.open();
    b.press("Delete this handle");
    EXPECT_EQ(b.port->asked, std::vector<std::string>{"ann"});
    EXPECT_EQ(b.port->released.size(), c.confirm ? 1u : 0u) << "declined: nothing is sent";
    EXPECT_EQ(b.port->claim->holds, c.holds) << c.answer;
    EXPECT_FALSE(b.port->claim->busy()) << c.answer;
    EXPECT_EQ(b.port->toasts, c.toasts);
    EXPECT_EQ(b.shown("Claim this handle"), c.claimPage) << c.answer;
    EXPECT_EQ(b.shown("Delete this handle"), !c.claimPage) << "not left saying it deletes: " << c.answer;
  }
}

TEST(HandleScreen, TheSearchListingAsksANameAndADismissSendsNothing) {
  HandleBench b;
  b.port->handle = "ann";
  b.open();
  b.press("Show me in search");
  EXPECT_EQ(b.port->nameAsks, 1);
  EXPECT_TRUE(b.port->listings.empty()) << "dismissed";

  b.port->listingAnswer = "Ann";
  b.port->listingThrows = true;
  b.press("Show me in search");
  EXPECT_EQ(b.port->listings, std::vector<std::string>{"on:Ann"});
  EXPECT_EQ(b.port->toasts, std::vector<std::string>{"Couldn't reach the registry.\nTry again in a minute."});

  b.port->listingThrows = false;
  b.press("Show me in search");  // not left busy by the failure
  EXPECT_EQ(b.port->listings.size(), 2u);
  EXPECT_EQ(b.port->toasts.back(), "You're in search as @ann");
  EXPECT_EQ(b.described("Show me in search"), "Shown as Ann");

  b.press("Show me in search");  // off: no name asked
  EXPECT_EQ(b.port->nameAsks, 3);
  EXPECT_EQ(b.port->listings.back(), "off:");
}

TEST(HandleScreen, AHandleFoundForeignIsForgottenOnThisDeviceOnly) {
  HandleBench b;
  b.port->handle = "ann";
  b.port->foundForeign = true;
  b.open();
  EXPECT_TRUE(b.shown("@ann is not yours on this computer"));
  EXPECT_FALSE(b.shown("Delete this handle"));
  b.press("Forget it on this computer");
  EXPECT_EQ(b.port->forgets, 1);
  EXPECT_TRUE(b.port->released.empty()) << "nothing asked of the registry";
  EXPECT_TRUE(b.shown("Claim this handle"));
}

}  // namespace
}  // namespace velmo::screens
