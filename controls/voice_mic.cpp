#include "controls/voice_mic.h"

#include <algorithm>
#include <cmath>

#include "controls/announce.h"
#include "controls/desk_menu.h"
#include "controls/key_ring.h"
#include "controls/press_scale.h"
#include "controls/toast.h"
#include "controls/voice_bars.h"
#include "controls/voice_theme.h"
#include "engine/tor_valve.h"
#include "l10n/desk_words.h"
#include "l10n/l10n.h"
#include "media/voice_takes.h"
#include "runtime/clock.h"
#include "runtime/not_yet.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "ui/screen.h"
#include "vault/shredder.h"
#include "voice/live_mask.h"
#include "voice/mask_jobs.h"
#include "voice/voice_lengths.h"

namespace velmo::controls {

namespace {

using namespace ui;
namespace vt = voicetheme;

class VoiceMicNotYet final : public rt::NotYet {
 public:
  VoiceMicNotYet() : rt::NotYet("VoiceTemporaryFolder") {}
  rt::NotYetError refuse() const { return refused("temporaryFolder"); }
};

VoiceMicHooks defaultMicHooks() {
  VoiceMicHooks h;
  h.temporaryFolder = []() -> rt::Task<std::string> {
    if (auto& tmp = vault::temporaryFolderHook()) return tmp();
    static VoiceMicNotYet notYet;
    return rt::failedTask<std::string>(std::make_exception_ptr(notYet.refuse()));
  };
  h.shred = [](std::string p) { return vault::shredFile(std::move(p)); };
  h.room = [](std::int64_t ms, bool withTake) { return media::roomForVoice(ms, withTake); };
  h.samplesIn = [](const std::string& p) { return voice::samplesIn(p); };
  h.wavMs = [](const std::string& p) { return voice::wavFileMs(p); };
  h.previewPeaks = [](std::string p) { return peaksOff(std::move(p)); };
  return h;
}

rt::Task<void> shredQuietly(std::string path) {
  try {
    auto shredding = voiceMicHooks().shred(std::move(path));
    co_await shredding;
  } catch (...) {
  }
}

void shredLater(const std::optional<std::string>& path) {
  if (path) rt::detach(shredQuietly(*path), "voice shred");
}

// ---- The voice changer behind the starters ---------------------------------------------------------------------------

class LiveOverMask final : public LiveDisguise {
 public:
  explicit LiveOverMask(std::shared_ptr<voice::LiveMask> m) : m_(std::move(m)) {}
  rt::Task<std::optional<std::string>> finish() override { return m_->finish(); }
  void cancel() override { m_->cancel(); }

 private:
  std::shared_ptr<voice::LiveMask> m_;
};

class WholeOverJob final : public WholeDisguise {
 public:
  explicit WholeOverJob(std::shared_ptr<voice::MaskJob> j) : j_(std::move(j)) {}
  rt::Task<bool> done() override { return j_->done(); }
  void cancel() override { j_->cancel(); }

 private:
  std::shared_ptr<voice::MaskJob> j_;
};

}  // namespace

std::shared_ptr<LiveDisguise> startLiveMask(const std::string& path) {
  auto m = voice::LiveMask::start(path);
  if (!m) return nullptr;
  return std::make_shared<LiveOverMask>(std::move(m));
}

std::shared_ptr<WholeDisguise> startWholeMask(const std::string& source, const std::string& output,
                                              std::function<void(double)> progress) {
  auto j = voice::startMaskFile(source, output, std::move(progress));
  if (!j) return nullptr;
  return std::make_shared<WholeOverJob>(std::move(j));
}

VoiceMicHooks& voiceMicHooks() {
  static VoiceMicHooks h = defaultMicHooks();
  return h;
}

void resetVoiceMicHooks() { voiceMicHooks() = defaultMicHooks(); }

LiveStarter HoldToTalkMicState::startLive = [](const std::string& p) { return startLiveMask(p); };
WholeStarter HoldToTalkMicState::startWhole = [](const std::string& s, const std::string& o,
                                                 std::function<void(double)> pr) {
  return startWholeMask(s, o, std::move(pr));
};

// ---- One disguise of a preview ---------------------------------------------------------------------------------------

std::shared_ptr<VoiceMasking> VoiceMasking::start(std::string source, std::shared_ptr<LiveDisguise> live,
                                                  std::function<rt::Task<bool>()> roomCheck, WholeStarter whole) {
  std::shared_ptr<VoiceMasking> m(new VoiceMasking());
  m->source_ = std::move(source);
  m->roomCheck_ = std::move(roomCheck);
  m->whole_ = std::move(whole);
  rt::detach(run(m, std::move(live)), "voice masking");
  return m;
}

rt::Task<void> VoiceMasking::run(std::shared_ptr<VoiceMasking> self, std::shared_ptr<LiveDisguise> live) {
  std::optional<std::string> copy;
  try {
    if (live) {
      if (!self->cancelled_) {
        auto finishing = live->finish();
        copy = co_await finishing;
      } else {
        live->cancel();
      }
    }
  } catch (...) {
    copy.reset();
  }
  if (!copy && !self->cancelled_) {
    bool room = true;
    try {
      auto asking = self->roomCheck_();
      room = co_await asking;
    } catch (...) {
      room = true;
    }
    if (!room) {
      self->noRoom_ = true;
    } else if (!self->cancelled_) {
      const std::string out = voice::maskPathOf(self->source_);
      std::weak_ptr<VoiceMasking> weak = self;
      try {
        self->job_ = self->whole_ ? self->whole_(self->source_, out, [weak](double v) {
          if (auto m = weak.lock(); m && !m->cancelled_) m->progress_->setValue(std::clamp(v, 0.0, 1.0));
        }) : nullptr;
        if (self->job_ && co_await self->job_->done()) copy = out;
      } catch (...) {
        copy.reset();
      }
      if (!copy && !self->cancelled_) {
        bool again = true;
        try {
          auto askingAgain = self->roomCheck_();
          again = co_await askingAgain;
        } catch (...) {
          again = true;
        }
        if (!again) self->noRoom_ = true;
      }
    }
  }
  self->done_ = true;
  if (copy && self->cancelled_) {
    auto shredding = shredQuietly(*copy);
    co_await shredding;
    copy.reset();
  }
  self->result_ = copy;
  self->file_.complete(copy);
}

void VoiceMasking::cancel() {
  if (cancelled_) return;
  cancelled_ = true;
  if (job_) job_->cancel();
  if (result_) {
    shredLater(result_);
    result_.reset();
  }
}

VoiceMaking VoiceMasking::making() {
  std::weak_ptr<VoiceMasking> weak = weak_from_this();
  auto keep = shared_from_this();
  return {.file = file(), .cancel = [keep] { keep->cancel(); }, .progress = progress_};
}

// ---- The bar's overlay entry -----------------------------------------------------------------------------------------

RecordBarEntry::RecordBarEntry(std::function<El(BuildContext&, bool)> builder) {
  entry_ = std::make_shared<OverlayEntry>([this, builder = std::move(builder)](BuildContext& ctx) {
    return builder(ctx, leaving_);
  });
}

void RecordBarEntry::rebuild() {
  if (!removed_) entry_->markNeedsBuild();
}

void RecordBarEntry::leave() {
  if (leaving_ || removed_) return;
  leaving_ = true;
  rebuild();
  later_ = rt::Timer::once(std::int64_t(vt::barLeave.count()), [this] { remove(); });
}

void RecordBarEntry::remove() {
  if (removed_) return;
  removed_ = true;
  later_.cancel();
  if (entry_->mounted()) entry_->remove();
}

// ---- The control -----------------------------------------------------------------------------------------------------

std::unique_ptr<StateBase> HoldToTalkMic::createState() const { return std::make_unique<HoldToTalkMicState>(); }

void HoldToTalkMicState::initState() {
  recorder_ = newVoiceRecorder();
  madeAt_ = rt::appClock().monoMs();
}

std::string HoldToTalkMicState::clockText() const {
  if (stage_ == VoiceStage::preview && (playing_ || positionUs_ > 0)) return voice::voiceClock(positionUs_ / 1000);
  return voice::voiceClock(elapsedMs_);
}

void HoldToTalkMicState::toast(const std::string& text) {
  if (auto& t = voiceMicHooks().toast) {
    t(text);
  } else if (ctx_) {
    showWremToast(*ctx_, text);
  }
}

bool HoldToTalkMicState::desktopTap() const {
  if (loc::desktopFlag()) return true;
  const ScreenInfo* info = maybeScreenInfoOf(const_cast<HoldToTalkMicState*>(this)->context());
  return info && info->accessibleNavigation;
}

// ---- Gestures

void HoldToTalkMicState::pointerDown(const PointerEvent& e) {
  if (downAt_) return;
  downAt_ = e.position;
  downPointer_ = e.pointer;
  holdBegan_ = false;
  holdTimer_ = rt::Timer::once(vt::holdDelayMs, [this] {
    holdBegan_ = true;
    pressBegin();
  });
}

void HoldToTalkMicState::pointerMove(const PointerEvent& e) {
  if (!downAt_ || e.pointer != downPointer_) return;
  const Offset d = e.position - *downAt_;
  if (!holdBegan_) {
    if (std::hypot(d.dx, d.dy) > slopFor(e.device)) {
      holdTimer_.cancel();
      downAt_.reset();
    }
    return;
  }
  pressMove(d);
}

void HoldToTalkMicState::pointerUp(const PointerEvent& e) {
  if (!downAt_ || e.pointer != downPointer_) return;
  downAt_.reset();
  if (!holdBegan_) {
    holdTimer_.cancel();
    // A tap.
    if (desktopTap()) {
      if (rt::appClock().monoMs() - madeAt_ < vt::tapGuardMs) return;
      tapRecord();
    } else {
      haptic(Haptic::selectionClick);
      toast(loc::l10n().chatHoldToRecord());
    }
    return;
  }
  pressEnd();
}

void HoldToTalkMicState::pointerCancel(const PointerEvent& e) {
  if (!downAt_ || e.pointer != downPointer_) return;
  downAt_.reset();
  holdTimer_.cancel();
  if (holdBegan_) pressCancel();
}

void HoldToTalkMicState::pressBegin() {
  const auto& p = element().props;
  if (p.mayStart && !p.mayStart()) return;
  if (stage_ != VoiceStage::idle) return;
  pressed_ = true;
  rt::detach(start(), "voice start");
}

void HoldToTalkMicState::pressMove(Offset fromPress) {
  if (stage_ != VoiceStage::holding) return;
  const bool rtl = directionOf(context()) == TextDirection::rtl;
  const double x = rtl ? -fromPress.dx : fromPress.dx;
  const double up = -fromPress.dy;
  const bool horizontal = -x > up;
  if (horizontal) {
    slideX_ = std::clamp(x, -vt::slideMax, 0.0);
    slideUp_ = 0;
  } else {
    slideX_ = 0;
    slideUp_ = std::clamp(up, 0.0, vt::slideMax);
    if (up >= vt::lockAt) {
      lock();
      return;
    }
  }
  const bool armed = horizontal && x < -vt::cancelAt;
  if (armed && !cancelArmed_) haptic(Haptic::mediumImpact);
  cancelArmed_ = armed;
  rebuildBar();
}

void HoldToTalkMicState::pressEnd() {
  heldAtLimit_ = false;
  if (stage_ == VoiceStage::locked || stage_ == VoiceStage::preview) return;
  pressed_ = false;
  rt::detach(end(), "voice end");
}

void HoldToTalkMicState::pressCancel() {
  if (pressed_ && (starting_ || stage_ == VoiceStage::holding)) {
    pressed_ = false;
    abort();
  }
}

void HoldToTalkMicState::tapRecord() {
  const auto& p = element().props;
  if (p.mayStart && !p.mayStart()) return;
  if (stage_ != VoiceStage::idle) return;
  pressed_ = true;
  auto life = life_;
  auto run = start();
  run.onDone([this, life] {
    if (!life->alive || stage_ != VoiceStage::holding) return;
    lock();
    if (ctx_) sayOnce(*ctx_, loc::l10n().a11yRecording());
  });
}

// ---- Recording

void HoldToTalkMicState::failStart() {
  cancelClock();
  removeBarNow();
  stage_ = VoiceStage::idle;
  dropStream();
  shredLater(recPath_);
  recPath_.reset();
  release();
  toast(recorder_->failedLine());
  setState();
}

rt::Task<void> HoldToTalkMicState::start() {
  if (starting_) co_return;
  starting_ = true;
  auto life = life_;
  auto recorder = recorder_;
  bool failed = false;
  try {
    dropStream();
    auto asking = recorder->hasPermission();
    const bool allowed = co_await asking;
    if (!life->alive) co_return;
    if (!allowed) {
      starting_ = false;
      toast(recorder->refusedLine());
      co_return;
    }
    if (!pressed_) {
      starting_ = false;
      co_return;
    }
    auto folderAsk = voiceMicHooks().temporaryFolder();
    const std::string folder = co_await folderAsk;
    if (!life->alive) co_return;
    const std::string path = folder + "/vn_" + std::to_string(rt::appClock().nowMs()) + ".wav";
    auto starting = recorder->start(path);
    co_await starting;
    if (!life->alive) {
      // The control went while the recorder started.
      std::optional<std::string> named;
      try {
        auto stopping = recorder->stop();
        named = co_await stopping;
      } catch (...) {
      }
      if (named && *named != path) co_await shredQuietly(*named);
      auto shredding = shredQuietly(path);
      co_await shredding;
      co_return;
    }
    recPath_ = path;
    if (!pressed_) {
      std::optional<std::string> named;
      try {
        auto stopping = recorder->stop();
        named = co_await stopping;
      } catch (...) {
      }
      auto shredding = shredQuietly(named.value_or(path));
      co_await shredding;
      if (life->alive) {
        recPath_.reset();
        starting_ = false;
      }
      co_return;
    }
    elapsedMs_ = 0;
    firstTick_.reset();
    ticks_ = 0;
    heldAtLimit_ = false;
    cancelArmed_ = false;
    slideX_ = slideUp_ = 0;
    levels_.clear();
    stage_ = VoiceStage::holding;
    const auto& p = element().props;
    disguiseOn_ = p.disguise || p.disguiseFixed;
    if (disguiseOn_ && startLive) liveMask_ = startLive(path);
    levelSub_ = recorder->levels().listen([this, life](const double& db) {
      if (!life->alive) return;
      levels_.push_back(micLevel(db));
      while (int(levels_.size()) > vt::levelsKept) levels_.erase(levels_.begin());
    });
    haptic(Haptic::mediumImpact);
    clockTimer_ = rt::Timer::periodic(vt::clockTickMs, [this] { tick(); });
    if (const ScreenInfo* info = maybeScreenInfoOf(context())) {
      safeBottom_ = info->padding.bottom;
      keyboardBottom_ = info->viewInsets.bottom;
    }
    micRect_ = deskRectOf(context());
    barEntry_ = std::make_unique<RecordBarEntry>([this](BuildContext& c, bool leaving) { return bar(c, leaving); });
    if (OverlayState* overlay = Overlay::of(context())) overlay->insert(barEntry_->entry());
    std::function<void()> remover = appSignals()->closeOnLock([this, life] {
      if (life->alive) abort();
    });
    holdRelease_ = voice::recordingUntil(std::move(remover));
    engine::restartHolds().insert(this);
    starting_ = false;
    setState();
    auto room = voiceMicHooks().room(vt::roomAtStartMs, true);
    room.onDone([this, life, room, path] {
      bool ok = true;
      try {
        ok = room.get();
      } catch (...) {
        ok = true;
      }
      if (!ok && life->alive && recPath_ == path) {
        abort();
        toast(loc::l10n().voiceNoRoomShown());
      }
    });
  } catch (...) {
    failed = true;
  }
  if (failed && life->alive) {
    starting_ = false;
    failStart();
  }
}

void HoldToTalkMicState::tick() {
  ++ticks_;
  if (!firstTick_) {
    if (recPath_ && voiceMicHooks().samplesIn(*recPath_)) {
      firstTick_ = ticks_;
    } else if (ticks_ >= vt::silentTicks) {
      firstTick_ = 0;
    }
  }
  elapsedMs_ = firstTick_ ? std::int64_t(ticks_ - *firstTick_) * vt::clockTickMs : 0;
  rebuildBar();
  if (elapsedMs_ >= maxLength) atLimit();
}

void HoldToTalkMicState::cancelClock() {
  clockTimer_.cancel();
  levelSub_.cancel();
}

void HoldToTalkMicState::atLimit() {
  if (stopping_) return;
  if (stage_ == VoiceStage::holding) {
    stage_ = VoiceStage::locked;
    heldAtLimit_ = true;
    cancelArmed_ = false;
    setState();
  }
  if (stage_ == VoiceStage::locked) {
    toast(loc::l10n().voiceStoppedAtLimit());
    stop();
  }
}

void HoldToTalkMicState::lock() {
  if (stage_ != VoiceStage::holding) return;
  haptic(Haptic::heavyImpact);
  stage_ = VoiceStage::locked;
  setState();
  slideX_ = 0;
  cancelArmed_ = false;
  rebuildBar();
}

rt::Task<void> HoldToTalkMicState::end() {
  if (starting_) co_return;
  if (stage_ == VoiceStage::preview) {
    if (heldAtLimit_) {
      heldAtLimit_ = false;
    } else {
      discard();
    }
    co_return;
  }
  if (stopping_ && !cancelArmed_) co_return;
  release();
  if (!clockTimer_.active() && !bar()) {
    dropStream();
    co_return;
  }
  cancelClock();
  const bool discardIt = cancelArmed_ || elapsedMs_ < vt::shortestMs;
  cancelArmed_ = discardIt;
  if (barEntry_) barEntry_->leave();
  stage_ = VoiceStage::idle;
  setState();
  auto taken = std::exchange(recPath_, std::nullopt);
  auto live = std::exchange(liveMask_, nullptr);
  auto life = life_;
  auto recorder = recorder_;
  const std::int64_t shown = elapsedMs_;
  const bool disguised = disguiseOn_;
  std::optional<std::string> file;
  try {
    auto stopping = recorder->stop();
    auto stopped = co_await stopping;
    file = stopped ? stopped : taken;
  } catch (...) {
    shredLater(taken);
    if (live) live->cancel();
    co_return;
  }
  if (!file) {
    if (live) live->cancel();
    co_return;
  }
  if (discardIt) {
    auto shredding = shredQuietly(*file);
    co_await shredding;
    haptic(Haptic::lightImpact);
    if (live) live->cancel();
    co_return;
  }
  haptic(Haptic::mediumImpact);
  const std::int64_t ms = voiceMicHooks().wavMs(*file).value_or(shown);
  std::optional<std::string> copy;
  if (disguised && live) {
    try {
      auto finishing = live->finish();
      copy = co_await finishing;
    } catch (...) {
      copy.reset();
    }
  }
  if (life->alive && element().props.onTake) {
    element().props.onTake(VoiceTake{.path = *file, .ms = ms, .disguised = disguised, .maskedPath = copy});
  } else {
    shredLater(copy);
    shredLater(file);
  }
}

void HoldToTalkMicState::abort() {
  heldAtLimit_ = false;
  cancelArmed_ = true;
  rt::detach(end(), "voice abort");
}

void HoldToTalkMicState::stop() {
  if (stage_ != VoiceStage::locked || stopping_) return;
  if (elapsedMs_ < vt::shortestMs) {
    abort();
    return;
  }
  stopping_ = true;
  cancelClock();
  auto taken = std::exchange(recPath_, std::nullopt);
  auto live = std::exchange(liveMask_, nullptr);
  auto handed = std::make_shared<bool>(false);
  auto life = life_;
  auto run = toPreview(taken, live, handed.get());
  run.onDone([run, handed, live, this, life] {
    bool failedRun = false;
    try {
      run.get();
    } catch (...) {
      failedRun = true;
    }
    if ((!*handed || failedRun) && live) cancelLive(live);
    (void)this;
    (void)life;
  });
}

rt::Task<void> HoldToTalkMicState::toPreview(std::optional<std::string> taken, std::shared_ptr<LiveDisguise> live,
                                             bool* handed) {
  auto life = life_;
  auto recorder = recorder_;
  std::optional<std::string> file;
  try {
    auto stopping = recorder->stop();
    auto stopped = co_await stopping;
    file = stopped ? stopped : taken;
  } catch (...) {
    if (!life->alive) {
      shredLater(taken);
      co_return;
    }
    stopping_ = false;
    shredLater(taken);
    abort();
    co_return;
  }
  if (!life->alive) {
    shredLater(file);
    co_return;
  }
  stopping_ = false;
  if (!file) {
    abort();
    co_return;
  }
  if (stage_ != VoiceStage::locked) {
    shredLater(file);
    co_return;
  }
  previewPath_ = file;
  haptic(Haptic::lightImpact);
  stage_ = VoiceStage::preview;
  setState();
  rebuildBar();
  *handed = true;
  if (live || disguiseOn_ || elapsedMs_ < maskAhead) startMask(*file, live);
  const std::string path = *file;
  std::optional<Peaks> peaks;
  try {
    auto reading = voiceMicHooks().previewPeaks(path);
    peaks = co_await reading;
  } catch (...) {
    peaks.reset();
  }
  if (!life->alive || previewPath_ != path) co_return;
  previewPeaks_ = peaks;
  if (auto ms = voiceMicHooks().wavMs(path)) elapsedMs_ = *ms;
  rebuildBar();
}

// ---- Preview

void HoldToTalkMicState::startMask(const std::string& file, std::shared_ptr<LiveDisguise> live) {
  auto life = life_;
  auto m = VoiceMasking::start(
      file, std::move(live),
      [this, life]() -> rt::Task<bool> {
        if (!life->alive) return rt::ready(true);
        return voiceMicHooks().room(elapsedMs_, false);
      },
      startWhole);
  masking_ = m;
  maskProgress_ = rt::listen(*m->progress(), [this, life, m] {
    if (life->alive && masking_ == m) rebuildBar();
  });
  auto file_ = m->file();
  file_.onDone([this, life, m, file_] {
    if (!life->alive || masking_ != m) return;
    std::optional<std::string> copy;
    try {
      copy = file_.get();
    } catch (...) {
    }
    rebuildBar();
    if (!copy) {
      playWhenReady_ = false;
      if (m->noRoom() && disguiseOn_) toast(loc::l10n().voiceNoRoomShown());
    } else if (playWhenReady_ && disguiseOn_) {
      playWhenReady_ = false;
      rt::detach(play(*copy, std::nullopt), "voice preview play");
    }
  });
}

void HoldToTalkMicState::cancelLive(std::shared_ptr<LiveDisguise> live) {
  if (live) live->cancel();
}

void HoldToTalkMicState::dropStream() {
  cancelLive(std::exchange(liveMask_, nullptr));
}

void HoldToTalkMicState::flipChip() {
  if (element().props.disguiseFixed) {
    haptic(Haptic::selectionClick);
    toast(loc::l10n().devVoiceDisguised());
    return;
  }
  haptic(Haptic::selectionClick);
  disguiseOn_ = !disguiseOn_;
  setState();
  if (disguiseOn_ && previewPath_ && (!masking_ || (masking_->done() && !masking_->result()))) {
    startMask(*previewPath_, nullptr);
  }
  rebuildBar();
  if (playing_) {
    std::optional<std::string> source;
    if (disguiseOn_) {
      if (masking_ && masking_->done()) source = masking_->result();
    } else {
      source = previewPath_;
    }
    if (!source) {
      if (player_) rt::detach(player_->pause(), "voice preview pause");
      playWhenReady_ = true;
    } else {
      rt::detach(play(*source, positionUs_), "voice preview play");
    }
  }
}

void HoldToTalkMicState::sendHeld() { rt::detach(sendHeldRun(), "voice send"); }

rt::Task<void> HoldToTalkMicState::sendHeldRun() {
  if (!previewPath_ || sendBusy_) co_return;
  auto life = life_;
  const std::string path = *previewPath_;
  const bool disguised = disguiseOn_;
  const std::int64_t ms = elapsedMs_;
  auto masking = masking_;
  if (disguised) {
    if (masking && masking->done() && !masking->result()) {
      sendBusy_ = true;
      bool room = true;
      try {
        auto asking = voiceMicHooks().room(ms, false);
        room = co_await asking;
      } catch (...) {
        room = true;
      }
      if (!life->alive) co_return;
      sendBusy_ = false;
      if (previewPath_ != path || disguiseOn_ != disguised) co_return;
      if (!room) {
        toast(loc::l10n().voiceNoRoomShown());
        co_return;
      }
      masking_->cancel();
      masking_.reset();
      masking.reset();
    }
    if (!masking) {
      startMask(path, nullptr);
      masking = masking_;
    }
  } else if (masking) {
    masking->cancel();
    masking.reset();
  }
  std::optional<std::string> copy;
  std::optional<VoiceMaking> making;
  if (masking) {
    if (masking->done()) {
      copy = masking->result();
    } else {
      making = masking->making();
    }
  }
  masking_.reset();
  maskProgress_ = {};
  previewPath_.reset();
  stopPlayer();
  dropPreview();
  release();
  stage_ = VoiceStage::idle;
  if (barEntry_) barEntry_->leave();
  haptic(Haptic::mediumImpact);
  setState();
  if (element().props.onTake) {
    element().props.onTake(
        VoiceTake{.path = path, .ms = ms, .disguised = disguised, .maskedPath = copy, .making = std::move(making)});
  } else {
    if (making) making->cancel();
    shredLater(copy);
    shredLater(path);
  }
}

void HoldToTalkMicState::discard() {
  stopPlayer();
  dropPreview();
  release();
  stage_ = VoiceStage::idle;
  cancelArmed_ = true;
  if (barEntry_) barEntry_->leave();
  haptic(Haptic::lightImpact);
  setState();
}

void HoldToTalkMicState::dropPreview() {
  auto file = std::exchange(previewPath_, std::nullopt);
  auto masking = std::exchange(masking_, nullptr);
  maskProgress_ = {};
  previewPeaks_.reset();
  playWhenReady_ = false;
  positionUs_ = 0;
  if (masking) masking->cancel();
  shredLater(file);
}

void HoldToTalkMicState::release() {
  if (auto r = std::exchange(holdRelease_, nullptr)) r();
  engine::restartHolds().erase(this);
}

void HoldToTalkMicState::togglePlay() {
  haptic(Haptic::selectionClick);
  if (playing_ || playWhenReady_) {
    VoiceTurn::clear(this);
    pausePlayer();
  } else {
    std::optional<std::string> source;
    if (disguiseOn_) {
      if (masking_ && masking_->done()) source = masking_->result();
    } else {
      source = previewPath_;
    }
    if (source) {
      rt::detach(play(*source, std::nullopt), "voice preview play");
      return;
    }
    playWhenReady_ = masking_ && !masking_->done();
  }
  rebuildBar();
}

rt::Task<void> HoldToTalkMicState::play(std::string source, std::optional<std::int64_t> atUs) {
  if (appSignals()->locked()) co_return;
  auto life = life_;
  try {
    if (!player_) newPlayer();
    auto player = player_;
    if (playerPath_ != source) {
      auto loading = player->setFile(source);
      co_await loading;
      if (!life->alive) co_return;
      playerPath_ = source;
    }
    if (atUs) co_await player->seek(*atUs);
    if (!life->alive) co_return;
    VoiceTurn::take(this, [this, life] {
      if (life->alive) pausePlayer();
    });
    auto playing = player->play();
    co_await playing;
  } catch (...) {
  }
}

void HoldToTalkMicState::newPlayer() {
  player_ = newVoicePlayer();
  auto life = life_;
  auto player = player_;
  playerSubs_.push_back(player->states().listen([this, life, player](const PlayerState& s) {
    if (!life->alive || player_ != player) return;
    playing_ = s.playing && s.processing != PlayerProcessing::completed;
    if (s.processing == PlayerProcessing::completed) {
      VoiceTurn::clear(this);
      rt::detach(player->pause(), "voice preview pause");
      rt::detach(player->seek(0), "voice preview seek");
      playing_ = false;
      positionUs_ = 0;
    }
    rebuildBar();
  }));
  playerSubs_.push_back(player->positions().listen([this, life, player](const std::int64_t& us) {
    if (!life->alive || player_ != player || !playing_) return;
    positionUs_ = us;
    rebuildBar();
  }));
}

void HoldToTalkMicState::pausePlayer() {
  if (player_) rt::detach(player_->pause(), "voice preview pause");
  playing_ = false;
  playWhenReady_ = false;
  rebuildBar();
}

void HoldToTalkMicState::stopPlayer() {
  VoiceTurn::clear(this);
  playerSubs_.clear();
  if (auto p = std::exchange(player_, nullptr)) rt::detach(p->dispose(), "voice preview dispose");
  playerPath_.reset();
  playing_ = false;
}

// ---- The bar

void HoldToTalkMicState::rebuildBar() {
  if (barEntry_) barEntry_->rebuild();
}

void HoldToTalkMicState::removeBarNow() {
  if (auto b = std::exchange(barEntry_, nullptr)) b->remove();
}

El HoldToTalkMicState::bar(BuildContext&, bool leaving) {
  const auto& l = loc::l10n();
  std::vector<El> layer;
  if (stage_ == VoiceStage::holding) {
    lastHeld_ = true;
  } else if (stage_ != VoiceStage::idle) {
    lastHeld_ = false;
    lastPreview_ = stage_ == VoiceStage::preview;
  }
  El shown;
  const bool held = lastHeld_;
  if (held) {
    shown = make<VoiceRecordBar>({.clock = voice::voiceClock(elapsedMs_),
                                  .armed = cancelArmed_,
                                  .slide = -slideX_,
                                  .disguised = disguiseOn_,
                                  .levels = levels_,
                                  .releaseText = l.chatReleaseToCancel(),
                                  .slideText = l.chatSlideToCancel(),
                                  .disguisedSlideText = l.chatVoiceHiddenSlideTo(),
                                  .closeLabel = l.commonClose(),
                                  .onClose = [this] { abort(); },
                                  .bottomInset = safeBottom_,
                                  .leaving = leaving});
  } else {
    const bool preview = lastPreview_;
    const double played = preview && elapsedMs_ > 0 ? double(positionUs_ / 1000) / double(elapsedMs_) : 0.0;
    shown = make<VoiceLockedBar>({.preview = preview,
                                  .clock = clockText(),
                                  .levels = levels_,
                                  .peaks = previewPeaks_,
                                  .played = played,
                                  .playing = playing_ || playWhenReady_,
                                  .disguised = disguiseOn_,
                                  .disguising = disguiseOn_ && masking_ && !masking_->done(),
                                  .disguiseProgress = masking_ ? masking_->progress()->value() : std::nullopt,
                                  .onDelete = [this] { abort(); },
                                  .onStop = [this] { stop(); },
                                  .onSend = [this] {
                                    if (stage_ == VoiceStage::preview) {
                                      sendHeld();
                                    } else {
                                      rt::detach(end(), "voice send");
                                    }
                                  },
                                  .onPlay = [this] { togglePlay(); },
                                  .onChip = [this] { flipChip(); },
                                  .bottomInset = safeBottom_,
                                  .leaving = leaving});
  }
  layer.push_back(make<Positioned>({.left = 0, .right = 0, .bottom = keyboardBottom_, .child = shown}));
  if (held && micRect_) {
    layer.push_back(make<Positioned>(
        {.left = micRect_->center().dx - vt::pillWidth / 2,
         .top = micRect_->top - vt::pillHeight - vt::pillGap,
         .child = make<VoiceLockPill>({.progress = std::clamp(slideUp_ / vt::lockAt, 0.0, 1.0),
                                       .leaving = leaving || cancelArmed_})}));
  }
  return make<Stack>({.children = std::move(layer)});
}

// ---- Build and dispose

El HoldToTalkMicState::build(BuildContext& ctx) {
  ctx_ = &ctx;
  const auto& p = element().props;
  const auto& l = loc::l10n();
  const bool disguised = p.disguise || p.disguiseFixed;
  const ScreenInfo* info = maybeScreenInfoOf(ctx);
  const bool tapMode = loc::desktopFlag() || (info && info->accessibleNavigation);
  El face = sizedBox(vt::micSize, vt::micSize, center(make<MicGlyph>({.disguised = disguised})));
  El listened = make<Listener>({.onPointerDown = [this](const PointerEvent& e) { pointerDown(e); },
                                .onPointerMove = [this](const PointerEvent& e) { pointerMove(e); },
                                .onPointerUp = [this](const PointerEvent& e) { pointerUp(e); },
                                .onPointerCancel = [this](const PointerEvent& e) { pointerCancel(e); },
                                .behavior = HitTestBehavior::opaque,
                                .child = face});
  El ringed = make<KeyRing>({.child = listened,
                             .onActivate = [this] { tapRecord(); },
                             .radius = BorderRadius::circular(vt::micSize / 2),
                             .circle = true});
  return make<Semantics>({.label = tapMode ? l.a11yRecordVoiceNote() : l.chatHoldToRecord(),
                          .hint = disguised ? l.devVoiceDisguised() : std::string(),
                          .button = true,
                          .onTap = [this] { tapRecord(); },
                          .excludeSemantics = true,
                          .child = ringed});
}

void HoldToTalkMicState::dispose() {
  life_->alive = false;
  pressed_ = false;
  holdTimer_.cancel();
  release();
  cancelClock();
  removeBarNow();
  stopPlayer();
  dropStream();
  auto taken = std::exchange(recPath_, std::nullopt);
  auto recorder = std::exchange(recorder_, nullptr);
  rt::detach([](std::shared_ptr<VoiceRecorder> r, std::optional<std::string> path) -> rt::Task<void> {
    std::optional<std::string> named;
    try {
      if (path) named = co_await r->stop();
    } catch (...) {
    }
    try {
      auto disposing = r->dispose();
      co_await disposing;
    } catch (...) {
    }
    if (named && named != path) co_await shredQuietly(*named);
    if (path) co_await shredQuietly(*path);
  }(std::move(recorder), std::move(taken)), "voice dispose");
  dropPreview();
  ctx_ = nullptr;
}

}  // namespace velmo::controls
