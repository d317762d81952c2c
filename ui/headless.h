#pragma once
// A host without a display: the view draws into a cairo image surface of a
// given size and scale, frames run when asked for (or as the virtual clock
// moves), input is injected, and the picture can be written as a PNG. Screen
// tests and the gallery's picture mode use it.
#include <cairo.h>

#include <optional>
#include <string>
#include <vector>

#include "ui/view.h"

namespace velmo::ui {

class HeadlessHost final : public ViewHost {
 public:
  explicit HeadlessHost(Size size, double scale = 1.0);
  ~HeadlessHost() override;
  HeadlessHost(const HeadlessHost&) = delete;
  HeadlessHost& operator=(const HeadlessHost&) = delete;

  View& view() { return *view_; }
  void setRoot(El root);
  void resize(Size size, double scale = 1.0);

  // Runs a frame if one was asked for and draws what changed; answers whether a frame ran.
  bool pump();
  // Runs a frame whether or not one was asked for.
  void frame();
  // Moves the virtual clock forward in steps of at most frameMs, running due
  // timers and a frame after each step. Throws when no virtual clock is installed.
  void advance(double ms, double frameMs = 16);
  // Runs frames (16 ms apart on the virtual clock) until none is asked for, at most maxFrames.
  int settle(int maxFrames = 1000);
  bool frameRequested() const { return requested_; }

  cairo_surface_t* surface() const { return surface_; }
  bool writePng(const std::string& path) const;
  // The colour at a point in logical pixels (un-premultiplied).
  Color pixel(double x, double y) const;
  // The damage painted by the last pump and what it cost.
  const std::vector<Rect>& lastDamage() const { return lastDamage_; }
  const PaintStats& lastPaintStats() const { return lastStats_; }
  int paintsDone() const { return paints_; }
  // Checking (tests): after each picture the window is drawn once more whole,
  // every layer recorded from nothing, and the two compared pixel for pixel.
  // A difference (something changed that was not drawn again) is counted and
  // described on standard error. VELMO_CHECK_LAYERS=1 turns it on.
  static void setCheckDamage(bool on);
  static int damageCheckFailures();
  const MouseCursor& cursor() const { return cursor_; }

  // --- input (window coordinates, logical pixels)
  void pointerDown(Offset p, int pointer = 1, PointerDevice d = PointerDevice::mouse, int button = kPrimaryButton);
  void pointerMove(Offset p, int pointer = 1, PointerDevice d = PointerDevice::mouse);
  void pointerUp(Offset p, int pointer = 1, PointerDevice d = PointerDevice::mouse, int button = kPrimaryButton);
  void pointerCancel(Offset p, int pointer = 1, PointerDevice d = PointerDevice::mouse);
  void hover(Offset p);
  void pointerExit();
  void scroll(Offset p, Offset delta, PointerDevice d = PointerDevice::mouse);
  // A touchpad pinch at p: its phase and its scale since it began.
  void pinch(Offset p, PinchPhase phase, double scale);
  // Down and up at one point (a click).
  void tap(Offset p, int button = kPrimaryButton, PointerDevice d = PointerDevice::mouse);
  // A drag in `steps` moves, `msPerStep` apart on the virtual clock.
  void drag(Offset from, Offset to, int steps = 10, double msPerStep = 16, PointerDevice d = PointerDevice::touch);
  bool key(std::uint32_t keyval, int modifiers = 0, const std::string& character = {});
  void setModifiers(int m) { modifiers_ = m; }

  // --- finding
  std::optional<Rect> rectOfLabel(const std::string& label);
  std::optional<Rect> rectOf(const GlobalKey& key) const;

 private:
  void checkAgainstWhole();
  void requestFrame() override { requested_ = true; }
  void invalidate(const std::vector<Rect>& rects) override;
  void setCursor(const MouseCursor& c) override { cursor_ = c; }
  void paintPending();
  PointerEvent event(PointerKind k, Offset p, int pointer, PointerDevice d, int buttons);
  std::unique_ptr<View> view_;
  cairo_surface_t* surface_ = nullptr;
  Size size_;
  double scale_;
  bool requested_ = false;
  std::vector<Rect> pending_;
  std::vector<Rect> lastDamage_;
  PaintStats lastStats_;
  int paints_ = 0;
  MouseCursor cursor_ = MouseCursor::basic();
  std::map<int, Offset> last_;
  int modifiers_ = 0;
};

// ---- Golden images ---------------------------------------------------------------------------------------------

struct ImageDiff {
  bool sizeMatches = false;
  int width = 0, height = 0;
  int differing = 0;   // pixels off by more than the tolerance in any channel
  int maxDelta = 0;    // the largest channel difference
  double fraction() const { return width && height ? double(differing) / (double(width) * height) : 1.0; }
};
// Compares two ARGB32 images channel by channel.
ImageDiff compareImages(cairo_surface_t* a, cairo_surface_t* b, int tolerance);
// Loads a PNG (nullptr when it cannot be read).
cairo_surface_t* loadPng(const std::string& path);
// An image of where two images differ (red), for looking at a failed comparison.
cairo_surface_t* diffImage(cairo_surface_t* a, cairo_surface_t* b, int tolerance);

}  // namespace velmo::ui
