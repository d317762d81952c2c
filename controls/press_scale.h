#pragma once
// The standard tappable (PressScale): shrinks its child while a finger or the
// mouse is down, runs its tap and its long press (on the desktop also on a
// secondary click and, through its key ring, on the menu keys), draws the
// keyboard focus ring and names the control for screen readers. Pressable is
// the small variant with a springy release. Haptic feedback goes through one
// place; on the desktop it does nothing.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "controls/motion_theme.h"
#include "ui/element.h"

namespace velmo::controls {

enum class Haptic { selectionClick, lightImpact, mediumImpact, heavyImpact };
// Gives haptic feedback where the platform has it (the desktop has none: the
// sink is empty and nothing happens).
void haptic(Haptic h);
// Where haptic feedback goes (tests and platforms with haptics set it).
std::function<void(Haptic)>& hapticSink();

class PressScale final : public ui::StatefulElement {
 public:
  struct Props {
    ui::El child;
    std::function<void()> onTap;        // a tap or the activate keys
    std::function<void()> onLongPress;  // a long press; on the desktop a secondary click and the menu keys too
    double scale = 0.96;                // the scale while pressed
    bool haptic = false;                // a selection click with each tap
    std::optional<std::string> label;   // the screen-reader label (a button) and the desktop's hover tip
    double radius = motion::pressRadius;  // the corners of the focus ring
  };
  explicit PressScale(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class PressScaleState final : public ui::State<PressScale> {
 public:
  ui::El build(ui::BuildContext& ctx) override;
  bool pressed() const { return pressed_; }
  // Sets the flag and rebuilds, only while mounted, only for a control with
  // a tap or long-press action, and only when the value changes.
  void set(bool pressed);

 private:
  bool reacts() const;
  void tap();
  void longPress();
  bool pressed_ = false;
};

class Pressable final : public ui::StatefulElement {
 public:
  struct Props {
    ui::El child;
    std::function<void()> onTap;
  };
  explicit Pressable(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class PressableState final : public ui::State<Pressable> {
 public:
  ui::El build(ui::BuildContext& ctx) override;
  double scale() const { return scale_; }

 private:
  void setScale(double s);
  double scale_ = 1;
};

}  // namespace velmo::controls
