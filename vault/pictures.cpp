#include "vault/pictures.h"

#include "runtime/loop.h"

namespace velmo::vault {

PictureHooks& pictureHooks() {
  static PictureHooks h;
  return h;
}

rt::ValueNotifier<bool>& picturesShut() {
  static rt::ValueNotifier<bool> n(false);
  return n;
}

std::optional<std::int64_t>& keptCacheBytes() {
  static std::optional<std::int64_t> v;
  return v;
}

namespace {
void empty(PictureCache* cache) {
  if (!cache) return;
  cache->clear();
  cache->clearLiveImages();
}
}  // namespace

void shutPictures() {
  auto& h = pictureHooks();
  picturesShut().setValue(true);
  if (h.forgetVideoFrames) h.forgetVideoFrames();
  if (h.stopBlurs) h.stopBlurs();
  if (h.forgetBlurs) h.forgetBlurs();
  if (h.cache) {
    if (h.cache->maxBytes() > 0) keptCacheBytes() = h.cache->maxBytes();
    h.cache->setMaxBytes(0);
    empty(h.cache);
  }
  auto again = [] {
    if (picturesShut().value()) empty(pictureHooks().cache);
  };
  if (h.afterNextFrame) {
    h.afterNextFrame(again);
  } else {
    rt::post(again);
  }
}

void openPictures() {
  if (!picturesShut().value()) return;
  auto& h = pictureHooks();
  if (h.cache) h.cache->setMaxBytes(keptCacheBytes().value_or(kDefaultPictureCacheBytes));
  picturesShut().setValue(false);
}

bool picturesGone() {
  const auto* c = pictureHooks().cache;
  if (!c) return true;
  return c->entries() == 0 && c->bytes() == 0 && c->liveImages() == 0 && c->pendingImages() == 0;
}

std::function<void(bool)>& shieldHook() {
  static std::function<void(bool)> h;
  return h;
}

PinShield::PinShield() : hook_(shieldHook()) {
  if (hook_) hook_(true);
}

PinShield::~PinShield() {
  if (hook_) hook_(false);
  hook_ = nullptr;
}

}  // namespace velmo::vault
