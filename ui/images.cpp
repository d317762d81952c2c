#include "ui/images.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>

#include "runtime/files.h"
#include "runtime/not_yet.h"
#include "runtime/sealed_layer.h"
#include "ui/basic.h"
#include "ui/paint.h"
#include "ui/render.h"

namespace velmo::ui {

namespace {

class NoPictureCodec final : public rt::NotYet {
 public:
  NoPictureCodec() : rt::NotYet("PictureCodec") {}
  void note(std::string_view call) const { asked(call); }
};

void wipeBytes(std::vector<std::uint8_t>& v) {
  if (!v.empty()) explicit_bzero(v.data(), v.size());
  v.clear();
}

std::atomic<std::uint64_t> gMemorySerial{0};

}  // namespace

PictureCodec& pictureCodec() {
  static PictureCodec codec;
  return codec;
}

// ---- frames --------------------------------------------------------------------------------

ImageFrame::ImageFrame(cairo_surface_t* surface) : surface_(surface) {}

ImageFrame::~ImageFrame() {
  if (!surface_) return;
  cairo_surface_flush(surface_);
  if (unsigned char* data = cairo_image_surface_get_data(surface_)) {
    explicit_bzero(data, static_cast<std::size_t>(cairo_image_surface_get_stride(surface_)) *
                             static_cast<std::size_t>(cairo_image_surface_get_height(surface_)));
  }
  cairo_surface_destroy(surface_);
}

int ImageFrame::width() const { return surface_ ? cairo_image_surface_get_width(surface_) : 0; }
int ImageFrame::height() const { return surface_ ? cairo_image_surface_get_height(surface_) : 0; }
std::int64_t ImageFrame::bytes() const {
  return surface_ ? static_cast<std::int64_t>(cairo_image_surface_get_stride(surface_)) * height() : 0;
}

FramePtr frameOfPixels(DecodedPixels& px) {
  if (px.width < 1 || px.height < 1 ||
      px.rgba.size() < static_cast<std::size_t>(px.width) * static_cast<std::size_t>(px.height) * 4) {
    wipeBytes(px.rgba);
    return nullptr;
  }
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, px.width, px.height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    wipeBytes(px.rgba);
    return nullptr;
  }
  unsigned char* out = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < px.height; ++y) {
    const std::uint8_t* in = px.rgba.data() + static_cast<std::size_t>(y) * px.width * 4;
    auto* row = reinterpret_cast<std::uint32_t*>(out + static_cast<std::size_t>(y) * stride);
    for (int x = 0; x < px.width; ++x) {
      const std::uint32_t a = in[x * 4 + 3];
      const std::uint32_t r = (in[x * 4] * a + 127) / 255, g = (in[x * 4 + 1] * a + 127) / 255,
                          b = (in[x * 4 + 2] * a + 127) / 255;
      row[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(s);
  wipeBytes(px.rgba);
  return std::make_shared<const ImageFrame>(s);
}

// ---- sources ---------------------------------------------------------------------------------

namespace {

// The blocking part shared by the sources: decode through the codec, make the
// frame, wipe the encoded bytes.
FramePtr decodeBytes(const PictureCodec& codec, std::vector<std::uint8_t>& bytes, const PictureCodec::Fit& fit,
                     bool wipe) {
  std::optional<DecodedPixels> px;
  try {
    px = codec.decode(bytes.data(), bytes.size(), fit);
  } catch (...) {
    if (wipe) wipeBytes(bytes);
    throw std::runtime_error("FormatError");
  }
  if (wipe) wipeBytes(bytes);
  if (!px) throw std::runtime_error("FormatError");
  FramePtr f = frameOfPixels(*px);
  if (!f) throw std::runtime_error("FormatError");
  return f;
}

PictureCodec codecForLoader() {
  PictureCodec c = pictureCodec();
  if (!c.decode) {
    static NoPictureCodec none;
    none.note("decode");
  }
  return c;
}

}  // namespace

std::string FileImage::key() const { return "file:" + std::to_string(width_) + ":" + path_; }

std::function<FramePtr()> FileImage::loader() const {
  return [codec = codecForLoader(), path = path_, width = width_]() -> FramePtr {
    if (!codec.decode) throw std::runtime_error("NotYetError");
    std::vector<std::uint8_t> bytes;
    try {
      bytes = rt::file(path)->readAsBytes();
    } catch (const rt::FileSystemError&) {
      throw std::runtime_error("FileSystemError");
    }
    const int w = std::max(1, width);
    return decodeBytes(codec, bytes,
                       [w](int pw, int ph) {
                         if (pw <= w) return std::pair{pw, ph};
                         return std::pair{w, std::max(1, static_cast<int>(std::lround(double(ph) * w / pw)))};
                       },
                       true);
  };
}

MemoryImage::MemoryImage(std::shared_ptr<const std::vector<std::uint8_t>> bytes, Side side, int px)
    : bytes_(std::move(bytes)), side_(side), px_(px), serial_(++gMemorySerial) {}

std::string MemoryImage::key() const {
  return "bytes:" + std::to_string(serial_) + (side_ == Side::width ? ":w" : ":h") + std::to_string(px_);
}

std::function<FramePtr()> MemoryImage::loader() const {
  return [codec = codecForLoader(), bytes = bytes_, side = side_, px = std::max(1, px_)]() -> FramePtr {
    if (!codec.decode) throw std::runtime_error("NotYetError");
    if (!bytes) throw std::runtime_error("FormatError");
    std::vector<std::uint8_t> copy(*bytes);
    return decodeBytes(codec, copy,
                       [side, px](int pw, int ph) {
                         if (side == Side::width) {
                           if (pw <= px) return std::pair{pw, ph};
                           return std::pair{px, std::max(1, static_cast<int>(std::lround(double(ph) * px / pw)))};
                         }
                         if (ph <= px) return std::pair{pw, ph};
                         return std::pair{std::max(1, static_cast<int>(std::lround(double(pw) * px / ph))), px};
                       },
                       true);
  };
}

// ---- streams ----------------------------------------------------------------------------------

ImageStream::Token ImageStream::listen(Listener l) {
  auto token = std::make_shared<Listener>(std::move(l));
  if (frame_) {
    if (token->onFrame) token->onFrame(frame_, true);
  } else if (error_) {
    if (token->onError) token->onError(*error_);
  }
  listeners_.push_back(token);
  return token;
}

void ImageStream::deliver(FramePtr f) {
  frame_ = std::move(f);
  auto snapshot = listeners_;
  for (auto& w : snapshot) {
    if (auto l = w.lock(); l && l->onFrame) l->onFrame(frame_, false);
  }
  std::erase_if(listeners_, [](const std::weak_ptr<Listener>& w) { return w.expired(); });
}

void ImageStream::fail(std::string e) {
  error_ = std::move(e);
  auto snapshot = listeners_;
  for (auto& w : snapshot) {
    if (auto l = w.lock(); l && l->onError) l->onError(*error_);
  }
  std::erase_if(listeners_, [](const std::weak_ptr<Listener>& w) { return w.expired(); });
}

// ---- the cache ------------------------------------------------------------------------------------

ImageCache& imageCache() {
  static ImageCache cache;
  return cache;
}

StreamPtr ImageCache::resolve(const SourcePtr& source) {
  if (!source) return nullptr;
  const std::string key = source->key();
  if (auto it = live_.find(key); it != live_.end()) {
    if (auto s = it->second.lock(); s && !s->error()) {
      if (s->frame()) peek(key);
      return s;
    }
    live_.erase(it);
  }
  if (auto it = pending_.find(key); it != pending_.end()) {
    if (auto s = it->second.lock()) return s;
  }
  // Streams nobody holds any more leave their names behind: sweep them now and then.
  if (live_.size() > 512) std::erase_if(live_, [](const auto& kv) { return kv.second.expired(); });
  auto stream = std::make_shared<ImageStream>(key);
  live_[key] = stream;
  if (FramePtr f = peek(key)) {
    stream->frame_ = std::move(f);
    return stream;
  }
  pending_[key] = stream;
  ++decodes_;
  const std::uint64_t gen = generation_;
  std::weak_ptr<ImageStream> weak = stream;
  rt::Task<FramePtr> job = rt::onFileWorker(source->loader());
  job.onDone([this, job, gen, key, weak] {
    if (auto it = pending_.find(key); it != pending_.end()) {
      auto held = it->second.lock();
      if (!held || held == weak.lock()) pending_.erase(it);
    }
    auto waiting = weak.lock();
    if (job.failed()) {
      std::string why = "FormatError";
      try {
        std::rethrow_exception(job.error());
      } catch (const std::exception& e) {
        why = e.what();
      } catch (...) {
      }
      if (waiting) waiting->fail(why);
      return;
    }
    FramePtr f = job.get();
    // A frame decoded before the cache was emptied is not kept, nor shown.
    if (gen != generation_) return;
    store(key, f);
    if (waiting) waiting->deliver(std::move(f));
  });
  return stream;
}

FramePtr ImageCache::peek(const std::string& key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  order_.splice(order_.end(), order_, it->second.order);
  return it->second.frame;
}

void ImageCache::store(const std::string& key, const FramePtr& f) {
  if (!f) return;
  evict(key);
  if (f->bytes() > maxBytes_) return;
  order_.push_back(key);
  entries_[key] = {f, std::prev(order_.end())};
  bytes_ += f->bytes();
  trim();
}

void ImageCache::trim() {
  while (bytes_ > maxBytes_ && !order_.empty()) {
    const std::string key = order_.front();
    auto it = entries_.find(key);
    bytes_ -= it->second.frame->bytes();
    entries_.erase(it);
    order_.pop_front();
  }
}

bool ImageCache::evict(const std::string& key) {
  bool gone = live_.erase(key) > 0;
  auto it = entries_.find(key);
  if (it == entries_.end()) return gone;
  bytes_ -= it->second.frame->bytes();
  order_.erase(it->second.order);
  entries_.erase(it);
  return true;
}

void ImageCache::clear() {
  ++generation_;
  entries_.clear();
  order_.clear();
  pending_.clear();
  bytes_ = 0;
}

void ImageCache::clearLiveImages() { live_.clear(); }

void ImageCache::setMaxBytes(std::int64_t n) {
  maxBytes_ = std::max<std::int64_t>(0, n);
  trim();
}

std::int64_t ImageCache::liveImages() const {
  return std::count_if(live_.begin(), live_.end(), [](const auto& kv) { return !kv.second.expired(); });
}

// ---- the raw image -------------------------------------------------------------------------------

namespace {
// Down to this share of a frame's pixels per device pixel the filter draws
// from its neighbours alone, which is cheap; below it, a kept copy helps.
constexpr double kCheapShrink = 0.75;

// A copy of `from` w × h pixels: halved while it is more than twice as big
// (each halving averages two by two pixels), then scaled the last step; every
// pass is the filter's cheap one.
cairo_surface_t* shrunkCopy(cairo_surface_t* from, int w, int h) {
  const cairo_format_t format = cairo_image_surface_get_format(from);
  cairo_surface_t* at = cairo_surface_reference(from);
  auto pass = [format](cairo_surface_t* src, int pw, int ph) {
    cairo_surface_t* out = cairo_image_surface_create(format, pw, ph);
    cairo_t* c = cairo_create(out);
    cairo_scale(c, double(pw) / cairo_image_surface_get_width(src), double(ph) / cairo_image_surface_get_height(src));
    cairo_set_source_surface(c, src, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(c), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_BILINEAR);
    cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
    cairo_paint(c);
    cairo_destroy(c);
    return out;
  };
  for (;;) {
    const int aw = cairo_image_surface_get_width(at), ah = cairo_image_surface_get_height(at);
    if (aw < 2 * w || ah < 2 * h) break;
    cairo_surface_t* half = pass(at, (aw + 1) / 2, (ah + 1) / 2);
    cairo_surface_destroy(at);
    at = half;
  }
  cairo_surface_t* out = pass(at, w, h);
  cairo_surface_destroy(at);
  return out;
}

}  // namespace

RenderRawImage::~RenderRawImage() { dropShrunk(); }

void RenderRawImage::dropShrunk() {
  if (shrunk_) cairo_surface_destroy(shrunk_);
  shrunk_ = nullptr;
  shrunkOf_ = nullptr;
}

void RenderRawImage::setKeepShrunk(bool on) {
  if (on == keepShrunk_) return;
  keepShrunk_ = on;
  if (!on) dropShrunk();
  markNeedsPaint();
}

std::optional<std::pair<int, int>> RenderRawImage::shrunkSize() const {
  if (!shrunk_) return std::nullopt;
  return std::make_pair(cairo_image_surface_get_width(shrunk_), cairo_image_surface_get_height(shrunk_));
}

void RenderRawImage::set(FramePtr f, BoxFit fit, FilterQuality q, double scale) {
  if (f != frame_) dropShrunk();
  const bool resize = natural() != (f ? Size{f->width() / scale, f->height() / scale} : Size{});
  const bool repaint = f != frame_ || fit != fit_ || q != quality_;
  frame_ = std::move(f);
  fit_ = fit;
  quality_ = q;
  scale_ = scale;
  if (resize) markNeedsLayout();
  if (repaint) markNeedsPaint();
}

Size RenderRawImage::natural() const {
  if (!frame_ || scale_ <= 0) return {};
  return {frame_->width() / scale_, frame_->height() / scale_};
}

void RenderRawImage::performLayout() {
  const BoxConstraints& c = constraints();
  const Size n = natural();
  if (c.isTight() || n.width <= 0 || n.height <= 0) {
    setSize(c.isTight() ? c.smallest() : c.constrain(n));
    return;
  }
  setSize(c.constrainSizeAndAttemptToPreserveAspectRatio(n));
}

double RenderRawImage::computeMaxIntrinsicWidth(double h) {
  const Size n = natural();
  if (n.height <= 0) return 0;
  return std::isfinite(h) ? n.width * h / n.height : n.width;
}

double RenderRawImage::computeMaxIntrinsicHeight(double w) {
  const Size n = natural();
  if (n.width <= 0) return 0;
  return std::isfinite(w) ? n.height * w / n.width : n.height;
}

void RenderRawImage::paint(PaintContext& ctx, Offset offset) {
  if (!frame_ || size().width <= 0 || size().height <= 0) return;
  const Size in{double(frame_->width()), double(frame_->height())};
  const Size drawn = fittedSize(fit_, in, size());
  // The part of the picture shown: all of it, or its centre under cover.
  Size src = in;
  if (fit_ == BoxFit::cover) {
    const double k = std::min(in.width / std::max(drawn.width, 1e-9), in.height / std::max(drawn.height, 1e-9));
    src = {std::min(in.width, size().width * k), std::min(in.height, size().height * k)};
  }
  const Size dst = fit_ == BoxFit::cover ? size() : drawn;
  const double dx = offset.dx + (size().width - dst.width) / 2, dy = offset.dy + (size().height - dst.height) / 2;
  cairo_t* cr = ctx.cr();
  cairo_save(cr);
  cairo_rectangle(cr, dx, dy, dst.width, dst.height);
  cairo_clip(cr);
  cairo_translate(cr, dx, dy);
  cairo_scale(cr, dst.width / src.width, dst.height / src.height);
  // From here a unit is a pixel of the frame; with a shrunk copy, of the copy.
  cairo_surface_t* from = frame_->surface();
  double fx = 1, fy = 1;
  if (keepShrunk_ && (quality_ == FilterQuality::medium || quality_ == FilterQuality::high)) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    const double sx = std::hypot(m.xx, m.yx), sy = std::hypot(m.xy, m.yy);  // device pixels per frame pixel
    if (sx < kCheapShrink || sy < kCheapShrink) {
      const int nw = std::max(1, int(std::ceil(in.width * sx))), nh = std::max(1, int(std::ceil(in.height * sy)));
      const bool fits = shrunk_ && shrunkOf_ == frame_.get() && nw <= cairo_image_surface_get_width(shrunk_) &&
                        nh <= cairo_image_surface_get_height(shrunk_) &&
                        nw >= kCheapShrink * cairo_image_surface_get_width(shrunk_) &&
                        nh >= kCheapShrink * cairo_image_surface_get_height(shrunk_);
      if (!fits) {
        dropShrunk();
        shrunk_ = shrunkCopy(frame_->surface(), nw, nh);
        shrunkOf_ = frame_.get();
      }
      from = shrunk_;
      fx = in.width / cairo_image_surface_get_width(shrunk_);
      fy = in.height / cairo_image_surface_get_height(shrunk_);
      cairo_scale(cr, fx, fy);
    } else {
      dropShrunk();
    }
  }
  cairo_set_source_surface(cr, from, -(in.width - src.width) / 2 / fx, -(in.height - src.height) / 2 / fy);
  cairo_filter_t filter = CAIRO_FILTER_GOOD;
  switch (quality_) {
    case FilterQuality::none:
      filter = CAIRO_FILTER_NEAREST;
      break;
    case FilterQuality::low:
      filter = CAIRO_FILTER_BILINEAR;
      break;
    case FilterQuality::medium:
      filter = CAIRO_FILTER_GOOD;
      break;
    case FilterQuality::high:
      filter = CAIRO_FILTER_BEST;
      break;
  }
  cairo_pattern_set_filter(cairo_get_source(cr), filter);
  cairo_paint(cr);
  cairo_restore(cr);
}

// ---- the image element ------------------------------------------------------------------------------

namespace {

class ImageState final : public State<Image> {
 public:
  void initState() override { take(element().props.source); }
  void didUpdateElement(const Image& old) override {
    const SourcePtr& next = element().props.source;
    const std::string was = old.props.source ? old.props.source->key() : std::string();
    const std::string now = next ? next->key() : std::string();
    if (was != now) {
      if (!element().props.gapless) frame_ = nullptr;
      take(next);
    }
  }
  void dispose() override {
    token_.reset();
    stream_.reset();
    frame_.reset();
  }
  El build(BuildContext& ctx) override {
    const auto& p = element().props;
    if (error_ && p.errorBuilder) return p.errorBuilder(ctx, *error_);
    const double scale = screenInfoOf(ctx).devicePixelRatio;
    El raw = make<RawImage>({frame_, p.fit, p.quality, scale > 0 ? scale : 1, p.keepShrunk});
    if (p.frameBuilder) raw = p.frameBuilder(ctx, raw, {frame_ != nullptr, synchronous_});
    if (p.label.empty()) return raw;
    return make<Semantics>({.label = p.label, .image = true, .excludeSemantics = true, .child = raw});
  }

 private:
  void take(const SourcePtr& source) {
    token_.reset();
    error_.reset();
    synchronous_ = false;
    stream_ = imageCache().resolve(source);
    if (!stream_) {
      frame_ = nullptr;
      return;
    }
    bool listening = false;
    token_ = stream_->listen({
        [this, &listening](const FramePtr& f, bool sync) {
          frame_ = f;
          synchronous_ = sync && !listening;
          if (listening && mounted()) setState();
        },
        [this, &listening](const std::string& e) {
          error_ = e;
          frame_ = nullptr;
          if (element().props.onError) element().props.onError(e);
          if (listening && mounted()) setState();
        },
    });
    listening = true;
    // The listener outlives this call: from now on it is told later.
    token_->onFrame = [this](const FramePtr& f, bool) {
      frame_ = f;
      synchronous_ = false;
      if (mounted()) setState();
    };
    token_->onError = [this](const std::string& e) {
      error_ = e;
      frame_ = nullptr;
      if (element().props.onError) element().props.onError(e);
      if (mounted()) setState();
    };
  }
  StreamPtr stream_;
  ImageStream::Token token_;
  FramePtr frame_;
  std::optional<std::string> error_;
  bool synchronous_ = false;
};

}  // namespace

std::unique_ptr<StateBase> Image::createState() const { return std::make_unique<ImageState>(); }

}  // namespace velmo::ui
