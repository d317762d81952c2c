// The cards inside and around chat bubbles, on a headless screen over a
// navigator with toasts: the room card (open, closed at exactly its end,
// closed by this container before it), the link and place strips (what leaves
// for the system opener and the toast when nothing opens), the clear and block
// lines on a linked computer, the not-them fold (one confirmation for a double
// tap, the lock answering no, removal, a moved key, a failure), the
// developers' note (a locked choice, the same choice twice), the pin button's
// words, the attach grid's rows, the received-file sheet's choices and the
// link preview strip.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/announce.h"
#include "controls/attach_grid.h"
#include "controls/dev_note.h"
#include "controls/file_sheet.h"
#include "controls/link_follow.h"
#include "controls/link_stub.h"
#include "controls/not_them.h"
#include "controls/pins.h"
#include "controls/place_stub.h"
#include "controls/preview_strip.h"
#include "controls/press_scale.h"
#include "controls/theme_colors.h"
#include "controls/toast.h"
#include "groups/room_links.h"
#include "l10n/desk_words.h"
#include "media/save_open.h"
#include "runtime/clock.h"
#include "tests/ui/support.h"
#include "ui/a11y.h"
#include "ui/navigator.h"
#include "ui/overlays.h"
#include "ui/screen.h"
#include "ui/text_view.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

// The link port as far as the cards ask it: the container and whether this is a linked computer.
class CardFollow final : public LinkFollowPort {
 public:
  bool linked = false;
  std::optional<std::string> contactLinkId(const std::string&) override { return std::nullopt; }
  rt::Task<LinkKinAnswer> linkKinOf(std::string link) override { return rt::ready(LinkKinAnswer{LinkKin::stranger, link}); }
  rt::Task<std::string> handleWremUri(std::string, bool) override { return rt::ready(std::string()); }
  bool linkedComputer() override { return linked; }
  std::string sessionId() override { return "me"; }
  std::string containerId() override { return "c1"; }
  rt::Task<bool> roomHere(std::string) override { return rt::ready(false); }
  rt::Task<bool> roomDoorMovable(groups::RoomLink) override { return rt::ready(false); }
  void takeDoor(const groups::RoomLink&) override {}
  rt::Task<bool> showRoomPreviewSheet(ui::BuildContext&, groups::RoomLink, bool) override { return rt::ready(false); }
};

class CardSignals final : public AppSignals {
 public:
  bool shut = false;
  std::vector<std::function<void()>> changes;
  bool locked() override { return shut; }
  std::optional<bool> resumed() override { return true; }
  rt::Subscription onChange(std::function<void()> fn) override {
    changes.push_back(std::move(fn));
    return {};
  }
  rt::Subscription onResume(std::function<void()>) override { return {}; }
  void lock() {
    shut = true;
    for (auto& c : std::vector(changes)) c();
  }
};

// A not-them removal that answers what it is told, when it is told.
class CardNotThem final : public NotThemPort {
 public:
  std::vector<std::string> calls;
  std::optional<rt::Completer<bool>> pending;  // set: the removal waits on it
  bool answer = true;
  bool fails = false;
  rt::Task<bool> notThem(std::string peerId, std::string key) override {
    calls.push_back(peerId + " " + key);
    if (fails) return rt::failedWith<bool>(std::runtime_error("disk"));
    if (pending) return pending->task();
    return rt::ready(answer);
  }
};

// A root navigator whose first page is plain and whose second holds the
// card; the toasts on its overlay; the fakes installed.
struct CardRig {
  rt::ScopedVirtualClock clock;
  std::shared_ptr<CardFollow> follow = std::make_shared<CardFollow>();
  std::shared_ptr<CardSignals> signals = std::make_shared<CardSignals>();
  std::shared_ptr<AppSignals> oldSignals = appSignals();
  std::shared_ptr<CardNotThem> notThem = std::make_shared<CardNotThem>();
  std::vector<std::string> launched;
  bool opens = true;
  GlobalKey nav{"cards navigator"};
  HeadlessHost host{{600, 800}};

  explicit CardRig(El card) {
    Platform::setDesktop(true);
    loc::setDesktopFlag(true);
    installLinkFollowPort(follow);
    installNotThemPort(notThem);
    appSignals() = signals;
    media::outsideLauncher() = [this](std::string a) {
      launched.push_back(a);
      return rt::ready(opens);
    };
    host.view().setMotionStillOverride(true);
    host.setRoot(make<Navigator>(Key(nav), {.initialRoutes = {pageRoute([](BuildContext&) {
                                              return coloredBox(WremColors::surface());
                                            })}}));
    host.settle();
    toastHost() = [this]() -> OverlayState* {
      auto* n = nav.currentState<NavigatorState>();
      return n ? n->overlay() : nullptr;
    };
    rt::detach(navigator().push(pageRoute([card](BuildContext&) {
                 return coloredBox(WremColors::surface(), padding(EdgeInsets::all(16), align(Alignment::topCenter, card)));
               })),
               "card page");
    host.settle();
  }
  ~CardRig() {
    wremClearToasts();
    toastHost() = nullptr;
    media::outsideLauncher() = [](std::string) { return rt::ready(false); };
    installNotThemPort(nullptr);
    installLinkFollowPort(nullptr);
    appSignals() = oldSignals;
    Platform::setDesktop(false);
    loc::setDesktopFlag(false);
  }
  NavigatorState& navigator() { return *nav.currentState<NavigatorState>(); }
  bool tap(const std::string& label) {
    auto r = host.rectOfLabel(label);
    if (!r) return false;
    host.tap(r->center());
    host.settle();
    return true;
  }
  bool shows(const std::string& label) { return host.rectOfLabel(label).has_value(); }
  std::string toast() {
    std::string out;
    if (!_toastNow()) return out;
    for (const char* t : {"Removed, and their key is blocked", "Their security code just changed. Compare the new number.",
                          "Try again", "No app on this computer opens this link."}) {
      if (shows(t)) out = t;
    }
    return out;
  }
};

// How many semantics nodes carry the name.
int cardsNamed(View& view, const std::string& name) {
  int n = 0;
  std::function<void(const a11y::SemanticsNode&)> walk = [&](const a11y::SemanticsNode& s) {
    if (s.name == name) ++n;
    for (const auto& c : s.children) walk(c);
  };
  for (const auto& s : a11y::semanticsTree(view)) walk(s);
  return n;
}

// The plain texts drawn, in paint order, joined by "|".
std::string cardsDrawn(HeadlessHost& host) {
  std::string out;
  std::function<void(RenderObject&)> walk = [&](RenderObject& ro) {
    if (auto* p = dynamic_cast<RenderParagraph*>(&ro)) out += p->plainText() + "|";
    ro.visitChildren(walk);
  };
  walk(host.view().renderView());
  return out;
}

const std::string kCardPub(64, 'a');
const std::string kCardFc(64, 'b');

}  // namespace

// ---- room, link and place cards ----------------------------------------------------------------------------------

TEST(RoomInviteCard, OpenUntilItsEndOrUntilThisContainerSawItEnd) {
  struct Case {
    const char* what;
    std::int64_t leftMs;  // expiresAt minus now
    std::optional<std::int64_t> cap;
    bool endedHere;
    bool closed;
  };
  const Case cases[] = {
      {"an hour and five minutes left", 65 * 60'000, std::nullopt, false, false},
      {"with a cap", 65 * 60'000, 40, false, false},
      {"exactly at its end", 0, std::nullopt, false, true},
      {"past its end", -1, std::nullopt, false, true},
      {"ended in this container first", 65 * 60'000, std::nullopt, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rt::ScopedVirtualClock clock;
    const std::int64_t now = rt::appClock().nowMs();
    const std::string id = std::string("room-") + c.what;
    groups::RoomLink link{.id = id, .name = "Book club", .expiresAt = now + c.leftMs, .pub = kCardPub, .fc = kCardFc, .cap = c.cap};
    if (c.endedHere) groups::EndedRooms::shared().note("c1", id, now + 3'600'000 * 24);
    int joins = 0;
    CardRig rig(make<RoomInviteCard>({.link = link, .text = link.encode(), .onJoin = [&] { ++joins; }}));
    const std::string drawn = cardsDrawn(rig.host);
    EXPECT_NE(drawn.find("Burner room|Book club|"), std::string::npos) << drawn;
    EXPECT_EQ(rig.shows("This room has closed"), c.closed) << drawn;
    EXPECT_EQ(rig.shows("Join"), !c.closed) << drawn;
    if (!c.closed) {
      const std::string left = groups::countdownLabel(c.leftMs);
      const std::string line = c.cap ? "Closes in " + left + " \xC2\xB7 up to 40" : "Closes in " + left;
      EXPECT_NE(drawn.find(line + "|"), std::string::npos) << drawn;
      EXPECT_TRUE(rig.tap("Join"));
      EXPECT_EQ(joins, 1);
    }
  }
}

TEST(RoomInviteCard, ClosesWhenTheRoomsEndIsNotedWhileShown) {
  rt::ScopedVirtualClock clock;
  const std::int64_t now = rt::appClock().nowMs();
  groups::RoomLink link{.id = "room-noted-later", .name = "Night shift", .expiresAt = now + 3'600'000, .pub = kCardPub, .fc = kCardFc};
  CardRig rig(make<RoomInviteCard>({.link = link, .text = link.encode(), .onJoin = [] {}}));
  EXPECT_TRUE(rig.shows("Join"));
  groups::EndedRooms::shared().note("c1", link.id, now + 3'600'000 * 24);
  rig.host.settle();
  EXPECT_TRUE(rig.shows("This room has closed"));
  EXPECT_FALSE(rig.shows("Join"));
}

TEST(LinkStub, OnlyWebAddressesLeaveAndWhatDoesNotOpenIsToasted) {
  struct Case {
    const char* url;
    bool launcherOpens;
    bool launched;
    bool toast;
  };
  const Case cases[] = {
      {"https://example.org/a", true, true, false},
      {"http://example.org/a", false, true, true},
      {"javascript:alert(1)", true, false, true},
      {"file:///etc/passwd", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    CardRig rig(make<LinkStub>({.url = c.url, .domain = "example.org", .title = "A page", .fetched = true}));
    rig.opens = c.launcherOpens;
    EXPECT_TRUE(rig.shows("A page, example.org"));
    EXPECT_NE(cardsDrawn(rig.host).find("Fetched over Tor \xC2\xB7 by their device"), std::string::npos);
    ASSERT_TRUE(rig.tap("A page, example.org"));
    EXPECT_EQ(rig.launched.size(), c.launched ? 1u : 0u);
    EXPECT_EQ(rig.toast(), c.toast ? "No app on this computer opens this link." : "");
  }
}

TEST(PlaceStub, ItsOwnMapLinkLeavesWithTheLabelOrLocation) {
  struct Case {
    std::optional<std::string> label;
    std::string uri;
    std::string spoken;
    bool launched;
  };
  const Case cases[] = {
      {std::nullopt, "geo:48.2,0?q=48.2,0", "Location, 48.2, 0", true},
      {"Caf\xC3\xA9", "geo:48.2,0?q=48.2,0(Caf%C3%A9)", "Caf\xC3\xA9, 48.2, 0", true},
      {"Trap", "https://example.org/?q=48.2,0", "Trap, 48.2, 0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spoken);
    CardRig rig(make<PlaceStub>({.label = c.label, .coords = "48.2, 0", .uri = c.uri}));
    ASSERT_TRUE(rig.tap(c.spoken));
    EXPECT_EQ(rig.launched.size(), c.launched ? 1u : 0u);
    EXPECT_EQ(rig.toast(), c.launched ? "" : "No app on this computer opens this link.");
  }
}

TEST(PlaceStub, AnUnlabelledPlaceTakesTheInterfaceDirectionAndALabelItsOwn) {
  struct Case {
    std::optional<std::string> label;
    TextDirection layout;
    TextDirection drawn;
  };
  const Case cases[] = {
      {std::nullopt, TextDirection::rtl, TextDirection::rtl},
      {std::nullopt, TextDirection::ltr, TextDirection::ltr},
      {"\xD8\xA7\xD9\x84\xD9\x85\xD9\x82\xD9\x87\xD9\x89", TextDirection::ltr, TextDirection::rtl},
      {"Market", TextDirection::rtl, TextDirection::ltr},
  };
  for (const Case& c : cases) {
    rt::ScopedVirtualClock clock;
    HeadlessHost host({400, 200});
    host.setRoot(directionality(c.layout, make<PlaceStub>({.label = c.label, .coords = "1, 2", .uri = "geo:1,2?q=1,2"})));
    host.settle();
    const std::string label = PlaceStub::labelOf({.label = c.label});
    // The direction the label's text is laid out in: its own, or the surrounding one.
    std::optional<TextDirection> found;
    std::function<void(Node&)> walk = [&](Node& n) {
      if (auto* t = dynamic_cast<const Text*>(&n.element()); t && t->props.text == label) {
        found = t->props.direction.value_or(directionOf(n));
      }
      n.visitChildNodes(walk);
    };
    walk(*host.view().rootNode());
    ASSERT_TRUE(found) << label;
    EXPECT_EQ(*found, c.drawn) << label;
  }
}

TEST(OwnLines, ALinkedComputerSaysOnlyThisComputerWhateverTheScreen) {
  CardRig rig(sizedBox(1, 1));
  for (bool linked : {false, true}) {
    rig.follow->linked = linked;
    EXPECT_EQ(ownChatEndsHere(), linked);
    const std::string clearChat = ownClearLine(false), clearGroup = ownClearLine(true);
    const std::string blockChat = ownBlockLine(true), blockContact = ownBlockLine(false);
    if (linked) {
      EXPECT_EQ(clearChat, clearGroup);
      EXPECT_EQ(blockChat, blockContact);
      EXPECT_NE(clearChat.find("this computer only"), std::string::npos) << clearChat;
      EXPECT_NE(blockChat.find("on this computer"), std::string::npos) << blockChat;
    } else {
      EXPECT_NE(clearChat, clearGroup);
      EXPECT_NE(clearGroup.find("other members keep theirs"), std::string::npos) << clearGroup;
      EXPECT_NE(blockChat.find("You can unblock anytime"), std::string::npos) << blockChat;
      EXPECT_EQ(blockContact, "Their messages stop arriving. They are not told.");
    }
  }
}

// ---- the not-them fold -------------------------------------------------------------------------------------------

namespace {
const char* kNotThemTitle = "Remove this contact and block its key?";
El notThemFold(bool open = false) { return make<NotThemFold>({.peerId = "p1", .key = "KEY", .open = open}); }
}  // namespace

TEST(NotThemFold, ThePromptUnfoldsIntoThePanelAndADoubleTapAsksOnce) {
  CardRig rig(notThemFold());
  EXPECT_FALSE(rig.shows("This isn't them"));
  ASSERT_TRUE(rig.tap("The numbers are different"));
  // Two activations before the confirmation shows (a reader's double click,
  // or two taps landing before the sheet is drawn).
  std::function<void()> press;
  {
    std::function<void(const a11y::SemanticsNode&)> walk = [&](const a11y::SemanticsNode& n) {
      if (n.name == "This isn't them") press = n.onTap;
      for (const auto& c : n.children) walk(c);
    };
    for (const auto& n : a11y::semanticsTree(rig.host.view())) walk(n);
  }
  ASSERT_TRUE(press);
  press();
  press();
  rig.host.settle();
  EXPECT_EQ(cardsNamed(rig.host.view(), kNotThemTitle), 1);
  ASSERT_TRUE(rig.tap("Cancel"));
  EXPECT_TRUE(rig.notThem->calls.empty());
  EXPECT_EQ(rig.navigator().history().size(), 2u);
  // Asked again once the first confirmation is gone.
  ASSERT_TRUE(rig.tap("This isn't them"));
  EXPECT_EQ(cardsNamed(rig.host.view(), kNotThemTitle), 1);
}

TEST(NotThemFold, WhatTheRemovalAnswersDecidesTheToastAndThePage) {
  struct Case {
    const char* what;
    bool answer, fails;
    std::string toast;
    std::size_t pages;  // on the navigator afterwards
  };
  const Case cases[] = {
      {"removed", true, false, "Removed, and their key is blocked", 1},
      {"the key moved meanwhile", false, false, "Their security code just changed. Compare the new number.", 2},
      {"the removal failed", true, true, "Try again", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CardRig rig(notThemFold(true));
    rig.notThem->answer = c.answer;
    rig.notThem->fails = c.fails;
    ASSERT_TRUE(rig.tap("This isn't them"));
    ASSERT_TRUE(rig.tap("Remove and block"));
    EXPECT_EQ(rig.notThem->calls, (std::vector<std::string>{"p1 KEY"}));
    EXPECT_EQ(rig.toast(), c.toast);
    EXPECT_EQ(rig.navigator().history().size(), c.pages);
  }
}

TEST(NotThemFold, TheLockShutsTheConfirmationAndRemovesNothing) {
  CardRig rig(notThemFold(true));
  ASSERT_TRUE(rig.tap("This isn't them"));
  ASSERT_EQ(cardsNamed(rig.host.view(), kNotThemTitle), 1);
  rig.signals->lock();
  rig.host.settle();
  EXPECT_EQ(cardsNamed(rig.host.view(), kNotThemTitle), 0);
  EXPECT_TRUE(rig.notThem->calls.empty());
  EXPECT_EQ(rig.toast(), "");
}

TEST(NotThemFold, WhileTheRemovalRunsTheButtonIsDimmedAndDeaf) {
  CardRig rig(notThemFold(true));
  rig.notThem->pending.emplace();
  ASSERT_TRUE(rig.tap("This isn't them"));
  ASSERT_TRUE(rig.tap("Remove and block"));
  auto* state = [&]() -> NotThemFoldState* {
    NotThemFoldState* found = nullptr;
    std::function<void(Node&)> walk = [&](Node& n) {
      if (auto* s = dynamic_cast<StatefulNode*>(&n)) {
        if (auto* f = dynamic_cast<NotThemFoldState*>(s->state())) found = f;
      }
      n.visitChildNodes(walk);
    };
    walk(*rig.host.view().rootNode());
    return found;
  }();
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->busy());
  EXPECT_TRUE(rig.tap("This isn't them"));
  EXPECT_EQ(cardsNamed(rig.host.view(), kNotThemTitle), 0);
  EXPECT_EQ(rig.notThem->calls.size(), 1u);
  rig.notThem->pending->complete(false);
  rig.host.settle();
  EXPECT_FALSE(state->busy());
}

TEST(NotThemAsk, TheCompactPromptSitsAtTheStartAndTheFoldsInTheMiddle) {
  for (TextDirection dir : {TextDirection::ltr, TextDirection::rtl}) {
    double lefts[2];
    for (bool compact : {false, true}) {
      rt::ScopedVirtualClock clock;
      HeadlessHost host({400, 100});
      host.setRoot(directionality(dir, make<NotThemAsk>({.onTap = [] {}, .compact = compact})));
      host.settle();
      auto r = host.rectOfLabel("The numbers are different");
      ASSERT_TRUE(r);
      // The label's box spans the prompt; the drawn words tell where the row sits.
      std::optional<Rect> words;
      std::function<void(RenderObject&)> walk = [&](RenderObject& ro) {
        if (auto* p = dynamic_cast<RenderParagraph*>(&ro)) words = p->globalRect();
        ro.visitChildren(walk);
      };
      walk(host.view().renderView());
      ASSERT_TRUE(words);
      lefts[compact] = dir == TextDirection::ltr ? words->left : 400 - words->right;
    }
    // The compact one starts near its start edge, the other is centred well away from it.
    EXPECT_LT(lefts[1], 40) << int(dir);
    EXPECT_GT(lefts[0], 80) << int(dir);
  }
}

// ---- the developers' note ----------------------------------------------------------------------------------------

TEST(DevNote, ALockedOrRepeatedChoiceNeitherCallsNorClicks) {
  struct Case {
    const char* what;
    bool anonymous, locked;
    std::string tap;
    std::vector<bool> chosen;
  };
  const Case cases[] = {
      {"choosing the other way", false, false, "Write anonymously", {true}},
      {"going back to the three words", true, false, "Use my three words", {false}},
      {"the pill while a start runs", false, true, "Write anonymously", {}},
      {"the link while a start runs", true, true, "Use my three words", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<bool> chosen;
    int clicks = 0;
    auto kept = hapticSink();
    hapticSink() = [&](Haptic) { ++clicks; };
    {
      CardRig rig(make<DevNote>(
          {.anonymous = c.anonymous, .locked = c.locked, .onChoose = [&](bool a) { chosen.push_back(a); }}));
      ASSERT_TRUE(rig.tap(c.tap));
      EXPECT_EQ(chosen, c.chosen);
      EXPECT_EQ(clicks, int(c.chosen.size()));
    }
    hapticSink() = kept;
  }
  // The value already chosen: nothing.
  std::vector<bool> chosen;
  int clicks = 0;
  auto kept = hapticSink();
  hapticSink() = [&](Haptic) { ++clicks; };
  {
    GlobalKey key{"note"};
    CardRig rig(make<DevNote>(Key(key), {.anonymous = true, .onChoose = [&](bool a) { chosen.push_back(a); }}));
    auto* state = key.currentState<DevNoteState>();
    ASSERT_TRUE(state);
    state->choose(true);
    EXPECT_TRUE(chosen.empty());
    EXPECT_EQ(clicks, 0);
    EXPECT_DOUBLE_EQ(state->entrance(), 1);  // motion is still in the rig: in at once
  }
  hapticSink() = kept;
}

TEST(DevForwardTile, ATapRunsItsActionAndTheInfoButtonOpensTheSheet) {
  int taps = 0, infos = 0;
  CardRig rig(Column({.children = {make<DevForwardTile>({.onTap = [&] { ++taps; }, .avatar = sizedBox(40, 40)}),
                                   make<DevNote>({.onInfo = [&] { ++infos; }})}}));
  ASSERT_TRUE(rig.tap("Corvel \xC2\xB7 built Velmo"));
  EXPECT_EQ(taps, 1);
  ASSERT_TRUE(rig.tap("Two ways to write to Corvel"));
  EXPECT_EQ(infos, 1);
}

// ---- pins ---------------------------------------------------------------------------------------------------------

TEST(PinHeaderButton, ItsWordsFollowTheCount) {
  EXPECT_EQ(PinHeaderButton::tooltipFor(0), "Pinned messages");
  EXPECT_EQ(PinHeaderButton::tooltipFor(3), "Pinned messages \xC2\xB7 3");
  for (std::int64_t count : {0, 3}) {
    int taps = 0;
    CardRig rig(make<PinHeaderButton>({.count = count, .onTap = [&] { ++taps; }}));
    ASSERT_TRUE(rig.tap(PinHeaderButton::tooltipFor(count)));
    EXPECT_EQ(taps, 1);
    // The badge's figure is drawn only with pins.
    EXPECT_EQ(cardsDrawn(rig.host).find("3|") != std::string::npos, count == 3);
  }
}

// ---- the attach grid -------------------------------------------------------------------------------------------------

namespace {
std::vector<AttachItem> attachItems(int n, std::vector<std::string>* ran = nullptr) {
  std::vector<AttachItem> out;
  for (int i = 0; i < n; ++i) {
    const std::string label = "Choice " + std::to_string(i + 1);
    out.push_back({.icon = [](Color c) { return coloredBox(c); },
                   .colour = WremColors::amber(),
                   .label = label,
                   .action = [ran, label] {
                     if (ran) ran->push_back(label);
                   }});
  }
  return out;
}
}  // namespace

TEST(AttachGrid, CentredRowsOfThree) {
  struct Case {
    int n;
    std::vector<int> rows;
  };
  for (const Case& c : {Case{6, {3, 3}}, Case{5, {3, 2}}, Case{2, {2}}}) {
    SCOPED_TRACE(c.n);
    rt::ScopedVirtualClock clock;
    HeadlessHost host({420, 500});
    host.view().setMotionStillOverride(true);
    host.setRoot(align(Alignment::topCenter, make<AttachGrid>({.items = attachItems(c.n), .note = "Nothing else is kept"})));
    host.settle();
    std::vector<Rect> tiles;
    for (int i = 0; i < c.n; ++i) {
      auto r = host.rectOfLabel("Choice " + std::to_string(i + 1));
      ASSERT_TRUE(r) << i;
      tiles.push_back(*r);
    }
    std::size_t at = 0;
    for (int inRow : c.rows) {
      double left = 1e9, right = -1e9;
      for (int k = 0; k < inRow; ++k, ++at) {
        EXPECT_DOUBLE_EQ(tiles[at].top, tiles[at - k].top);
        if (k) {
          EXPECT_GT(tiles[at].left, tiles[at - 1].left);
        }
        left = std::min(left, tiles[at].left);
        right = std::max(right, tiles[at].right);
      }
      EXPECT_NEAR((left + right) / 2, 210, 0.5);
    }
    if (c.rows.size() > 1) {
      EXPECT_GT(tiles[3].top, tiles[0].bottom - 1);
    }
    EXPECT_TRUE(host.rectOfLabel("Nothing else is kept"));
  }
}

TEST(AttachGrid, EachPartComesInAfterTheOneBeforeAndStillMotionShowsAllAtOnce) {
  // The entrance: every tile ends whole, and a later one never leads an earlier one.
  for (double v : {0.0, 0.3, 0.6, 1.0}) {
    for (int i = 1; i < 7; ++i) {
      EXPECT_LE(AttachGrid::opacityAt(i, v), AttachGrid::opacityAt(i - 1, v) + 1e-9) << v << " " << i;
    }
  }
  for (int i = 0; i < 7; ++i) {
    EXPECT_DOUBLE_EQ(AttachGrid::opacityAt(i, 1), 1);
    EXPECT_NEAR(AttachGrid::scaleAt(i, 1), 1, 1e-9);
  }
  for (bool still : {true, false}) {
    rt::ScopedVirtualClock clock;
    GlobalKey key{"grid"};
    HeadlessHost host({420, 500});
    host.view().setMotionStillOverride(still);
    host.setRoot(make<AttachGrid>(Key(key), {.items = attachItems(5), .note = "note"}));
    host.pump();
    host.pump();
    auto* state = key.currentState<AttachGridState>();
    ASSERT_TRUE(state);
    if (still) {
      EXPECT_DOUBLE_EQ(state->entrance(), 1);
    } else {
      EXPECT_LT(state->entrance(), 1);
    }
    host.settle();
    EXPECT_DOUBLE_EQ(state->entrance(), 1);
  }
}

TEST(AttachGrid, ATileClosesTheSheetAndThenRunsItsAction) {
  std::vector<std::string> ran;
  CardRig rig(sizedBox(1, 1));
  rt::Task<void> shown = showAttachGrid(rig.navigator().overlay()->context(), attachItems(3, &ran));
  rig.host.settle();
  ASSERT_TRUE(rig.shows("Choice 2"));
  EXPECT_NE(cardsDrawn(rig.host).find("No exif, never saved to your photos|"), std::string::npos);
  ASSERT_TRUE(rig.tap("Choice 2"));
  EXPECT_FALSE(rig.shows("Choice 2"));
  EXPECT_EQ(ran, (std::vector<std::string>{"Choice 2"}));
  EXPECT_TRUE(shown.done());
}

TEST(AttachChoices, TheDesktopHasNoCameraAndOnlyGroupsAPoll) {
  const AttachActions none;
  struct Case {
    AttachScreen screen;
    bool desktop;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {AttachScreen::chat, true, {"Pictures", "Video", "Gif from computer", "File"}},
      {AttachScreen::group, true, {"Pictures", "Video", "Poll", "Gif from computer", "File"}},
      {AttachScreen::notes, false, {"Camera", "Gallery", "Video", "Gif from phone", "File"}},
  };
  for (const Case& c : cases) {
    Platform::setDesktop(c.desktop);
    loc::setDesktopFlag(c.desktop);
    std::vector<std::string> labels;
    for (const auto& item : attachChoices(c.screen, none)) labels.push_back(item.label);
    EXPECT_EQ(labels, c.labels) << int(c.screen);
  }
  Platform::setDesktop(false);
  loc::setDesktopFlag(false);
}

// ---- the received-file sheet -----------------------------------------------------------------------------------------

TEST(FileSheet, ThePicksFollowTheKindAndTheProgram) {
  using P = FileSheetPick;
  struct Case {
    const char* name;
    bool desktop;
    std::vector<P> picks;
    std::string kind;
  };
  const Case cases[] = {
      {"plan.pdf", true, {P::open, P::save}, "PDF"},
      {"plan.pdf", false, {P::open, P::save, P::share}, "PDF"},
      {"setup.apk", false, {P::save}, "APK"},
      {"setup.apk", true, {P::save}, "APK"},
      {"README", true, {P::open, P::save}, "FILE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Platform::setDesktop(c.desktop);
    const media::FileFacts facts = media::nameOnlyFacts(c.name);
    EXPECT_EQ(fileSheetPicks(facts), c.picks);
    EXPECT_EQ(fileSheetKind(facts), c.kind);
  }
  Platform::setDesktop(false);
}

TEST(FileSheet, TheHeaderSaysTheSizeWhenKnownAndADismissGivesNone) {
  for (std::optional<std::int64_t> size : {std::optional<std::int64_t>(2048), std::optional<std::int64_t>()}) {
    std::vector<FileSheetPick> picked;
    CardRig rig(builder([&](BuildContext& ctx) {
      return fileSheetBody(ctx, media::nameOnlyFacts("plan.pdf"), "plan.pdf", size,
                           [&](FileSheetPick p) { picked.push_back(p); });
    }));
    const std::string drawn = cardsDrawn(rig.host);
    EXPECT_NE(drawn.find("plan.pdf|"), std::string::npos) << drawn;
    if (size) {
      EXPECT_NE(drawn.find("PDF \xC2\xB7 2 KB|"), std::string::npos) << drawn;
    } else {
      EXPECT_NE(drawn.find("|PDF|"), std::string::npos) << drawn;
    }
    EXPECT_FALSE(rig.shows("Share"));
    ASSERT_TRUE(rig.tap("Save to device"));
    EXPECT_EQ(picked, (std::vector<FileSheetPick>{FileSheetPick::save}));
  }
  CardRig rig(sizedBox(1, 1));
  auto shown = showFileSheet(rig.navigator().overlay()->context(), media::nameOnlyFacts("plan.pdf"), "plan.pdf", "");
  rig.host.settle();
  ASSERT_TRUE(rig.shows("Open with another app"));
  rig.navigator().pop();
  rig.host.settle();
  ASSERT_TRUE(shown.done());
  EXPECT_EQ(shown.get(), FileSheetPick::none);
}

// ---- the link preview strip --------------------------------------------------------------------------------------------

TEST(PreviewStrip, TheOfferTheFetchAndThePreview) {
  struct Case {
    const char* what;
    PreviewStrip::Props props;
    std::string drawn;  // what the strip draws
    int adds;           // after a tap on "Add preview"
  };
  int adds = 0, drops = 0;
  auto add = [&] { ++adds; };
  auto drop = [&] { ++drops; };
  const Case cases[] = {
      {"offered", {.link = "https://example.org/a", .onAdd = add, .onDrop = drop}, "Add preview|", 1},
      {"fetching", {.link = "https://example.org/a", .fetching = true, .onAdd = add, .onDrop = drop},
       "Fetching over Tor\xE2\x80\xA6|", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    adds = 0;
    CardRig rig(make<PreviewStrip>(c.props));
    EXPECT_NE(cardsDrawn(rig.host).find(c.drawn), std::string::npos) << cardsDrawn(rig.host);
    ASSERT_TRUE(rig.tap("Add preview"));
    EXPECT_EQ(adds, c.adds);
  }
  // A preview without a title: an empty title line and the domain line; its drop.
  CardRig rig(make<PreviewStrip>({.link = "https://example.org/a",
                                  .preview = PreviewShown{.title = "", .domain = "example.org"},
                                  .onAdd = add,
                                  .onDrop = drop}));
  EXPECT_NE(cardsDrawn(rig.host).find("|example.org \xC2\xB7 fetched over Tor|"), std::string::npos) << cardsDrawn(rig.host);
  ASSERT_TRUE(rig.tap("Drop the preview"));
  EXPECT_EQ(drops, 1);
}

TEST(PreviewStrip, ClearingTheLinkEasesTheStripToNoHeight) {
  rt::ScopedVirtualClock clock;
  auto link = std::make_shared<std::optional<std::string>>("https://example.org/a");
  GlobalKey key{"strip"};
  std::function<void()> rebuild;
  HeadlessHost host({400, 300});
  host.setRoot(align(Alignment::topCenter, make<StatefulBuilder>({[&, link](BuildContext&, const StatefulBuilder::SetState& set) {
                       rebuild = [set] { set([] {}); };
                       return keyed(key, make<PreviewStrip>({.link = *link, .onAdd = [] {}, .onDrop = [] {}}));
                     }})));
  host.settle();
  const double open = host.rectOf(key)->height();
  EXPECT_GT(open, 20);
  *link = std::nullopt;
  rebuild();
  host.pump();
  host.advance(100);
  const double halfway = host.rectOf(key)->height();
  EXPECT_GT(halfway, 0);
  EXPECT_LT(halfway, open);
  host.settle();
  EXPECT_EQ(host.rectOf(key)->height(), 0);
}
