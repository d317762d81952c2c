#include "ui/view.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

#include "ui/basic.h"
#include "ui/focus.h"
#include "ui/layout.h"
#include "ui/paint.h"

namespace velmo::ui {

namespace {

// Holds the root element; its node hosts the render view's child.
class RootElement final : public Element {
 public:
  explicit RootElement(El child) : child(std::move(child)) {}
  std::unique_ptr<Node> createNode() const override { return nullptr; }
  El child;
};

class RootNode final : public Node {
 public:
  RootNode(El el, RenderView* rv) : Node(std::move(el)), rv_(rv) {}
  void start(View* v, BuildOwner* o) {
    setView(v, o);
    Node::mount(nullptr, 0);
    updateChild(child_, static_cast<const RootElement&>(element()).child, 0);
    clearDirty();
  }
  void setRoot(const El& el) {
    Node::update(el);
    updateChild(child_, static_cast<const RootElement&>(element()).child, 0);
  }
  void visitChildren(const std::function<void(Node&)>& fn) override {
    if (child_) fn(*child_);
  }
  bool hostsRenderChildren() const override { return true; }
  void insertRenderChild(RenderObject* child, int) override { rv_->setChild(dynamic_cast<RenderBox*>(child)); }
  void removeRenderChild(RenderObject* child, int) override {
    if (rv_->child() == child) rv_->setChild(nullptr);
  }
  std::unique_ptr<Node> releaseChild(Node* child) override {
    if (child_.get() != child) return nullptr;
    return std::move(child_);
  }

 private:
  RenderView* rv_;
  std::unique_ptr<Node> child_;
};

// A frame allocates window-sized images (layers, opacity groups) and frees them again.
// Above glibc's default threshold each one is a fresh mapping whose pages all fault in on
// first touch, which in a virtual machine costs more than a whole frame's budget when a page
// enters. Keeping blocks of up to 32 MiB in the heap, and not handing freed heap back to the
// system below 64 MiB, lets the next frame reuse pages that are already mapped.
void keepFrameImagesInHeap() {
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
  });
}

}  // namespace

namespace {
// The views that exist now (work that outlives a wait asks before it touches one).
std::set<const View*>& liveViews() {
  static std::set<const View*> views;
  return views;
}
}  // namespace

bool View::live(const View* v) { return v && liveViews().count(v) > 0; }

View::View(ViewHost* host) : host_(host) {
  liveViews().insert(this);
  keepFrameImagesInHeap();
  scheduler_ = FrameScheduler::create();
  scheduler_->setFrameRequester([this] {
    if (host_) host_->requestFrame();
  });
  scheduler_->addPersistentFrameCallback([this](double t) { drawFrame(t); });
  buildOwner_.onBuildScheduled = [this] { requestFrame(); };
  pipeline_.onNeedVisualUpdate = [this] { requestFrame(); };
  pipeline_.gestures = &gestures_;
  pipeline_.runBuildDuringLayout = [](const std::function<void()>& fn) { fn(); };
  pipeline_.onForget = [this](RenderObject* o) {
    for (auto& [p, path] : downPaths_) {
      path.erase(std::remove_if(path.begin(), path.end(), [o](const HitTestEntry& e) { return e.target == o; }),
                 path.end());
    }
    if (auto* t = dynamic_cast<MouseTarget*>(o)) gestures_.mouse.forget(t);
  };
  gestures_.mouse.hitTest = [this](Offset p) { return hitTest(p); };
  gestures_.mouse.onCursor = [this](const MouseCursor& c) {
    if (host_) host_->setCursor(c);
  };
  renderView_ = std::make_unique<RenderView>();
  renderView_->attach(&pipeline_);
  rebuildScreen();
  rootDirty_ = false;
  auto root = std::make_unique<RootNode>(std::make_shared<RootElement>(wrapRoot()), renderView_.get());
  root->start(this, &buildOwner_);
  root_ = std::move(root);
}

View::~View() {
  liveViews().erase(this);
  pipeline_.onForget = nullptr;
  gestures_.mouse.onCursor = nullptr;
  host_ = nullptr;
  // Take the render tree apart while every render object is still alive.
  renderView_->setChild(nullptr);
  if (root_) {
    root_->unmount();
    buildOwner_.finalizeTree();
    root_.reset();
  }
}

El View::wrapRoot() const {
  // The application's root and, above it, the top layer (tooltips). The stack
  // is always there, so that showing a tooltip does not build the page again.
  std::vector<El> kids{keyed(Key("root"), appRoot_ ? appRoot_ : shrink())};
  for (const auto& [id, el] : tops_) kids.push_back(keyed(Key(id), el));
  El content = make<Stack>({Alignment::topStart, StackFit::expand, false, std::nullopt, std::move(kids)});
  content = provide(TickerModeValue{true, nullptr}, content);
  content = provide(settings_.direction, content);
  content = provide(screen_, content);
  return content;
}

void View::setRoot(El root) {
  appRoot_ = std::move(root);
  rootDirty_ = true;
  requestFrame();
}

void View::rebuildScreen() {
  ScreenInfo s = screen_;
  s.textScaleFactor = settings_.textScale;
  s.disableAnimations = stillOverride_ ? *stillOverride_ : !settings_.animations;
  s.accessibleNavigation = settings_.screenReader;
  if (tweak_) tweak_(s);
  if (s == screen_ && root_) return;
  screen_ = s;
  rootDirty_ = true;
  requestFrame();
}

void View::setSize(Size logical, double deviceScale) {
  if (logical == screen_.size && deviceScale == screen_.devicePixelRatio) return;
  screen_.size = logical;
  screen_.devicePixelRatio = deviceScale;
  rootDirty_ = true;
  pipeline_.addDamage(Rect::fromOriginSize({}, logical));
  requestFrame();
}

void View::setSettings(const DesktopSettings& s) {
  if (s == settings_) return;
  settings_ = s;
  rebuildScreen();
  rootDirty_ = true;
}

void View::setMotionStillOverride(std::optional<bool> still) {
  stillOverride_ = still;
  rebuildScreen();
}

void View::setScreenTweak(std::function<void(ScreenInfo&)> tweak) {
  tweak_ = std::move(tweak);
  rebuildScreen();
}

void View::setBackground(Color c) {
  if (c == background_) return;
  background_ = c;
  pipeline_.addDamage(Rect::fromOriginSize({}, screen_.size));
}

void View::requestFrame() { scheduler_->requestFrame(); }

void View::frame(double timeMs) {
  ++frames_;
  scheduler_->handleFrame(timeMs);
}

void View::drawFrame(double) {
  buildOwner_.stats() = {};
  if (rootDirty_) {
    rootDirty_ = false;
    static_cast<RootNode*>(root_.get())->setRoot(std::make_shared<RootElement>(wrapRoot()));
  }
  // Layout builders may build during layout and mark more nodes dirty.
  for (int pass = 0; pass < 4; ++pass) {
    buildOwner_.buildScope();
    renderView_->setWindowSize(screen_.size);
    renderView_->layout(BoxConstraints::tight(screen_.size));
    pipeline_.flushLayout();
    if (!buildOwner_.hasDirty()) break;
  }
  // What is still asked for is built in the next frame (a request made while
  // this frame builds is otherwise taken as handled by it).
  if (buildOwner_.hasDirty()) {
    scheduler_->addPostFrameCallback([s = std::weak_ptr<FrameScheduler>(scheduler_)] {
      if (auto p = s.lock()) p->requestFrame();
    });
  }
  buildOwner_.finalizeTree();
  buildStats_ = buildOwner_.stats();
  auto d = pipeline_.collectDamage(screen_.size);
  if (!d.empty()) {
    damage_.insert(damage_.end(), d.begin(), d.end());
    if (host_) host_->invalidate(d);
  }
  gestures_.mouse.refresh();
}

void View::paint(cairo_t* cr, const Rect& clip) { paint(cr, std::vector<Rect>{clip}); }

void View::paint(cairo_t* cr, const std::vector<Rect>& areas) {
  paintStats_ = {};
  if (areas.empty()) {
    pipeline_.paintDone();
    return;
  }
  Rect clip;
  cairo_save(cr);
  cairo_new_path(cr);
  // Each area is widened to whole device pixels: an edge inside a pixel would
  // blend the new drawing with the old there (scales other than 1).
  const double px = deviceScaleOf(cr) > 0 ? deviceScaleOf(cr) : 1.0;
  for (const auto& area : areas) {
    const Rect a = Rect::fromLTRB(std::floor(area.left * px) / px, std::floor(area.top * px) / px,
                                  std::ceil(area.right * px) / px, std::ceil(area.bottom * px) / px);
    cairo_rectangle(cr, a.left, a.top, a.width(), a.height());
    clip = clip.expandToInclude(a);
  }
  cairo_clip(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  setSourceColor(cr, background_);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  PaintContext ctx(cr, deviceScaleOf(cr), nullptr, clip, &paintStats_);
  ctx.paintChild(*renderView_, {});
  cairo_restore(cr);
  pipeline_.paintDone();
}

std::vector<Rect> View::takeDamage() {
  auto d = simplifyDamage(std::move(damage_), Rect::fromOriginSize({}, screen_.size));
  damage_.clear();
  return d;
}

HitTestResult View::hitTest(Offset p) {
  HitTestResult r;
  renderView_->hitTest(r, p);
  return r;
}

void View::dispatchPointer(PointerEvent e) {
  gestures_.router.routeGlobal(e);
  auto deliver = [&](const std::vector<HitTestEntry>& path) {
    for (const auto& entry : path) {
      if (!entry.target) continue;
      PointerEvent local = e;
      local.localPosition = entry.local(e.position);
      local.localDelta = entry.local(e.position) - entry.local(e.position - e.delta);
      entry.target->handleEvent(local, entry);
      if (local.handled) break;
    }
  };
  switch (e.kind) {
    case PointerKind::down: {
      if (focus_) focus_->pointerDown();
      HitTestResult r = hitTest(e.position);
      downPaths_[e.pointer] = r.path;
      deliver(r.path);
      gestures_.router.route(e);
      gestures_.arena.close(e.pointer);
      break;
    }
    case PointerKind::move:
    case PointerKind::up:
    case PointerKind::cancel: {
      auto it = downPaths_.find(e.pointer);
      if (it != downPaths_.end()) {
        auto path = it->second;
        deliver(path);
      }
      gestures_.router.route(e);
      if (e.kind != PointerKind::move) {
        gestures_.arena.sweep(e.pointer);
        downPaths_.erase(e.pointer);
      }
      if (e.device == PointerDevice::mouse) gestures_.mouse.update(e, false);
      break;
    }
    case PointerKind::hover:
      gestures_.mouse.update(e, true);
      {
        HitTestResult r = hitTest(e.position);
        deliver(r.path);
      }
      break;
    case PointerKind::scroll:
    case PointerKind::pinch: {
      HitTestResult r = hitTest(e.position);
      deliver(r.path);
      break;
    }
    case PointerKind::exit:
      gestures_.mouse.exitAll(e);
      break;
  }
}

void View::setTextInputClient(TextInputClient* c) {
  if (c == textInput_) return;
  textInput_ = c;
  if (onTextInputClient) onTextInputClient(c);
}

FocusManager& View::focusManager() {
  if (!focus_) focus_ = std::make_unique<FocusManager>(*this);
  return *focus_;
}

bool View::dispatchKey(const KeyEvent& e) {
  if (gestures_.keyboard.handle(e)) return true;
  if (focus_ && focus_->handleKey(e)) return true;
  return keyRoute ? keyRoute(e) : false;
}

void View::showTop(const std::string& id, El el) {
  for (auto& [k, v] : tops_) {
    if (k == id) {
      v = std::move(el);
      rootDirty_ = true;
      requestFrame();
      return;
    }
  }
  tops_.emplace_back(id, std::move(el));
  rootDirty_ = true;
  requestFrame();
}

void View::removeTop(const std::string& id) {
  auto it = std::remove_if(tops_.begin(), tops_.end(), [&](const auto& p) { return p.first == id; });
  if (it == tops_.end()) return;
  tops_.erase(it, tops_.end());
  rootDirty_ = true;
  requestFrame();
}

bool View::hasTop(const std::string& id) const {
  return std::any_of(tops_.begin(), tops_.end(), [&](const auto& p) { return p.first == id; });
}

void View::visitSemantics(const std::function<bool(const SemanticsHit&)>& fn) {
  bool stop = false;
  std::function<void(RenderObject&)> walk = [&](RenderObject& o) {
    if (stop) return;
    SemanticsInfo info;
    o.describeSemantics(info);
    if (!info.empty()) {
      SemanticsHit hit;
      hit.object = &o;
      hit.info = info;
      if (auto* p = dynamic_cast<const RenderBox*>(&o); p && p->hasSize()) hit.windowRect = p->globalRect();
      hit.text = info.label;
      if (!fn(hit)) {
        stop = true;
        return;
      }
    }
    if (o.excludesChildSemantics() || !o.paintsChildren()) return;
    o.visitChildren(walk);
  };
  walk(*renderView_);
}

std::optional<SemanticsHit> View::findByLabel(const std::string& name) {
  std::optional<SemanticsHit> found;
  visitSemantics([&](const SemanticsHit& h) {
    if (h.info.label == name) {
      found = h;
      return false;
    }
    return true;
  });
  return found;
}

}  // namespace velmo::ui
