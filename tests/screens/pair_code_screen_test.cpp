// The pairing-code page: it opens on the side asked for, its two tabs read as
// buttons with the shown one selected, leaving the joining side ends its run,
// and an added peer closes the page with the add's message told once.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "runtime/task.h"
#include "screens/pair_code_screen.h"
#include "tests/screens/pair_fakes.h"
#include "ui/a11y.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/navigator.h"

namespace velmo::screens {
namespace {

using namespace velmo::ui;
using controls::PairPhase;
using pairfake::ScreenRun;
using pairfake::ScreenViews;

struct PairPage {
  explicit PairPage(bool joinFirst) {
    El home = coloredBox(Color(0xFF000000));
    El page = make<PairCodeScreen>({.views = views, .joinFirst = joinFirst});
    host.setRoot(make<Navigator>({.initialRoutes = {pageRoute([home](BuildContext&) { return home; }),
                                                    pageRoute([page](BuildContext&) { return page; })}}));
    host.settle();
  }
  ~PairPage() {
    host.setRoot(nullptr);
    host.settle();
  }
  std::optional<a11y::SemanticsNode> node(const std::string& name) {
    std::optional<a11y::SemanticsNode> out;
    std::function<void(const std::vector<a11y::SemanticsNode>&)> walk = [&](const auto& nodes) {
      for (const auto& n : nodes) {
        if (n.name == name && !out) out = n;
        if (n.editable && name == "field" && !out) out = n;
        walk(n.children);
      }
    };
    walk(a11y::semanticsTree(host.view()));
    return out;
  }
  bool selected(const std::string& tab) {
    auto n = node(tab);
    EXPECT_TRUE(n) << tab;
    return n && n->selected.value_or(false);
  }
  void press(const std::string& label) {
    auto r = host.rectOfLabel(label);
    ASSERT_TRUE(r) << label;
    host.tap(r->center());
    host.settle();
  }
  void typeCode(const std::string& digits) {
    auto f = node("field");
    ASSERT_TRUE(f);
    host.tap(f->rect.center());
    for (char c : digits) host.key(static_cast<std::uint32_t>(c), 0, std::string(1, c));
    host.settle();
  }

  rt::ScopedVirtualClock clock;
  HeadlessHost host{Size(900, 800)};
  std::shared_ptr<ScreenViews> views = std::make_shared<ScreenViews>();
};

TEST(PairCodeScreen, OpensOnTheSideAskedForAndTheTabsSwitchIt) {
  for (const bool joinFirst : {false, true}) {
    PairPage p(joinFirst);
    EXPECT_TRUE(p.node("Pairing code"));
    EXPECT_EQ(p.selected("Enter one"), joinFirst);
    EXPECT_EQ(p.selected("Show a code"), !joinFirst);
    EXPECT_EQ(p.node("Add them").has_value(), joinFirst);
    p.press(joinFirst ? "Show a code" : "Enter one");
    EXPECT_EQ(p.selected("Enter one"), !joinFirst);
    EXPECT_EQ(p.node("Add them").has_value(), !joinFirst);
    EXPECT_EQ(p.node("Or make a code to read out").has_value(), joinFirst);
  }
}

TEST(PairCodeScreen, LeavingTheJoiningSideEndsItsRun) {
  PairPage p(true);
  p.typeCode("12345678");
  p.press("Add them");
  ASSERT_EQ(p.views->runs.size(), 1u);
  EXPECT_EQ(p.views->runs[0]->disposed, 0);
  p.press("Show a code");
  EXPECT_EQ(p.views->runs[0]->disposed, 1);
}

TEST(PairCodeScreen, AnAddedPeerClosesThePageWithItsMessageOnce) {
  PairPage p(true);
  p.typeCode("12345678");
  p.press("Add them");
  auto run = p.views->runs.at(0);
  run->message_ = "oak-fern-reed added";
  run->phase_ = PairPhase::added;
  run->changes_.notifyListeners();
  p.host.settle();
  EXPECT_EQ(p.views->toasts, std::vector<std::string>{"oak-fern-reed added"});
  EXPECT_FALSE(p.node("Pairing code")) << "the page closed";
}

}  // namespace
}  // namespace velmo::screens
