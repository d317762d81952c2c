#pragma once
// HoldToTalkMic: the microphone of every composer whose field is empty.
// Pressing and holding records a voice note; sliding up locks it, sliding
// towards the start edge and releasing cancels, releasing sends. A locked
// recording is sent at once or stopped into a preview that plays back, can be
// disguised, deleted or sent. On the desktop (and when an assistive technology
// drives the screen) a tap, the activate key or the screen reader's press
// records locked at once. The control sends nothing itself: it records into a
// "vn_<ms>.wav" in the temporary folder, shows its bar in the overlay, and
// hands the finished take to its host as a VoiceTake; from then on the host
// owns the files. Every file not handed over is shredded.
//
// The disguise runs while a disguised note records (a live copy that follows
// the growing file) and in the preview (one VoiceMasking per preview file:
// the live copy, else the whole file on a worker; made ahead for previews
// shorter than two minutes). Both starters are replaceable class values.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/voice_parts.h"
#include "runtime/clock.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
#include "ui/element.h"
#include "ui/navigator.h"

namespace velmo::controls {

using DisguiseProgress = rt::ValueNotifier<std::optional<double>>;

// A disguise that is still being made when its note is sent: the host waits
// for `file` (the copy, or none), shows `progress` or calls `cancel`.
struct VoiceMaking {
  rt::Task<std::optional<std::string>> file;
  std::function<void()> cancel;
  std::shared_ptr<DisguiseProgress> progress;
};

struct VoiceTake {
  std::string path;
  std::int64_t ms = 0;
  bool disguised = false;
  std::optional<std::string> maskedPath;
  std::optional<VoiceMaking> making;
};

enum class VoiceStage { idle, holding, locked, preview };

// The live disguise of a growing recording, and the whole-file disguise job.
class LiveDisguise {
 public:
  virtual ~LiveDisguise() = default;
  virtual rt::Task<std::optional<std::string>> finish() = 0;
  virtual void cancel() = 0;
};
class WholeDisguise {
 public:
  virtual ~WholeDisguise() = default;
  virtual rt::Task<bool> done() = 0;
  virtual void cancel() = 0;
};
using LiveStarter = std::function<std::shared_ptr<LiveDisguise>(const std::string& path)>;
using WholeStarter = std::function<std::shared_ptr<WholeDisguise>(const std::string& source, const std::string& output,
                                                                  std::function<void(double)> progress)>;

// The neighbours the recorder asks; each defaults to the real one and tests
// replace them.
struct VoiceMicHooks {
  std::function<rt::Task<std::string>()> temporaryFolder;
  std::function<rt::Task<void>(std::string)> shred;
  std::function<rt::Task<bool>(std::int64_t ms, bool withTake)> room;
  std::function<bool(const std::string&)> samplesIn;
  std::function<std::optional<std::int64_t>(const std::string&)> wavMs;
  std::function<void(std::string)> toast;  // none: the design system's toast
  std::function<rt::Task<std::optional<Peaks>>(std::string)> previewPeaks;  // the preview's peaks, uncached
};
VoiceMicHooks& voiceMicHooks();
void resetVoiceMicHooks();

// One disguise of a preview file.
class VoiceMasking : public std::enable_shared_from_this<VoiceMasking> {
 public:
  static std::shared_ptr<VoiceMasking> start(std::string source, std::shared_ptr<LiveDisguise> live,
                                             std::function<rt::Task<bool>()> roomCheck, WholeStarter whole);
  void cancel();
  const std::string& source() const { return source_; }
  rt::Task<std::optional<std::string>> file() const { return file_.task(); }
  const std::shared_ptr<DisguiseProgress>& progress() const { return progress_; }
  bool cancelled() const { return cancelled_; }
  bool done() const { return done_; }
  bool noRoom() const { return noRoom_; }
  const std::optional<std::string>& result() const { return result_; }
  bool ranWhole() const { return job_ != nullptr; }
  VoiceMaking making();

 private:
  VoiceMasking() = default;
  static rt::Task<void> run(std::shared_ptr<VoiceMasking> self, std::shared_ptr<LiveDisguise> live);

  std::string source_;
  std::function<rt::Task<bool>()> roomCheck_;
  WholeStarter whole_;
  std::shared_ptr<DisguiseProgress> progress_ = std::make_shared<DisguiseProgress>();
  rt::Completer<std::optional<std::string>> file_;
  std::shared_ptr<WholeDisguise> job_;
  bool cancelled_ = false;
  bool done_ = false;
  bool noRoom_ = false;
  std::optional<std::string> result_;
};

// The overlay entry of the bar: rebuilt on every tick, leaving 180 ms after it is told to.
class RecordBarEntry {
 public:
  explicit RecordBarEntry(std::function<ui::El(ui::BuildContext&, bool leaving)> builder);
  void rebuild();
  void leave();
  void remove();
  bool leaving() const { return leaving_; }
  bool removed() const { return removed_; }
  const ui::OverlayEntryPtr& entry() const { return entry_; }

 private:
  ui::OverlayEntryPtr entry_;
  bool leaving_ = false;
  bool removed_ = false;
  rt::Timer later_;
};

class HoldToTalkMic final : public ui::StatefulElement {
 public:
  struct Props {
    bool disguise = false;
    bool disguiseFixed = false;
    std::function<void(VoiceTake)> onTake;
    std::function<bool()> mayStart;
  };
  explicit HoldToTalkMic(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class HoldToTalkMicState final : public ui::State<HoldToTalkMic> {
 public:
  static constexpr std::int64_t maxLength = 1'800'000;
  static constexpr std::int64_t maskAhead = 120'000;
  static LiveStarter startLive;
  static WholeStarter startWhole;

  void initState() override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;

  // What tests read.
  VoiceStage stage() const { return stage_; }
  std::int64_t elapsedMs() const { return elapsedMs_; }
  const std::optional<std::string>& recPath() const { return recPath_; }
  const std::optional<std::string>& previewPath() const { return previewPath_; }
  bool disguiseOn() const { return disguiseOn_; }
  bool cancelArmed() const { return cancelArmed_; }
  bool playing() const { return playing_; }
  bool playWhenReady() const { return playWhenReady_; }
  std::int64_t positionUs() const { return positionUs_; }
  const std::shared_ptr<VoiceMasking>& masking() const { return masking_; }
  const std::vector<double>& levels() const { return levels_; }
  // The bar while it is in the overlay.
  const RecordBarEntry* bar() const { return barEntry_ && !barEntry_->removed() ? barEntry_.get() : nullptr; }
  std::string clockText() const;

  // The operations (the bar's actions and the gestures run these).
  void tapRecord();
  void pressBegin();
  void pressMove(ui::Offset fromPress);
  void pressEnd();
  void pressCancel();
  void abort();
  void stop();
  void sendHeld();
  void togglePlay();
  void flipChip();
  void lock();

 private:
  struct Life {
    bool alive = true;
  };
  rt::Task<void> start();
  rt::Task<void> end();
  rt::Task<void> toPreview(std::optional<std::string> taken, std::shared_ptr<LiveDisguise> live, bool* handed);
  rt::Task<void> sendHeldRun();
  rt::Task<void> play(std::string source, std::optional<std::int64_t> atUs);
  void discard();
  void atLimit();
  void release();
  void dropStream();
  void dropPreview();
  void pausePlayer();
  void stopPlayer();
  void newPlayer();
  void tick();
  void cancelClock();
  void startMask(const std::string& file, std::shared_ptr<LiveDisguise> live);
  void cancelLive(std::shared_ptr<LiveDisguise> live);
  void rebuildBar();
  void removeBarNow();
  ui::El bar(ui::BuildContext& ctx, bool leaving);
  void toast(const std::string& text);
  void failStart();
  bool desktopTap() const;
  void pointerDown(const ui::PointerEvent& e);
  void pointerMove(const ui::PointerEvent& e);
  void pointerUp(const ui::PointerEvent& e);
  void pointerCancel(const ui::PointerEvent& e);

  std::shared_ptr<Life> life_ = std::make_shared<Life>();
  std::shared_ptr<VoiceRecorder> recorder_;
  std::int64_t madeAt_ = 0;
  std::unique_ptr<RecordBarEntry> barEntry_;
  rt::Timer clockTimer_;
  int ticks_ = 0;
  std::int64_t elapsedMs_ = 0;
  std::optional<int> firstTick_;
  bool cancelArmed_ = false;
  double slideX_ = 0;
  double slideUp_ = 0;
  bool starting_ = false;
  bool pressed_ = false;
  std::optional<std::string> recPath_;
  std::optional<std::string> previewPath_;
  double safeBottom_ = 0;
  double keyboardBottom_ = 0;
  std::optional<ui::Rect> micRect_;
  std::vector<double> levels_;
  rt::Subscription levelSub_;
  std::function<void()> holdRelease_;
  VoiceStage stage_ = VoiceStage::idle;
  bool disguiseOn_ = false;
  bool heldAtLimit_ = false;
  std::shared_ptr<LiveDisguise> liveMask_;
  std::shared_ptr<VoiceMasking> masking_;
  std::optional<Peaks> previewPeaks_;
  std::shared_ptr<VoicePlayer> player_;
  std::optional<std::string> playerPath_;
  bool playing_ = false;
  bool playWhenReady_ = false;
  std::int64_t positionUs_ = 0;
  bool stopping_ = false;
  bool sendBusy_ = false;
  std::vector<rt::Subscription> playerSubs_;
  std::vector<rt::Subscription> maskSubs_;
  rt::ListenerHandle maskProgress_;
  // The press in progress: where it went down, and the timer that makes it a hold.
  std::optional<ui::Offset> downAt_;
  int downPointer_ = -1;
  bool holdBegan_ = false;
  bool lastHeld_ = true;      // the face the bar showed last (it keeps it while leaving)
  bool lastPreview_ = false;
  rt::Timer holdTimer_;
  ui::BuildContext* ctx_ = nullptr;
};

// The default starters over the voice changer.
std::shared_ptr<LiveDisguise> startLiveMask(const std::string& path);
std::shared_ptr<WholeDisguise> startWholeMask(const std::string& source, const std::string& output,
                                              std::function<void(double)> progress);

}  // namespace velmo::controls
