#pragma once
// The frame watch of the desktop window: a frame that has been asked for and
// has not come for a second is forced, and the runner nudged, every 250 ms
// until one is drawn, with the wait traced. The runner's window state reaches
// the application's life state here, and each root screen runs with a forced
// first frame.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/lifecycle.h"
#include "runtime/clock.h"
#include "runtime/codec.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
#include "ui/element.h"

namespace velmo::desktop {

// One frame's timing, in microseconds of one clock.
struct FrameTiming {
  std::int64_t vsyncStartUs = 0;
  std::int64_t buildStartUs = 0;
  std::int64_t buildFinishUs = 0;
  std::int64_t rasterStartUs = 0;
  std::int64_t rasterFinishUs = 0;
};

// The toolkit as the watch sees it. deskFrames() is the window's; tests make their own.
struct FrameSource {
  // Whether the toolkit has a frame asked for that has not been drawn.
  std::function<bool()> scheduled;
  // Runs the callback after every drawn frame, for the life of the process.
  std::function<void(std::function<void()>)> everyFrame;
  // Runs the callback once after the next drawn frame.
  std::function<void(std::function<void()>)> afterNextFrame;
  // Draws a frame now, also while the window counts as hidden.
  std::function<void()> forceFrame;
  // Makes the element the root of the window (replacing an earlier root).
  std::function<void(ui::El)> setRoot;
  // Runs the callback with the life state that the window's state gives
  // (windowLifeState), now when the window exists and at every change after.
  std::function<void(std::function<void(app::LifeState)>)> windowLife;
  // Runs the callback with the timing of every frame of the window's clock.
  std::function<void(std::function<void(const FrameTiming&)>)> frameTimings;
};

// The life state of a window: hidden while it is not shown (before its first
// show, hidden to the tray) or iconified; resumed while shown with the
// keyboard focus; inactive while shown without it.
app::LifeState windowLifeState(bool shown, bool iconified, bool focused);

// Times the phases of one window frame from the frame clock's signals, each
// heard after the clock's own handlers: the frame's vsync time and the start of
// its build (before the paint), the build's end (after the update, where the
// view builds and lays out), the raster's start (after the layout) and its end
// (after the paint). A phase that did not run in a frame takes no time.
class FramePhases {
 public:
  void beforePaint(std::int64_t frameTimeUs, std::int64_t nowUs);
  void updated(std::int64_t nowUs);
  void laidOut(std::int64_t nowUs);
  void painted(std::int64_t nowUs);
  // The timing of the frame that ends here; none when no frame was begun.
  std::optional<FrameTiming> afterPaint();

 private:
  bool begun_ = false;
  std::int64_t vsync_ = 0, build_ = 0;
  std::optional<std::int64_t> updated_, laidOut_, painted_;
};

// The window's frame source (the toolkit's host in the application's window).
FrameSource& deskFrames();
// Draws a frame now through the window's frame source.
void deskFrameNow();

// "frame slow: ..." when one of the four phases took 250 ms or more; none otherwise.
std::optional<std::string> slowFrameLine(const FrameTiming& t);

class DeskFrameWatch {
 public:
  static constexpr std::int64_t kIntervalMs = 250;
  static constexpr std::int64_t kThresholdMs = 1000;

  explicit DeskFrameWatch(std::function<rt::Task<void>()> nudge, FrameSource* frames = nullptr);
  DeskFrameWatch(const DeskFrameWatch&) = delete;
  DeskFrameWatch& operator=(const DeskFrameWatch&) = delete;
  ~DeskFrameWatch();

  // Counts drawn frames, brings the window's state into the application's life
  // state and listens to it, takes frame timings while the trace is on, and
  // checks every 250 ms.
  void start();
  void check();
  void timings(const std::vector<FrameTiming>& frames);
  void didChangeAppLifecycleState(app::LifeState state);

  int drawn = 0;
  int seen = 0;
  std::int64_t waitedMs = 0;
  bool reported = false;
  std::int64_t answeredWithinMs = 0;
  int nudges = 0;

 private:
  std::function<rt::Task<void>()> nudge_;
  FrameSource* frames_;
  rt::Timer timer_;
  rt::Subscription life_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Makes the screen the root of the window and forces its first frame; with the
// trace on, traces "root <typeName>" and, after the first frame, "root drawn +Nms".
void deskRunApp(ui::El root, const std::string& typeName, FrameSource* frames = nullptr);

// The runner's "frame" message {"shown": bool, "active": bool}: a shown window
// brings a missing, hidden or paused life state to resumed (active) or inactive;
// a frame is forced in every case.
void deskWindowFrame(const codec::Value& args, FrameSource* frames = nullptr);

}  // namespace velmo::desktop
