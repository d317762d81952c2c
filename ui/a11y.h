#pragma once
// Accessibility: the semantics tree of a view (what its render objects say,
// nested, with buttons taking in the plain texts inside them) and its ATK
// objects, so that the desktop's screen reader reads a page and activates its
// buttons. The GTK host's drawing area is a canvas whose accessible has one
// child per top semantics node; the tree is brought up to date after frames
// (children-changed, state-change, name and text notifications), live regions
// are notifications announced when they appear or change, and "click" runs a
// button's tap on the interface thread. Tests use a root of their own over a
// headless view.
#include <atk/atk.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/view.h"

namespace velmo::ui::a11y {

enum class Role { label, panel, button, toggleButton, checkBox, pageTab, listItem, heading, entry, passwordEntry,
                  notification, list, radioButton, slider, image };

struct SemanticsNode {
  const RenderObject* source = nullptr;  // identity across updates only; never read through
  Role role = Role::label;
  std::string name;
  std::string description;
  std::string text;  // the text a reader reads character by character (a field's value, a label)
  std::string placeholder;  // a field's hint, read while it is empty
  std::optional<bool> checked;
  std::optional<bool> selected;
  bool enabled = true;
  bool focusable = false;
  bool focused = false;
  bool editable = false;
  bool readOnly = false;  // a field that can be read but not edited
  bool live = false;
  bool showing = true;  // some of it is inside the window
  Rect rect;            // window coordinates
  std::function<void()> onTap;
  // A slider's values one step up and down, and its steps (the value is `text`).
  std::string increasedValue, decreasedValue;
  std::function<void()> onIncrease, onDecrease;
  std::vector<SemanticsNode> children;
  // Whether a reader can press it.
  bool actionable() const {
    return onTap || role == Role::button || role == Role::toggleButton || role == Role::checkBox ||
           role == Role::pageTab || role == Role::radioButton;
  }
};

// The semantics tree of the view as laid out now (the top nodes). Excluded and
// offstage subtrees are left out.
std::vector<SemanticsNode> semanticsTree(View& view);

// A slider's value, and its values one step up and down, as numbers (NaN when not one).
struct SliderValues {
  double now, up, down;
};
SliderValues sliderValues(const SemanticsNode& n);
// Runs a slider's step up (+1) or down (-1); false when it has none.
bool stepSlider(const SemanticsNode& n, int step);

// The ATK role of a semantics role.
AtkRole atkRole(Role r);

// Asks for an announcement of `text` by the screen reader (a polite live-region
// notification); nothing happens while no accessible tree shows the view.
void announce(View& view, const std::string& text);

// ---- Whether a screen reader runs -----------------------------------------------------------------------

// Follows the accessibility bus's word on a screen reader (the
// "ScreenReaderEnabled" property of org.a11y.Status at /org/a11y/bus on the
// session bus): `changed` gets the first answer and every change after it, on
// the main loop. Nothing blocks: the bus is asked asynchronously, and without
// a bus (or without the accessibility bus on it) the answer stays false.
// Destroying the watch stops it.
class ScreenReaderWatch {
 public:
  explicit ScreenReaderWatch(std::function<void(bool)> changed);
  ~ScreenReaderWatch();
  ScreenReaderWatch(const ScreenReaderWatch&) = delete;
  ScreenReaderWatch& operator=(const ScreenReaderWatch&) = delete;
  bool enabled() const { return enabled_; }

 private:
  static void onProxy(GObject* source, GAsyncResult* result, gpointer self);
  static void onProperties(GDBusProxy* proxy, GVariant* changed, GStrv invalidated, gpointer self);
  static void onOwner(GObject* proxy, GParamSpec* spec, gpointer self);
  void read();
  std::function<void(bool)> changed_;
  GCancellable* cancel_ = nullptr;
  GDBusProxy* proxy_ = nullptr;
  bool enabled_ = false;
};

// ---- The GTK host's canvas ------------------------------------------------------------------------------

// A drawing area whose accessible exposes the semantics tree of the view of
// the GtkHost attached to it.
GtkWidget* newCanvas();

// ---- Without a display (tests) -----------------------------------------------------------------------------

// An ATK object over a view whose children are the view's semantics nodes
// (extents in window coordinates). The caller owns the returned reference;
// the view must outlive it or be forgotten with detach first.
AtkObject* newRoot(View& view);
// Brings the ATK objects below a root (or a canvas accessible) up to date now.
void refresh(AtkObject* root);
// Lets go of the view: every node becomes defunct and the root childless.
void detach(AtkObject* root);

}  // namespace velmo::ui::a11y
