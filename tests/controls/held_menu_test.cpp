// The held-message menu: the screen's side (a first back folds the menu and a
// later back leaves the page; a covering page, the page leaving and the
// screen's disposal close it at once; only the opening closer moves it on),
// the rows' entrance, the action tables of both chats over the kinds of rows,
// the desktop menu with the reply first and closing on lock, and the sheet of
// rows with its rose groups, faint rows and switch rows.
#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <string>
#include <vector>

#include "controls/desk_menu.h"
#include "controls/held_menu.h"
#include "controls/rows.h"
#include "controls/theme_colors.h"
#include "runtime/clock.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/screen.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

// A chat page whose state follows its menu as the screens do: the closer
// folds over 300 ms and removes the layer once.
struct MenuProbe {
  int folds = 0;
  int removals = 0;
  std::vector<bool> nows;
};

class ProbeChat final : public StatefulElement {
 public:
  struct Props {
    MenuProbe* probe = nullptr;
  };
  explicit ProbeChat(Props p) : props(p) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

class ProbeChatState final : public State<ProbeChat>, public HeldMenu {
 public:
  void didChangeDependencies() override {
    menuDependenciesChanged(routeOf(context()));
    State<ProbeChat>::didChangeDependencies();
  }
  void dispose() override { menuDisposed(); }
  El build(BuildContext&) override { return menuBack(coloredBox(WremColors::surface())); }

  MenuShut open() {
    auto folding = std::make_shared<bool>(false);
    auto gone = std::make_shared<bool>(false);
    MenuProbe* probe = element().props.probe;
    MenuShut shut = MenuShut::withSelf([this, folding, gone, probe](const MenuShut& self, ShutArgs a) {
      probe->nows.push_back(a.now);
      auto remove = [this, gone, probe, self] {
        if (*gone) return;
        *gone = true;
        ++probe->removals;
        menuRemoved(self);
      };
      if (a.now || !menuMayTouch()) {
        remove();
        return;
      }
      if (*folding) return;
      *folding = true;
      ++probe->folds;
      menuFolding(self);
      timer_ = rt::Timer::once(300, remove);
    });
    menuOpened(shut, routeOf(context()));
    return shut;
  }

 protected:
  bool heldMounted() const override { return const_cast<ProbeChatState*>(this)->mounted(); }
  void heldRebuild() override { setState(); }

 private:
  rt::Timer timer_;
};

std::unique_ptr<StateBase> ProbeChat::createState() const { return std::make_unique<ProbeChatState>(); }

struct ChatRig {
  explicit ChatRig(MenuProbe* probe) : host({800, 600}) {
    host.setRoot(make<Navigator>(Key(nav), {.initialRoutes = {pageRoute([](BuildContext&) { return coloredBox(WremColors::surface2()); })}}));
    host.settle();
    pushed = navigator().push(pageRoute([probe, this](BuildContext&) { return make<ProbeChat>(Key(chat), {.probe = probe}); }));
    host.settle();
  }
  NavigatorState& navigator() { return *nav.currentState<NavigatorState>(); }
  ProbeChatState* state() { return chat.currentState<ProbeChatState>(); }
  rt::ScopedVirtualClock clock;
  HeadlessHost host;
  GlobalKey nav{"held navigator"};
  GlobalKey chat{"held chat"};
  std::optional<rt::Task<std::any>> pushed;
};

}  // namespace

TEST(HeldMenu, AFirstBackFoldsTheMenuAndABackWhileItFoldsLeavesThePage) {
  MenuProbe probe;
  ChatRig rig(&probe);
  ASSERT_TRUE(rig.state());
  rig.state()->open();
  EXPECT_TRUE(rig.state()->menuOpen());
  EXPECT_FALSE(rig.navigator().maybePop());  // refused: the menu folds instead
  rig.host.pump();
  EXPECT_EQ(probe.folds, 1);
  EXPECT_TRUE(rig.state()->menuFolds());
  ASSERT_TRUE(rig.state());
  EXPECT_TRUE(rig.navigator().maybePop());  // folding: the page may go
  rig.host.settle();
  EXPECT_FALSE(rig.state());
  EXPECT_EQ(probe.removals, 1);  // once, whether the page's leaving or the fold's end came first
}

TEST(HeldMenu, ABackAfterTheFoldEndedLeavesAndABackWithoutAMenuLeaves) {
  MenuProbe probe;
  ChatRig rig(&probe);
  rig.state()->open();
  EXPECT_FALSE(rig.navigator().maybePop());
  rig.host.advance(400);
  rig.host.settle();
  EXPECT_EQ(probe.removals, 1);
  EXPECT_FALSE(rig.state()->menuOpen());
  EXPECT_TRUE(rig.navigator().maybePop());
  rig.host.settle();
  EXPECT_FALSE(rig.state());
  EXPECT_EQ(probe.folds, 1);
}

TEST(HeldMenu, ACoveringPageOrTheScreensEndClosesTheMenuAtOnce) {
  {
    SCOPED_TRACE("a page pushed over the chat");
    MenuProbe probe;
    ChatRig rig(&probe);
    rig.state()->open();
    auto over = rig.navigator().push(pageRoute([](BuildContext&) { return coloredBox(WremColors::surface3()); }));
    rig.host.pump();
    EXPECT_EQ(probe.removals, 1);
    ASSERT_FALSE(probe.nows.empty());
    EXPECT_TRUE(probe.nows.front());
    EXPECT_EQ(probe.folds, 0);
  }
  {
    SCOPED_TRACE("the screen goes");
    MenuProbe probe;
    ChatRig rig(&probe);
    rig.state()->open();
    rig.host.setRoot(coloredBox(WremColors::surface()));
    rig.host.settle();
    EXPECT_EQ(probe.removals, 1);
    ASSERT_EQ(probe.nows.size(), 1u);
    EXPECT_TRUE(probe.nows.front());
  }
}

TEST(HeldMenu, OnlyTheOpeningCloserMovesTheMenuOn) {
  MenuProbe probe;
  ChatRig rig(&probe);
  ProbeChatState* s = rig.state();
  const MenuShut first = s->open();
  const MenuShut stranger([](ShutArgs) {});
  s->menuFolding(stranger);
  EXPECT_FALSE(s->menuFolds());
  s->menuRemoved(stranger);
  EXPECT_TRUE(s->menuOpen());
  // A newer menu replaces the first; the first's late removal leaves it alone.
  const MenuShut second = s->open();
  s->menuRemoved(first);
  EXPECT_TRUE(s->menuOpen());
  s->menuFolding(second);
  EXPECT_TRUE(s->menuFolds());
  s->menuRemoved(second);
  EXPECT_FALSE(s->menuOpen());
  // A closer called again while folding does nothing unless asked for now.
  const MenuShut third = s->open();
  third();
  third();
  EXPECT_EQ(probe.folds, 1);
  third({.now = true});
  EXPECT_FALSE(s->menuOpen());
  rig.host.advance(400);
  EXPECT_EQ(probe.removals, 1);
}

TEST(HeldMenuRows, EnterInSlotsAndTheThirteenthAndFourteenthTogether) {
  EXPECT_DOUBLE_EQ(staggeredMs(0, 16), 300);
  EXPECT_DOUBLE_EQ(staggeredMs(1, 16), 300);
  EXPECT_DOUBLE_EQ(staggeredMs(3, 35), 370);
  EXPECT_DOUBLE_EQ(staggeredMs(20, 16), 16 * 12 + 300);
  const double total = 16 * 12 + 300;
  struct Case {
    double v;
    int i;
    double dy, opacity;
  };
  const Case cases[] = {
      {0, 0, 1, 0},
      {1, 0, 0, 1},
      {1, 13, 0, 1},
      {16 * 3 / total, 3, 1, 0},   // row 3 starts at its slot
      {16 * 12 / total, 12, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.i << " at " << c.v);
    const RowInLook l = rowInAt(c.v, c.i, 14, 16);
    EXPECT_NEAR(l.dy, c.dy, 1e-9);
    EXPECT_NEAR(l.opacity, c.opacity, 1e-9);
  }
  for (double v : {0.45, 0.6, 0.8}) {
    const RowInLook a = rowInAt(v, 12, 14, 16), b = rowInAt(v, 13, 14, 16);
    EXPECT_DOUBLE_EQ(a.dy, b.dy);
    EXPECT_DOUBLE_EQ(a.opacity, b.opacity);
  }
}

namespace {

std::vector<std::string> labelsOf(const std::vector<MenuAction>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.label);
  return out;
}

HeldDeeds everyDeed() {
  auto n = [] {};
  return {n, n, n, n, n, n, n, n, n, n, n};
}

}  // namespace

TEST(HeldMenuTables, TheRowsOfBothChatsOverTheKindsOfMessages) {
  using V = std::vector<std::string>;
  struct Case {
    const char* what;
    HeldMessage m;
    V chat, group;
  };
  HeldMessage welcome{.welcome = true, .hasText = true};
  HeldMessage kept{.hasText = true, .keepForbidden = true};
  HeldMessage keptSaved{.hasText = true, .saved = true, .keepForbidden = true};
  HeldMessage secureIn{.picture = true, .secure = true};
  HeldMessage voice{.file = true, .fileNamed = true, .voice = true};
  HeldMessage ownUpload{.mine = true, .file = true, .fileNamed = true, .sendingMedia = true};
  HeldMessage ownText{.mine = true, .hasText = true};
  HeldMessage ownCaptioned{.mine = true, .hasText = true, .picture = true};
  HeldMessage ownAlbum{.mine = true, .hasText = true, .picture = true, .album = true};
  HeldMessage received{.hasText = true, .translation = HeldMessage::Offer{.automatic = true, .language = "French"}};
  HeldMessage pinnedSaved{.pinned = true, .hasText = true, .saved = true};
  const Case cases[] = {
      {"the developers' welcome", welcome, V{"Copy"}, V{"Pin", "Save", "Copy", "Forward"}},
      {"a peer's message where keeping is off", kept, V{"Pin"}, V{"Pin"}},
      {"... that is saved: only to unsave", keptSaved, V{"Pin", "Unsave"}, V{"Pin", "Unsave"}},
      {"a secure incoming photo", secureIn, V{"Pin"}, V{"Pin", "Save"}},
      {"a voice note", voice, V{"Pin", "Save"}, V{"Pin", "Save"}},
      {"an own upload still sending", ownUpload, V{"Pin", "Save", "Save to device", "Stop sending"},
       V{"Pin", "Save", "Save to device", "Unsend"}},
      {"an own text", ownText, V{"Pin", "Save", "Copy", "Forward", "Edit", "Unsend"},
       V{"Pin", "Save", "Copy", "Forward", "Edit", "Unsend"}},
      {"an own captioned photo", ownCaptioned, V{"Pin", "Save", "Copy", "Unsend"},
       V{"Pin", "Save", "Copy", "Edit", "Unsend"}},
      {"an own captioned photo in an album", ownAlbum, V{"Pin", "Save", "Copy", "Unsend"},
       V{"Pin", "Save", "Copy", "Unsend"}},
      {"a received text with a translation on offer", received,
       V{"Pin", "Save", "Copy", "Translate", "Always translate this chat", "Never offer for French", "Forward"},
       V{"Pin", "Save", "Copy", "Translate", "Always translate this chat", "Never offer for French", "Forward"}},
      {"pinned and saved", pinnedSaved, V{"Unpin", "Unsave", "Copy", "Forward"}, V{"Unpin", "Unsave", "Copy", "Forward"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(labelsOf(chatHeldActions(c.m, everyDeed())), c.chat);
    EXPECT_EQ(labelsOf(groupHeldActions(c.m, everyDeed())), c.group);
  }
  // Share is never built on the desktop; elsewhere a file that is not a voice note offers it.
  HeldMessage file{.file = true, .fileNamed = true};
  EXPECT_EQ(labelsOf(chatHeldActions(file, everyDeed(), false)), (V{"Pin", "Save", "Share", "Save to device"}));
  EXPECT_EQ(labelsOf(chatHeldActions(file, everyDeed(), true)), (V{"Pin", "Save", "Save to device"}));
  // The automatic translation row carries its check mark; a deed left out leaves its row out.
  const auto rows = chatHeldActions(received, everyDeed());
  EXPECT_EQ(rows[4].ticked, std::optional<bool>(true));
  HeldDeeds noCopy = everyDeed();
  noCopy.copy = nullptr;
  EXPECT_EQ(labelsOf(chatHeldActions(ownText, noCopy)), (V{"Pin", "Save", "Forward", "Edit", "Unsend"}));
  // The note when keeping is off.
  EXPECT_FALSE(heldMenuNote(HeldChat::direct, false));
  EXPECT_EQ(heldMenuNote(HeldChat::direct, true), "Copying, forwarding and saving their messages is off in this chat");
  EXPECT_EQ(heldMenuNote(HeldChat::room, true), "Copying, forwarding and saving others\u2019 messages is off in this room");
}

TEST(HeldDeskMenu, TheReplyComesFirstAndDestructiveRowsLast) {
  HeldMessage ownText{.mine = true, .hasText = true};
  HeldDeskMenu m{.actions = chatHeldActions(ownText, everyDeed()), .onReply = [] {}};
  const DeskMenuGroups g = heldDeskGroups(m);
  ASSERT_EQ(g.size(), 2u);
  ASSERT_FALSE(g[0].empty());
  EXPECT_EQ(g[0].front().label, "Reply");
  ASSERT_EQ(g[1].size(), 1u);
  EXPECT_EQ(g[1][0].label, "Unsend");
  EXPECT_TRUE(g[1][0].danger);
  // Without the picker there is no reply row.
  m.onReply = nullptr;
  EXPECT_EQ(heldDeskGroups(m)[0].front().label, "Pin");
}

TEST(HeldDeskMenu, OpensAsMessageActionsAndTheLockClosesItAtOnce) {
  const bool was = Platform::isDesktop();
  Platform::setDesktop(true);
  std::vector<std::function<void()>> closers;
  deskMenuCloseOnLock() = [&](std::function<void()> close) {
    closers.push_back(std::move(close));
    return std::function<void()>([] {});
  };
  {
    MenuProbe probe;
    ChatRig rig(&probe);
    HeldMessage ownText{.mine = true, .hasText = true};
    auto shown = showHeldDeskMenu(*rig.chat.currentContext(),
                                  {.actions = chatHeldActions(ownText, everyDeed()), .onReply = [] {}, .note = std::string("A note")});
    rig.host.settle();
    EXPECT_TRUE(rig.host.rectOfLabel("Message actions"));
    EXPECT_TRUE(rig.host.rectOfLabel("Reply"));
    EXPECT_TRUE(rig.host.view().findByLabel("A note"));
    ASSERT_EQ(closers.size(), 1u);
    closers[0]();
    rig.host.pump();
    EXPECT_FALSE(rig.host.rectOfLabel("Message actions"));
    rig.host.settle();
    EXPECT_TRUE(shown.done());
  }
  deskMenuCloseOnLock() = nullptr;
  Platform::setDesktop(was);
}

TEST(MenuSheet, RoseGroupsFaintRowsAndSwitchRowsReadAsToggles) {
  rt::ScopedVirtualClock clock;
  std::vector<std::string> taps;
  auto row = [&](std::string label, bool danger, bool enabled, std::optional<bool> sw = std::nullopt) {
    MenuSheetRow r{.label = label, .destructive = danger, .switchOn = sw};
    if (enabled) r.handler = [&taps, label] { taps.push_back(label); };
    return r;
  };
  SheetGroups groups{{row("Mute", false, true, false), row("Pin", false, false)},
                     {},
                     {row("Delete chat", true, true)},
                     {row("Clear", false, true), row("Block", true, true)}};
  HeadlessHost host({500, 700});
  host.setRoot(Column({.children = std::vector<El>{make<MenuSheet>({.groups = groups})}}));
  host.settle();
  auto mute = host.view().findByLabel("Mute");
  ASSERT_TRUE(mute);
  EXPECT_EQ(mute->info.toggled, std::optional<bool>(false));
  EXPECT_EQ(mute->info.enabled, std::optional<bool>(true));
  auto pin = host.view().findByLabel("Pin");
  ASSERT_TRUE(pin);
  EXPECT_EQ(pin->info.enabled, std::optional<bool>(false));
  host.tap(mute->windowRect.center());
  host.tap(pin->windowRect.center());
  host.settle();
  EXPECT_EQ(taps, std::vector<std::string>{"Mute"});  // the faint row ignores taps
  // The group of only destructive rows is tinted rose; the mixed one is not.
  const Rect del = *host.rectOfLabel("Delete chat");
  const Rect clear = *host.rectOfLabel("Clear");
  const Color delFill = host.pixel(del.right - 4, del.center().dy);
  const Color clearFill = host.pixel(clear.right - 4, clear.center().dy);
  EXPECT_EQ(clearFill, WremGroup::fill(false));
  EXPECT_NE(delFill, clearFill);
}
