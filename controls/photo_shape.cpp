#include "controls/photo_shape.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "controls/decode_px.h"
#include "ui/render.h"

namespace velmo::controls {

using ui::BoxConstraints;
using ui::kInfinity;
using ui::Size;

namespace {

// The learnt aspects, kept for the life of the process (numbers only).
std::map<std::string, double>& learntAspects() {
  static std::map<std::string, double> aspects;
  return aspects;
}

bool usableAspect(double a) { return std::isfinite(a) && a > 0; }

// The natural size fitted into the constraints keeping its proportions.
Size fitNatural(Size n, const BoxConstraints& c) {
  if (c.isTight()) return c.smallest();
  if (!(n.width > 0) || !(n.height > 0)) return c.constrain(n);
  double w = n.width, h = n.height;
  if (w > c.maxWidth) {
    h *= c.maxWidth / w;
    w = c.maxWidth;
  }
  if (h > c.maxHeight) {
    w *= c.maxHeight / h;
    h = c.maxHeight;
  }
  if (w < c.minWidth) {
    h *= c.minWidth / w;
    w = c.minWidth;
  }
  if (h < c.minHeight) {
    w *= c.minHeight / h;
    h = c.minHeight;
  }
  return c.constrain({w, h});
}

}  // namespace

Size photoBoxSize(double aspect, double maxWidth, double maxHeight) {
  const double a = usableAspect(aspect) ? aspect : kPhotoDefaultAspect;
  double w = maxWidth, h = maxWidth / a;
  if (h > maxHeight) {
    h = maxHeight;
    w = a * maxHeight;
  }
  w = std::max(w, std::min(kPhotoLeastWidth, maxWidth));
  h = std::max(h, std::min(kPhotoLeastHeight, maxHeight));
  return {w, h};
}

std::optional<double> photoAspectOf(const std::string& path) {
  if (auto blur = pictureLinks()->blurNow(path); blur && blur->width > 0 && blur->height > 0) {
    const double a = double(blur->width) / blur->height;
    learntAspects()[path] = a;
    return a;
  }
  auto& aspects = learntAspects();
  if (auto it = aspects.find(path); it != aspects.end()) return it->second;
  return std::nullopt;
}

void rememberPhotoAspect(const std::string& path, double aspect) {
  if (usableAspect(aspect)) learntAspects()[path] = aspect;
}

// ---- RenderShape ----------------------------------------------------------------------------------

void RenderShape::set(double aspect, double maxWidth, double maxHeight) {
  if (!realChanged(aspect_, aspect) && !realChanged(maxW_, maxWidth) && !realChanged(maxH_, maxHeight)) return;
  aspect_ = aspect;
  maxW_ = maxWidth;
  maxH_ = maxHeight;
  markNeedsLayout();
}

Size RenderShape::dryLayout(const BoxConstraints& c) const {
  return c.constrain(photoBoxSize(aspect_, std::min(maxW_, c.maxWidth), std::min(maxH_, c.maxHeight)));
}

void RenderShape::performLayout() {
  const Size s = dryLayout(constraints());
  if (child_) child_->layout(BoxConstraints::tight(s));
  setSize(s);
}

double RenderShape::computeMaxIntrinsicWidth(double h) { return dryLayout({0, kInfinity, 0, h}).width; }
double RenderShape::computeMaxIntrinsicHeight(double w) { return dryLayout({0, w, 0, kInfinity}).height; }

// ---- RenderShaped ---------------------------------------------------------------------------------

void RenderShaped::set(Size natural) {
  if (!realChanged(natural_.width, natural.width) && !realChanged(natural_.height, natural.height)) return;
  natural_ = natural;
  markNeedsLayout();
}

Size RenderShaped::dryLayout(const BoxConstraints& c) const { return fitNatural(natural_, c); }

void RenderShaped::performLayout() {
  const Size s = dryLayout(constraints());
  if (child_) child_->layout(BoxConstraints::tight(s));
  setSize(s);
}

double RenderShaped::computeMaxIntrinsicWidth(double h) {
  if (!std::isfinite(h)) return fitNatural(natural_, {}).width;
  return fitNatural(natural_, {0, kInfinity, h, h}).width;
}

double RenderShaped::computeMaxIntrinsicHeight(double w) {
  if (!std::isfinite(w)) return fitNatural(natural_, {}).height;
  return fitNatural(natural_, {w, w, 0, kInfinity}).height;
}

// ---- RenderHeld -------------------------------------------------------------------------------------

void RenderHeld::set(bool held) {
  if (held_ == held) return;
  held_ = held;
  markNeedsLayout();
  markNeedsPaint();
}

Size RenderHeld::dryLayout(const BoxConstraints& c) {
  if (held_ && kept_) return c.constrain(*kept_);
  if (!child_) return c.smallest();
  // The child's size without laying it out: its natural width under the
  // constraints, then its height for that width.
  const double w = c.constrainWidth(child_->maxIntrinsicWidth(c.maxHeight));
  return {w, c.constrainHeight(child_->maxIntrinsicHeight(w))};
}

void RenderHeld::performLayout() {
  const BoxConstraints& c = constraints();
  if (held_ && kept_) {
    const Size s = c.constrain(*kept_);
    if (child_) child_->layout(BoxConstraints::tight(s));
    setSize(s);
    return;
  }
  Size s = c.smallest();
  if (child_) {
    child_->layout(c, true);
    s = child_->size();
  }
  setSize(s);
  if (!held_) kept_ = s;
}

void RenderHeld::paint(ui::PaintContext& ctx, ui::Offset offset) {
  if (held_) return;
  RenderProxyBox::paint(ctx, offset);
}

bool RenderHeld::hitTest(ui::HitTestResult& result, ui::Offset position) {
  if (held_) return false;
  return RenderProxyBox::hitTest(result, position);
}

double RenderHeld::computeMinIntrinsicWidth(double h) {
  if (held_ && kept_) return kept_->width;
  return child_ ? child_->minIntrinsicWidth(h) : 0;
}
double RenderHeld::computeMaxIntrinsicWidth(double h) {
  if (held_ && kept_) return kept_->width;
  return child_ ? child_->maxIntrinsicWidth(h) : 0;
}
double RenderHeld::computeMinIntrinsicHeight(double w) {
  if (held_ && kept_) return kept_->height;
  return child_ ? child_->minIntrinsicHeight(w) : 0;
}
double RenderHeld::computeMaxIntrinsicHeight(double w) {
  if (held_ && kept_) return kept_->height;
  return child_ ? child_->maxIntrinsicHeight(w) : 0;
}

// ---- RenderPhotoLed -------------------------------------------------------------------------------------

void RenderPhotoLed::set(bool led) {
  if (led_ == led) return;
  led_ = led;
  markNeedsLayout();
}

// ---- PhotoShape ------------------------------------------------------------------------------------

namespace {

class PhotoShapeState final : public ui::State<PhotoShape> {
 public:
  void initState() override {
    links_ = pictureLinks();
    shut_ = rt::listen(links_->shut(), [this] {
      if (!mounted()) return;
      if (!links_->shut().value()) learn();
      setState();
    });
    learn();
  }
  void didUpdateElement(const PhotoShape& old) override {
    const auto& p = element().props;
    const bool sameImage = (old.props.image && p.image) ? old.props.image->key() == p.image->key()
                                                        : old.props.image == p.image;
    if (old.props.path == p.path && sameImage) return;
    stop();
    learn();
  }
  void dispose() override {
    shut_.reset();
    stop();
  }
  ui::El build(ui::BuildContext&) override {
    const auto& p = element().props;
    return ui::make<PhotoShapeBox>(
        {photoAspectOf(p.path).value_or(kPhotoDefaultAspect), p.maxWidth, p.maxHeight, p.child});
  }

 private:
  void learn() {
    const auto& p = element().props;
    if (links_->shut().value() || stream_ || !p.image) return;
    if (photoAspectOf(p.path)) return;
    auto stream = ui::imageCache().resolve(p.image);
    if (!stream) return;
    if (stream->frame() || stream->error()) {
      // Already decoded (or failed): nothing to wait for.
      if (auto& f = stream->frame()) take(p.path, f->width(), f->height(), false);
      return;
    }
    stream_ = stream;
    const std::string path = p.path;
    token_ = stream_->listen({
        [this, path](const ui::FramePtr& f, bool) {
          stop();
          take(path, f ? f->width() : 0, f ? f->height() : 0, true);
        },
        [this](const std::string&) { stop(); },
    });
  }
  void take(const std::string& path, int w, int h, bool rebuild) {
    if (w <= 0 || h <= 0 || !mounted() || element().props.path != path) return;
    rememberPhotoAspect(path, double(w) / h);
    if (rebuild) setState();
  }
  void stop() {
    token_.reset();
    stream_.reset();
  }
  std::shared_ptr<PictureLinks> links_;
  rt::ListenerHandle shut_;
  ui::StreamPtr stream_;
  ui::ImageStream::Token token_;
};

}  // namespace

std::unique_ptr<ui::StateBase> PhotoShape::createState() const { return std::make_unique<PhotoShapeState>(); }

}  // namespace velmo::controls
