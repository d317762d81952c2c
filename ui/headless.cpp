#include "ui/headless.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "runtime/clock.h"
#include "runtime/loop.h"
#include "ui/basic.h"
#include "ui/fonts.h"

namespace velmo::ui {

namespace {
bool checkDamage = false;
int damageCheckFailures = 0;
}  // namespace

void HeadlessHost::setCheckDamage(bool on) { checkDamage = on; }
int HeadlessHost::damageCheckFailures() { return ::velmo::ui::damageCheckFailures; }

HeadlessHost::HeadlessHost(Size size, double scale) : size_(size), scale_(scale) {
  fonts::ensureRegistered();
  // VELMO_CHECK_LAYERS=1: every partial recording of a layer is checked
  // against a whole one (differences go to standard error).
  // Each picture drawn in parts is also compared with the window drawn whole
  // from nothing.
  if (const char* check = std::getenv("VELMO_CHECK_LAYERS"); check && std::string(check) == "1") {
    RenderRepaintBoundary::setCheckRecords(true);
    setCheckDamage(true);
  }
  view_ = std::make_unique<View>(this);
  resize(size, scale);
}

HeadlessHost::~HeadlessHost() {
  view_.reset();
  if (surface_) cairo_surface_destroy(surface_);
}

void HeadlessHost::resize(Size size, double scale) {
  size_ = size;
  scale_ = scale;
  if (surface_) cairo_surface_destroy(surface_);
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(std::ceil(size.width * scale)),
                                        int(std::ceil(size.height * scale)));
  cairo_surface_set_device_scale(surface_, scale, scale);
  view_->setSize(size, scale);
  pending_.push_back(Rect::fromOriginSize({}, size));
}

void HeadlessHost::setRoot(El root) { view_->setRoot(std::move(root)); }

void HeadlessHost::invalidate(const std::vector<Rect>& rects) { pending_.insert(pending_.end(), rects.begin(), rects.end()); }

void HeadlessHost::paintPending() {
  lastDamage_ = simplifyDamage(std::move(pending_), Rect::fromOriginSize({}, size_));
  pending_.clear();
  view_->takeDamage();
  cairo_t* cr = cairo_create(surface_);
  view_->paint(cr, lastDamage_);
  cairo_destroy(cr);
  cairo_surface_flush(surface_);
  lastStats_ = view_->lastPaintStats();
  if (!lastDamage_.empty()) ++paints_;
  if (checkDamage && !lastDamage_.empty()) checkAgainstWhole();
}

void HeadlessHost::checkAgainstWhole() {
  const int w = cairo_image_surface_get_width(surface_), h = cairo_image_surface_get_height(surface_);
  cairo_surface_t* whole = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_surface_set_device_scale(whole, scale_, scale_);
  cairo_t* cr = cairo_create(whole);
  RenderRepaintBoundary::setRecordAllWhole(true);
  view_->paint(cr, std::vector<Rect>{Rect::fromOriginSize({}, size_)});
  RenderRepaintBoundary::setRecordAllWhole(false);
  cairo_destroy(cr);
  cairo_surface_flush(whole);
  const ImageDifference d = differenceOf(surface_, whole);
  cairo_surface_destroy(whole);
  if (d.pixels == 0) return;
  ++::velmo::ui::damageCheckFailures;
  std::fprintf(stderr,
               "damage check: the window drawn in parts differs from one drawn whole in %d pixels (largest "
               "difference %d) within device pixels [%g, %g, %g, %g]\n",
               d.pixels, d.largest, d.where.left, d.where.top, d.where.right, d.where.bottom);
}

void HeadlessHost::frame() {
  requested_ = false;
  rt::drainPosted();
  view_->frame(FrameScheduler::nowMs());
  paintPending();
}

bool HeadlessHost::pump() {
  rt::drainPosted();
  if (!requested_) {
    if (!pending_.empty()) paintPending();
    return false;
  }
  frame();
  return true;
}

void HeadlessHost::advance(double ms, double frameMs) {
  auto* vc = dynamic_cast<rt::VirtualClock*>(&rt::appClock());
  if (!vc) throw std::logic_error("headless advance needs a virtual clock");
  double left = ms;
  pump();
  while (left > 0) {
    const double step = std::min(frameMs, left);
    vc->advance(std::int64_t(std::llround(step)));
    left -= step;
    pump();
  }
}

int HeadlessHost::settle(int maxFrames) {
  int n = 0;
  pump();
  auto* vc = dynamic_cast<rt::VirtualClock*>(&rt::appClock());
  while (requested_ && n < maxFrames) {
    if (vc) vc->advance(16);
    pump();
    ++n;
  }
  return n;
}

bool HeadlessHost::writePng(const std::string& path) const {
  return cairo_surface_write_to_png(surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

Color HeadlessHost::pixel(double x, double y) const {
  cairo_surface_flush(surface_);
  const int px = int(std::floor(x * scale_)), py = int(std::floor(y * scale_));
  const int w = cairo_image_surface_get_width(surface_), h = cairo_image_surface_get_height(surface_);
  if (px < 0 || py < 0 || px >= w || py >= h) return Color(0);
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  const auto v = *reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t(py) * cairo_image_surface_get_stride(surface_) +
                                                         std::ptrdiff_t(px) * 4);
  const int a = int(v >> 24);
  auto un = [a](int c) { return a == 0 ? 0 : std::min(255, (c * 255 + a / 2) / a); };
  return Color::fromARGB(a, un(int((v >> 16) & 0xff)), un(int((v >> 8) & 0xff)), un(int(v & 0xff)));
}

PointerEvent HeadlessHost::event(PointerKind k, Offset p, int pointer, PointerDevice d, int buttons) {
  PointerEvent e;
  e.kind = k;
  e.pointer = pointer;
  e.device = d;
  e.buttons = buttons;
  e.position = p;
  auto it = last_.find(pointer);
  e.delta = it == last_.end() ? Offset{} : p - it->second;
  last_[pointer] = p;
  e.timeMs = FrameScheduler::nowMs();
  e.modifiers = modifiers_;
  return e;
}

void HeadlessHost::pointerDown(Offset p, int pointer, PointerDevice d, int button) {
  last_.erase(pointer);
  view_->dispatchPointer(event(PointerKind::down, p, pointer, d, button));
  pump();
}

void HeadlessHost::pointerMove(Offset p, int pointer, PointerDevice d) {
  view_->dispatchPointer(event(PointerKind::move, p, pointer, d, kPrimaryButton));
  pump();
}

void HeadlessHost::pointerUp(Offset p, int pointer, PointerDevice d, int button) {
  view_->dispatchPointer(event(PointerKind::up, p, pointer, d, button));
  last_.erase(pointer);
  pump();
}

void HeadlessHost::pointerCancel(Offset p, int pointer, PointerDevice d) {
  view_->dispatchPointer(event(PointerKind::cancel, p, pointer, d, 0));
  last_.erase(pointer);
  pump();
}

void HeadlessHost::hover(Offset p) {
  view_->dispatchPointer(event(PointerKind::hover, p, 0, PointerDevice::mouse, 0));
  pump();
}

void HeadlessHost::pointerExit() {
  view_->dispatchPointer(event(PointerKind::exit, {-1, -1}, 0, PointerDevice::mouse, 0));
  pump();
}

void HeadlessHost::scroll(Offset p, Offset delta, PointerDevice d) {
  PointerEvent e = event(PointerKind::scroll, p, 0, d, 0);
  e.scrollDelta = delta;
  view_->dispatchPointer(e);
  pump();
}

void HeadlessHost::pinch(Offset p, PinchPhase phase, double scale) {
  PointerEvent e = event(PointerKind::pinch, p, 0, PointerDevice::touchpad, 0);
  e.pinchPhase = phase;
  e.pinchScale = scale;
  view_->dispatchPointer(e);
  pump();
}

void HeadlessHost::tap(Offset p, int button, PointerDevice d) {
  pointerDown(p, 1, d, button);
  pointerUp(p, 1, d, button);
}

void HeadlessHost::drag(Offset from, Offset to, int steps, double msPerStep, PointerDevice d) {
  const bool virt = dynamic_cast<rt::VirtualClock*>(&rt::appClock()) != nullptr;
  pointerDown(from, 1, d);
  for (int i = 1; i <= steps; ++i) {
    if (virt) advance(msPerStep, msPerStep);
    pointerMove(lerp(from, to, double(i) / steps), 1, d);
  }
  pointerUp(to, 1, d);
}

bool HeadlessHost::key(std::uint32_t keyval, int modifiers, const std::string& character) {
  KeyEvent e;
  e.logicalKey = keyval;
  e.physicalKey = keyval;
  e.character = character;
  e.modifiers = modifiers;
  e.timeMs = FrameScheduler::nowMs();
  const bool handled = view_->dispatchKey(e);
  e.action = KeyAction::up;
  view_->dispatchKey(e);
  pump();
  return handled;
}

std::optional<Rect> HeadlessHost::rectOfLabel(const std::string& label) {
  auto hit = view_->findByLabel(label);
  if (!hit) return std::nullopt;
  return hit->windowRect;
}

std::optional<Rect> HeadlessHost::rectOf(const GlobalKey& key) const {
  Node* n = key.currentContext();
  if (!n) return std::nullopt;
  return n->globalRect();
}

// ---- Golden images ---------------------------------------------------------------------------------------------

namespace {
struct Px {
  int a, r, g, b;
};
Px at(const unsigned char* data, int stride, int x, int y) {
  const auto v = *reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t(y) * stride + std::ptrdiff_t(x) * 4);
  return {int(v >> 24), int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff)};
}
}  // namespace

ImageDiff compareImages(cairo_surface_t* a, cairo_surface_t* b, int tolerance) {
  ImageDiff d;
  if (!a || !b) return d;
  cairo_surface_flush(a);
  cairo_surface_flush(b);
  d.width = cairo_image_surface_get_width(a);
  d.height = cairo_image_surface_get_height(a);
  d.sizeMatches = d.width == cairo_image_surface_get_width(b) && d.height == cairo_image_surface_get_height(b);
  if (!d.sizeMatches) return d;
  const unsigned char* da = cairo_image_surface_get_data(a);
  const unsigned char* db = cairo_image_surface_get_data(b);
  const int sa = cairo_image_surface_get_stride(a), sb = cairo_image_surface_get_stride(b);
  for (int y = 0; y < d.height; ++y) {
    for (int x = 0; x < d.width; ++x) {
      const Px p = at(da, sa, x, y), q = at(db, sb, x, y);
      const int delta = std::max({std::abs(p.a - q.a), std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
      d.maxDelta = std::max(d.maxDelta, delta);
      if (delta > tolerance) d.differing++;
    }
  }
  return d;
}

cairo_surface_t* loadPng(const std::string& path) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  if (cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32) return s;
  // Normalise RGB24 and others to ARGB32.
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(out);
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return out;
}

cairo_surface_t* diffImage(cairo_surface_t* a, cairo_surface_t* b, int tolerance) {
  const int w = std::max(cairo_image_surface_get_width(a), cairo_image_surface_get_width(b));
  const int h = std::max(cairo_image_surface_get_height(a), cairo_image_surface_get_height(b));
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_surface_flush(a);
  cairo_surface_flush(b);
  unsigned char* o = cairo_image_surface_get_data(out);
  const int so = cairo_image_surface_get_stride(out);
  const unsigned char* da = cairo_image_surface_get_data(a);
  const unsigned char* db = cairo_image_surface_get_data(b);
  const int sa = cairo_image_surface_get_stride(a), sb = cairo_image_surface_get_stride(b);
  const int wa = cairo_image_surface_get_width(a), ha = cairo_image_surface_get_height(a);
  const int wb = cairo_image_surface_get_width(b), hb = cairo_image_surface_get_height(b);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      auto* dst = reinterpret_cast<std::uint32_t*>(o + std::ptrdiff_t(y) * so + std::ptrdiff_t(x) * 4);
      if (x >= wa || y >= ha || x >= wb || y >= hb) {
        *dst = 0xFFFF00FF;
        continue;
      }
      const Px p = at(da, sa, x, y), q = at(db, sb, x, y);
      const int delta = std::max({std::abs(p.a - q.a), std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
      const int grey = (p.r + p.g + p.b) / 6;
      *dst = delta > tolerance ? 0xFFFF0000 : (0xFF000000u | std::uint32_t(grey) << 16 | std::uint32_t(grey) << 8 | std::uint32_t(grey));
    }
  }
  cairo_surface_mark_dirty(out);
  return out;
}

}  // namespace velmo::ui
