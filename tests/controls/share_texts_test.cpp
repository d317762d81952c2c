// Texts shared into the application, with a bridge and a picker written down
// as calls and the real gate over fake application signals: a text waits for
// the unlock, a text first offered in another identity is dropped, a second
// text closes the picker without finishing the first, each id is offered once
// in the process, an empty text goes without a picker, a recording holds the
// picker back, the owner's end stops the waits; and the tools channel's answer
// read as a shared text.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/announce.h"
#include "controls/share_sheet.h"
#include "runtime/clock.h"
#include "runtime/codec.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "voice/voice_lengths.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

// The bridge's queue: the next text is the front; a drop takes every text of the id out.
class ShareBridgeFake final : public ShareBridge {
 public:
  std::deque<SharedText> queue;
  std::vector<std::string> calls;
  bool keepDropped = false;  // a bridge that hands dropped texts back
  rt::Task<std::optional<SharedText>> peekSharedText() override {
    if (queue.empty()) return rt::ready(std::optional<SharedText>());
    return rt::ready(std::optional<SharedText>(queue.front()));
  }
  void dropSharedText(const std::string& id) override {
    calls.push_back("drop " + id);
    if (keepDropped) return;
    std::erase_if(queue, [&](const SharedText& t) { return t.id == id; });
  }
  void seenSharedText(const std::string& id, const std::string& where) override {
    calls.push_back("seen " + id + " " + where);
    for (auto& t : queue) {
      if (t.id == id) t.seen = where;
    }
  }
};

class ShareSignalsFake final : public AppSignals {
 public:
  bool shut = false;
  std::optional<bool> front = true;
  std::vector<std::shared_ptr<std::function<void()>>> listeners;
  bool locked() override { return shut; }
  std::optional<bool> resumed() override { return front; }
  rt::Subscription onChange(std::function<void()> fn) override {
    auto held = std::make_shared<std::function<void()>>(std::move(fn));
    listeners.push_back(held);
    return rt::Subscription([this, held] { std::erase(listeners, held); });
  }
  rt::Subscription onResume(std::function<void()>) override { return {}; }
  void change() {
    for (auto& l : std::vector(listeners)) (*l)();
  }
};

// The picker: each ask is written down and waits for choose() or its closer.
class SharePickerFake final : public SharePicker {
 public:
  std::vector<ShareAsk> asks;
  std::vector<std::string> calls;
  std::optional<rt::Completer<std::optional<std::string>>> open;
  bool chats = true;
  bool dev = false;
  bool anyChats() override { return chats; }
  bool devChoice() override { return dev; }
  rt::Task<std::optional<std::string>> pickChat(ui::BuildContext&, ShareAsk ask,
                                                std::function<void(std::function<void()>)> opened) override {
    asks.push_back(ask);
    calls.push_back("pick " + ask.text);
    open.emplace();
    auto c = *open;
    opened([this, c] {
      calls.push_back("closed");
      c.complete(std::nullopt);
    });
    return c.task();
  }
  rt::Task<void> landWords(ui::BuildContext&, std::string chat, std::string text) override {
    calls.push_back("land " + chat + " " + text);
    return rt::ready();
  }
  void choose(std::optional<std::string> chat) {
    auto c = *open;
    open.reset();
    c.complete(std::move(chat));
  }
};

struct ShareRig {
  rt::ScopedVirtualClock clock;
  std::shared_ptr<ShareBridgeFake> bridge = std::make_shared<ShareBridgeFake>();
  std::shared_ptr<ShareSignalsFake> signals = std::make_shared<ShareSignalsFake>();
  std::shared_ptr<SharePickerFake> picker = std::make_shared<SharePickerFake>();
  std::string where = "everyday";
  std::unique_ptr<ShareTexts> share = make();
  GlobalKey home{"home"};
  HeadlessHost host{{300, 300}};
  bool here = true;

  ShareRig() {
    host.setRoot(keyed(home, sizedBox(10, 10)));
    host.settle();
  }
  std::unique_ptr<ShareTexts> make() {
    return std::make_unique<ShareTexts>(ShareNeighbours{
        .bridge = bridge,
        .gate = std::make_shared<SignalsShareGate>(signals, [this] { return where; }),
        .picker = picker});
  }
  BuildContext& ctx() { return *home.currentContext(); }
  std::function<bool()> still() {
    return [this] { return here; };
  }
  void take() {
    rt::detach(share->take(ctx(), still()), "share test");
    host.settle();
  }
  void arrive(SharedText t) {
    bridge->queue.push_front(std::move(t));
    share->arrived(ctx(), still());
    host.settle();
  }
};

}  // namespace

TEST(ShareTexts, ALockedApplicationOffersTheTextRightAfterTheUnlock) {
  ShareRig rig;
  rig.signals->shut = true;
  rig.bridge->queue.push_back({.id = "s-lock", .text = "see this"});
  rig.take();
  EXPECT_TRUE(rig.picker->asks.empty());
  EXPECT_TRUE(rig.share->taking());
  rig.signals->shut = false;
  rig.signals->change();
  rig.host.settle();
  ASSERT_EQ(rig.picker->asks.size(), 1u);
  EXPECT_EQ(rig.picker->asks[0].title, "Choose a chat");
  EXPECT_EQ(rig.picker->asks[0].emptyLine, "No one to share with");
  EXPECT_EQ(rig.bridge->calls, (std::vector<std::string>{"seen s-lock everyday"}));
  rig.picker->choose("peer-1");
  rig.host.settle();
  EXPECT_EQ(rig.bridge->calls, (std::vector<std::string>{"seen s-lock everyday", "drop s-lock"}));
  EXPECT_EQ(rig.picker->calls, (std::vector<std::string>{"pick see this", "land peer-1 see this"}));
  EXPECT_FALSE(rig.share->taking());
  EXPECT_TRUE(ShareTexts::done().contains("s-lock"));
}

TEST(ShareTexts, TheGateClearsByLockBackgroundAndIdentity) {
  struct Case {
    const char* what;
    std::optional<std::string> seen;
    std::string where;
    bool locked;
    bool goesBack;  // the application goes to the background while locked
    bool offered;
    std::string id;
  };
  const Case cases[] = {
      {"untagged", std::nullopt, "decoy", false, false, true, "s-gate-1"},
      {"offered here before", "everyday", "everyday", false, false, true, "s-gate-2"},
      {"offered in the everyday identity, now in the decoy", "everyday", "decoy", false, false, false, "s-gate-3"},
      {"offered in the decoy, now with the vault open", "decoy", "decoy+vault", false, false, false, "s-gate-4"},
      {"untagged, locked, sent to the background", std::nullopt, "everyday", true, true, false, "s-gate-5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShareRig rig;
    rig.where = c.where;
    rig.signals->shut = c.locked;
    rig.bridge->queue.push_back({.id = c.id, .text = "hello", .seen = c.seen});
    rig.take();
    if (c.goesBack) {
      rig.signals->front = false;
      rig.signals->change();
      rig.host.settle();
    }
    EXPECT_EQ(rig.picker->asks.size(), c.offered ? 1u : 0u);
    if (!c.offered) {
      // Refused: finished, dropped, never asked about again.
      EXPECT_EQ(rig.bridge->calls, (std::vector<std::string>{"drop " + c.id}));
      EXPECT_TRUE(ShareTexts::done().contains(c.id));
      EXPECT_FALSE(rig.share->taking());
    } else {
      EXPECT_EQ(rig.bridge->calls, (std::vector<std::string>{"seen " + c.id + " " + c.where}));
    }
  }
}

TEST(ShareTexts, ATaggedTextKeepsWaitingInTheBackgroundAndTheOwnersEndDropsNothing) {
  ShareRig rig;
  rig.signals->shut = true;
  rig.bridge->queue.push_back({.id = "s-wait", .text = "later", .seen = "everyday"});
  rig.take();
  rig.signals->front = false;
  rig.signals->change();
  rig.host.settle();
  EXPECT_TRUE(rig.share->taking());
  EXPECT_TRUE(rig.bridge->calls.empty());
  rig.share->dispose();
  rig.host.settle();
  EXPECT_FALSE(rig.share->taking());
  EXPECT_TRUE(rig.bridge->calls.empty());
  EXPECT_FALSE(ShareTexts::done().contains("s-wait"));
  // The home screen gone with its ShareTexts in a wait: nothing happens after.
  ShareRig gone;
  gone.signals->shut = true;
  gone.bridge->queue.push_back({.id = "s-gone", .text = "later"});
  gone.take();
  gone.share.reset();
  gone.signals->shut = false;
  gone.signals->change();
  gone.host.settle();
  EXPECT_TRUE(gone.picker->asks.empty());
  EXPECT_TRUE(gone.bridge->calls.empty());
}

TEST(ShareTexts, ASecondTextClosesThePickerWithoutFinishingTheFirst) {
  ShareRig rig;
  rig.bridge->queue.push_back({.id = "s-first", .text = "first"});
  rig.take();
  ASSERT_EQ(rig.picker->asks.size(), 1u);
  rig.arrive({.id = "s-second", .text = "second"});
  EXPECT_EQ(rig.picker->calls, (std::vector<std::string>{"pick first", "closed", "pick second"}));
  EXPECT_FALSE(ShareTexts::done().contains("s-first"));
  rig.picker->choose(std::nullopt);  // cancelled: finished too
  rig.host.settle();
  EXPECT_TRUE(ShareTexts::done().contains("s-second"));
  // The pass goes on with the first text, still waiting in the bridge.
  ASSERT_EQ(rig.picker->asks.size(), 3u);
  EXPECT_EQ(rig.picker->asks[2].text, "first");
  rig.picker->choose("g");
  rig.host.settle();
  EXPECT_EQ(rig.bridge->calls, (std::vector<std::string>{"seen s-first everyday", "seen s-second everyday",
                                                          "drop s-second", "seen s-first everyday", "drop s-first"}));
  EXPECT_EQ(rig.picker->calls.back(), "land g first");
  EXPECT_FALSE(rig.share->taking());
}

TEST(ShareTexts, EachIdIsOfferedOnceInTheProcess) {
  ShareRig rig;
  rig.bridge->keepDropped = true;
  rig.bridge->queue.push_back({.id = "s-once", .text = "once"});
  rig.take();
  rig.picker->choose("p");
  rig.host.settle();
  // The bridge handed it back: dropped again, no second picker, the pass ends.
  EXPECT_EQ(rig.picker->asks.size(), 1u);
  EXPECT_EQ(rig.bridge->calls, (std::vector<std::string>{"seen s-once everyday", "drop s-once", "drop s-once"}));
  EXPECT_FALSE(rig.share->taking());
  // A new home screen's pass: still not offered.
  rig.share = rig.make();
  rig.take();
  EXPECT_EQ(rig.picker->asks.size(), 1u);
  // A call while a pass runs returns at once, without a second pass.
  rig.bridge->keepDropped = false;
  rig.bridge->queue = {{.id = "s-busy", .text = "busy"}};
  rig.take();
  rig.take();
  EXPECT_EQ(rig.picker->asks.size(), 2u);
}

TEST(ShareTexts, AnEmptyTextIsDroppedWithoutAPickerAndTheNextOneIsOffered) {
  ShareRig rig;
  rig.picker->chats = false;
  rig.bridge->queue.push_back({.id = "s-empty", .text = ""});
  rig.bridge->queue.push_back({.id = "s-after", .text = "after"});
  rig.take();
  ASSERT_EQ(rig.picker->asks.size(), 1u);
  EXPECT_EQ(rig.picker->asks[0].text, "after");
  EXPECT_EQ(rig.picker->asks[0].emptyLine, "No chats yet");
  EXPECT_EQ(rig.bridge->calls.front(), "drop s-empty");
}

TEST(ShareTexts, ARecordingHoldsThePickerBackUntilItEnds) {
  ShareRig rig;
  auto release = voice::recordingUntil(nullptr);
  rig.bridge->queue.push_back({.id = "s-voice", .text = "after the note"});
  rig.take();
  EXPECT_TRUE(rig.picker->asks.empty());
  release();
  rig.host.settle();
  EXPECT_EQ(rig.picker->asks.size(), 1u);
}

TEST(ShareTexts, TheOwnerGoneStopsThePassBeforeAnythingIsOffered) {
  ShareRig rig;
  rig.here = false;
  rig.bridge->queue.push_back({.id = "s-away", .text = "x"});
  rig.take();
  EXPECT_TRUE(rig.picker->asks.empty());
  EXPECT_TRUE(rig.bridge->calls.empty());
  EXPECT_FALSE(rig.share->taking());
}

TEST(ShareBridge, TheChannelsAnswerReadAsASharedText) {
  using codec::mapOf;
  using codec::Value;
  struct Case {
    const char* what;
    Value answer;
    std::optional<SharedText> text;
  };
  const Case cases[] = {
      {"nothing", Value(nullptr), std::nullopt},
      {"no id", Value(mapOf({{"text", "hi"}})), std::nullopt},
      {"an empty id", Value(mapOf({{"id", ""}, {"text", "hi"}})), std::nullopt},
      {"body only", Value(mapOf({{"id", "a"}, {"text", "hi"}})), SharedText{.id = "a", .text = "hi"}},
      {"subject and body", Value(mapOf({{"id", "a"}, {"subject", "Re"}, {"text", "hi"}})),
       SharedText{.id = "a", .text = "Re\nhi"}},
      {"subject only, seen", Value(mapOf({{"id", "a"}, {"subject", "Re"}, {"seen", "decoy"}})),
       SharedText{.id = "a", .text = "Re", .seen = "decoy"}},
      {"an empty tag is none", Value(mapOf({{"id", "a"}, {"text", "hi"}, {"seen", ""}})),
       SharedText{.id = "a", .text = "hi"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ChannelShareBridge::textOf(c.answer), c.text) << c.what;
  EXPECT_EQ(shareSessionTag(false, false), "everyday");
  EXPECT_EQ(shareSessionTag(true, true), "decoy+vault");
}
