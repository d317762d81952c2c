#include "controls/sealed_picture.h"

#include "app/db/chat_files.h"
#include "controls/blur_painter.h"
#include "controls/decode_px.h"
#include "controls/motion_theme.h"
#include "controls/photo_shape.h"
#include "controls/theme_colors.h"
#include "runtime/loop.h"
#include "ui/animated.h"
#include "ui/basic.h"

namespace velmo::controls {

using namespace ui;

El PictureFade::build(BuildContext&) const {
  return make<AnimatedOpacity>({.opacity = props.shown ? 1.0 : 0.0,
                                .duration = props.still ? Duration{0} : motion::pictureFade,
                                .curve = motion::pictureFadeCurve(),
                                .child = props.child});
}

std::optional<std::string> storedPicturePath(const std::string& path) {
  auto container = pictureLinks()->container();
  if (!container || path.empty()) return std::nullopt;
  try {
    return db::chatFileOf(path, *container);
  } catch (...) {
    return std::nullopt;
  }
}

namespace {

constexpr const char* kOutsidePath = "outside the container";

bool sameSource(const SourcePtr& a, const SourcePtr& b) {
  if (a && b) return a->key() == b->key();
  return a == b;
}

class SealedPictureState final : public State<SealedPicture> {
 public:
  void initState() override {
    links_ = pictureLinks();
    alive_ = std::make_shared<bool>(true);
    coming_ = links_->coming(element().props.path);
    shut_ = rt::listen(links_->shut(), [this] {
      if (!mounted()) return;
      if (links_->shut().value()) asked_ = false;
      setState();
    });
    comingSub_ = rt::listen(links_->comingChanged(), [this] { comingChanged(); });
  }
  void didUpdateElement(const SealedPicture& old) override {
    const auto& p = element().props;
    if (old.props.path == p.path && sameSource(old.props.image, p.image)) return;
    asked_ = false;
    failure_.reset();
    tracedOk_ = false;
    coming_ = links_->coming(p.path);
  }
  void dispose() override {
    *alive_ = false;
    shut_.reset();
    comingSub_.reset();
  }
  El build(BuildContext& ctx) override {
    const bool shut = links_->shut().value();
    return make<HeldSize>({shut, shut ? sizedBox(0, 0) : open(ctx)});
  }

 private:
  El wrap(El e) const {
    const auto& p = element().props;
    return p.frame ? p.frame(std::move(e)) : e;
  }

  El open(BuildContext& ctx) {
    const auto& p = element().props;
    if (coming_) return wrap(links_->arriving());
    // A row's path may come from elsewhere (another device's history): only
    // a file inside the open container's folders is drawn.
    resolved_ = storedPicturePath(p.path);
    if (!resolved_) return p.onError ? p.onError(ctx, kOutsidePath) : sizedBox(0, 0);
    if (failure_ && p.frame) return p.onError(ctx, *failure_);
    return wrap(picture(ctx));
  }

  El picture(BuildContext& ctx) {
    const auto& p = element().props;
    const auto blur = links_->blurNow(p.path);
    const bool still = motionStill(ctx);
    El pic = sizedBox(0, 0);
    if (p.image) {
      Image::Props ip;
      ip.source = p.image;
      ip.fit = p.fit;
      ip.quality = p.quality;
      ip.keepShrunk = p.keepShrunk;
      ip.label = p.label;
      ip.gapless = true;
      const bool blurKnown = blur.has_value();
      ip.frameBuilder = [this, still, blurKnown](BuildContext&, El child, ImageShowing showing) {
        if (showing.shown) shown(blurKnown);
        return make<PictureFade>({showing.shown, still || showing.synchronous, std::move(child)});
      };
      ip.onError = [this](const std::string& e) { decodeFailed(e); };
      if (p.onError) {
        ip.errorBuilder = [this](BuildContext& c, const std::string& e) { return element().props.onError(c, e); };
      }
      pic = make<Image>(std::move(ip));
    }
    if (!blur || !blur->mesh || blur->width <= 0 || blur->height <= 0) {
      El grounded = coloredBox(p.background.value_or(WremColors::surface2()), pic);
      if (p.shaped || p.image) return grounded;
      return expandBox(grounded);
    }
    El stack = make<Stack>(
        {.fit = StackFit::expand,
         .children = {make<CustomPaint>({.painter = std::make_shared<BlurPainter>(blur->mesh, p.fit)}), pic}});
    if (!p.shaped) return stack;
    const double w = p.maxPx ? std::min<double>(blur->width, *p.maxPx) : blur->width;
    return make<ShapedBox>({Size{w, blur->height * w / blur->width}, stack});
  }

  // The first frame is there.
  void shown(bool blurKnown) {
    const auto& p = element().props;
    if (!tracedOk_) {
      tracedOk_ = true;
      links_->traceDecode(resolved_.value_or(p.path), std::nullopt);
    }
    if (!blurKnown && !asked_) {
      asked_ = true;
      links_->makeBlurSoon(p.path);
    }
  }

  void decodeFailed(const std::string& error) {
    const auto& p = element().props;
    links_->traceDecode(resolved_.value_or(p.path), error);
    if (!p.onError || !p.frame || failure_) return;
    // From the next frame on the error view replaces the wrapped content.
    std::weak_ptr<bool> alive = alive_;
    rt::post([this, alive, error] {
      if (auto a = alive.lock(); !a || !*a || !mounted()) return;
      setState([&] { failure_ = error; });
    });
  }

  void comingChanged() {
    if (!mounted()) return;
    const auto& p = element().props;
    const bool now = links_->coming(p.path);
    if (now == coming_) return;
    // The file arrived: a decode of the missing file is not reused.
    if (!now && p.image) imageCache().evict(p.image->key());
    setState([&] {
      coming_ = now;
      failure_.reset();
      asked_ = false;
      tracedOk_ = false;
    });
  }

  std::shared_ptr<PictureLinks> links_;
  std::shared_ptr<bool> alive_;
  rt::ListenerHandle shut_, comingSub_;
  bool coming_ = false;
  bool asked_ = false;
  bool tracedOk_ = false;
  std::optional<std::string> failure_;
  std::optional<std::string> resolved_;  // the file drawn, inside the container
};

}  // namespace

std::unique_ptr<StateBase> SealedPicture::createState() const { return std::make_unique<SealedPictureState>(); }

}  // namespace velmo::controls
