// The avatar page drawn headless: what a screen reader finds selected for a
// stored choice, Save storing the choice through the neighbours with its
// toast, and every other way out (Back, Escape, a store that fails) storing
// nothing or staying put.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "controls/toast.h"
#include "l10n/l10n.h"
#include "runtime/clock.h"
#include "runtime/task.h"
#include "screens/avatar_picker_screen.h"
#include "ui/a11y.h"
#include "ui/basic.h"
#include "ui/focus.h"
#include "ui/headless.h"
#include "ui/navigator.h"
#include "ui/screen.h"

using namespace velmo;
using namespace velmo::screens;

namespace {

class AvatarPageSide final : public AvatarNeighbours {
 public:
  std::optional<std::int64_t> stored;
  std::vector<std::optional<std::int64_t>> saves;
  bool storeFails = false;
  rt::Task<std::optional<std::int64_t>> myAvatar() override { co_return stored; }
  rt::Task<void> setMyAvatar(std::optional<std::int64_t> choice) override {
    if (storeFails) throw std::runtime_error("store shut");
    saves.push_back(choice);
    stored = choice;
    co_return;
  }
  std::string ownId() override { return "velmo-own-id"; }
};

// A first page with the avatar page pushed over it; Escape goes back as the
// desktop pane does.
struct AvatarPageRig {
  explicit AvatarPageRig(std::optional<std::int64_t> stored = std::nullopt) : host(ui::Size(1000, 900)) {
    ui::Platform::setDesktop(true);
    n->stored = stored;
    controls::toastHost() = [this]() -> ui::OverlayState* {
      auto* s = nav.currentState<ui::NavigatorState>();
      return s ? s->overlay() : nullptr;
    };
    ui::GlobalKey* navKey = &nav;
    host.setRoot(ui::make<ui::Shortcuts>(
        {.shortcuts = {{.combo = {ui::keys::Escape, 0},
                        .onInvoke = [navKey] { navKey->currentState<ui::NavigatorState>()->maybePop(); }}},
         .child = ui::make<ui::Navigator>(
             ui::Key(nav), {.initialRoutes = {ui::pageRoute([](ui::BuildContext&) {
               return ui::semanticsLabel("first page", ui::sizedBox(10, 10));
             })}})}));
    host.settle();
    open();
  }
  ~AvatarPageRig() {
    controls::wremClearToasts();
    host.setRoot(nullptr);
    host.settle();
    clock->flush();
    controls::toastHost() = nullptr;
    ui::Platform::setDesktop(false);
  }
  void open() {
    rt::detach(nav.currentState<ui::NavigatorState>()->push(avatarPickerRoute(n)), "push");
    settle();
  }
  void settle() {
    host.advance(700);
    host.settle();
  }
  const ui::a11y::SemanticsNode* find(const std::string& name) {
    tree = ui::a11y::semanticsTree(host.view());
    const ui::a11y::SemanticsNode* found = nullptr;
    std::function<void(const std::vector<ui::a11y::SemanticsNode>&)> walk = [&](const auto& nodes) {
      for (const auto& node : nodes) {
        if (!found && node.name == name) found = &node;
        walk(node.children);
      }
    };
    walk(tree);
    return found;
  }
  std::optional<bool> selected(const std::string& name) {
    const auto* node = find(name);
    return node ? node->selected : std::nullopt;
  }
  void tap(const std::string& label) {
    auto r = host.rectOfLabel(label);
    ASSERT_TRUE(r) << label;
    host.tap(r->center());
    settle();
  }
  bool onFirstPage() { return nav.currentState<ui::NavigatorState>()->current()->isFirst(); }

  rt::ScopedVirtualClock clock;
  ui::HeadlessHost host;
  ui::GlobalKey nav{"avatar nav"};
  std::shared_ptr<AvatarPageSide> n = std::make_shared<AvatarPageSide>();
  std::vector<ui::a11y::SemanticsNode> tree;
};

}  // namespace

TEST(AvatarPickerPage, TheStoredChoiceIsWhatTheScreenReaderFindsSelected) {
  struct Case {
    std::optional<std::int64_t> stored;
    std::string shape, colour;
    std::optional<std::string> turn;  // none: the turn block is hidden
  };
  const std::vector<Case> cases = {
      {std::nullopt, "Your initial", "Colour, 1 of 24", std::nullopt},
      {1110, "Shape, 2 of 12", "Colour, 24 of 24", std::string("Turn, 3 of 4")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    AvatarPageRig p(c.stored);
    EXPECT_EQ(p.selected(c.shape), true);
    EXPECT_EQ(p.selected(c.colour), true);
    int shapesOn = 0, coloursOn = 0;
    for (int i = 1; i <= 24; ++i) {
      if (p.selected("Colour, " + std::to_string(i) + " of 24") == true) ++coloursOn;
      if (i <= 12 && p.selected("Shape, " + std::to_string(i) + " of 12") == true) ++shapesOn;
    }
    EXPECT_EQ(coloursOn, 1);
    EXPECT_EQ(shapesOn, c.stored ? 1 : 0);
    if (c.turn) {
      EXPECT_EQ(p.selected(*c.turn), true);
    } else {
      EXPECT_EQ(p.find("Turn, 1 of 4"), nullptr) << "no turn block under the initial face";
      p.tap("Shape, 3 of 12");
      EXPECT_EQ(p.selected("Turn, 1 of 4"), true) << "a shape brings the turn block on its first turn";
      EXPECT_EQ(p.selected("Your initial"), false);
    }
  }
}

TEST(AvatarPickerPage, SaveStoresTheChoiceShowsItsToastAndCloses) {
  const auto& l = loc::l10n();
  {
    AvatarPageRig p;
    p.tap("Shape, 3 of 12");
    p.tap("Colour, 5 of 24");
    p.tap("Turn, 2 of 4");
    p.tap(l.commonSave());
    EXPECT_EQ(p.n->saves, (std::vector<std::optional<std::int64_t>>{4 * 48 + 2 * 4 + 1}));
    EXPECT_TRUE(p.find(l.avatarPickerThatOneIsYours()));
    EXPECT_TRUE(p.onFirstPage());
  }
  {
    AvatarPageRig p(1110);
    p.tap("Your initial");
    p.tap(l.commonSave());
    EXPECT_EQ(p.n->saves, (std::vector<std::optional<std::int64_t>>{std::nullopt}));
    EXPECT_TRUE(p.find(l.avatarPickerBackToYourInitial()));
    EXPECT_TRUE(p.onFirstPage());
  }
  {
    AvatarPageRig p(1110);
    p.tap(l.commonSave());
    EXPECT_EQ(p.n->saves, (std::vector<std::optional<std::int64_t>>{1110})) << "untouched: the stored choice again";
    EXPECT_TRUE(p.find(l.avatarPickerThatOneIsYours()));
  }
}

TEST(AvatarPickerPage, BackEscapeAndAFailedStoreKeepTheStoredChoice) {
  const auto& l = loc::l10n();
  AvatarPageRig p(1110);
  p.tap("Shape, 7 of 12");
  p.tap(l.commonBack());
  EXPECT_TRUE(p.onFirstPage());

  p.open();
  EXPECT_EQ(p.selected("Shape, 2 of 12"), true) << "the page starts again from the stored choice";
  p.tap("Colour, 3 of 24");
  EXPECT_TRUE(p.host.key(ui::keys::Escape));
  p.settle();
  EXPECT_TRUE(p.onFirstPage());
  EXPECT_TRUE(p.n->saves.empty());
  EXPECT_EQ(p.n->stored, 1110);
  EXPECT_FALSE(p.find(l.avatarPickerThatOneIsYours()));

  p.open();
  p.n->storeFails = true;
  p.tap("Colour, 3 of 24");
  p.tap(l.commonSave());
  EXPECT_FALSE(p.onFirstPage()) << "a store that fails leaves the page open";
  EXPECT_FALSE(p.find(l.avatarPickerThatOneIsYours()));
  EXPECT_EQ(p.n->stored, 1110);
}
