#pragma once
// Frames: the frame scheduler of one view (tickers, the view's own pipeline,
// post-frame callbacks), tickers that call back once per frame, and ticker
// providers that mute their tickers (offstage subtrees) and know whether motion
// is still (reduced motion).
//
// Time is the monotonic time of rt::appClock(), so a test's virtual clock moves
// every animation exactly.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace velmo::ui {

using Duration = std::chrono::duration<double, std::milli>;

enum class SchedulerPhase { idle, transientCallbacks, persistentCallbacks, postFrameCallbacks };

class FrameScheduler : public std::enable_shared_from_this<FrameScheduler> {
 public:
  using FrameCallback = std::function<void(double timeMs)>;

  static std::shared_ptr<FrameScheduler> create() { return std::shared_ptr<FrameScheduler>(new FrameScheduler()); }

  // Runs once at the start of the next frame (tickers).
  std::uint64_t scheduleFrameCallback(FrameCallback cb);
  void cancelFrameCallback(std::uint64_t id);
  // Runs every frame after the transient callbacks (the view's build and layout).
  void addPersistentFrameCallback(FrameCallback cb);
  // Runs once right after the current (or next) frame; asks for a frame.
  void addPostFrameCallback(std::function<void()> cb);

  // The host's way of being asked for a frame.
  void setFrameRequester(std::function<void()> fn) { requester_ = std::move(fn); }
  void requestFrame();
  bool frameRequested() const { return requested_; }
  std::size_t transientCallbackCount() const { return transient_.size(); }

  // Runs one frame at the given time (monotonic milliseconds).
  void handleFrame(double timeMs);
  SchedulerPhase phase() const { return phase_; }
  double currentFrameTimeMs() const { return frameTime_; }
  // The clock's time now.
  static double nowMs();

 private:
  FrameScheduler() = default;
  std::map<std::uint64_t, FrameCallback> transient_;
  std::uint64_t nextId_ = 1;
  std::vector<FrameCallback> persistent_;
  std::vector<std::function<void()>> postFrame_;
  std::function<void()> requester_;
  bool requested_ = false;
  SchedulerPhase phase_ = SchedulerPhase::idle;
  double frameTime_ = 0;
};

class TickerGroup;

// Calls back once per frame while active, with the time since start().
class Ticker {
 public:
  using TickCallback = std::function<void(Duration elapsed)>;
  Ticker(std::weak_ptr<FrameScheduler> scheduler, TickCallback cb, std::shared_ptr<TickerGroup> group = nullptr);
  ~Ticker();
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;

  // Starts counting from the clock's time now; the first tick comes with the next frame.
  void start();
  // Starts with the clock's origin moved back by `already` (a resumed animation).
  void startAt(double startTimeMs);
  void stop();
  bool isActive() const { return active_; }
  // Active and not muted: frames are being asked for.
  bool isTicking() const { return active_ && !muted(); }
  bool muted() const;
  double startTimeMs() const { return start_; }
  // A disposed ticker never ticks again.
  void dispose();
  bool disposed() const { return disposed_; }
  void reschedule();  // used by its group when muting changes

 private:
  void scheduleTick();
  void unscheduleTick();
  void tick(double timeMs);
  std::weak_ptr<FrameScheduler> scheduler_;
  TickCallback cb_;
  std::shared_ptr<TickerGroup> group_;
  bool active_ = false;
  bool disposed_ = false;
  double start_ = 0;
  std::uint64_t callbackId_ = 0;
};

// The tickers of one provider: muted together.
class TickerGroup {
 public:
  bool muted() const { return muted_; }
  void setMuted(bool m);
  void add(Ticker* t) { members_.push_back(t); }
  void remove(Ticker* t);
  void disposeAll();
  std::size_t size() const { return members_.size(); }

 private:
  bool muted_ = false;
  std::vector<Ticker*> members_;
};

class TickerProvider {
 public:
  virtual ~TickerProvider() = default;
  virtual std::unique_ptr<Ticker> createTicker(Ticker::TickCallback cb) = 0;
  // True when the platform asks for reduced motion at this place: animations of
  // the normal behaviour then take no time.
  virtual bool motionStill() const { return false; }
};
using Vsync = std::shared_ptr<TickerProvider>;

// A provider on one scheduler, with its own muting and motion flags. States
// use a subclass that follows their place in the tree; tests use it directly.
class SchedulerTickerProvider : public TickerProvider {
 public:
  explicit SchedulerTickerProvider(std::weak_ptr<FrameScheduler> s)
      : scheduler_(std::move(s)), group_(std::make_shared<TickerGroup>()) {}
  ~SchedulerTickerProvider() override { group_->disposeAll(); }
  std::unique_ptr<Ticker> createTicker(Ticker::TickCallback cb) override;
  bool motionStill() const override { return still_; }
  void setMotionStill(bool s) { still_ = s; }
  void setMuted(bool m) { group_->setMuted(m); }
  bool muted() const { return group_->muted(); }
  void disposeAll() { group_->disposeAll(); }
  std::size_t tickerCount() const { return group_->size(); }

 private:
  std::weak_ptr<FrameScheduler> scheduler_;
  std::shared_ptr<TickerGroup> group_;
  bool still_ = false;
};

// A ticker that calls back at most `fps` times a second: after each tick it
// pauses for 1000/fps − 8 ms before asking for frames again (slow painters).
class PacedTicker {
 public:
  PacedTicker(TickerProvider& vsync, double fps, Ticker::TickCallback cb);
  ~PacedTicker();
  void start();
  void stop();
  bool isActive() const { return running_; }
  double fps() const { return fps_; }

 private:
  std::unique_ptr<Ticker> ticker_;
  double fps_;
  Ticker::TickCallback cb_;
  bool running_ = false;
  double origin_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  struct Pause;
  std::unique_ptr<Pause> pause_;
};

}  // namespace velmo::ui
