#pragma once
// The GTK 3 host of a view: one drawing area that owns the root element,
// turns GDK input into pointer and key events, draws the damaged areas in its
// "draw" handler, runs frames from the widget's GdkFrameClock, follows the
// window's scale factor and reads the desktop settings (animations, text
// scale, direction).
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "ui/view.h"

namespace velmo::ui {

namespace a11y {
class ScreenReaderWatch;
}

class GtkHost final : public ViewHost {
 public:
  // Adds a drawing area to `parent` showing `root`. The host lives as long as the widget.
  static GtkHost* attach(GtkContainer* parent, El root);
  // The host of a drawing area made by attach (nullptr for other widgets).
  static GtkHost* of(GtkWidget* w);
  // Every live host (the test control looks through them).
  static std::vector<GtkHost*> all();
  ~GtkHost() override;

  GtkWidget* widget() const { return area_; }
  View& view() { return *view_; }
  void setRoot(El root) { view_->setRoot(std::move(root)); }
  // An element's rectangle (by semantics label or text) in the drawing area's coordinates.
  std::optional<Rect> findByLabel(const std::string& name);
  // Delivers a click (down and up) at a point in the drawing area's coordinates,
  // as the pointer would; for the test control and accessibility actions.
  void injectClick(Offset point, int button = kPrimaryButton);
  // Delivers the keys that type a text, one character after the other.
  void injectText(const std::string& text);
  // Desktop settings as last read.
  const DesktopSettings& settings() const { return view_->settings(); }
  void readSettings();

 private:
  explicit GtkHost(GtkWidget* area);
  void requestFrame() override;
  void invalidate(const std::vector<Rect>& rects) override;
  void setCursor(const MouseCursor& c) override;
  static gboolean onTick(GtkWidget* w, GdkFrameClock* clock, gpointer self);
  static gboolean onDraw(GtkWidget* w, cairo_t* cr, gpointer self);
  static void onSizeAllocate(GtkWidget* w, GdkRectangle* a, gpointer self);
  static void onScaleChanged(GObject* o, GParamSpec* p, gpointer self);
  static void onSettingChanged(GObject* o, GParamSpec* p, gpointer self);
  static gboolean onButton(GtkWidget* w, GdkEventButton* e, gpointer self);
  static gboolean onMotion(GtkWidget* w, GdkEventMotion* e, gpointer self);
  static gboolean onScroll(GtkWidget* w, GdkEventScroll* e, gpointer self);
  static gboolean onGesture(GtkWidget* w, GdkEvent* e, gpointer self);
  static gboolean onCrossing(GtkWidget* w, GdkEventCrossing* e, gpointer self);
  static gboolean onKey(GtkWidget* w, GdkEventKey* e, gpointer self);
  static gboolean onTouch(GtkWidget* w, GdkEventTouch* e, gpointer self);
  static gboolean onFocusOut(GtkWidget* w, GdkEventFocus* e, gpointer self);
  static gboolean onParentFocus(GtkWidget* w, GdkEventFocus* e, gpointer self);
  void updateSize();
  static void onImCommit(GtkIMContext* im, const gchar* text, gpointer self);
  static void onImPreedit(GtkIMContext* im, gpointer self);
  void imeClient(TextInputClient* c);
  void placeImeCursor();
  static void installGtkClipboard();
  GtkIMContext* im_ = nullptr;

  GtkWidget* area_;
  std::unique_ptr<View> view_;
  guint tick_ = 0;
  gulong settingsAnim_ = 0, settingsDpi_ = 0;
  GtkSettings* settingsObj_ = nullptr;
  // Whether a screen reader runs (the screens' accessible navigation).
  std::unique_ptr<a11y::ScreenReaderWatch> reader_;
  int buttons_ = 0;
  Offset lastPointer_;
  std::string cursorName_;
};

}  // namespace velmo::ui
