#pragma once
// The voice message bubble: plays one stored voice note inside a
// conversation (a play/pause button, the note's wave with the played share,
// a time label), says when the file is still on its way from a history copy
// or gone, and obeys the app lock. It opens no player and no plain view until
// it is first played; lengths come from a process-wide cache (300 paths,
// oldest out), the file's own header, or a short-lived probe 400 ms later.
// One voice plays in the whole process (VoiceTurn, shared with the
// recorder's preview). VoiceMakingBubble stands in for a note whose disguise
// is still being made.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "controls/voice_mic.h"
#include "controls/voice_parts.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
#include "ui/element.h"

namespace velmo::controls {

// ---- Lengths -----------------------------------------------------------------------------------------------------

// Stores a note's length for its path and answers it.
std::chrono::microseconds voiceLengthKnown(const std::string& path, std::int64_t ms);
std::optional<std::chrono::microseconds> voiceLengthOf(const std::string& path);
void voiceLengthSet(const std::string& path, std::chrono::microseconds length);
void voiceLengthDrop(const std::string& path);
std::size_t voiceLengthsHeld();
void voiceLengthsClearForTesting();

// ---- Neighbours ----------------------------------------------------------------------------------------------------

// What the bubble asks outside: whether a history copy still owes a file (and
// a notifier raised when that may have changed), the length of a voice file
// from its header (off the interface thread), and the readable view of a
// stored file. The history copy's answer is "never" until the composition
// root sets it.
struct VoiceBubbleHooks {
  std::function<bool(const std::string& path)> coming;
  rt::Notifier* comingChanged = nullptr;
  std::function<rt::Task<std::optional<std::int64_t>>(std::string path)> fileMs;
  struct View {
    std::string path;
    std::function<void()> close;
  };
  std::function<View(const std::string& path)> plainView;
  std::function<bool(const std::string& path)> exists;
};
VoiceBubbleHooks& voiceBubbleHooks();
void resetVoiceBubbleHooks();

// ---- The bubble ----------------------------------------------------------------------------------------------------

class VoiceBubble final : public ui::StatefulElement {
 public:
  struct Props {
    std::string path;
    bool own = false;
    bool disguised = false;
    std::function<void()> onPlay;
  };
  explicit VoiceBubble(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class VoiceBubbleState final : public ui::State<VoiceBubble> {
 public:
  void initState() override;
  void didUpdateElement(const VoiceBubble& old) override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;

  // A tap (the whole bubble, in its normal face).
  void toggle();

  bool ready() const { return ready_; }
  bool missing() const { return missing_; }
  bool coming() const { return coming_.value_or(false); }
  bool playing() const { return playing_; }
  std::int64_t lengthUs() const { return lengthUs_; }
  std::int64_t positionUs() const { return positionUs_; }
  const std::optional<std::string>& heldPath() const { return heldPath_; }
  const std::optional<Peaks>& peaks() const { return peaks_; }
  std::string timeLabel() const;
  double playedShare() const;

 private:
  struct Life {
    bool alive = true;
  };
  bool comingNow();
  rt::Task<void> checkExists();
  rt::Task<void> load();
  rt::Task<void> toggleRun();
  void pause();
  void swapIfMoved();
  void letFileGo();
  void comingChanged();

  std::shared_ptr<Life> life_ = std::make_shared<Life>();
  std::shared_ptr<VoicePlayer> player_;
  bool ready_ = false;
  bool missing_ = false;
  std::optional<bool> coming_;
  bool playing_ = false;
  std::int64_t lengthUs_ = 0;
  std::int64_t positionUs_ = 0;
  std::optional<Peaks> peaks_;
  bool peaksRead_ = false;
  std::optional<std::string> heldPath_;
  std::optional<VoiceBubbleHooks::View> view_;
  std::function<void()> lockCancel_;
  std::vector<rt::Subscription> subs_;
  rt::ListenerHandle comingSub_;
  bool busy_ = false;
};

class VoiceMakingBubble final : public ui::StatelessElement {
 public:
  struct Props {
    std::shared_ptr<DisguiseProgress> progress;
    bool own = false;
  };
  explicit VoiceMakingBubble(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

}  // namespace velmo::controls
