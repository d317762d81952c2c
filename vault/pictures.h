#pragma once
// The picture lock (the decoded-picture cache emptied and held empty while the
// lock is up) and the PIN shield (the window kept secret while a screen where a
// secret is typed is open).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "runtime/notifier.h"

namespace velmo::vault {

inline constexpr std::int64_t kDefaultPictureCacheBytes = 104'857'600;

// The decoded-picture cache as the picture lock sees it.
class PictureCache {
 public:
  virtual ~PictureCache() = default;
  virtual std::int64_t maxBytes() const = 0;
  virtual void setMaxBytes(std::int64_t n) = 0;
  virtual void clear() = 0;             // every entry
  virtual void clearLiveImages() = 0;   // the live images
  virtual std::int64_t entries() const = 0;
  virtual std::int64_t bytes() const = 0;
  virtual std::int64_t liveImages() const = 0;
  virtual std::int64_t pendingImages() const = 0;
};

// What the picture lock needs of the screens.
class PictureScreens {
 public:
  virtual ~PictureScreens() = default;
  // The decoded-picture cache (none: there is none to empty).
  virtual PictureCache* cache() = 0;
  virtual void forgetVideoFrames() = 0;
  virtual void stopBlurs() = 0;
  virtual void forgetBlurs() = 0;
  // Runs work after the next frame (posted when there is no frame clock).
  virtual void afterNextFrame(std::function<void()> work) = 0;
};

// What shutting the pictures tells the media layer: forgetVideoFrames zeroes
// every video poster it handed out; stopBlurs makes blur work under way stale
// and forgetBlurs wipes the blurs in memory (filled by the composition root).
struct PictureHooks {
  std::function<void()> forgetVideoFrames;
  std::function<void()> stopBlurs;
  std::function<void()> forgetBlurs;
};
PictureHooks& pictureHooks();

rt::ValueNotifier<bool>& picturesShut();
std::optional<std::int64_t>& keptCacheBytes();
void shutPictures(const std::shared_ptr<PictureScreens>& screens);
void openPictures(PictureScreens& screens);
bool picturesGone(PictureScreens& screens);

// The process-wide hook of the screen rules: counts window secrecy up (true)
// and down (false).
std::function<void(bool)>& shieldHook();

// Held by a screen while it shows a secret field: the hook it found at start
// is told true then, and false when the shield goes.
class PinShield {
 public:
  PinShield();
  ~PinShield();
  PinShield(const PinShield&) = delete;
  PinShield& operator=(const PinShield&) = delete;

 private:
  std::function<void(bool)> hook_;
};

}  // namespace velmo::vault
