#pragma once
// A view: one window's worth of the toolkit. It owns the element tree (with
// the screen information, text direction and ticker mode above the
// application's root), the render tree, the frame scheduler, and the input
// side (routes, arena, mouse tracking, keyboard). A host (the GTK widget or
// the headless test host) gives it a size, frames, events and a cairo surface.
#include <cairo.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/element.h"
#include "ui/gestures.h"
#include "ui/render.h"
#include "ui/scheduler.h"

namespace velmo::ui {

class FocusManager;

class ViewHost {
 public:
  virtual ~ViewHost() = default;
  // Asks for a frame (the host calls View::frame soon).
  virtual void requestFrame() = 0;
  // Window areas to draw again (View::paint is called for them).
  virtual void invalidate(const std::vector<Rect>& rects) = 0;
  virtual void setCursor(const MouseCursor&) {}
};

// An editable text that takes input method text (GtkIMContext on the GTK host).
class TextInputClient {
 public:
  virtual ~TextInputClient() = default;
  virtual void imeCommit(const std::string& text) = 0;
  // The text being composed and the caret inside it (bytes); empty text ends the composition.
  virtual void imePreedit(const std::string& text, int cursorBytes) = 0;
  // Where the candidate window goes (window coordinates).
  virtual Rect imeCaretRect() const = 0;
};

// What the desktop says (GTK settings); the host keeps it current.
struct DesktopSettings {
  bool animations = true;
  double textScale = 1.0;
  bool screenReader = false;  // the accessibility bus says a screen reader runs
  TextDirection direction = TextDirection::ltr;
  bool operator==(const DesktopSettings&) const = default;
};

struct SemanticsHit {
  RenderObject* object = nullptr;
  SemanticsInfo info;
  std::string text;  // for texts: the plain text
  Rect windowRect;
};

class View {
 public:
  explicit View(ViewHost* host);
  ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  void setRoot(El root);
  // The window size in logical pixels and its device scale.
  void setSize(Size logical, double deviceScale);
  void setSettings(const DesktopSettings& s);
  const DesktopSettings& settings() const { return settings_; }
  // Forces reduced motion on or off whatever the desktop says (tests); nullopt follows the desktop.
  void setMotionStillOverride(std::optional<bool> still);
  // Extra screen information (insets, accessible navigation) for tests.
  void setScreenTweak(std::function<void(ScreenInfo&)> tweak);
  const ScreenInfo& screen() const { return screen_; }
  Size size() const { return screen_.size; }
  double deviceScale() const { return screen_.devicePixelRatio; }
  void setBackground(Color c);
  Color background() const { return background_; }

  // --- frames
  void requestFrame();
  bool frameRequested() const { return scheduler_->frameRequested(); }
  // Runs one frame: tickers, builds, layout, damage, post-frame callbacks.
  void frame(double timeMs);
  void frame() { frame(FrameScheduler::nowMs()); }
  // Draws the window areas that `clip` covers (logical pixels) into cr.
  void paint(cairo_t* cr, const Rect& clip);
  void paint(cairo_t* cr, const std::vector<Rect>& areas);
  // The damage collected by frames since the last call (headless hosts).
  std::vector<Rect> takeDamage();
  void addPostFrameCallback(std::function<void()> cb) { scheduler_->addPostFrameCallback(std::move(cb)); }
  bool inBuild() const { return buildOwner_.inBuild(); }

  // --- input
  void dispatchPointer(PointerEvent e);
  // Answers whether a handler took the key.
  bool dispatchKey(const KeyEvent& e);
  // The key route below the global handlers (focus lives here).
  std::function<bool(const KeyEvent&)> keyRoute;
  HitTestResult hitTest(Offset windowPosition);

  // --- top layer: elements drawn above the root (tooltips)
  void showTop(const std::string& id, El el);
  void removeTop(const std::string& id);
  bool hasTop(const std::string& id) const;

  // --- semantics (screen readers, the test control)
  // Every render object with something to say, depth first in paint order.
  void visitSemantics(const std::function<bool(const SemanticsHit&)>& fn);
  // The first element whose label or text equals `name`.
  std::optional<SemanticsHit> findByLabel(const std::string& name);

  // --- parts
  const std::shared_ptr<FrameScheduler>& scheduler() const { return scheduler_; }
  BuildOwner& buildOwner() { return buildOwner_; }
  PipelineOwner& pipeline() { return pipeline_; }
  GestureBinding& gestures() { return gestures_; }
  // The editable text that input methods write into (the focused field), and the host's hook.
  void setTextInputClient(TextInputClient* c);
  TextInputClient* textInputClient() const { return textInput_; }
  std::function<void(TextInputClient*)> onTextInputClient;
  // The keyboard focus of this view (made on first use).
  FocusManager& focusManager();
  RenderView& renderView() { return *renderView_; }
  Node* rootNode() const { return root_.get(); }
  const PaintStats& lastPaintStats() const { return paintStats_; }
  const BuildStats& lastBuildStats() const { return buildStats_; }
  int framesRun() const { return frames_; }
  // The view that a context belongs to.
  static View* of(BuildContext& ctx) { return ctx.view(); }
  // Whether the view still exists (for work that resumes after a wait).
  static bool live(const View* v);

 private:
  void drawFrame(double timeMs);
  void rebuildScreen();
  El wrapRoot() const;
  ViewHost* host_;
  // Order matters: the tree goes before the owners it points to.
  BuildOwner buildOwner_;
  PipelineOwner pipeline_;
  GestureBinding gestures_;
  std::shared_ptr<FrameScheduler> scheduler_;
  std::unique_ptr<RenderView> renderView_;
  std::unique_ptr<Node> root_;
  El appRoot_;
  std::vector<std::pair<std::string, El>> tops_;
  bool rootDirty_ = false;
  ScreenInfo screen_;
  DesktopSettings settings_;
  std::optional<bool> stillOverride_;
  std::function<void(ScreenInfo&)> tweak_;
  Color background_ = Color(0xFF000000);
  std::vector<Rect> damage_;
  std::unique_ptr<FocusManager> focus_;
  TextInputClient* textInput_ = nullptr;
  std::map<int, std::vector<HitTestEntry>> downPaths_;
  PaintStats paintStats_;
  BuildStats buildStats_;
  int frames_ = 0;
};

}  // namespace velmo::ui
