// The update card and the drawn update hint: the card for the offered version
// only, gone for that version once dismissed and back for a newer one,
// nothing with the notice switched off; the offer opening the download page
// (its address copied when no browser opens); and the update mark's arrow,
// which plays twice on its first showing only and is drawn finished under
// reduced motion.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/announce.h"
#include "controls/motion_theme.h"
#include "controls/update_card.h"
#include "controls/update_hint.h"
#include "runtime/clock.h"
#include "ui/basic.h"
#include "ui/clipboard.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/screen.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

// The update check with the running version 0.6.0 (one digit per part).
class CardNoticeFake final : public UpdateNotice {
 public:
  std::optional<std::string> shown() override {
    if (!on || !latest || latest == dismissed || !(*latest > std::string("0.6.0"))) return std::nullopt;
    return latest;
  }
  void check() override {}
  rt::Task<void> dismiss() override {
    if (latest) dismissed = latest;
    changes_.notifyListeners();
    co_return;
  }
  rt::Notifier& changes() override { return changes_; }
  std::string pageFor(const std::string& language, bool desktop) override {
    return "https://velmo.test/" + language + "/download" + (desktop ? "#computer" : "");
  }
  void found(const std::string& v) {
    latest = v;
    changes_.notifyListeners();
  }
  void switchOn(bool o) {
    on = o;
    changes_.notifyListeners();
  }
  std::optional<std::string> latest, dismissed;
  bool on = true;

 private:
  rt::Notifier changes_;
};

class CardOpenerFake final : public OutsideOpener {
 public:
  rt::Task<bool> openOutside(std::string address) override {
    opened.push_back(address);
    co_return opens;
  }
  bool opens = false;
  std::vector<std::string> opened;
};

// The drawn hint on a page of a navigator (the toast needs an overlay), with
// the ports replaced.
struct CardHintRig {
  explicit CardHintRig(bool still = false) : oldNotice(updateNotice()), oldOpener(outsideOpener()) {
    updateNotice() = notice;
    outsideOpener() = opener;
    Platform::setDesktop(true);
    clipboard::setBackend(clipboard::memoryBackend());
    clipboard::setText("before");
    host.view().setMotionStillOverride(still);
    host.setRoot(make<Navigator>({.initialRoutes = {pageRoute([this](BuildContext&) {
                                    return Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                                                   .children = {keyed(Key(slot), create<UpdateHint>())}});
                                  })}}));
    host.settle();
  }
  ~CardHintRig() {
    updateNotice() = oldNotice;
    outsideOpener() = oldOpener;
    Platform::setDesktop(wasDesktop);
  }
  // The offer of the card on screen for a version.
  std::optional<Rect> offer(const std::string& v) { return host.rectOfLabel(updateCardLabel(v)); }
  bool anyCard() {
    bool seen = false;
    host.view().visitSemantics([&](const SemanticsHit& h) {
      if (h.text == "Not now") seen = true;
      return !seen;
    });
    return seen;
  }
  void settle() {
    clock->flush();
    host.advance(motion::growSwap.count() + 50);
    host.settle();
  }
  std::string clip() {
    std::string out = "(none)";
    clipboard::requestText([&](std::optional<std::string> t) { out = t.value_or("(none)"); });
    return out;
  }
  bool wasDesktop = Platform::isDesktop();
  std::shared_ptr<UpdateNotice> oldNotice;
  std::shared_ptr<OutsideOpener> oldOpener;
  std::shared_ptr<CardNoticeFake> notice = std::make_shared<CardNoticeFake>();
  std::shared_ptr<CardOpenerFake> opener = std::make_shared<CardOpenerFake>();
  double slotHeight() { return host.rectOf(slot)->height(); }
  rt::ScopedVirtualClock clock;
  GlobalKey slot{"update hint"};
  HeadlessHost host{{480, 240}};
};

}  // namespace

TEST(UpdateCard, ShowsTheOfferedVersionUntilDismissedAndANewerOneBringsItBack) {
  CardHintRig rig;
  struct Step {
    const char* what;
    std::function<void()> act;
    std::optional<std::string> card;
  };
  const std::vector<Step> steps = {
      {"nothing known", [] {}, std::nullopt},
      {"a newer version", [&] { rig.notice->found("0.7.1"); }, "0.7.1"},
      {"not now",
       [&] {
         auto close = rig.host.rectOfLabel("Not now");
         ASSERT_TRUE(close);
         rig.host.tap(close->center());
       },
       std::nullopt},
      {"the same version found again", [&] { rig.notice->found("0.7.1"); }, std::nullopt},
      {"a still newer one", [&] { rig.notice->found("0.8.0"); }, "0.8.0"},
      {"the notice switched off", [&] { rig.notice->switchOn(false); }, std::nullopt},
      {"a newer one while off", [&] { rig.notice->found("0.9.0"); }, std::nullopt},
      {"switched on again", [&] { rig.notice->switchOn(true); }, "0.9.0"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    rig.settle();
    EXPECT_EQ(rig.anyCard(), s.card.has_value());
    if (s.card) { EXPECT_TRUE(rig.offer(*s.card)) << "the card names its version"; }
  }
}

TEST(UpdateCard, TheCardGrowsInBelowTheHintsTopAndOutAgain) {
  CardHintRig rig;
  EXPECT_DOUBLE_EQ(rig.slotHeight(), 1) << "the empty one-unit box";
  rig.notice->found("0.7.1");
  rig.host.advance(motion::growSwap.count() / 2);
  const double half = rig.slotHeight();
  rig.settle();
  const double whole = rig.slotHeight();
  EXPECT_GT(half, 1);
  EXPECT_LT(half, whole);
  // The card (its offer inside the 1-unit border) lies 10 below the hint's top and 16 in from the sides.
  auto offer = rig.offer("0.7.1");
  ASSERT_TRUE(offer);
  EXPECT_DOUBLE_EQ(offer->top, UpdateMetrics::above + UpdateMetrics::border);
  EXPECT_DOUBLE_EQ(offer->left, UpdateMetrics::side + UpdateMetrics::border);
  EXPECT_DOUBLE_EQ(whole, UpdateMetrics::above + offer->height() + 2 * UpdateMetrics::border);
  // Dismissed: it folds back up to the empty box.
  auto close = rig.host.rectOfLabel("Not now");
  ASSERT_TRUE(close);
  rig.host.tap(close->center());
  rig.host.advance(motion::growSwap.count() / 2);
  EXPECT_LT(rig.slotHeight(), whole);
  EXPECT_GT(rig.slotHeight(), 1);
  rig.settle();
  EXPECT_DOUBLE_EQ(rig.slotHeight(), 1);
}

TEST(UpdateCard, UnderReducedMotionTheCardSwapsAtOnce) {
  CardHintRig rig(true);
  rig.notice->found("0.7.1");
  rig.host.pump();
  rig.host.pump();
  EXPECT_TRUE(rig.offer("0.7.1"));
  EXPECT_GT(rig.slotHeight(), UpdateMetrics::above);
}

TEST(UpdateCard, TheOfferOpensTheDownloadPageOrCopiesItsAddress) {
  for (bool opens : {true, false}) {
    SCOPED_TRACE(opens ? "a browser opens it" : "no browser");
    CardHintRig rig;
    rig.opener->opens = opens;
    rig.notice->found("0.7.1");
    rig.settle();
    auto offer = rig.offer("0.7.1");
    ASSERT_TRUE(offer);
    rig.host.tap(offer->center());
    rig.settle();
    const std::string page = "https://velmo.test/en/download#computer";
    EXPECT_EQ(rig.opener->opened, std::vector<std::string>{page});
    EXPECT_EQ(rig.clip(), opens ? "before" : page);
    EXPECT_EQ(rig.host.rectOfLabel("Link copied").has_value(), !opens);
    EXPECT_TRUE(rig.offer("0.7.1")) << "opening leaves the card";
  }
}

TEST(UpdateMark, PlaysTwiceOnItsFirstShowingAndIsDrawnFinishedUnderReducedMotion) {
  struct Case {
    const char* what;
    bool still;
    // The arrow's progress after 550 ms, 1650 ms and 2300 ms.
    std::vector<std::optional<double>> at;
  };
  const double play = motion::updateArrowPlay.count();
  const std::vector<Case> cases = {
      {"with motion", false, {550 / play, 550 / play, 1.0}},
      {"reduced motion", true, {1.0, 1.0, 1.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rt::ScopedVirtualClock clock;
    HeadlessHost host({100, 100});
    host.view().setMotionStillOverride(c.still);
    GlobalKey key("mark");
    auto tree = [&] { return center(make<UpdateMark>(Key(key), {.tone = WremColors::green()})); };
    host.setRoot(tree());
    host.pump();
    auto& mark = *key.currentState<UpdateMarkState>();
    EXPECT_EQ(mark.played(), !c.still);
    double t = 0;
    const std::vector<double> times = {550, 1650, 2300};
    for (size_t i = 0; i < times.size(); ++i) {
      host.advance(times[i] - t, 1);
      t = times[i];
      EXPECT_NEAR(mark.value(), *c.at[i], 0.01) << "at " << times[i] << " ms";
    }
    // Finished: a rebuild does not play it again.
    host.setRoot(tree());
    host.advance(300);
    EXPECT_DOUBLE_EQ(key.currentState<UpdateMarkState>()->value(), 1.0);
  }
}

TEST(UpdateMark, LeavingTheScreenMidPlayStopsIt) {
  rt::ScopedVirtualClock clock;
  HeadlessHost host({100, 100});
  host.setRoot(center(make<UpdateMark>({.tone = WremColors::green()})));
  host.advance(300);
  host.setRoot(sizedBox(10, 10));
  host.pump();
  host.advance(3000);
  EXPECT_FALSE(host.frameRequested()) << "no ticker left running";
}
