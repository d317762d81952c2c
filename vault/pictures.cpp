#include "vault/pictures.h"

#include "runtime/loop.h"

namespace velmo::vault {

rt::ValueNotifier<bool>& picturesShut() {
  static rt::ValueNotifier<bool> n(false);
  return n;
}

PictureHooks& pictureHooks() {
  static PictureHooks* h = new PictureHooks();
  return *h;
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

void shutPictures(const std::shared_ptr<PictureScreens>& screens) {
  picturesShut().setValue(true);
  screens->forgetVideoFrames();
  if (auto& posters = pictureHooks().forgetVideoFrames) posters();
  screens->stopBlurs();
  if (auto& stop = pictureHooks().stopBlurs) stop();
  screens->forgetBlurs();
  if (auto& forget = pictureHooks().forgetBlurs) forget();
  if (auto* cache = screens->cache()) {
    if (cache->maxBytes() > 0) keptCacheBytes() = cache->maxBytes();
    cache->setMaxBytes(0);
    empty(cache);
  }
  std::weak_ptr<PictureScreens> weak = screens;
  screens->afterNextFrame([weak] {
    auto s = weak.lock();
    if (s && picturesShut().value()) empty(s->cache());
  });
}

void openPictures(PictureScreens& screens) {
  if (!picturesShut().value()) return;
  if (auto* cache = screens.cache()) cache->setMaxBytes(keptCacheBytes().value_or(kDefaultPictureCacheBytes));
  picturesShut().setValue(false);
}

bool picturesGone(PictureScreens& screens) {
  const auto* c = screens.cache();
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
