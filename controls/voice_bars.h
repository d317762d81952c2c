#pragma once
// The visible pieces of voice recording: the microphone glyph of the
// composer, the bar over the composer while a note is held (VoiceRecordBar)
// with the lock pill above the microphone, the bar of a locked recording and
// of its preview (VoiceLockedBar) with its round buttons and the disguise
// chip (MaskChip), the pulsing record dot and the live level meter. They keep
// no recording state: the recorder builds them from its fields on every tick
// and passes its operations as their actions. Recording and alerts are drawn
// in rose, the disguise in the accent; clocks in the monospaced style.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/voice_parts.h"
#include "runtime/notifier.h"
#include "ui/animation.h"
#include "ui/basic.h"
#include "ui/element.h"
#include "ui/paint.h"

namespace velmo::controls {

class MicGlyph final : public ui::StatelessElement {
 public:
  struct Props {
    bool disguised = false;
  };
  explicit MicGlyph(Props p) : props(p) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// ---- The level meter -------------------------------------------------------------------------------------------------

class LevelsPainter final : public ui::CustomPainter {
 public:
  LevelsPainter(std::vector<double> levels, ui::Color colour, bool rtl)
      : levels(std::move(levels)), colour(colour), rtl(rtl) {}
  void paint(ui::Canvas& canvas, ui::Size size) override;
  bool shouldRepaint(const ui::CustomPainter& old) const override;
  // The bars drawn in a box, oldest first.
  std::vector<ui::Rect> bars(ui::Size size) const;
  // How many bars fit in a width.
  static int room(double width);

  const std::vector<double> levels;
  const ui::Color colour;
  const bool rtl;
};

class VoiceLevels final : public ui::StatelessElement {
 public:
  struct Props {
    std::vector<double> levels;
    ui::Color colour;
    double width = 64;
  };
  explicit VoiceLevels(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// ---- The record dot --------------------------------------------------------------------------------------------------

class RecordDot final : public ui::StatefulElement {
 public:
  struct Props {
    bool active = true;
    ui::Color colour;
  };
  explicit RecordDot(Props p) : props(p) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class RecordDotState final : public ui::State<RecordDot> {
 public:
  void initState() override;
  void didChangeDependencies() override;
  void didUpdateElement(const RecordDot& old) override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  bool pulsing() const { return pulsing_; }
  double opacity() const;

 private:
  void decide();
  std::shared_ptr<ui::AnimationController> c_;
  rt::Subscription front_;
  bool pulsing_ = false;
};

// ---- The held bar and the lock pill ----------------------------------------------------------------------------------

class VoiceRecordBar final : public ui::StatefulElement {
 public:
  struct Props {
    std::string clock;
    bool armed = false;
    double slide = 0;  // 0..160, towards the start edge
    bool disguised = false;
    std::vector<double> levels;
    std::string releaseText, slideText, disguisedSlideText, closeLabel;
    std::function<void()> onClose;
    double bottomInset = 0;
    bool leaving = false;
  };
  explicit VoiceRecordBar(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class VoiceRecordBarState final : public ui::State<VoiceRecordBar> {
 public:
  void initState() override;
  void didUpdateElement(const VoiceRecordBar& old) override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;

 private:
  std::shared_ptr<ui::AnimationController> show_;
};

class VoiceLockPill final : public ui::StatefulElement {
 public:
  struct Props {
    double progress = 0;
    bool leaving = false;
  };
  explicit VoiceLockPill(Props p) : props(p) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
  static bool closedAt(double progress);
};

class VoiceLockPillState final : public ui::State<VoiceLockPill> {
 public:
  void initState() override;
  void didChangeDependencies() override;
  void didUpdateElement(const VoiceLockPill& old) override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  bool nudging() const { return nudge_->isAnimating(); }

 private:
  std::shared_ptr<ui::AnimationController> nudge_;
  std::shared_ptr<ui::AnimationController> show_;
};

// ---- The locked bar, its round buttons and the chip ------------------------------------------------------------------

class VoiceRound final : public ui::StatefulElement {
 public:
  struct Props {
    std::string label;
    std::function<void()> onTap;
    ui::El child;
    double width = 48;
  };
  explicit VoiceRound(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class VoiceRoundState final : public ui::State<VoiceRound> {
 public:
  void initState() override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;

 private:
  std::shared_ptr<ui::AnimationController> pop_;
  bool popped_ = false;
};

class MaskChip final : public ui::StatelessElement {
 public:
  struct Props {
    bool on = false;
    bool busy = false;
    std::optional<double> progress;
    std::function<void()> onTap;
  };
  explicit MaskChip(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
  // Whether the state word shows beside the icon at this text scale and screen width.
  static bool wordShows(double textScale, double screenWidth);
};

class VoiceLockedBar final : public ui::StatefulElement {
 public:
  struct Props {
    bool preview = false;
    std::string clock;
    std::vector<double> levels;
    std::optional<Peaks> peaks;
    double played = 0;
    bool playing = false;
    bool disguised = false;
    bool disguising = false;
    std::optional<double> disguiseProgress;
    std::function<void()> onDelete, onStop, onSend, onPlay, onChip;
    double bottomInset = 0;
    bool leaving = false;
  };
  explicit VoiceLockedBar(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class VoiceLockedBarState final : public ui::State<VoiceLockedBar> {
 public:
  void initState() override;
  void didUpdateElement(const VoiceLockedBar& old) override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;

 private:
  std::shared_ptr<ui::AnimationController> show_;
};

// A ring of progress (endless while the value is none; an empty ring when still).
class VoiceRingPainter final : public ui::CustomPainter {
 public:
  VoiceRingPainter(std::optional<double> value, double turn, ui::Color colour, ui::Color track)
      : value(value), turn(turn), colour(colour), track(track) {}
  void paint(ui::Canvas& canvas, ui::Size size) override;
  bool shouldRepaint(const ui::CustomPainter& old) const override;
  const std::optional<double> value;
  const double turn;
  const ui::Color colour, track;
};

// A small progress ring: a fixed value, or endless (turning) while none;
// under reduced motion an endless ring stands still at `stillValue`.
ui::El voiceRing(ui::BuildContext& ctx, std::optional<double> value, double size, ui::Color colour,
                 double stillValue = 0);

}  // namespace velmo::controls
