#include "desktop/frame_watch.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <memory>

#include "app/embedding.h"
#include "desktop/trace.h"
#include "runtime/loop.h"
#include "ui/gtk_host.h"
#include "ui/view.h"

namespace velmo::desktop {

namespace {

// The window's host, made by the first root; frame listeners wait for it.
struct WindowFrames {
  ui::GtkHost* host = nullptr;
  std::vector<std::function<void()>> every;
  bool counting = false;
};
WindowFrames& window() {
  static auto* w = new WindowFrames();
  return *w;
}

// The host when it still lives (the window may have been destroyed).
ui::GtkHost* liveHost() {
  auto& w = window();
  if (!w.host) return nullptr;
  auto all = ui::GtkHost::all();
  if (std::find(all.begin(), all.end(), w.host) == all.end()) w.host = nullptr;
  return w.host;
}

void countOn(ui::GtkHost* host) {
  auto& w = window();
  if (w.counting) return;
  w.counting = true;
  host->view().scheduler()->addPersistentFrameCallback([](double) {
    // A listener may add another; walk by index.
    auto& ws = window();
    for (std::size_t i = 0; i < ws.every.size(); ++i) {
      auto fn = ws.every[i];
      rt::post(std::move(fn));  // after the frame, not inside its build
    }
  });
}

// The application's top-level window, when the embedding has one.
GtkWidget* appWindow() {
  auto* e = app::embedding();
  if (!e || !e->content) return nullptr;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(e->content));
  return GTK_IS_WINDOW(top) ? top : nullptr;
}

// The window's state and its frame clock, heard once for every listener.
struct WindowWatch {
  GtkWidget* top = nullptr;
  std::vector<std::function<void(app::LifeState)>> life;
  std::vector<std::function<void(const FrameTiming&)>> timings;
  bool lifeHeard = false;
  GdkFrameClock* clock = nullptr;
  FramePhases phases;
};
WindowWatch& windowWatch() {
  static auto* w = new WindowWatch();
  return *w;
}

app::LifeState lifeOf(GtkWidget* top) {
  GdkWindow* gw = gtk_widget_get_window(top);
  const GdkWindowState st = gw ? gdk_window_get_state(gw) : GDK_WINDOW_STATE_WITHDRAWN;
  const bool shown = gtk_widget_get_mapped(top) && !(st & GDK_WINDOW_STATE_WITHDRAWN);
  const bool iconified = (st & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return windowLifeState(shown, iconified, gtk_window_is_active(GTK_WINDOW(top)));
}

void tellLife() {
  auto& w = windowWatch();
  if (!w.top) return;
  const app::LifeState now = lifeOf(w.top);
  for (std::size_t i = 0; i < w.life.size(); ++i) w.life[i](now);
}

void onMapChange(GtkWidget*, gpointer) { tellLife(); }
gboolean onWindowState(GtkWidget*, GdkEventWindowState*, gpointer) {
  tellLife();
  return FALSE;
}
void onActiveChange(GObject*, GParamSpec*, gpointer) { tellLife(); }
void onWindowGone(GtkWidget*, gpointer) {
  auto& w = windowWatch();
  w.top = nullptr;
  w.clock = nullptr;
}

std::int64_t monoUs() { return g_get_monotonic_time(); }
void onBeforePaint(GdkFrameClock* c, gpointer) { windowWatch().phases.beforePaint(gdk_frame_clock_get_frame_time(c), monoUs()); }
void onUpdated(GdkFrameClock*, gpointer) { windowWatch().phases.updated(monoUs()); }
void onLaidOut(GdkFrameClock*, gpointer) { windowWatch().phases.laidOut(monoUs()); }
void onPainted(GdkFrameClock*, gpointer) { windowWatch().phases.painted(monoUs()); }
void onAfterPaint(GdkFrameClock*, gpointer) {
  auto& w = windowWatch();
  auto t = w.phases.afterPaint();
  if (!t) return;
  for (std::size_t i = 0; i < w.timings.size(); ++i) w.timings[i](*t);
}

// Follows the window once it exists; false while there is none.
bool followWindow() {
  auto& w = windowWatch();
  if (w.top) return true;
  GtkWidget* top = appWindow();
  if (!top) return false;
  w.top = top;
  g_signal_connect(top, "map", G_CALLBACK(onMapChange), nullptr);
  g_signal_connect(top, "unmap", G_CALLBACK(onMapChange), nullptr);
  g_signal_connect(top, "window-state-event", G_CALLBACK(onWindowState), nullptr);
  g_signal_connect(top, "notify::is-active", G_CALLBACK(onActiveChange), nullptr);
  g_signal_connect(top, "destroy", G_CALLBACK(onWindowGone), nullptr);
  return true;
}

// The frame clock's phases, heard after the clock's own handlers.
void followClock() {
  auto& w = windowWatch();
  if (w.clock || !followWindow()) return;
  if (!gtk_widget_get_realized(w.top)) gtk_widget_realize(w.top);
  GdkFrameClock* c = gtk_widget_get_frame_clock(w.top);
  if (!c) return;
  w.clock = c;
  g_signal_connect_after(c, "before-paint", G_CALLBACK(onBeforePaint), nullptr);
  g_signal_connect_after(c, "update", G_CALLBACK(onUpdated), nullptr);
  g_signal_connect_after(c, "layout", G_CALLBACK(onLaidOut), nullptr);
  g_signal_connect_after(c, "paint", G_CALLBACK(onPainted), nullptr);
  g_signal_connect_after(c, "after-paint", G_CALLBACK(onAfterPaint), nullptr);
}

FrameSource makeWindowFrames() {
  FrameSource f;
  f.scheduled = [] {
    auto* h = liveHost();
    return h && h->view().frameRequested();
  };
  f.everyFrame = [](std::function<void()> fn) {
    window().every.push_back(std::move(fn));
    if (auto* h = liveHost()) countOn(h);
  };
  f.afterNextFrame = [](std::function<void()> fn) {
    if (auto* h = liveHost()) h->view().addPostFrameCallback(std::move(fn));
  };
  f.forceFrame = [] {
    auto* h = liveHost();
    if (!h) return;
    if (h->view().scheduler()->phase() != ui::SchedulerPhase::idle) return;
    h->view().frame();
    gtk_widget_queue_draw(h->widget());
  };
  f.setRoot = [](ui::El root) {
    if (auto* h = liveHost()) {
      h->setRoot(std::move(root));
      return;
    }
    auto* e = app::embedding();
    if (!e || !e->content) return;
    auto* h = ui::GtkHost::attach(e->content, std::move(root));
    window().host = h;
    if (!window().every.empty()) countOn(h);
  };
  f.windowLife = [](std::function<void(app::LifeState)> fn) {
    auto& w = windowWatch();
    w.life.push_back(std::move(fn));
    if (followWindow()) w.life.back()(lifeOf(w.top));
  };
  f.frameTimings = [](std::function<void(const FrameTiming&)> fn) {
    windowWatch().timings.push_back(std::move(fn));
    followClock();
  };
  return f;
}

FrameSource* orWindow(FrameSource* f) { return f ? f : &deskFrames(); }

std::int64_t msBetween(std::int64_t fromUs, std::int64_t toUs) { return (toUs - fromUs) / 1000; }

}  // namespace

app::LifeState windowLifeState(bool shown, bool iconified, bool focused) {
  if (!shown || iconified) return app::LifeState::hidden;
  return focused ? app::LifeState::resumed : app::LifeState::inactive;
}

void FramePhases::beforePaint(std::int64_t frameTimeUs, std::int64_t nowUs) {
  begun_ = true;
  vsync_ = frameTimeUs;
  build_ = nowUs;
  updated_.reset();
  laidOut_.reset();
  painted_.reset();
}
void FramePhases::updated(std::int64_t nowUs) {
  if (begun_) updated_ = nowUs;
}
void FramePhases::laidOut(std::int64_t nowUs) {
  if (begun_) laidOut_ = nowUs;
}
void FramePhases::painted(std::int64_t nowUs) {
  if (begun_) painted_ = nowUs;
}

std::optional<FrameTiming> FramePhases::afterPaint() {
  if (!begun_) return std::nullopt;
  begun_ = false;
  FrameTiming t;
  t.vsyncStartUs = std::min(vsync_, build_);
  t.buildStartUs = build_;
  t.buildFinishUs = updated_.value_or(t.buildStartUs);
  t.rasterStartUs = laidOut_.value_or(t.buildFinishUs);
  t.rasterFinishUs = painted_.value_or(t.rasterStartUs);
  return t;
}

FrameSource& deskFrames() {
  static auto* f = new FrameSource(makeWindowFrames());
  return *f;
}

void deskFrameNow() {
  auto& f = deskFrames();
  if (f.forceFrame) f.forceFrame();
}

std::optional<std::string> slowFrameLine(const FrameTiming& t) {
  const std::int64_t a = msBetween(t.vsyncStartUs, t.buildStartUs);
  const std::int64_t b = msBetween(t.buildStartUs, t.buildFinishUs);
  const std::int64_t c = msBetween(t.buildFinishUs, t.rasterStartUs);
  const std::int64_t d = msBetween(t.rasterStartUs, t.rasterFinishUs);
  if (a < 250 && b < 250 && c < 250 && d < 250) return std::nullopt;
  return "frame slow: vsync to build " + std::to_string(a) + "ms, build " + std::to_string(b) + "ms, raster queue " +
         std::to_string(c) + "ms, raster " + std::to_string(d) + "ms";
}

DeskFrameWatch::DeskFrameWatch(std::function<rt::Task<void>()> nudge, FrameSource* frames)
    : nudge_(std::move(nudge)), frames_(orWindow(frames)) {}

DeskFrameWatch::~DeskFrameWatch() {
  *alive_ = false;
  timer_.cancel();
}

void DeskFrameWatch::start() {
  std::weak_ptr<bool> alive = alive_;
  if (frames_->everyFrame) {
    frames_->everyFrame([this, alive] {
      if (auto a = alive.lock(); a && *a) ++drawn;
    });
  }
  life_ = app::lifecycle().listen([this](app::LifeState s) { didChangeAppLifecycleState(s); });
  // The window's own state is the application's life state, as the toolkit's
  // window reports it; the runner's "frame" word only adds to it.
  if (frames_->windowLife) frames_->windowLife([](app::LifeState s) { app::lifecycle().set(s); });
  if (traceOn() && frames_->frameTimings) {
    frames_->frameTimings([this, alive](const FrameTiming& t) {
      if (auto a = alive.lock(); a && *a) timings({t});
    });
  }
  timer_ = rt::Timer::periodic(kIntervalMs, [this] { check(); });
}

void DeskFrameWatch::check() {
  const bool scheduled = frames_->scheduled && frames_->scheduled();
  if (!scheduled || drawn != seen) {
    if (reported) {
      trace("frame came after " + std::to_string(waitedMs) + "ms (runner answered within " +
            std::to_string(answeredWithinMs) + "ms)");
    }
    reported = false;
    waitedMs = 0;
    answeredWithinMs = 0;
    seen = drawn;
    return;
  }
  waitedMs += kIntervalMs;
  if (waitedMs < kThresholdMs) return;
  if (!reported) {
    reported = true;
    trace("frame waits " + std::to_string(waitedMs) + "ms (life " + app::lifecycle().stateName() + ")");
  }
  if (frames_->forceFrame) frames_->forceFrame();
  ++nudges;
  if (!nudge_) return;
  const std::int64_t startedAt = rt::appClock().monoMs();
  rt::Task<void> nudging;
  try {
    nudging = nudge_();
  } catch (...) {
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  nudging.onDone([this, alive, nudging, startedAt] {
    auto a = alive.lock();
    if (!a || !*a || nudging.failed()) return;
    answeredWithinMs = std::max(answeredWithinMs, rt::appClock().monoMs() - startedAt);
  });
}

void DeskFrameWatch::timings(const std::vector<FrameTiming>& frames) {
  for (const auto& t : frames) {
    if (auto line = slowFrameLine(t)) trace(*line);
  }
}

void DeskFrameWatch::didChangeAppLifecycleState(app::LifeState state) {
  trace(std::string("life ") + app::lifeStateName(state));
}

void deskRunApp(ui::El root, const std::string& typeName, FrameSource* frames) {
  FrameSource* f = orWindow(frames);
  if (f->setRoot) f->setRoot(std::move(root));
  auto force = f->forceFrame;
  rt::post([force] {
    if (force) force();
  });
  if (!traceOn()) return;
  const std::int64_t startedAt = rt::appClock().monoMs();
  trace("root " + typeName);
  if (f->afterNextFrame) {
    f->afterNextFrame([startedAt] {
      trace("root drawn +" + std::to_string(rt::appClock().monoMs() - startedAt) + "ms");
    });
  }
}

void deskWindowFrame(const codec::Value& args, FrameSource* frames) {
  const codec::Value* shown = args.isMap() ? args.get("shown") : nullptr;
  const codec::Value* active = args.isMap() ? args.get("active") : nullptr;
  if (shown && shown->asBool() == std::optional<bool>(true)) {
    auto& life = app::lifecycle();
    const auto now = life.state();
    if (!now || *now == app::LifeState::hidden || *now == app::LifeState::paused) {
      const bool isActive = active && active->asBool() == std::optional<bool>(true);
      life.set(isActive ? app::LifeState::resumed : app::LifeState::inactive);
    }
  }
  FrameSource* f = orWindow(frames);
  if (f->forceFrame) f->forceFrame();
}

}  // namespace velmo::desktop
