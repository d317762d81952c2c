// The hold-to-talk recorder over a fake recording service, real take files in
// a temporary folder and the virtual clock: holds, slides, the lock, the
// silent recorder's clock, the 30-minute limit, stops, the desktop tap guard,
// right-to-left slides, disposal, the microphone's failures; the disguise
// with fake starters; the preview's playback sharing the one voice turn. Every
// test ends with a folder that holds nothing the host was not given.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controls/press_scale.h"
#include "controls/theme_colors.h"
#include "controls/voice_mic.h"
#include "controls/voice_parts.h"
#include "l10n/desk_words.h"
#include "runtime/clock.h"
#include "tests/controls/voice_fakes.h"
#include "tests/ui/support.h"
#include "ui/a11y.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "voice/mask_jobs.h"
#include "voice/voice_lengths.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;
using namespace voicefake;

namespace {

struct FakeLive final : LiveDisguise {
  explicit FakeLive(std::string p) : path(std::move(p)) {}
  rt::Task<std::optional<std::string>> finish() override {
    ++finished;
    if (cancelled || fails) return rt::ready(std::optional<std::string>());
    const auto out = voice::maskPathOf(path);
    std::filesystem::copy_file(path, out, std::filesystem::copy_options::overwrite_existing);
    return rt::ready(std::optional<std::string>(out));
  }
  void cancel() override { cancelled = true; }
  std::string path;
  bool cancelled = false;
  bool fails = false;
  int finished = 0;
};

struct FakeWhole final : WholeDisguise {
  FakeWhole(std::string s, std::string o, std::function<void(double)> p)
      : source(std::move(s)), output(std::move(o)), progress(std::move(p)) {}
  rt::Task<bool> done() override { return result.task(); }
  void cancel() override { cancelled = true; }
  // Writes the copy (even after a cancel, as a late worker might) and answers.
  void finish(bool ok) {
    if (ok) appendBytes(output, 100);
    result.complete(ok);
  }
  std::string source, output;
  std::function<void(double)> progress;
  rt::Completer<bool> result;
  bool cancelled = false;
};

struct MicRig {
  struct Options {
    bool disguise = false;
    bool disguiseFixed = false;
    bool rtl = false;
    bool desktop = false;
  };
  explicit MicRig(Options o) : opts(o) {
    WremColors::resetForTesting();
    voicePeaksClearForTesting();
    loc::setDesktopFlag(o.desktop);
    savedSignals = appSignals();
    appSignals() = signals;
    voiceRecorderMaker() = [s = script] { return std::make_unique<FakeMic>(s); };
    voicePlayerMaker() = [l = players] { return std::make_shared<FakePlayer>(l); };
    auto& h = voiceMicHooks();
    h.temporaryFolder = [this] { return rt::ready(folder.path.string()); };
    h.shred = [this](std::string p) {
      shredded.push_back(p);
      std::filesystem::remove(p);
      return rt::ready();
    };
    h.room = [this](std::int64_t ms, bool withTake) {
      roomAsks.push_back({ms, withTake});
      return rt::ready(roomOk);
    };
    h.toast = [this](std::string t) { toasts.push_back(std::move(t)); };
    h.previewPeaks = [](std::string) { return rt::ready(std::optional<Peaks>(Peaks(30, 0.5))); };
    hapticSink() = [this](Haptic x) { haptics.push_back(x); };
    savedLive = HoldToTalkMicState::startLive;
    savedWhole = HoldToTalkMicState::startWhole;
    HoldToTalkMicState::startLive = [this](const std::string& p) {
      lives.push_back(std::make_shared<FakeLive>(p));
      return lives.back();
    };
    HoldToTalkMicState::startWhole = [this](const std::string& s, const std::string& out,
                                            std::function<void(double)> pr) {
      wholes.push_back(std::make_shared<FakeWhole>(s, out, std::move(pr)));
      return wholes.back();
    };
    entry = std::make_shared<OverlayEntry>([this](BuildContext&) -> El {
      std::vector<El> kids;
      if (shown) {
        kids.push_back(make<Positioned>(
            {.right = 8, .bottom = 8,
             .child = make<HoldToTalkMic>(Key(key), HoldToTalkMic::Props{.disguise = opts.disguise,
                                                                         .disguiseFixed = opts.disguiseFixed,
                                                                         .onTake = [this](VoiceTake t) {
                                                                           takes.push_back(std::move(t));
                                                                         },
                                                                         .mayStart = [this] { return mayStart; }})}));
      }
      return coloredBox(WremColors::surface(), make<Stack>({.children = std::move(kids)}));
    });
    host.setRoot(directionality(o.rtl ? TextDirection::rtl : TextDirection::ltr,
                                make<Overlay>({.initialEntries = {entry}})));
    host.pump();
  }
  ~MicRig() {
    hide();
    clock->advance(1000);
    // Jobs the test left running end as a cancelled worker does.
    for (auto& w : wholes) {
      if (!w->result.isCompleted()) w->finish(false);
    }
    clock->advance(10);
    // The host owns what it was given; everything else must be gone.
    for (const auto& t : takes) {
      std::filesystem::remove(t.path);
      if (t.maskedPath) std::filesystem::remove(*t.maskedPath);
      if (t.making) t.making->cancel();
    }
    clock->advance(1000);
    EXPECT_TRUE(folder.files().empty()) << "left behind: " << (folder.files().empty() ? "" : folder.files().front());
    HoldToTalkMicState::startLive = savedLive;
    HoldToTalkMicState::startWhole = savedWhole;
    resetVoiceMicHooks();
    hapticSink() = nullptr;
    voiceRecorderMaker() = nullptr;
    voicePlayerMaker() = nullptr;
    appSignals() = savedSignals;
    loc::setDesktopFlag(false);
    WremColors::resetForTesting();
  }
  HoldToTalkMicState& mic() { return *key.currentState<HoldToTalkMicState>(); }
  Offset centre() { return host.rectOf(key)->center(); }
  void down() { host.pointerDown(centre(), 1, PointerDevice::touch); }
  void move(double dx, double dy) { host.pointerMove(centre() + Offset{dx, dy}, 1, PointerDevice::touch); }
  void up() { host.pointerUp(centre(), 1, PointerDevice::touch); }
  // Press and hold until recording starts.
  void hold() {
    down();
    run(500);
    ASSERT_EQ(mic().stage(), VoiceStage::holding);
  }
  // Time passes while the microphone writes sound.
  void record(std::int64_t ms) {
    for (std::int64_t t = 0; t < ms; t += 100) {
      script->sound(100);
      clock->advance(100);
    }
    host.pump();
  }
  void run(std::int64_t ms) {
    clock->advance(ms);
    host.pump();
  }
  void hide() {
    if (!shown) return;
    shown = false;
    entry->markNeedsBuild();
    host.pump();
  }
  int count(Haptic h) const { return int(std::count(haptics.begin(), haptics.end(), h)); }

  Options opts;
  rt::ScopedVirtualClock clock;
  TempFolder folder;
  std::shared_ptr<TestSignals> signals = std::make_shared<TestSignals>();
  std::shared_ptr<AppSignals> savedSignals;
  std::shared_ptr<MicScript> script = std::make_shared<MicScript>();
  std::shared_ptr<PlayerLog> players = std::make_shared<PlayerLog>();
  LiveStarter savedLive;
  WholeStarter savedWhole;
  std::vector<std::shared_ptr<FakeLive>> lives;
  std::vector<std::shared_ptr<FakeWhole>> wholes;
  std::vector<VoiceTake> takes;
  std::vector<std::string> shredded, toasts;
  std::vector<std::pair<std::int64_t, bool>> roomAsks;
  std::vector<Haptic> haptics;
  bool roomOk = true;
  bool mayStart = true;
  bool shown = true;
  OverlayEntryPtr entry;
  GlobalKey key{"mic"};
  HeadlessHost host{{400, 700}};
};

}  // namespace

TEST(HoldToTalkMic, HoldReleaseSendsAndTooShortIsDiscarded) {
  {
    MicRig rig({});
    rig.hold();
    EXPECT_EQ(rig.count(Haptic::mediumImpact), 1);
    ASSERT_TRUE(rig.mic().recPath());
    EXPECT_EQ(std::filesystem::path(*rig.mic().recPath()).filename().string().rfind("vn_", 0), 0u);
    EXPECT_EQ(rig.roomAsks.front(), std::make_pair(std::int64_t(60'000), true));
    rig.record(1500);
    EXPECT_EQ(rig.mic().clockText(), "0:01");
    rig.up();
    rig.run(200);
    ASSERT_EQ(rig.takes.size(), 1u);
    EXPECT_GE(rig.takes[0].ms, 1400) << "the length by the file's header";
    EXPECT_FALSE(rig.takes[0].disguised);
    EXPECT_TRUE(std::filesystem::exists(rig.takes[0].path));
    EXPECT_EQ(rig.mic().stage(), VoiceStage::idle);
    EXPECT_FALSE(rig.mic().bar()) << "the bar is gone 180 ms after it left";
  }
  {
    MicRig rig({});
    rig.hold();
    rig.record(300);
    rig.up();
    rig.run(200);
    EXPECT_TRUE(rig.takes.empty()) << "under 400 ms: nothing handed over";
    EXPECT_EQ(rig.shredded.size(), 1u) << "the take is shredded";
    EXPECT_EQ(rig.count(Haptic::lightImpact), 1);
  }
}

TEST(HoldToTalkMic, SlidesCancelLockAndMirror) {
  struct Row {
    const char* what;
    bool rtl;
    std::vector<Offset> moves;
    bool sent;
    bool locked;
  };
  const std::vector<Row> rows{
      {"91 px to the start edge cancels", false, {{-91, 0}}, false, false},
      {"sliding back before release sends", false, {{-91, 0}, {-20, 0}}, true, false},
      {"right to left: 91 px to the right cancels", true, {{91, 0}}, false, false},
      {"right to left: to the left sends", true, {{-91, 0}}, true, false},
      {"80 px up locks, later moves change nothing", false, {{0, -80}, {-120, -10}}, false, true},
      {"79 px up does not lock", false, {{0, -79}}, true, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    MicRig rig({.rtl = r.rtl});
    rig.hold();
    rig.record(1000);
    for (auto m : r.moves) rig.move(m.dx, m.dy);
    rig.up();
    rig.run(200);
    EXPECT_EQ(rig.takes.size(), r.sent ? 1u : 0u);
    EXPECT_EQ(rig.mic().stage() == VoiceStage::locked, r.locked);
    if (r.locked) {
      EXPECT_EQ(rig.count(Haptic::heavyImpact), 1);
      rig.record(500);
      rig.mic().stop();
      rig.run(100);
      EXPECT_EQ(rig.mic().stage(), VoiceStage::preview);
      rig.mic().sendHeld();
      rig.run(200);
      EXPECT_EQ(rig.takes.size(), 1u) << "sent from the preview";
    }
    if (!r.sent && !r.locked) {
      EXPECT_GE(rig.count(Haptic::mediumImpact), 2) << "arming gives a medium impact";
    }
  }
}

TEST(HoldToTalkMic, SilentRecorderClockRunsFromTwoSeconds) {
  MicRig rig({});
  rig.hold();
  rig.run(1900);
  EXPECT_EQ(rig.mic().clockText(), "0:00");
  rig.run(100);
  EXPECT_EQ(rig.mic().clockText(), "0:02");
  rig.run(1000);
  EXPECT_EQ(rig.mic().clockText(), "0:03");
  rig.mic().abort();
  rig.run(200);
}

TEST(HoldToTalkMic, ThirtyMinutesStopsIntoThePreview) {
  MicRig rig({});
  rig.hold();
  rig.script->sound(100);
  rig.clock->advance(HoldToTalkMicState::maxLength + 200);
  rig.host.pump();
  EXPECT_EQ(rig.mic().stage(), VoiceStage::preview);
  EXPECT_EQ(rig.toasts, std::vector<std::string>{"Voice notes stop at 30 minutes. Listen to it, then send it."});
  rig.up();
  rig.run(200);
  EXPECT_EQ(rig.mic().stage(), VoiceStage::preview) << "lifting the finger later changes nothing";
  EXPECT_TRUE(rig.takes.empty());
  rig.mic().abort();
  rig.run(200);
  EXPECT_EQ(rig.mic().stage(), VoiceStage::idle);
}

TEST(HoldToTalkMic, DesktopTapRecordsLockedAfterTheGuard) {
  MicRig rig({.desktop = true});
  rig.run(200);
  rig.host.tap(rig.centre());
  rig.run(100);
  EXPECT_EQ(rig.mic().stage(), VoiceStage::idle) << "a click within 700 ms of the control appearing is ignored";
  rig.run(600);
  rig.host.tap(rig.centre());
  rig.run(100);
  EXPECT_EQ(rig.mic().stage(), VoiceStage::locked);
  // Stop within 400 ms discards.
  rig.mic().stop();
  rig.run(200);
  EXPECT_EQ(rig.mic().stage(), VoiceStage::idle);
  EXPECT_TRUE(rig.takes.empty());
  EXPECT_EQ(rig.shredded.size(), 1u);
}

TEST(HoldToTalkMic, ScreenReaderPressRecordsLocked) {
  MicRig rig({.desktop = true});
  const auto tree = a11y::semanticsTree(rig.host.view());
  const a11y::SemanticsNode* node = nullptr;
  std::function<void(const std::vector<a11y::SemanticsNode>&)> find = [&](const auto& nodes) {
    for (const auto& n : nodes) {
      if (n.name == "Record a voice note") node = &n;
      find(n.children);
    }
  };
  find(tree);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->role, a11y::Role::button);
  ASSERT_TRUE(node->onTap) << "the reader's action records";
  node->onTap();
  rig.run(100);
  EXPECT_EQ(rig.mic().stage(), VoiceStage::locked) << "no guard for the screen reader's action";
  rig.record(1000);
  rig.mic().stop();
  rig.run(100);
  rig.mic().sendHeld();
  rig.run(200);
  ASSERT_EQ(rig.takes.size(), 1u);
}

TEST(HoldToTalkMic, DisposalWhileHoldingShredsAndHandsNothing) {
  MicRig rig({});
  rig.hold();
  rig.record(800);
  const auto path = *rig.mic().recPath();
  rig.hide();
  rig.run(100);
  EXPECT_TRUE(rig.takes.empty());
  EXPECT_EQ(rig.script->disposed, 1);
  EXPECT_NE(std::find(rig.shredded.begin(), rig.shredded.end(), path), rig.shredded.end());
  EXPECT_EQ(voice::voiceRecording().value(), 0) << "the recording count is released";
}

TEST(HoldToTalkMic, MicFailuresAndRoom) {
  {
    MicRig rig({});
    rig.script->permission = false;
    rig.down();
    rig.run(500);
    EXPECT_EQ(rig.mic().stage(), VoiceStage::idle);
    EXPECT_EQ(rig.toasts, std::vector<std::string>{"mic refused"});
    rig.up();
  }
  {
    MicRig rig({});
    rig.script->startFails = true;
    rig.down();
    rig.run(500);
    EXPECT_EQ(rig.mic().stage(), VoiceStage::idle);
    EXPECT_EQ(rig.toasts, std::vector<std::string>{"mic failed"});
    EXPECT_FALSE(rig.mic().bar());
    rig.up();
  }
  {
    MicRig rig({});
    rig.roomOk = false;
    rig.down();
    rig.run(600);
    EXPECT_EQ(rig.mic().stage(), VoiceStage::idle) << "no room at the start: discarded";
    EXPECT_EQ(rig.toasts.back(), "Not enough free space on this phone. Free up some space and try again.");
    rig.up();
  }
  {
    MicRig rig({});
    rig.mayStart = false;
    rig.down();
    rig.run(600);
    EXPECT_EQ(rig.script->started, 0) << "the host refused";
    rig.up();
  }
  {
    MicRig rig({});
    rig.hold();
    rig.record(1000);
    rig.signals->lock(true);
    rig.run(200);
    EXPECT_EQ(rig.mic().stage(), VoiceStage::idle) << "the app lock discards the take";
    EXPECT_TRUE(rig.takes.empty());
    rig.up();
  }
}

// ---- The disguise ----------------------------------------------------------------------------------------------------

TEST(VoiceDisguise, LiveCopyServesATenSecondNote) {
  MicRig rig({.disguise = true});
  rig.mic().tapRecord();
  rig.run(100);
  ASSERT_EQ(rig.lives.size(), 1u) << "the live disguise follows the take";
  rig.record(10'000);
  rig.mic().stop();
  rig.run(100);
  ASSERT_EQ(rig.mic().stage(), VoiceStage::preview);
  ASSERT_TRUE(rig.mic().masking());
  EXPECT_TRUE(rig.mic().masking()->done());
  EXPECT_TRUE(rig.mic().masking()->result());
  EXPECT_TRUE(rig.wholes.empty()) << "no whole-file job";
  rig.mic().sendHeld();
  rig.run(200);
  ASSERT_EQ(rig.takes.size(), 1u);
  EXPECT_TRUE(rig.takes[0].disguised);
  EXPECT_EQ(rig.takes[0].maskedPath, voice::maskPathOf(rig.takes[0].path));
  EXPECT_FALSE(rig.takes[0].making);
}

TEST(VoiceDisguise, MadeAheadThenCancelledOnSendWithTheChipOff) {
  MicRig rig({});
  rig.mic().tapRecord();
  rig.run(100);
  rig.record(90'000);
  rig.mic().stop();
  rig.run(100);
  ASSERT_EQ(rig.wholes.size(), 1u) << "a 90 s note is disguised ahead";
  rig.wholes[0]->progress(0.5);
  rig.wholes[0]->finish(true);
  rig.run(10);
  ASSERT_TRUE(rig.mic().masking()->result());
  const auto copy = *rig.mic().masking()->result();
  rig.mic().sendHeld();
  rig.run(200);
  ASSERT_EQ(rig.takes.size(), 1u);
  EXPECT_FALSE(rig.takes[0].disguised);
  EXPECT_FALSE(rig.takes[0].maskedPath);
  EXPECT_FALSE(std::filesystem::exists(copy)) << "the copy made ahead is shredded";
  EXPECT_NE(std::find(rig.shredded.begin(), rig.shredded.end(), copy), rig.shredded.end());
}

TEST(VoiceDisguise, ThreeMinutesSentWithTheChipOnCarriesAMaking) {
  MicRig rig({});
  rig.mic().tapRecord();
  rig.run(100);
  rig.record(180'000);
  rig.mic().stop();
  rig.run(100);
  EXPECT_TRUE(rig.wholes.empty()) << "nothing made ahead for three minutes";
  EXPECT_FALSE(rig.mic().masking());
  rig.mic().flipChip();
  rig.run(10);
  ASSERT_EQ(rig.wholes.size(), 1u) << "switching on starts the whole-file job";
  EXPECT_TRUE(rig.mic().disguiseOn());
  rig.wholes[0]->progress(0.25);
  EXPECT_EQ(rig.mic().masking()->progress()->value(), 0.25);
  rig.mic().sendHeld();
  rig.run(200);
  ASSERT_EQ(rig.takes.size(), 1u);
  auto& take = rig.takes[0];
  EXPECT_TRUE(take.disguised);
  EXPECT_FALSE(take.maskedPath);
  ASSERT_TRUE(take.making);
  EXPECT_EQ(take.making->progress->value(), 0.25);
  rig.wholes[0]->finish(true);
  rig.run(10);
  ASSERT_TRUE(take.making->file.done());
  EXPECT_EQ(take.making->file.get(), voice::maskPathOf(take.path));
  take.maskedPath = take.making->file.get();
}

TEST(VoiceDisguise, FlipWhilePlayingKeepsThePosition) {
  MicRig rig({.disguise = true});
  rig.mic().tapRecord();
  rig.run(100);
  rig.record(10'000);
  rig.mic().stop();
  rig.run(100);
  rig.mic().togglePlay();
  rig.run(10);
  ASSERT_EQ(rig.players->live.size(), 1u);
  auto* player = rig.players->live[0];
  EXPECT_EQ(player->file, voice::maskPathOf(*rig.mic().previewPath())) << "the disguised copy plays";
  player->at(3'000'000);
  rig.run(10);
  EXPECT_EQ(rig.mic().clockText(), "0:03");
  rig.mic().flipChip();
  rig.run(10);
  EXPECT_EQ(player->file, *rig.mic().previewPath()) << "the own voice now";
  const auto& calls = rig.players->players[player->index()];
  ASSERT_GE(calls.size(), 2u);
  EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const auto& c) { return c.what == "seek" && c.arg == "3000000"; }))
      << "at the same moment";
  EXPECT_EQ(VoiceTurn::owner(), &rig.mic());
  rig.mic().abort();
  rig.run(200);
  EXPECT_EQ(VoiceTurn::owner(), nullptr) << "the preview gave up the turn";
}

TEST(VoiceDisguise, ACancelLeavesNoMaskedFile) {
  MicRig rig({});
  rig.mic().tapRecord();
  rig.run(100);
  rig.record(5'000);
  rig.mic().stop();
  rig.run(100);
  ASSERT_EQ(rig.wholes.size(), 1u);
  const auto out = rig.wholes[0]->output;
  rig.mic().abort();  // delete in preview while the job runs
  rig.run(10);
  EXPECT_TRUE(rig.wholes[0]->cancelled);
  rig.wholes[0]->finish(true);  // a late worker writes its copy anyway
  rig.run(10);
  EXPECT_FALSE(std::filesystem::exists(out)) << "no _m.wav survives a cancel";
}

TEST(VoiceDisguise, TheDevelopersChatCannotSwitchItOff) {
  MicRig rig({.disguiseFixed = true});
  rig.mic().tapRecord();
  rig.run(100);
  rig.record(2'000);
  rig.mic().stop();
  rig.run(100);
  rig.mic().flipChip();
  EXPECT_TRUE(rig.mic().disguiseOn());
  EXPECT_EQ(rig.toasts.back(), "Your voice is disguised in this chat");
  rig.mic().sendHeld();
  rig.run(200);
  ASSERT_EQ(rig.takes.size(), 1u);
  EXPECT_TRUE(rig.takes[0].disguised);
}

TEST(VoiceDisguise, NoRoomAtSendKeepsThePreview) {
  MicRig rig({.disguise = true});
  rig.mic().tapRecord();
  rig.run(100);
  rig.lives.back()->fails = true;
  rig.record(3'000);
  rig.roomOk = false;
  rig.mic().stop();
  rig.run(100);
  ASSERT_TRUE(rig.mic().masking());
  EXPECT_TRUE(rig.mic().masking()->noRoom());
  rig.mic().sendHeld();
  rig.run(100);
  EXPECT_EQ(rig.mic().stage(), VoiceStage::preview) << "the preview stays open";
  EXPECT_EQ(rig.toasts.back(), "Not enough free space on this phone. Free up some space and try again.");
  EXPECT_TRUE(rig.takes.empty());
  rig.mic().abort();
  rig.run(200);
}
