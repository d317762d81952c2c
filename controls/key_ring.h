#pragma once
// The keyboard side of every tappable: KeyLead (the process-wide switch that
// says whether the keyboard leads: a navigation key turns it on, any pointer
// press turns it off), KeyRing (puts a control in the focus order, runs its
// action on the activate keys and its desktop menu on the menu keys, draws the
// focus ring only while the keyboard leads, and on the desktop shows the hover
// wash, the hand cursor and the hover tip), and DeskMenuAt (where the next
// desktop menu opens: at the last secondary click, or at the control whose
// menu was asked for from the keyboard).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "runtime/notifier.h"
#include "ui/element.h"
#include "ui/events.h"
#include "ui/focus.h"
#include "ui/geometry.h"

namespace velmo::ui {
class View;
}

namespace velmo::controls {

// The palette colours the ring, the wash and the tip are drawn in; read at
// every build, never kept.
struct RingInk {
  ui::Color accent;   // the ring
  ui::Color text;     // the wash (at 7 %) and the tip's fill
  ui::Color surface;  // the tip's text
};
RingInk ringInk();

class KeyLead {
 public:
  // Whether keyboard navigation leads (false at start).
  static rt::ValueNotifier<bool>& on();
  // Installs the keyboard handler on the view (taking out an earlier copy, so
  // there is only ever one) and, the first time for the view, the pointer
  // route that turns the lead off on any press.
  static void watch(ui::View& view);
  // A desktop menu opened at the pointer has closed: the pointer leads.
  static void pointerMenuClosed();
  // Tab, the arrows, the context-menu key and F10 (key-downs only).
  static bool isLeadKey(const ui::KeyEvent& e);
};

// The remembered anchor of the next desktop menu: a secondary click's
// position or the rectangle of the control whose menu was asked for from the
// keyboard. Setting one clears the other; opening a menu takes both.
class DeskMenuAt {
 public:
  // Installs the pointer watch on the view once: a mouse press with the
  // secondary button remembers its position and clears the rectangle; any
  // other press clears the position.
  static void watch(ui::View& view);
  static void rememberRect(ui::Rect r);
  static std::optional<ui::Offset> position();
  static std::optional<ui::Rect> rect();
  // Takes and clears both.
  struct Anchor {
    std::optional<ui::Offset> position;
    std::optional<ui::Rect> rect;
  };
  static Anchor take();
};

class KeyRing final : public ui::StatefulElement {
 public:
  struct Props {
    ui::El child;
    std::function<void()> onActivate;  // the activate keys (Enter, Space)
    ui::BorderRadius radius;           // the control's corners (the ring's are 3 more)
    bool circle = false;               // wash and ring are circles
    std::optional<bool> hover;         // wash and hand cursor; none: when onActivate is set
    std::string tip;                   // the hover tip on the desktop
    std::function<void()> onMenu;      // the desktop menu (Menu key, Shift+F10)
  };
  explicit KeyRing(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class KeyRingState final : public ui::State<KeyRing> {
 public:
  void initState() override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  bool focused() const { return focused_; }
  bool hovered() const { return hover_; }
  ui::FocusNode& focusNode() { return node_; }

 private:
  bool onKey(const ui::KeyEvent& e);
  bool menuShown() const;
  bool enabled() const;
  bool hoverable() const;
  bool focused_ = false;
  bool hover_ = false;
  ui::FocusNode node_{"key ring"};
  rt::ListenerHandle lead_;
};

}  // namespace velmo::controls
