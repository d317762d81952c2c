// The own profile page over a recording port: what shows with and without a
// supporter tier, an onion address and a linked computer; each copy copies
// and toasts; an empty id shows dots and copies nothing; the badge's switches
// save; the section reveal's numbers.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "l10n/desk_words.h"
#include "runtime/clock.h"
#include "runtime/task.h"
#include "screens/profile_screen.h"
#include "ui/a11y.h"
#include "ui/headless.h"
#include "ui/layout.h"

namespace velmo::screens {
namespace {

using namespace velmo::ui;

struct ProfileFake final : ProfilePort {
  std::string sessionId() override { return id; }
  std::string sessionOnion() override { return onion; }
  std::optional<std::int64_t> myAvatar() override { return 3; }
  bool linkedDevice() override { return linked; }
  bool hasPhoto(const std::string&) override { return false; }
  rt::Task<BadgeSettings> loadBadge() override {
    ++loads;
    return rt::ready(BadgeSettings(badge));
  }
  void saveShowBadgeSelf(bool on) override { saved.push_back(std::string("self:") + (on ? "on" : "off")); }
  void saveShareBadge(bool on) override { saved.push_back(std::string("share:") + (on ? "on" : "off")); }
  rt::Notifier& badgeMoves() override { return moves; }
  std::string tierLabel(SupporterTier t) override { return t == SupporterTier::patron ? "Patron" : "Other"; }
  rt::Task<void> copySensitive(std::string text) override {
    copied.push_back(text);
    return rt::ready();
  }
  void toast(const std::string& text) override { toasts.push_back(text); }
  void openSettings(BuildContext&) override { ++settings; }
  void openMyAddress(BuildContext&) override { ++addresses; }
  void addContact(BuildContext&, controls::LinkPlace) override { ++adds; }
  rt::Task<void> openFaces(BuildContext&) override {
    ++faces;
    return rt::ready();
  }
  rt::Task<std::optional<ProfilePhotoChoice>> photoSheet(BuildContext&, std::string, bool) override {
    ++sheets;
    return rt::ready(std::optional<ProfilePhotoChoice>());
  }
  void viewPhoto(BuildContext&, std::string) override {}
  void removePhoto() override {}
  rt::Subscription listenState(std::function<void()> changed) override {
    const rt::ListenerId lid = state.addListener(std::move(changed));
    return rt::Subscription([this, lid] { state.removeListener(lid); });
  }

  std::string id = "ann-bee-cat", onion;
  bool linked = false;
  BadgeSettings badge;
  int loads = 0, settings = 0, addresses = 0, adds = 0, faces = 0, sheets = 0;
  std::vector<std::string> saved, copied, toasts;
  rt::Notifier moves, state;
};

struct ProfileBench {
  ProfileBench() { loc::setDesktopFlag(true); }
  ~ProfileBench() {
    host.setRoot(nullptr);
    host.settle();
    loc::setDesktopFlag(false);
  }
  void open() {
    host.setRoot(make<ProfileScreen>({.port = port, .onSupport = [this] { ++supports; }}));
    host.settle();
  }
  bool shown(const std::string& label) { return host.rectOfLabel(label).has_value(); }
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

  rt::ScopedVirtualClock clock;
  HeadlessHost host{Size(480, 1200)};
  std::shared_ptr<ProfileFake> port = std::make_shared<ProfileFake>();
  int supports = 0;
};

TEST(ProfileScreen, WithoutATierItAsksForSupportAndShowsNoBadgeNorBack) {
  ProfileBench b;
  b.open();
  EXPECT_TRUE(b.shown("Support Velmo"));
  EXPECT_TRUE(b.shown("Keep Velmo independent"));
  EXPECT_FALSE(b.shown("Supporter badge"));
  EXPECT_FALSE(b.shown("Back")) << "a tab's own page has no way back";
  b.press("Settings");
  EXPECT_EQ(b.port->settings, 1);
  EXPECT_FALSE(b.shown("Give again"));
  b.press("Keep Velmo independent");
  EXPECT_EQ(b.supports, 1);
}

TEST(ProfileScreen, ATierShowsItsThanksAndTheSwitchesSave) {
  ProfileBench b;
  b.port->badge = {.tier = SupporterTier::patron, .showSelf = true, .share = false};
  b.open();
  EXPECT_TRUE(b.shown("Supporter badge"));
  EXPECT_TRUE(b.shown("You are a patron. Thank you."));
  EXPECT_TRUE(b.shown("Give again"));
  EXPECT_TRUE(b.shown("Velmo runs on what people give"));
  b.press("Show my badge");
  b.press("Let contacts see it");
  EXPECT_EQ(b.port->saved, (std::vector<std::string>{"self:off", "share:on"}));

  // A move elsewhere (a tier taken away) is read again.
  b.port->badge = {};
  b.port->moves.notifyListeners();
  b.host.settle();
  EXPECT_FALSE(b.shown("Supporter badge"));
  EXPECT_TRUE(b.shown("Support Velmo"));
}

TEST(ProfileScreen, EachCopyCopiesAndToastsAndTheOnionRowWaitsForTheAddress) {
  ProfileBench b;
  b.open();
  EXPECT_FALSE(b.shown("Onion address")) << "no address yet: no row";
  EXPECT_EQ(b.described("Your name"), "ann-bee-cat") << "the id is read after the row's name";
  b.press("Your name");
  b.press("Your name");
  EXPECT_EQ(b.port->copied, std::vector<std::string>(2, "ann-bee-cat"));
  EXPECT_EQ(b.port->toasts, std::vector<std::string>(2, "Your name copied"));

  b.port->onion = "abcdefghijklmnop.onion";
  b.port->state.notifyListeners();
  b.host.settle();
  b.press("Onion address");
  EXPECT_EQ(b.port->copied.back(), "abcdefghijklmnop.onion");
  EXPECT_EQ(b.port->toasts.back(), "Onion address copied");
}

TEST(ProfileScreen, AnEmptyIdShowsDotsAndCopiesNothing) {
  ProfileBench b;
  b.port->id.clear();
  b.open();
  EXPECT_TRUE(b.shown("..."));
  b.press("Your name");
  EXPECT_TRUE(b.port->copied.empty());
  EXPECT_TRUE(b.port->toasts.empty());
}

TEST(ProfileScreen, ALinkedComputerHasNoWaysToShareAndConnect) {
  for (const bool linked : {false, true}) {
    ProfileBench b;
    b.port->linked = linked;
    b.open();
    EXPECT_EQ(b.shown("Share & connect"), !linked);
    EXPECT_EQ(b.shown("My Velmo code"), !linked);
    EXPECT_EQ(b.shown("Add contact"), !linked);
    EXPECT_TRUE(b.shown("Identity"));
    if (!linked) {
      b.press("My Velmo code");
      b.press("Add contact");
      EXPECT_EQ(b.port->addresses, 1);
      EXPECT_EQ(b.port->adds, 1);
    }
  }
}

TEST(ProfileScreen, TheSectionsRiseInOneAfterAnother) {
  struct Case {
    double t;
    int index;
    double opacity, below;
  };
  const Case cases[] = {
      {0, 0, 0, 16}, {1, 0, 1, 0}, {0.12, 1, 0, 16}, {1, 4, 1, 0}, {0.8, 9, 0, 16}, {0.5, 0, 0.875, 2},
  };
  for (const Case& c : cases) {
    const ProfileReveal r = profileReveal(c.t, c.index);
    EXPECT_NEAR(r.opacity, c.opacity, 1e-3) << c.t << " " << c.index;
    EXPECT_NEAR(r.below, c.below, 1e-2) << c.t << " " << c.index;
  }
}

}  // namespace
}  // namespace velmo::screens
