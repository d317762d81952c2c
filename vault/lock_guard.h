#pragma once
// The lock guard (the notice board of the lock for the rest of the
// application), and the decisions of the lock gate, the lock layer (the cover
// above the application) and the back button, kept in plain state classes so
// that the screens build from them and tests drive them headless.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "runtime/clock.h"
#include "runtime/task.h"
#include "vault/lock_platform.h"
#include "vault/lock_state.h"

namespace velmo::vault {

inline constexpr std::int64_t kFadeMs = 220;
inline constexpr std::int64_t kJustRanMs = 2000;

class LockGuard final : public LiftWaits {
 public:
  explicit LockGuard(std::function<bool()> isLocked) : isLocked_(std::move(isLocked)) {}

  bool isLocked() const { return isLocked_(); }
  // Adds a closer run when the lock goes up; the remover takes it out again.
  // While locked the closer runs at once (posted) and the remover does nothing.
  std::function<void()> closeOnLock(std::function<void()> closer);
  // The lock went up: every closer runs once, in order.
  void locking();
  Task<void> unlocked() override;
  Task<void> anyUnlock() override;
  // Work that waits for the next lift while locked (a later call with the same
  // key or slot replaces it); run now otherwise, unless its key ran within 2 s.
  Task<void> afterUnlock(std::function<Task<void>()> work, std::optional<std::string> key = std::nullopt,
                         std::optional<std::string> slot = std::nullopt);
  // A lift onto the everyday or vault side: waiters complete, held work runs.
  void lifted();
  // A lift onto the decoy side: held work is dropped, unlock waiters fail with LockDropped.
  void dropHeld();
  // Staggered entrances do not play while this is true.
  bool entranceDone() const { return enteredOnce_ ? isLocked() : false; }
  void entered() { enteredOnce_ = true; }

  std::function<void()> onLift;
  std::size_t heldCount() const { return held_.size(); }
  std::size_t closerCount() const { return closers_.size(); }

 private:
  void liftedAny();
  bool justRan(const std::optional<std::string>& key);

  struct Held {
    std::string mapKey;
    std::optional<std::string> key;
    std::function<Task<void>()> work;
  };
  std::function<bool()> isLocked_;
  std::vector<Held> held_;
  std::int64_t heldSeq_ = 0;
  std::vector<rt::Completer<void>> unlockWaiters_;
  std::vector<rt::Completer<void>> anyWaiters_;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> closers_;
  std::uint64_t nextCloser_ = 1;
  std::map<std::string, std::int64_t> ranAt_;
  bool enteredOnce_ = false;
};

// The process-wide guard over the process-wide lock state.
LockGuard& lockGuard();

// What the cover needs of the lock state and of the window it covers.
class LockCoverHost {
 public:
  virtual ~LockCoverHost() = default;
  // Whether the lock state has loaded, and whether it is locked now.
  virtual bool ready() = 0;
  virtual bool lockedNow() = 0;
  virtual bool reducedMotion() = 0;
  virtual void onCover() = 0;
  virtual void onLift() = 0;
  virtual void cancelPointer(int pointer) = 0;
  virtual void dropFocus() = 0;
  virtual void askFrame() = 0;
};

// The cover above the application.
class LockLayerModel {
 public:
  explicit LockLayerModel(std::shared_ptr<LockCoverHost> host);
  ~LockLayerModel();

  void start();
  // The lock state changed.
  void changed();

  // Pointers going down on the application (the layer never takes them).
  void pointerDown(int id) { pointers.insert(id); }
  void pointerUp(int id) { pointers.erase(id); }
  // Whether an input event reaches the application now.
  bool appTakesInput() const { return !covered; }
  // Whether the cover (lock screen or plain) is on screen now.
  bool coverShown() const { return covered || fading; }
  // Whether the cover takes pointers and is read by the screen reader now.
  bool coverReachable() const { return covered && !fading; }
  // The cover's opacity now (1 up, falling to 0 over 220 ms while fading).
  double fade() const;

  bool covered = true;
  bool showScreen = false;
  int screenKey = 0;
  bool fading = false;
  std::set<int> pointers;
  // LockBack's locked flag follows the cover.
  bool backLocked = true;

 private:
  void goUp();
  void lift();
  std::shared_ptr<LockCoverHost> host_;
  std::int64_t fadeStart_ = 0;
  rt::Timer fadeEnd_;
};

// What the gate needs of the lock state, the session and the screens.
class LockGateHost {
 public:
  virtual ~LockGateHost() = default;
  virtual bool ready() = 0;
  virtual bool lockedNow() = 0;
  virtual void load() = 0;
  virtual void leaving() = 0;
  virtual void returned() = 0;
  virtual void left() = 0;
  virtual void attached() = 0;
  virtual void inFront(bool front) = 0;
  // Whether the session is the decoy's (held work is then dropped, not run).
  virtual bool quietSession() = 0;
  virtual void entered() = 0;
  virtual void shutPictures() = 0;
  virtual void openPictures() = 0;
  virtual void clearToasts() = 0;
  virtual void evictWallpapers() = 0;
  // The session's locking-up step.
  virtual void onCover() = 0;
};

// The gate around the root navigator: lifecycle and window messages into the
// lock state's leaving, left and returned, and the end of each lift.
class LockGateModel {
 public:
  LockGateModel(std::shared_ptr<LockGateHost> host, LockGuard* guard)
      : host_(std::move(host)), guard_(guard) {}

  // Built for the first time (registers the "velmo/window" handler when asked).
  void start(bool listenToWindow = false);
  void dispose();
  // "away", "left", "attached" (anything else does nothing).
  void message(const std::string& text);
  void lifecycle(Lifecycle state);
  // The layer's callbacks.
  void onLayerCover();
  void onLayerLift();
  void finishLift();

  bool away = false;
  bool liftPending = false;

 private:
  void message_(const std::string& text);
  std::shared_ptr<LockGateHost> host_;
  LockGuard* guard_;
  bool listening_ = false;
};

// The system back request while the lock is up is taken and seen by nobody.
struct LockBack {
  bool locked = true;
  bool canPop = false;
  bool handleBack() const { return locked; }
  bool navigation(bool navigatorCanPop) {
    canPop = navigatorCanPop;
    return true;
  }
};
LockBack& lockBack();

}  // namespace velmo::vault
