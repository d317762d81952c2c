#include "controls/chat_backdrop.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "controls/atmo_wash.h"
#include "controls/motion_theme.h"
#include "ui/animated.h"
#include "ui/basic.h"
#include "ui/layout.h"

namespace velmo::controls {

namespace {

using namespace ui;

std::shared_ptr<WallPhotos>& installed() {
  static auto* p = new std::shared_ptr<WallPhotos>(std::make_shared<NotYetWallPhotos>());
  return *p;
}

}  // namespace

// ---- The wall and its veil ----------------------------------------------------------------------------------

bool ChatWall::sameAs(const ChatWall& other) const {
  if (atmo != other.atmo) return false;
  if (photo == other.photo) return true;
  return photo && other.photo && *photo == *other.photo;
}

namespace {

// The standard relative luminance of an sRGB colour given by its components.
double relativeLuminance(double r, double g, double b) {
  auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

double luminanceOf(Color c) { return relativeLuminance(c.r(), c.g(), c.b()); }

}  // namespace

double veilFor(const std::optional<std::vector<Color>>& samples, Color base, bool light) {
  if (!samples || samples->empty()) return kVeilUnknown;
  std::vector<std::pair<double, Color>> sorted;
  sorted.reserve(samples->size());
  for (Color c : *samples) sorted.emplace_back(luminanceOf(c), c);
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const std::size_t n = sorted.size();
  // A dark part of the photo under a light palette, a light part under a dark one.
  const std::size_t at = light ? static_cast<std::size_t>(static_cast<double>(n) * 0.1)
                               : std::min(n - 1, static_cast<std::size_t>(static_cast<double>(n) * 0.9));
  const Color part = sorted[at].second;
  auto readable = [&](double t) {
    auto mix = [t](double from, double to) { return from + (to - from) * t; };
    const double l = relativeLuminance(mix(part.r(), base.r()), mix(part.g(), base.g()), mix(part.b(), base.b()));
    return light ? l >= 0.55 : l <= 0.06;
  };
  if (readable(kVeilLeast)) return kVeilLeast;
  if (!readable(kVeilMost)) return kVeilMost;
  double lo = kVeilLeast, hi = kVeilMost;
  for (int i = 0; i < 20; ++i) {
    const double mid = (lo + hi) / 2;
    if (readable(mid)) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return hi;
}

// ---- The port ----------------------------------------------------------------------------------------------------

rt::Task<std::optional<std::vector<Color>>> NotYetWallPhotos::photoSamples(std::shared_ptr<const PhotoBytes>) {
  asked("photoSamples");
  return rt::ready(std::optional<std::vector<Color>>());
}

rt::Task<std::optional<PhotoSize>> NotYetWallPhotos::photoSize(std::shared_ptr<const PhotoBytes>) {
  asked("photoSize");
  return rt::ready(std::optional<PhotoSize>());
}

double NotYetWallPhotos::veilFor(const std::optional<std::vector<Color>>& samples, Color ink, bool light) {
  return controls::veilFor(samples, ink, light);
}

El NotYetWallPhotos::wallPicture(const std::string&, std::shared_ptr<const PhotoBytes>, PhotoSize, Size) {
  asked("wallPicture");
  return nullptr;
}

WallPhotos& wallPhotos() { return *installed(); }

void installWallPhotos(std::shared_ptr<WallPhotos> photos) {
  installed() = photos ? std::move(photos) : std::make_shared<NotYetWallPhotos>();
}

// ---- The backdrop --------------------------------------------------------------------------------------------------

El ChatBackdrop::build(BuildContext& ctx) const {
  const ChatWall& wall = props.wall;
  El layer;
  if (wall.photo) {
    layer = make<BackdropPhoto>(Key::object(wall.photo.get()), {.photo = wall.photo, .memoKey = props.memoKey});
  } else if (wall.atmo == Atmo::none) {
    layer = keyed(Key("none"), expandBox());
  } else {
    layer = make<AtmosphereWash>(Key(std::string(atmoName(wall.atmo))), {.atmo = wall.atmo});
  }
  const bool still = motionStill(ctx);
  return make<AnimatedSwitcher>({.child = std::move(layer),
                                 .duration = still ? Duration(0) : motion::backdropSwap,
                                 .switchInCurve = motion::backdropInCurve(),
                                 .switchOutCurve = motion::backdropOutCurve(),
                                 .layoutBuilder = [](El current, const std::vector<El>& previous) {
                                   // The outgoing layers below, the incoming one on top, all filling the box.
                                   std::vector<El> all = previous;
                                   if (current) all.push_back(std::move(current));
                                   return make<Stack>({.fit = StackFit::expand, .children = std::move(all)});
                                 }});
}

std::unique_ptr<StateBase> BackdropPhoto::createState() const { return std::make_unique<BackdropPhotoState>(); }

void BackdropPhotoState::initState() {
  rt::detach(readSize(element().props.photo), "backdrop photo size");
  rt::detach(readSamples(element().props.photo), "backdrop photo samples");
}

void BackdropPhotoState::dispose() { *alive_ = false; }

rt::Task<void> BackdropPhotoState::readSize(std::shared_ptr<const PhotoBytes> photo) {
  auto alive = alive_;
  std::optional<PhotoSize> got;
  try {
    auto t = wallPhotos().photoSize(std::move(photo));
    got = co_await t;
  } catch (...) {
    // A failed read leaves the size unknown: only the veil shows.
  }
  if (!*alive || !mounted() || !got) co_return;
  setState([&] { size_ = got; });
}

rt::Task<void> BackdropPhotoState::readSamples(std::shared_ptr<const PhotoBytes> photo) {
  auto alive = alive_;
  std::optional<std::vector<Color>> got;
  try {
    auto t = wallPhotos().photoSamples(std::move(photo));
    got = co_await t;
  } catch (...) {
    // A failed read leaves the samples unknown: the veil stays at 0.6.
  }
  if (!*alive || !mounted() || !got) co_return;
  setState([&] { samples_ = std::move(got); });
}

double BackdropPhotoState::veil() const {
  if (!samples_) return kVeilUnknown;
  return wallPhotos().veilFor(samples_, WremColors::ink(), WremColors::isLight());
}

El BackdropPhotoState::build(BuildContext& ctx) {
  const bool still = motionStill(ctx);
  std::vector<El> layers;
  if (size_) {
    const ScreenInfo info = screenInfoOf(ctx);
    const Size screenPx{info.size.width * info.devicePixelRatio, info.size.height * info.devicePixelRatio};
    if (El picture = wallPhotos().wallPicture(element().props.memoKey, element().props.photo, *size_, screenPx)) {
      layers.push_back(excludeSemantics(std::move(picture)));
    }
  }
  layers.push_back(make<AnimatedOpacity>({.opacity = veil(),
                                          .duration = still ? Duration(0) : motion::veilChange,
                                          .child = coloredBox(WremColors::ink(), expandBox())}));
  return make<IgnorePointer>({.child = make<Stack>({.fit = StackFit::expand, .children = std::move(layers)})});
}

}  // namespace velmo::controls
