#pragma once
// Input events as the toolkit sees them: pointer events in logical window
// coordinates (the hosts translate GDK's), keyboard events with logical keys
// (GDK key values) and physical keys (hardware key codes), mouse cursors.
#include <cstdint>
#include <string>

#include "ui/geometry.h"

namespace velmo::ui {

enum class PointerDevice { mouse, touch, stylus, touchpad };

enum class PointerKind {
  down,
  move,    // with a button or finger down
  up,
  cancel,
  hover,   // a mouse moving with no button down
  scroll,  // wheel or touchpad scroll
  exit,    // the pointer left the window
  pinch,   // a touchpad pinch: its phase and its scale since it began
};

enum class PinchPhase { begin, update, end };

// Button bits.
inline constexpr int kPrimaryButton = 1;
inline constexpr int kSecondaryButton = 2;
inline constexpr int kMiddleButton = 4;

// Modifier bits.
inline constexpr int kShift = 1;
inline constexpr int kControl = 2;
inline constexpr int kAlt = 4;
inline constexpr int kMeta = 8;

struct PointerEvent {
  PointerKind kind = PointerKind::hover;
  int pointer = 0;  // stable per finger / per mouse
  PointerDevice device = PointerDevice::mouse;
  int buttons = 0;  // buttons held (for down/up: the button that changed)
  Offset position;  // in window coordinates
  Offset delta;     // since the previous event of this pointer
  Offset scrollDelta;  // scroll: logical pixels, positive = content moves up/left
  PinchPhase pinchPhase = PinchPhase::update;  // pinch: where the gesture is
  double pinchScale = 1;  // pinch: the fingers' spread now over their spread at the beginning
  double timeMs = 0;
  int modifiers = 0;
  // Set by a target that consumed a scroll (outer scrollables leave it alone).
  mutable bool handled = false;

  // Filled for each target from its transform.
  Offset localPosition;
  Offset localDelta;
  bool isDown() const { return kind == PointerKind::down; }
  bool isUp() const { return kind == PointerKind::up; }
};

enum class KeyAction { down, repeat, up };

struct KeyEvent {
  KeyAction action = KeyAction::down;
  std::uint32_t logicalKey = 0;   // a GDK key value (GDK_KEY_a, GDK_KEY_Escape, ...)
  std::uint32_t physicalKey = 0;  // the hardware key code
  std::string character;          // the text the key types, when any
  int modifiers = 0;
  double timeMs = 0;
};

// Cursor names are the CSS names GDK understands ("pointer", "col-resize", "text").
struct MouseCursor {
  std::string name;  // empty: defer to what is below
  static MouseCursor defer() { return {}; }
  static MouseCursor basic() { return {"default"}; }
  static MouseCursor click() { return {"pointer"}; }
  static MouseCursor text() { return {"text"}; }
  static MouseCursor columnResize() { return {"col-resize"}; }
  static MouseCursor rowResize() { return {"row-resize"}; }
  static MouseCursor forbidden() { return {"not-allowed"}; }
  static MouseCursor grab() { return {"grab"}; }
  static MouseCursor grabbing() { return {"grabbing"}; }
  bool deferred() const { return name.empty(); }
  bool operator==(const MouseCursor&) const = default;
};

}  // namespace velmo::ui
