#pragma once
// The numeric keypad of every PIN entry (PinPad) and the row of dots above it
// (PinDots). The pad keeps no digits: it reports each key, typed on screen or
// on the hardware keyboard (main row and keypad), to its caller, which holds
// the entry, says when it may be submitted and whether input is taken. The
// dots show how many characters are in, turn rose on a wrong entry and shake
// on the caller's controller.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "controls/stroke_icon.h"
#include "ui/animation.h"
#include "ui/element.h"
#include "ui/events.h"
#include "ui/focus.h"

namespace velmo::controls {

// The sizes of the pad and the dots.
struct PinMetrics {
  static constexpr double keyWidth = 92;
  static constexpr double keyHeight = 72;
  static constexpr double keyCircle = 68;
  static constexpr double keyBorder = 0.6;
  static constexpr double keyPressedAlpha = 0.18;
  static constexpr double digitSize = 27;
  static constexpr double iconSize = 22;
  static constexpr double accentIconSize = 26;
  static constexpr double rowGap = 6;  // above and below every row
  static constexpr double doneDimmed = 0.35;
  static constexpr int maxSlots = 12;
  static constexpr int narrowFrom = 9;  // slots from which the spacing narrows
  static constexpr double slotGap = 11;
  static constexpr double narrowSlotGap = 5;
  static constexpr double slot = 16;
  static constexpr double dot = 14;
  static constexpr double ringBorder = 1;
  static constexpr double glowAlpha = 0.45;
  static constexpr double glowBlur = 10;
};

// The digit a hardware key types: the main-row digit keys and the keypad's
// digit keys, "0" to "9"; none for any other key. The table is built once.
std::optional<std::string> pinDigitOf(std::uint32_t logicalKey);

// The stroke paths of the pad's icon keys.
const StrokePaths& pinDonePaths();
const StrokePaths& pinDeletePaths();

class PinPad final : public ui::StatefulElement {
 public:
  struct Props {
    std::function<void(const std::string& digit)> onDigit;
    std::function<void()> onDelete;
    std::function<void()> onDone;
    bool canSubmit = false;
    bool enabled = true;
    bool focusAfterFrame = false;  // ask for the focus once more after the first frame
  };
  explicit PinPad(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class PinPadState final : public ui::State<PinPad> {
 public:
  void initState() override;
  ui::El build(ui::BuildContext& ctx) override;
  // A key event reaching the pad's focus node: whether it is handled.
  bool onKey(const ui::KeyEvent& e);
  ui::FocusNode& focusNode() { return node_; }

 private:
  ui::FocusNode node_{"pin pad"};
};

// One key of the pad: a digit (label) or an icon. Without onTap it is inert.
class PinKey final : public ui::StatefulElement {
 public:
  struct Props {
    std::optional<std::string> label;
    StrokePaths icon;
    std::function<void()> onTap;
    std::string semanticLabel;
    bool accent = false;
  };
  explicit PinKey(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class PinKeyState final : public ui::State<PinKey> {
 public:
  ui::El build(ui::BuildContext& ctx) override;
  bool pressed() const { return pressed_; }

 private:
  void set(bool pressed);
  bool pressed_ = false;
};

// The dots: max(minimum, count) slots, at most 12, each a hollow ring with a
// filled dot scaled in while below count.
class PinDots final : public ui::StatelessElement {
 public:
  struct Props {
    int count = 0;
    ui::Color colour;
    bool error = false;
    std::shared_ptr<ui::AnimationController> shake;
    int minimum = 4;
    bool letters = false;
  };
  explicit PinDots(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;

  static int slots(int count, int minimum);
  // The space on each side of a slot.
  static double gap(int slots);
  // The row's sideways shift at the shake controller's value v.
  static double shakeAt(double v);
  // The screen reader's value of the row.
  static std::string spoken(int count, bool letters);
};

}  // namespace velmo::controls
