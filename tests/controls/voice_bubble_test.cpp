// The voice bubble over a fake player: one voice at a time across two
// bubbles and the recorder's preview, the app lock stopping playback and
// letting the file go (the next tap resumes where it was), a path change while
// playing swapping at the pause, three load tries 250 ms apart, the length
// probe, the history copy's "on its way", the length cache of 300; the
// screen reader's names and values; golden frames of the bubble's faces and
// of the bars with the chip, light and dark, both directions.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/theme_colors.h"
#include "controls/voice_bars.h"
#include "controls/voice_bubble.h"
#include "controls/voice_mic.h"
#include "runtime/clock.h"
#include "tests/controls/voice_fakes.h"
#include "tests/ui/support.h"
#include "ui/a11y.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;
using namespace voicefake;

namespace {

const a11y::SemanticsNode* findVoiceNode(const std::vector<a11y::SemanticsNode>& nodes,
                                    const std::function<bool(const a11y::SemanticsNode&)>& test) {
  for (const auto& n : nodes) {
    if (test(n)) return &n;
    if (auto* c = findVoiceNode(n.children, test)) return c;
  }
  return nullptr;
}

struct BubbleRig {
  BubbleRig() {
    WremColors::resetForTesting();
    voicePeaksClearForTesting();
    voiceLengthsClearForTesting();
    saved = appSignals();
    appSignals() = signals;
    voicePlayerMaker() = [l = players] { return std::make_shared<FakePlayer>(l); };
    voicePeaksReader() = [](std::string) {
      Peaks p;
      for (int i = 0; i < 30; ++i) p.push_back(0.25 + 0.75 * std::abs(std::sin(i * 0.5)));
      return rt::ready(std::optional<Peaks>(p));
    };
    auto& h = voiceBubbleHooks();
    h.coming = [this](const std::string& p) { return coming.count(p) > 0; };
    h.comingChanged = &comingTick;
    h.fileMs = [this](std::string p) {
      ++lengthReads;
      return rt::ready(headerMs.count(p) ? std::optional(headerMs[p]) : std::nullopt);
    };
    h.plainView = [this](const std::string& p) {
      ++viewsOpen;
      return VoiceBubbleHooks::View{p, [this] { --viewsOpen; }};
    };
    h.exists = [this](const std::string& p) { return !gone.count(p); };
    root = std::make_shared<OverlayEntry>([this](BuildContext&) -> El {
      std::vector<El> kids;
      for (std::size_t i = 0; i < paths.size(); ++i) {
        kids.push_back(make<VoiceBubble>(Key(keys[i]), VoiceBubble::Props{.path = paths[i], .onPlay = [this] { ++plays; }}));
      }
      return coloredBox(WremColors::surface(), Column({.children = std::move(kids)}));
    });
    host.setRoot(make<Overlay>({.initialEntries = {root}}));
  }
  ~BubbleRig() {
    paths.clear();
    root->markNeedsBuild();
    host.pump();
    clock->advance(100);
    EXPECT_EQ(viewsOpen, 0) << "every plain view is closed";
    resetVoiceBubbleHooks();
    voicePeaksReader() = [](std::string p) { return peaksOff(std::move(p)); };
    voicePlayerMaker() = nullptr;
    appSignals() = saved;
    voicePeaksClearForTesting();
    voiceLengthsClearForTesting();
    WremColors::resetForTesting();
  }
  void show(std::vector<std::string> ps) {
    paths = std::move(ps);
    root->markNeedsBuild();
    run(10);
  }
  void run(std::int64_t ms) {
    clock->advance(ms);
    host.pump();
  }
  VoiceBubbleState& bubble(int i) { return *keys[i].currentState<VoiceBubbleState>(); }
  rt::ScopedVirtualClock clock;
  std::shared_ptr<TestSignals> signals = std::make_shared<TestSignals>();
  std::shared_ptr<AppSignals> saved;
  std::shared_ptr<PlayerLog> players = std::make_shared<PlayerLog>();
  std::set<std::string> coming, gone;
  std::map<std::string, std::int64_t> headerMs{{"/a.wav", 12'000}, {"/b.wav", 5'000}};
  rt::Notifier comingTick;
  int lengthReads = 0, viewsOpen = 0, plays = 0;
  std::vector<std::string> paths;
  std::vector<GlobalKey> keys{GlobalKey("b0"), GlobalKey("b1"), GlobalKey("b2")};
  OverlayEntryPtr root;
  HeadlessHost host{{320, 240}};
};

// The player a bubble holds (the first player made after it was shown).
FakePlayer* livePlayer(BubbleRig& rig, const std::string& file) {
  for (auto* p : rig.players->live) {
    if (p->file == file) return p;
  }
  return nullptr;
}

}  // namespace

TEST(VoiceBubble, OpensNothingUntilPlayedThenOneVoiceAtATime) {
  BubbleRig rig;
  rig.show({"/a.wav", "/b.wav"});
  EXPECT_EQ(rig.viewsOpen, 0) << "no plain view before the first play";
  EXPECT_EQ(rig.bubble(0).lengthUs(), 12'000'000) << "the length from the header";
  EXPECT_EQ(rig.bubble(0).timeLabel(), "0:12");
  EXPECT_TRUE(rig.bubble(0).peaks());
  rig.bubble(0).toggle();
  rig.run(10);
  EXPECT_TRUE(rig.bubble(0).playing());
  EXPECT_EQ(rig.plays, 1) << "the on-play callback runs before playback";
  EXPECT_EQ(voiceHoldsOf("/a.wav"), 1) << "the file is held while loaded";
  rig.bubble(1).toggle();
  rig.run(10);
  EXPECT_FALSE(rig.bubble(0).playing()) << "the second bubble pauses the first";
  EXPECT_TRUE(rig.bubble(1).playing());
  EXPECT_EQ(VoiceTurn::owner(), &rig.bubble(1));

  // A second bubble created for the same file reads neither length nor peaks again.
  const int reads = rig.lengthReads;
  rig.show({"/a.wav", "/b.wav", "/a.wav"});
  EXPECT_EQ(rig.lengthReads, reads);
  EXPECT_EQ(rig.bubble(2).lengthUs(), 12'000'000);
}

TEST(VoiceBubble, PreviewAndBubbleShareTheTurn) {
  BubbleRig rig;
  rig.show({"/a.wav"});
  rig.bubble(0).toggle();
  rig.run(10);
  ASSERT_TRUE(rig.bubble(0).playing());
  bool previewPaused = false;
  int previewOwner = 0;
  VoiceTurn::take(&previewOwner, [&] { previewPaused = true; });
  rig.run(10);
  EXPECT_FALSE(rig.bubble(0).playing()) << "the preview pauses a playing bubble";
  rig.bubble(0).toggle();
  rig.run(10);
  EXPECT_TRUE(previewPaused) << "and the bubble pauses the preview";
}

TEST(VoiceBubble, TheLockStopsAndTheNextTapResumes) {
  BubbleRig rig;
  rig.show({"/a.wav"});
  rig.bubble(0).toggle();
  rig.run(10);
  auto* p = livePlayer(rig, "/a.wav");
  ASSERT_TRUE(p);
  p->at(3'000'000);
  rig.run(10);
  EXPECT_EQ(rig.bubble(0).positionUs(), 3'000'000);
  rig.signals->lock(true);
  rig.run(10);
  EXPECT_FALSE(rig.bubble(0).playing());
  EXPECT_FALSE(rig.bubble(0).ready()) << "stopped: the file is let go";
  EXPECT_EQ(voiceHoldsOf("/a.wav"), 0);
  EXPECT_EQ(rig.viewsOpen, 0);
  rig.bubble(0).toggle();
  rig.run(10);
  EXPECT_FALSE(rig.bubble(0).playing()) << "a tap while locked does nothing";
  rig.signals->lock(false);
  rig.bubble(0).toggle();
  rig.run(10);
  EXPECT_TRUE(rig.bubble(0).playing());
  const auto& calls = rig.players->players[p->index()];
  EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const auto& c) { return c.what == "seek" && c.arg == "3000000"; }))
      << "resumed at the last position";
}

TEST(VoiceBubble, PathChangeWhilePlayingSwapsAtThePause) {
  BubbleRig rig;
  rig.show({"/a.wav"});
  rig.bubble(0).toggle();
  rig.run(10);
  rig.show({"/a.ogg"});
  EXPECT_TRUE(rig.bubble(0).playing());
  EXPECT_EQ(rig.bubble(0).heldPath(), "/a.wav") << "the old file keeps playing";
  EXPECT_EQ(voiceLengthOf("/a.ogg")->count(), 12'000'000) << "the length carried over";
  rig.bubble(0).toggle();
  rig.run(10);
  EXPECT_FALSE(rig.bubble(0).heldPath()) << "swapped at the pause";
  EXPECT_EQ(voiceHoldsOf("/a.wav"), 0);
  rig.bubble(0).toggle();
  rig.run(10);
  EXPECT_EQ(rig.bubble(0).heldPath(), "/a.ogg");
}

TEST(VoiceBubble, ThreeLoadTriesAPartThenTheNextTapTriesAgain) {
  BubbleRig rig;
  rig.show({"/a.wav"});
  rig.players->failLoads = 3;
  rig.bubble(0).toggle();
  rig.run(0);
  auto loadsOf = [&] {
    int n = 0;
    for (const auto& pl : rig.players->players) {
      for (const auto& c : pl) n += c.what == "setFile";
    }
    return n;
  };
  EXPECT_EQ(loadsOf(), 1);
  rig.run(249);
  EXPECT_EQ(loadsOf(), 1);
  rig.run(1);
  EXPECT_EQ(loadsOf(), 2) << "250 ms apart";
  rig.run(250);
  EXPECT_EQ(loadsOf(), 3);
  rig.run(300);
  EXPECT_EQ(loadsOf(), 3) << "three tries, then it rests";
  EXPECT_FALSE(rig.bubble(0).ready());
  EXPECT_FALSE(rig.bubble(0).missing()) << "the normal face stays";
  EXPECT_EQ(rig.viewsOpen, 0);
  rig.bubble(0).toggle();
  rig.run(10);
  EXPECT_TRUE(rig.bubble(0).playing());
}

TEST(VoiceBubble, ProbeComingAndMissing) {
  BubbleRig rig;
  rig.headerMs.clear();
  rig.players->durationUs = 7'000'000;
  rig.coming.insert("/late.wav");
  rig.gone.insert("/gone.wav");
  rig.show({"/x.wav", "/late.wav", "/gone.wav"});
  EXPECT_EQ(rig.bubble(0).lengthUs(), 0) << "no header length: zero until the probe";
  rig.run(400);
  EXPECT_EQ(rig.bubble(0).lengthUs(), 7'000'000) << "the 400 ms probe takes the player's length";
  EXPECT_EQ(rig.viewsOpen, 0) << "the probe's view is closed";
  EXPECT_TRUE(rig.bubble(1).coming());
  EXPECT_TRUE(rig.bubble(2).missing());
  rig.bubble(2).toggle();
  rig.run(10);
  EXPECT_FALSE(rig.bubble(2).playing()) << "the unavailable face opens no player";
  voiceLengthSet("/late.wav", std::chrono::microseconds(99));
  rig.coming.clear();
  rig.headerMs["/late.wav"] = 4'000;
  rig.comingTick.notifyListeners();
  rig.run(10);
  EXPECT_FALSE(rig.bubble(1).coming());
  EXPECT_EQ(rig.bubble(1).lengthUs(), 4'000'000) << "the arrived file is measured again";
}

TEST(VoiceBubble, LengthCacheKeepsThreeHundred) {
  voiceLengthsClearForTesting();
  for (int i = 0; i < 300; ++i) voiceLengthKnown("/v" + std::to_string(i), i);
  EXPECT_EQ(voiceLengthsHeld(), 300u);
  voiceLengthKnown("/v0", 5);  // an update keeps its place
  voiceLengthKnown("/new", 1);
  EXPECT_EQ(voiceLengthsHeld(), 300u);
  EXPECT_FALSE(voiceLengthOf("/v0")) << "the oldest goes";
  EXPECT_TRUE(voiceLengthOf("/v1"));
  EXPECT_TRUE(voiceLengthOf("/new"));
  voiceLengthsClearForTesting();
}

TEST(VoiceBubble, ScreenReaderReadsThePlayingValue) {
  BubbleRig rig;
  rig.show({"/a.wav"});
  auto tree = a11y::semanticsTree(rig.host.view());
  auto* node = findVoiceNode(tree, [](const auto& n) { return n.name == "Voice message"; });
  ASSERT_TRUE(node);
  EXPECT_EQ(node->role, a11y::Role::button);
  EXPECT_EQ(node->description, "0:12") << "a button reads its value as its description";
  node->onTap();
  rig.run(10);
  livePlayer(rig, "/a.wav")->at(3'000'000);
  rig.run(10);
  tree = a11y::semanticsTree(rig.host.view());
  node = findVoiceNode(tree, [](const auto& n) { return n.name == "Voice message"; });
  ASSERT_TRUE(node);
  EXPECT_EQ(node->description, "Playing, 0:03 / 0:12");
}

TEST(VoiceBubble, Faces) {
  for (bool light : {true, false}) {
    for (bool rtl : {false, true}) {
      BubbleRig rig;
      WremColors::setLight(light);
      rig.coming.insert("/late.wav");
      rig.gone.insert("/gone.wav");
      rig.host.view().setMotionStillOverride(true);
      auto progress = std::make_shared<DisguiseProgress>(0.4);
      auto faces = std::make_shared<OverlayEntry>([&](BuildContext&) -> El {
        auto bubble = [&](int i, std::string path, bool own, bool disguised) {
          BoxDecoration d;
          d.color = own ? WremColors::amber() : WremColors::bubbleIn();
          d.borderRadius = BorderRadius::circular(14);
          return make<Container>({.padding = EdgeInsets::all(10),
                                  .decoration = d,
                                  .child = make<VoiceBubble>(Key(rig.keys[std::size_t(i)]),
                                                             VoiceBubble::Props{.path = std::move(path),
                                                                                .own = own,
                                                                                .disguised = disguised})});
        };
        BoxDecoration mk;
        mk.color = WremColors::amber();
        mk.borderRadius = BorderRadius::circular(14);
        return directionality(
            rtl ? TextDirection::rtl : TextDirection::ltr,
            coloredBox(WremColors::surface(),
                       padding(EdgeInsets::all(8),
                               Column({.crossAxisAlignment = CrossAxisAlignment::start,
                                       .spacing = 8,
                                       .children = {bubble(0, "/a.wav", false, false), bubble(1, "/b.wav", true, true),
                                                    bubble(2, "/late.wav", false, false),
                                                    make<Container>({.padding = EdgeInsets::all(10),
                                                                     .decoration = mk,
                                                                     .child = make<VoiceMakingBubble>(
                                                                         {.progress = progress, .own = true})})}}))));
      });
      rig.host.resize({260, 300});
      rig.host.setRoot(keyed(Key("faces"), make<Overlay>({.initialEntries = {faces}})));
      rig.run(10);
      rig.bubble(1).toggle();
      rig.run(10);
      livePlayer(rig, "/b.wav")->at(2'000'000);
      rig.run(10);
      rig.host.pump();
      uitest::expectGoldenIn(rig.host, "tests/controls/goldens", "",
                             std::string("voice-bubble-") + (light ? "light" : "dark") + (rtl ? "-rtl" : ""));
      rig.host.setRoot(keyed(Key("rig"), make<Overlay>({.initialEntries = {rig.root}})));
      rig.paths.clear();
      rig.run(10);
      EXPECT_EQ(rig.viewsOpen, 0) << "after the faces went";
    }
  }
}

TEST(VoiceBars, LockedPreviewWithTheChipAndTheHeldBar) {
  for (bool light : {true, false}) {
    for (bool rtl : {false, true}) {
      rt::ScopedVirtualClock clock;
      WremColors::resetForTesting();
      WremColors::setLight(light);
      int chips = 0;
      std::vector<double> levels;
      for (int i = 0; i < 40; ++i) levels.push_back(0.5 + 0.45 * std::sin(i * 0.9));
      Peaks peaks;
      for (int i = 0; i < 30; ++i) peaks.push_back(0.3 + 0.7 * std::abs(std::sin(i * 0.4)));
      HeadlessHost host({480, 220});
      host.view().setMotionStillOverride(true);
      host.setRoot(directionality(
          rtl ? TextDirection::rtl : TextDirection::ltr,
          coloredBox(WremColors::surface(),
                     Column({.mainAxisAlignment = MainAxisAlignment::end,
                             .children = {make<VoiceRecordBar>({.clock = "0:07",
                                                                .slide = 40,
                                                                .disguised = true,
                                                                .levels = levels,
                                                                .releaseText = "Release to cancel",
                                                                .slideText = "Slide to cancel",
                                                                .disguisedSlideText = "Voice hidden · slide to cancel",
                                                                .closeLabel = "Close"}),
                                          make<VoiceLockedBar>({.clock = "0:12", .levels = levels}),
                                          make<VoiceLockedBar>({.preview = true,
                                                                .clock = "0:03",
                                                                .peaks = peaks,
                                                                .played = 0.25,
                                                                .playing = true,
                                                                .disguised = true,
                                                                .onChip = [&] { ++chips; }})}}))));
      host.advance(400);
      uitest::expectGoldenIn(host, "tests/controls/goldens", "",
                             std::string("voice-bars-") + (light ? "light" : "dark") + (rtl ? "-rtl" : ""));
      const auto tree = a11y::semanticsTree(host.view());
      auto* chip = findVoiceNode(tree, [](const auto& n) { return n.name == "Disguise this note"; });
      ASSERT_TRUE(chip);
      EXPECT_EQ(chip->role, a11y::Role::toggleButton);
      EXPECT_EQ(chip->checked, true);
      EXPECT_EQ(chip->description, "Disguised");
      chip->onTap();
      EXPECT_EQ(chips, 1);
      EXPECT_TRUE(findVoiceNode(tree, [](const auto& n) { return n.name == "Stop recording"; }));
      EXPECT_TRUE(findVoiceNode(tree, [](const auto& n) { return n.name == "Delete voice note"; }));
      EXPECT_TRUE(findVoiceNode(tree, [](const auto& n) { return n.name == "Pause"; }));
    }
  }
  WremColors::resetForTesting();
}

TEST(VoiceBars, ChipWordAndLockPill) {
  EXPECT_TRUE(MaskChip::wordShows(1.0, 400));
  EXPECT_TRUE(MaskChip::wordShows(1.2, 400));
  EXPECT_FALSE(MaskChip::wordShows(1.3, 400)) << "10 pt drawn larger than 12";
  EXPECT_FALSE(MaskChip::wordShows(1.0, 339)) << "a narrow screen";
  EXPECT_TRUE(VoiceLockPill::closedAt(0.95));
  EXPECT_FALSE(VoiceLockPill::closedAt(0.94));
}
