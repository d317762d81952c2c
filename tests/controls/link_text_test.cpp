// Link text and link following: how a message with links is drawn (words kept
// around the labels, a lone room link as the invite card, unreadable links as
// "Velmo link", a link ending at a direction mark), what following a link does
// by lock, linked computer, own id, kin and room (with a fake of the link
// intake that records every call), pasted and scanned links, and that
// rebuilding a message lets its old taps go.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "controls/announce.h"
#include "controls/link_follow.h"
#include "controls/link_text.h"
#include "controls/theme_colors.h"
#include "controls/toast.h"
#include "runtime/clock.h"
#include "tests/ui/support.h"
#include "ui/navigator.h"
#include "ui/overlays.h"
#include "ui/screen.h"
#include "ui/text_view.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

const std::string kPub(64, 'a');
const std::string kFc(64, 'b');

std::string roomLinkText(const std::string& id = "r1") {
  return groups::RoomLink{.id = id, .name = "Book club", .expiresAt = 1'800'000'000'000, .pub = kPub, .fc = kFc}
      .encode();
}

// The link intake, the kinds and the room screens, as calls written down.
class FakeFollow final : public LinkFollowPort {
 public:
  std::vector<std::string> calls;
  std::map<std::string, LinkKinAnswer> kins;  // by link
  bool linked = false;
  bool here = false, movable = false, previewSays = true;
  std::string handled = "Added";

  std::optional<std::string> contactLinkId(const std::string& link) override {
    const std::string head = "velmo://share?id=";
    if (link.rfind(head, 0) != 0) return std::nullopt;
    const std::string id = link.substr(head.size());
    if (id.empty()) return std::nullopt;
    // The link's id is percent-decoded: "%E2%80%AE" is U+202E.
    std::string out;
    for (std::size_t i = 0; i < id.size(); ++i) {
      if (id.compare(i, 9, "%E2%80%AE") == 0) {
        out += "\u202E";
        i += 8;
      } else {
        out += id[i];
      }
    }
    return out;
  }
  rt::Task<LinkKinAnswer> linkKinOf(std::string link) override {
    calls.push_back("kin");
    auto it = kins.find(link);
    return rt::ready(it == kins.end() ? LinkKinAnswer{LinkKin::stranger, link} : it->second);
  }
  rt::Task<std::string> handleWremUri(std::string link, bool scanned) override {
    calls.push_back(std::string(scanned ? "scanned " : "handle ") + link);
    return rt::ready(handled);
  }
  bool linkedComputer() override { return linked; }
  std::string sessionId() override { return "me"; }
  std::string containerId() override { return "c1"; }
  rt::Task<bool> roomHere(std::string id) override {
    calls.push_back("here " + id);
    return rt::ready(here);
  }
  rt::Task<bool> roomDoorMovable(groups::RoomLink) override {
    calls.push_back("movable");
    return rt::ready(movable);
  }
  void takeDoor(const groups::RoomLink& link) override { calls.push_back("take " + link.id); }
  rt::Task<bool> showRoomPreviewSheet(ui::BuildContext&, groups::RoomLink link, bool ended) override {
    calls.push_back("preview " + link.id + (ended ? " ended" : ""));
    return rt::ready(previewSays);
  }
};

class FollowSignals final : public AppSignals {
 public:
  bool shut = false;
  bool locked() override { return shut; }
  std::optional<bool> resumed() override { return true; }
  rt::Subscription onChange(std::function<void()>) override { return {}; }
  rt::Subscription onResume(std::function<void()>) override { return {}; }
};

// A root navigator over a page, the toasts on its overlay, the fake port and
// lock signals installed.
struct FollowRig {
  rt::ScopedVirtualClock clock;
  std::shared_ptr<FakeFollow> port = std::make_shared<FakeFollow>();
  std::shared_ptr<FollowSignals> signals = std::make_shared<FollowSignals>();
  std::shared_ptr<AppSignals> oldSignals = appSignals();
  GlobalKey nav{"follow navigator"};
  HeadlessHost host{{900, 700}};
  El page;
  explicit FollowRig(El body = nullptr) {
    Platform::setDesktop(true);
    installLinkFollowPort(port);
    appSignals() = signals;
    host.view().setMotionStillOverride(true);
    page = body ? center(body) : coloredBox(WremColors::surface());
    host.setRoot(make<Navigator>(Key(nav), {.initialRoutes = {pageRoute([this](BuildContext&) {
                                              return coloredBox(WremColors::surface(), page);
                                            })}}));
    host.settle();
    toastHost() = [this]() -> OverlayState* {
      auto* n = nav.currentState<NavigatorState>();
      return n ? n->overlay() : nullptr;
    };
  }
  ~FollowRig() {
    wremClearToasts();
    toastHost() = nullptr;
    installLinkFollowPort(nullptr);
    appSignals() = oldSignals;
    Platform::setDesktop(false);
  }
  LinkPlace place() {
    return [this]() -> BuildContext* {
      auto* n = nav.currentState<NavigatorState>();
      return n ? &n->overlay()->context() : nullptr;
    };
  }
  bool tapLabel(const std::string& label) {
    auto r = host.rectOfLabel(label);
    if (!r) return false;
    host.tap(r->center());
    host.settle();
    return true;
  }
};

TEST(LinkTextPieces, WordsStayAroundTheLabels) {
  FollowRig rig;
  const std::string room = roomLinkText();
  struct Case {
    const char* what;
    std::string text;
    std::vector<LinkTextPiece> pieces;
  };
  const std::vector<Case> cases = {
      {"words, a contact link and words",
       "hi there velmo://share?id=alice see you",
       {{"hi there ", std::nullopt}, {"Add alice", "velmo://share?id=alice"}, {" see you", std::nullopt}}},
      {"a room link among words",
       "join " + room + " tonight",
       {{"join ", std::nullopt}, {"Join Book club", room}, {" tonight", std::nullopt}}},
      {"neither room nor id", "look velmo://share?x=1", {{"look ", std::nullopt}, {"Velmo link", "velmo://share?x=1"}}},
      {"a link ends before a right-to-left mark",
       "velmo://share?id=bob\u200F\u05E9\u05DC\u05D5\u05DD",
       {{"Add bob", "velmo://share?id=bob"}, {"\u200F\u05E9\u05DC\u05D5\u05DD", std::nullopt}}},
      {"encoded direction controls leave the label",
       "velmo://share?id=ev%E2%80%AEil",
       {{"Add evil", "velmo://share?id=ev%E2%80%AEil"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(linkTextPieces(c.text), c.pieces) << c.what;
}

// The words a drawn text holds (its plain text).
std::string drawnText(HeadlessHost& host) {
  std::string out;
  std::function<void(RenderObject&)> walk = [&](RenderObject& ro) {
    if (auto* p = dynamic_cast<RenderParagraph*>(&ro)) out += p->plainText() + "|";
    ro.visitChildren(walk);
  };
  walk(host.view().renderView());
  return out;
}

TEST(VelmoLinkText, DrawsPlainTextLabelsOrTheRoomCard) {
  std::vector<std::string> cards;
  auto& builder = roomInviteCardBuilder();
  const RoomInviteCardBuilder kept = builder;
  builder = [&](const groups::RoomLink& link, const std::string& text, bool onAccent, std::function<void()>) {
    cards.push_back(link.id + (onAccent ? " accent " : " ") + text);
    return ui::text("CARD");
  };
  const std::string room = roomLinkText();
  struct Case {
    std::string text;
    bool onAccent;
    std::string drawn;
    std::vector<std::string> cards;
  };
  const std::vector<Case> cases = {
      {"just words", false, "just words|", {}},
      {" \n" + room + "  ", true, "CARD|", {"r1 accent " + room}},
      {"a velmo://share?id=al b", false, "a Add al b|", {}},
      {room + " and more", false, "Join Book club and more|", {}},
  };
  for (const auto& c : cases) {
    cards.clear();
    FollowRig rig(make<VelmoLinkText>(
        {.text = c.text, .style = {}, .linkColour = WremColors::amber(), .onAccent = c.onAccent}));
    EXPECT_EQ(drawnText(rig.host), c.drawn) << c.text;
    EXPECT_EQ(cards, c.cards) << c.text;
  }
  builder = kept;
}

TEST(VelmoLinkText, ALabelTapFollowsItsLinkAndTheAnswerIsToasted) {
  FollowRig rig(make<VelmoLinkText>({.text = "hello velmo://share?id=me", .linkColour = WremColors::amber()}));
  // The label ends the line: tap near the text's end.
  auto r = rig.host.rectOfLabel("hello Add me");
  ASSERT_TRUE(r);
  rig.host.tap({r->right - 10, r->center().dy});
  rig.host.settle();
  EXPECT_EQ(rig.port->calls, (std::vector<std::string>{"handle velmo://share?id=me"}));
  EXPECT_TRUE(rig.host.rectOfLabel("Added"));
}

TEST(VelmoLinkText, UnreadableLinkToastsAndLockedTapShowsNothing) {
  FollowRig rig(make<VelmoLinkText>({.text = "velmo://share?x=1 here", .linkColour = WremColors::amber()}));
  auto r = rig.host.rectOfLabel("Velmo link here");
  ASSERT_TRUE(r);
  rig.host.tap({r->left + 10, r->center().dy});
  rig.host.settle();
  EXPECT_TRUE(rig.host.rectOfLabel("That link is not one Velmo can read"));
  wremClearToasts();
  rig.host.settle();

  FollowRig locked(make<VelmoLinkText>({.text = "velmo://share?id=zed", .linkColour = WremColors::amber()}));
  locked.signals->shut = true;
  auto l = locked.host.rectOfLabel("Add zed");
  ASSERT_TRUE(l);
  locked.host.tap(l->center());
  locked.host.settle();
  EXPECT_TRUE(locked.port->calls.empty());
  EXPECT_EQ(_toastNow(), nullptr);
}

TEST(VelmoLinkText, RebuildingAThousandTimesLeavesNoTapBehind) {
  const std::size_t before = LinkTap::alive();
  auto text = std::make_shared<std::string>("a velmo://share?id=x b velmo://share?id=y");
  GlobalKey key{"link text"};
  std::function<void()> rebuild;
  FollowRig rig(builder([&, text](BuildContext&) {
    return make<VelmoLinkText>(Key(key), {.text = *text, .linkColour = WremColors::amber()});
  }));
  auto* state = key.currentState<VelmoLinkTextState>();
  ASSERT_TRUE(state);
  for (int i = 0; i < 1000; ++i) {
    *text = (i % 2 ? "c velmo://share?id=x d velmo://share?id=y " : "e velmo://share?id=z f velmo://share?id=w ") +
            std::to_string(i);
    state->setState();
    rig.host.pump();
  }
  EXPECT_EQ(state->taps().size(), 2u);
  EXPECT_EQ(LinkTap::alive(), before + 2);
  rig.host.setRoot(coloredBox(WremColors::surface()));
  rig.host.pump();
  EXPECT_EQ(LinkTap::alive(), before);
}

// ---- takeOutsideLink ---------------------------------------------------------------------------------------------

struct Outcome {
  std::optional<std::string> answer;
  std::vector<std::string> calls;
};

// Runs takeOutsideLink, answering each sheet that opens by tapping `taps` in turn.
Outcome takeWith(FollowRig& rig, const std::string& text, std::vector<std::string> taps = {},
                 std::vector<std::string>* seen = nullptr) {
  auto t = takeOutsideLink(rig.place(), text, "me");
  rig.host.settle();
  for (const auto& label : taps) {
    if (seen) {
      for (const char* probe : {"Add alice?", "Add Alice?", "Someone else uses these words",
                                "This is an invite to talk to alice. Add them only if you know where the link came from."}) {
        if (rig.host.rectOfLabel(probe)) seen->push_back(probe);
      }
    }
    EXPECT_TRUE(rig.tapLabel(label)) << label;
  }
  EXPECT_TRUE(t.done());
  if (!t.done()) return {};
  return {t.get(), rig.port->calls};
}

TEST(TakeOutsideLink, DecidesByLockComputerOwnIdAndKin) {
  const std::string alice = "velmo://share?id=alice";
  using Calls = std::vector<std::string>;
  struct Case {
    const char* what;
    std::function<void(FollowRig&)> set;
    std::string text;
    std::vector<std::string> taps;
    std::optional<std::string> answer;
    Calls calls;
  };
  const std::optional<std::string> none;
  const std::vector<Case> cases = {
      {"no link", {}, "hello", {}, "That link is not one Velmo can read", {}},
      {"neither room nor id", {}, "velmo://share?v=4", {}, "That link is not one Velmo can read", {}},
      {"locked", [](FollowRig& r) { r.signals->shut = true; }, alice, {}, none, {}},
      {"linked computer", [](FollowRig& r) { r.port->linked = true; }, alice, {}, "Open this link on your phone.", {}},
      {"linked computer, room", [](FollowRig& r) { r.port->linked = true; }, roomLinkText(), {},
       "Open this link on your phone.", {}},
      {"own id", {}, "  velmo://share?id=me ", {}, "Added", {"handle velmo://share?id=me"}},
      {"stranger confirmed", {}, alice, {"Add"}, "Added", {"kin", "handle " + alice}},
      {"stranger not now", {}, alice, {"Not now"}, none, {"kin"}},
      {"kept", [&](FollowRig& r) { r.port->kins[alice] = {LinkKin::kept, "\u202EAlice"}; }, alice, {},
       "You already have Alice", {"kin"}},
      {"other key", [&](FollowRig& r) { r.port->kins[alice] = {LinkKin::otherKey, "alice"}; }, alice, {"OK"}, none,
       {"kin"}},
      {"verified", [&](FollowRig& r) { r.port->kins[alice] = {LinkKin::verified, "alice"}; }, alice, {"OK"}, none,
       {"kin"}},
      {"claimed asks", [&](FollowRig& r) { r.port->kins[alice] = {LinkKin::claimed, "alice"}; }, alice, {"Add"},
       "Added", {"kin", "handle " + alice}},
      {"lookalike asks", [&](FollowRig& r) { r.port->kins[alice] = {LinkKin::lookalike, "alice"}; }, alice,
       {"Not now"}, none, {"kin"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FollowRig rig;
    if (c.set) c.set(rig);
    const Outcome o = takeWith(rig, c.text, c.taps);
    EXPECT_EQ(o.answer, c.answer);
    EXPECT_EQ(o.calls, c.calls);
  }
}

TEST(TakeOutsideLink, TheQuestionsAndTheNoticeSayWhatTheyAreAbout) {
  const std::string alice = "velmo://share?id=alice";
  {
    FollowRig rig;
    auto t = takeOutsideLink(rig.place(), alice, "me");
    rig.host.settle();
    EXPECT_TRUE(rig.host.rectOfLabel("Add alice?"));
    EXPECT_TRUE(rig.host.rectOfLabel(
        "This is an invite to talk to alice. Add them only if you know where the link came from."));
    EXPECT_TRUE(rig.tapLabel("Not now"));
  }
  {
    FollowRig rig;
    rig.port->kins[alice] = {LinkKin::lookalike, "alice"};
    auto t = takeOutsideLink(rig.place(), alice, "me");
    rig.host.settle();
    EXPECT_TRUE(rig.host.rectOfLabel(
        "You call someone in your chats alice. This link is from someone else. Add them only if you know where it came "
        "from."));
    EXPECT_TRUE(rig.tapLabel("Not now"));
  }
  {
    FollowRig rig;
    rig.port->kins[alice] = {LinkKin::verified, "alice"};
    auto t = takeOutsideLink(rig.place(), alice, "me");
    rig.host.settle();
    EXPECT_TRUE(rig.host.rectOfLabel("Someone else uses these words"));
    EXPECT_TRUE(rig.host.rectOfLabel("You verified alice with a different key. Nothing was added."));
    EXPECT_TRUE(rig.tapLabel("OK"));
    ASSERT_TRUE(t.done());
  }
}

TEST(TakeOutsideLink, ALockDuringTheQuestionAddsNothing) {
  FollowRig rig;
  auto t = takeOutsideLink(rig.place(), "velmo://share?id=alice", "me");
  rig.host.settle();
  rig.signals->shut = true;
  EXPECT_TRUE(rig.tapLabel("Add"));
  ASSERT_TRUE(t.done());
  EXPECT_EQ(t.get(), std::nullopt);
  EXPECT_EQ(rig.port->calls, (std::vector<std::string>{"kin"}));
}

TEST(TakeOutsideLink, RoomsPassThePreviewUnlessJoinedWithAFixedDoor) {
  const std::string room = roomLinkText();
  struct Case {
    const char* what;
    bool here, movable, preview;
    std::optional<std::string> answer;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"joined, door fixed: no preview", true, false, true, "Added", {"here r1", "movable", "handle " + room}},
      {"joined, door movable: preview, door taken first",
       true, true, true, "Added", {"here r1", "movable", "preview r1", "take r1", "handle " + room}},
      {"new room: preview, no door", false, false, true, "Added", {"here r1", "preview r1", "handle " + room}},
      {"preview declined", false, false, false, std::nullopt, {"here r1", "preview r1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FollowRig rig;
    rig.port->here = c.here;
    rig.port->movable = c.movable;
    rig.port->previewSays = c.preview;
    const Outcome o = takeWith(rig, " " + room + "\n");
    EXPECT_EQ(o.answer, c.answer);
    EXPECT_EQ(o.calls, c.calls);
  }
}

TEST(TakeOutsideLink, AnEndedRoomIsPreviewedAsEnded) {
  FollowRig rig;
  groups::EndedRooms::shared().note("c1", "r9", rt::appClock().nowMs() + 60'000);
  rig.port->previewSays = false;
  const Outcome o = takeWith(rig, roomLinkText("r9"));
  EXPECT_EQ(o.calls, (std::vector<std::string>{"here r9", "preview r9 ended"}));
}

TEST(TakeOwnLink, ScannedContactsGoStraightToOpenAndRoomsPreviewFirst) {
  FollowRig rig;
  std::vector<std::string> opened;
  OpenLink open = [&](std::string t) -> rt::Task<std::optional<std::string>> {
    opened.push_back(t);
    return addScanned(t);
  };
  auto contact = takeOwnLink(rig.place(), " velmo://share?id=alice ", open);
  rig.host.settle();
  ASSERT_TRUE(contact.done());
  EXPECT_EQ(contact.get(), "Added");
  EXPECT_EQ(opened, (std::vector<std::string>{" velmo://share?id=alice "}));
  EXPECT_EQ(rig.port->calls, (std::vector<std::string>{"scanned  velmo://share?id=alice "}));

  rig.port->calls.clear();
  opened.clear();
  const std::string room = roomLinkText();
  auto joined = takeOwnLink(rig.place(), "\t" + room + " ", open);
  rig.host.settle();
  ASSERT_TRUE(joined.done());
  EXPECT_EQ(opened, (std::vector<std::string>{room}));
  EXPECT_EQ(rig.port->calls, (std::vector<std::string>{"here r1", "preview r1", "scanned " + room}));

  rig.port->calls.clear();
  rig.signals->shut = true;
  auto locked = takeOwnLink(rig.place(), room, open);
  ASSERT_TRUE(locked.done());
  EXPECT_EQ(locked.get(), std::nullopt);
  EXPECT_TRUE(rig.port->calls.empty());
}

TEST(RoomCountdown, LeftIsTheCountdownToTheLinksEnd) {
  rt::ScopedVirtualClock clock;
  groups::RoomLink link{.id = "r", .name = "R", .expiresAt = rt::appClock().nowMs() + 25 * 3'600'000, .pub = kPub,
                        .fc = kFc};
  EXPECT_EQ(_left(link), "1d 1h");
  link.expiresAt = rt::appClock().nowMs() - 1;
  EXPECT_EQ(_left(link), "Expired");
}

}  // namespace
