// The home shell: the tab rules and the desktop paste key as tables, then the
// home drawn headless over recording neighbours: tabs built at their first
// visit and keeping their state, back on another tab selecting chats, the
// paste key taken or passed on, three pasted files, a tool asked for while
// locked opening after the unlock (only the last), the sweep at start and
// every 300 s only in front, and a new session key giving a fresh home.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "runtime/task.h"
#include "screens/home_model.h"
#include "screens/home_ports.h"
#include "screens/home_screen.h"
#include "ui/a11y.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/scroll.h"
#include "ui/screen.h"
#include "wide/wide_pane.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::screens;
using velmo::wide::WremTab;

TEST(HomeModel, PickingAndBack) {
  HomeModel m;
  EXPECT_FALSE(m.pick(WremTab::chats)) << "the current tab changes nothing";
  EXPECT_FALSE(m.arrived());
  EXPECT_TRUE(m.pick(WremTab::me));
  EXPECT_EQ(m.direction(), 1);
  EXPECT_EQ(m.arrived(), WremTab::me);
  m.clearArrived();
  EXPECT_TRUE(m.pick(WremTab::tools));
  EXPECT_EQ(m.direction(), -1);
  EXPECT_EQ(m.built(), (std::set<WremTab>{WremTab::chats, WremTab::tools, WremTab::me}));
  EXPECT_FALSE(m.popAllowed());
  EXPECT_TRUE(m.back()) << "back on tools stays on the home";
  EXPECT_EQ(m.tab(), WremTab::chats);
  EXPECT_FALSE(m.back()) << "back on chats leaves the page";
}

TEST(HomeModel, PasteKeyNeedsAllFiveConditions) {
  auto key = [](std::uint32_t k, int mods) { return KeyEvent{.action = KeyAction::down, .logicalKey = k, .modifiers = mods}; };
  const PasteFacts ok{.onScreen = true, .locked = false, .tab = WremTab::tools, .typing = false,
                      .homePageCurrent = true, .paneDepth = 0, .toolPageInFront = false};
  EXPECT_TRUE(takesPaste(key('v', kControl), ok));
  EXPECT_TRUE(takesPaste(key(keys::Insert, kShift), ok));
  EXPECT_FALSE(takesPaste(key('v', kControl | kShift), ok));
  EXPECT_FALSE(takesPaste(key('v', kControl | kAlt), ok));
  EXPECT_FALSE(takesPaste(KeyEvent{.action = KeyAction::up, .logicalKey = 'v', .modifiers = kControl}, ok));
  struct Case {
    const char* what;
    std::function<void(PasteFacts&)> change;
    bool taken;
  };
  const Case cases[] = {
      {"gone", [](PasteFacts& f) { f.onScreen = false; }, false},
      {"locked", [](PasteFacts& f) { f.locked = true; }, false},
      {"chats tab", [](PasteFacts& f) { f.tab = WremTab::chats; }, false},
      {"a focused field", [](PasteFacts& f) { f.typing = true; }, false},
      {"a page over the home", [](PasteFacts& f) { f.homePageCurrent = false; }, false},
      {"a chat in the pane", [](PasteFacts& f) { f.paneDepth = 1; }, false},
      {"a tool page in the pane", [](PasteFacts& f) {
         f.paneDepth = 1;
         f.toolPageInFront = true;
       }, true},
  };
  for (const Case& c : cases) {
    PasteFacts f = ok;
    c.change(f);
    EXPECT_EQ(takesPaste(key('v', kControl), f), c.taken) << c.what;
  }
  EXPECT_EQ(pasteOutcome(0), PasteOutcome::picture);
  EXPECT_EQ(pasteOutcome(1), PasteOutcome::oneFile);
  EXPECT_EQ(pasteOutcome(3), PasteOutcome::oneFileAtATime);
}

TEST(HomeModel, OnlyTheLastWaitingToolOpensAndOnlyWhenUnlocked) {
  PendingTool p;
  std::vector<int> opened;
  p.hold([&] { opened.push_back(1); });
  p.hold([&] { opened.push_back(2); });
  EXPECT_FALSE(p.release(false, false)) << "the lock not loaded yet";
  EXPECT_FALSE(p.release(true, true)) << "still locked";
  auto open = p.release(true, false);
  ASSERT_TRUE(open);
  open();
  EXPECT_EQ(opened, std::vector<int>{2});
  EXPECT_FALSE(p.waiting());
}

namespace {

template <class T>
rt::Task<T> ready(T v) {
  rt::Completer<T> c;
  c.complete(std::move(v));
  return c.task();
}

class FakeLife final : public messaging::chat::ScreenLife {
 public:
  std::optional<bool> inFront() const override { return front; }
  rt::Subscription listen(std::function<void(bool)> fn) override {
    fns.push_back(fn);
    return {};
  }
  void set(bool f) {
    front = f;
    for (auto& fn : fns) fn(f);
  }
  bool front = true;
  std::vector<std::function<void(bool)>> fns;
};

// Records what the home asks of its neighbours.
class Recording final : public NeutralHomeNeighbours {
 public:
  El chatsTab(const HomeInputs&, std::function<void(const std::string&)>) override {
    ++built["chats"];
    return scrolled("chats page", &chatsScroll);
  }
  El toolsScreen(const ToolsCalls& calls) override {
    ++built["tools"];
    tools = calls;
    return scrolled("tools page", &toolsScroll);
  }
  El donateScreen() override {
    ++built["support"];
    return semanticsLabel("support page", expandBox());
  }
  El profileScreen(std::function<void()>) override {
    ++built["me"];
    return semanticsLabel("me page", expandBox());
  }
  El toolPage(ToolScreen which, const std::string& file) override {
    opened.push_back(std::to_string(int(which)) + ":" + file);
    return semanticsLabel("tool page", expandBox());
  }
  El searchScreen() override { return semanticsLabel("search page", expandBox()); }
  rt::Task<std::optional<std::string>> pick(std::string kind) override {
    picks.push_back(kind);
    return ready<std::optional<std::string>>(kind + ".file");
  }
  void sweep() override { ++sweeps; }
  rt::Task<std::optional<DeskFile>> deskPicked(std::string path) override {
    return ready<std::optional<DeskFile>>(DeskFile{path, path, 10});
  }
  DeskTool deskToolFor(const DeskFile&) override { return DeskTool::picture; }
  rt::Task<std::vector<std::string>> clipboardFiles() override { return ready(copied); }
  std::vector<std::string> draggedFiles(const std::vector<std::string>& p) override { return p; }
  bool typingInAField() override { return typing; }
  void toast(BuildContext&, const std::string& text) override { toasts.push_back(text); }
  bool lockLoaded() override { return true; }
  bool locked() override { return isLocked; }
  rt::Subscription listenLock(std::function<void()> changed) override {
    lockFns.push_back(changed);
    return {};
  }
  messaging::chat::ScreenLife& life() override { return lifeFake; }
  void setLocked(bool l) {
    isLocked = l;
    for (auto& fn : lockFns) fn();
  }

  El scrolled(const std::string& label, std::unique_ptr<ScrollController>* c) {
    if (!*c) *c = std::make_unique<ScrollController>();
    return semanticsLabel(label, make<SingleChildScrollView>({.controller = c->get(),
                                                              .child = sizedBox(std::nullopt, 3000)}));
  }

  std::map<std::string, int> built;
  ToolsCalls tools;
  std::vector<std::string> opened, picks, toasts, copied;
  int sweeps = 0;
  bool typing = false, isLocked = false;
  std::vector<std::function<void()>> lockFns;
  FakeLife lifeFake;
  std::unique_ptr<ScrollController> chatsScroll, toolsScroll;
};

bool hasLabel(const std::vector<a11y::SemanticsNode>& nodes, const std::string& name) {
  for (const auto& n : nodes) {
    if (n.name == name || hasLabel(n.children, name)) return true;
  }
  return false;
}
std::optional<a11y::SemanticsNode> findNamed(const std::vector<a11y::SemanticsNode>& nodes, const std::string& name) {
  for (const auto& n : nodes) {
    if (n.name == name) return n;
    if (auto f = findNamed(n.children, name)) return f;
  }
  return std::nullopt;
}

struct HomeFixture {
  explicit HomeFixture(Size size = Size(1280, 720)) : host(size) {
    Platform::setDesktop(true);
    n = std::make_shared<Recording>();
    auto neighbours = n;
    El home = make<ValueListenableBuilder<int>>(
        {.valueListenable = &session, .builder = [neighbours](BuildContext&, const int& s, const El&) -> El {
           return keyed(Key::of(s), make<HomeScreen>({.in = {.sessionId = "me"}, .n = neighbours}));
         }});
    host.setRoot(make<Navigator>(Key(rootKey), {.initialRoutes = {pageRoute([home](BuildContext&) { return home; })}}));
    host.settle();
  }
  ~HomeFixture() {
    host.setRoot(nullptr);
    host.settle();
    Platform::setDesktop(false);
  }
  // The root shell's session generation: a new one keys a new home.
  void newSession() {
    session.setValue(session.value() + 1);
    host.settle();
  }
  std::vector<a11y::SemanticsNode> tree() { return a11y::semanticsTree(host.view()); }
  void tapTab(const std::string& label) {
    auto r = host.rectOfLabel(label);
    ASSERT_TRUE(r) << label;
    host.tap(r->center());
    host.settle();
  }
  NavigatorState& root() { return *rootKey.currentState<NavigatorState>(); }

  rt::ScopedVirtualClock clock;
  HeadlessHost host;
  rt::ValueNotifier<int> session{1};
  std::shared_ptr<Recording> n;
  GlobalKey rootKey{"home test root"};
};

}  // namespace

TEST(HomeScreen, TabsAreBuiltAtTheirFirstVisitAndKeepTheirScroll) {
  HomeFixture f;
  EXPECT_EQ(f.n->built.count("tools"), 0u);
  EXPECT_TRUE(hasLabel(f.tree(), "chats page"));
  const auto chats = findNamed(f.tree(), "Chats");
  ASSERT_TRUE(chats);
  EXPECT_EQ(chats->role, a11y::Role::pageTab) << "a selected button";
  EXPECT_EQ(chats->selected, true);

  f.tapTab("Tools");
  EXPECT_TRUE(hasLabel(f.tree(), "tools page"));
  EXPECT_FALSE(hasLabel(f.tree(), "chats page")) << "kept offstage";
  ASSERT_TRUE(f.n->toolsScroll);
  f.n->toolsScroll->jumpTo(500);
  f.tapTab("Chats");
  f.tapTab("Tools");
  EXPECT_DOUBLE_EQ(f.n->toolsScroll->offset(), 500) << "the tools tab kept its place";
  EXPECT_EQ(f.n->built.count("support"), 0u);
  EXPECT_EQ(f.n->built.count("me"), 0u);
}

TEST(HomeScreen, BackOnAnotherTabSelectsChats) {
  HomeFixture f;
  f.tapTab("Tools");
  EXPECT_FALSE(f.root().maybePop()) << "the home stays";
  f.host.settle();
  EXPECT_TRUE(hasLabel(f.tree(), "chats page"));
  EXPECT_EQ(findNamed(f.tree(), "Chats")->selected, true);
}

TEST(HomeScreen, PasteKeyOnTheToolsTab) {
  HomeFixture f;
  f.n->copied = {"/a", "/b", "/c"};
  EXPECT_FALSE(f.host.key('v', kControl)) << "the chats tab passes it on";
  f.tapTab("Tools");
  EXPECT_FALSE(f.host.key('v', kControl | kShift));
  EXPECT_FALSE(f.host.key('v', kControl | kAlt));
  EXPECT_TRUE(f.n->toasts.empty());
  EXPECT_TRUE(f.host.key('v', kControl));
  f.host.settle();
  EXPECT_EQ(f.n->toasts, std::vector<std::string>{"One file at a time"});
  EXPECT_TRUE(f.n->opened.empty());
  f.n->copied = {"/picture.png"};
  EXPECT_TRUE(f.host.key(keys::Insert, kShift));
  f.host.settle();
  EXPECT_EQ(f.n->opened, std::vector<std::string>{"0:/picture.png"}) << "one file: the photo check";
  f.n->typing = true;
  f.root().popUntil([](const Route& r) { return r.isFirst(); });
  f.host.settle();
  EXPECT_FALSE(f.host.key('v', kControl)) << "a focused field keeps its paste";
}

TEST(HomeScreen, ToolAskedWhileLockedOpensAfterTheUnlockOnlyTheLast) {
  HomeFixture f;
  f.n->setLocked(true);
  f.tapTab("Tools");
  f.n->tools.pictureCheck();
  f.n->tools.lockFile();
  f.host.settle();
  EXPECT_TRUE(f.n->opened.empty());
  f.n->setLocked(false);
  f.host.settle();
  EXPECT_EQ(f.n->opened, std::vector<std::string>{"1:any.file"});
  EXPECT_TRUE(hasLabel(f.tree(), "tool page")) << "opened in the pane";
}

TEST(HomeScreen, SweepsAtStartAndEvery300sOnlyInFront) {
  HomeFixture f;
  EXPECT_EQ(f.n->sweeps, 1);
  f.host.advance(300000, 1000);
  EXPECT_EQ(f.n->sweeps, 2);
  f.n->lifeFake.set(false);
  f.host.advance(600000, 1000);
  EXPECT_EQ(f.n->sweeps, 2) << "not in front: no sweep";
  f.n->lifeFake.set(true);
  f.host.settle();
  EXPECT_EQ(f.n->sweeps, 3) << "the sweep that fell due runs on return";
}

TEST(HomeScreen, NewSessionGivesAFreshHomeOnChats) {
  HomeFixture f;
  f.tapTab("Me");
  EXPECT_TRUE(hasLabel(f.tree(), "me page"));
  f.newSession();
  EXPECT_TRUE(hasLabel(f.tree(), "chats page"));
  EXPECT_EQ(findNamed(f.tree(), "Chats")->selected, true);
}

TEST(HomeScreen, CtrlFWithNothingOpenSearchesInThePane) {
  HomeFixture f;
  EXPECT_TRUE(f.host.key('f', kControl));
  f.host.settle();
  EXPECT_TRUE(hasLabel(f.tree(), "search page")) << "Ctrl+F with nothing open: the search in the pane";
  EXPECT_TRUE(f.host.key(keys::Escape));
  f.host.settle();
  EXPECT_TRUE(hasLabel(f.tree(), "Select a chat"));
}

TEST(HomeModel, ArrivalComesFromTheEndSideForwardAndMirrorsRightToLeft) {
  // chats → me: +1, from the end side (a positive shift in left-to-right text).
  EXPECT_DOUBLE_EQ(arriveShift(1, 0, false), 28);
  EXPECT_DOUBLE_EQ(arriveShift(-1, 0, false), -28);
  EXPECT_DOUBLE_EQ(arriveShift(1, 0, true), -28);
  EXPECT_DOUBLE_EQ(arriveShift(-1, 0, true), 28);
  EXPECT_DOUBLE_EQ(arriveShift(1, 1, false), 0) << "at rest";
  EXPECT_DOUBLE_EQ(arriveShift(1, 0.5, false), 14);
}
