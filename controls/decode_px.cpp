#include "controls/decode_px.h"

#include <algorithm>
#include <cmath>

#include "media/blur_store.h"
#include "media/photo_blur.h"
#include "media/picture_decode.h"
#include "runtime/not_yet.h"
#include "runtime/worker.h"
#include "ui/basic.h"
#include "ui/layout.h"

namespace velmo::controls {

namespace {

class NotYetPictureLinks final : public PictureLinks, public rt::NotYet {
 public:
  NotYetPictureLinks() : rt::NotYet("PictureLinks") {}
  rt::ValueNotifier<bool>& shut() override {
    asked("shut");
    return shut_;
  }
  std::optional<PictureBlur> blurNow(const std::string&) override { return asked("blurNow"), std::nullopt; }
  void makeBlurSoon(const std::string&) override { asked("makeBlurSoon"); }
  void traceDecode(const std::string&, const std::optional<std::string>&) override { asked("traceDecode"); }
  std::optional<db::WremContainer> container() override { return asked("container"), std::nullopt; }
  bool coming(const std::string&) override { return asked("coming"), false; }
  rt::Notifier& comingChanged() override { return coming_; }
  ui::El arriving() override { return asked("arriving"), ui::sizedBox(0, 0); }

 private:
  rt::ValueNotifier<bool> shut_{true};
  rt::Notifier coming_;
};

}  // namespace

std::shared_ptr<PictureLinks>& pictureLinks() {
  static std::shared_ptr<PictureLinks> links = std::make_shared<NotYetPictureLinks>();
  return links;
}

namespace {
constexpr double kPhotoWidthShare = 0.78;
constexpr double kPhotoWidthMost = 420;

// Rounds up, forgiving the last bits of a product that should be whole.
int ceilPx(double v) {
  if (!std::isfinite(v) || v <= 0) return 0;
  return static_cast<int>(std::ceil(v - 1e-9));
}
}  // namespace

double photoMaxWidthFor(double screenWidth) { return std::min(screenWidth * kPhotoWidthShare, kPhotoWidthMost); }
double photoMaxWidth(ui::BuildContext& ctx) { return photoMaxWidthFor(ui::screenInfoOf(ctx).size.width); }

int decodePxAt(double logical, double devicePixelRatio) { return ceilPx(logical * devicePixelRatio); }
int decodePx(ui::BuildContext& ctx, double logical) {
  return decodePxAt(logical, ui::screenInfoOf(ctx).devicePixelRatio);
}

int screenPxAt(double screenWidth, double devicePixelRatio, double times) {
  return ceilPx(screenWidth * devicePixelRatio * times);
}
int screenPx(ui::BuildContext& ctx, double times) {
  const auto info = ui::screenInfoOf(ctx);
  return screenPxAt(info.size.width, info.devicePixelRatio, times);
}

ui::SourcePtr mediaImage(const std::string& path, int width) {
  return std::make_shared<const ui::FileImage>(path, width);
}

rt::Task<std::optional<ui::Size>> photoSize(std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
  auto sizeOf = ui::pictureCodec().sizeOf;
  if (!bytes || !sizeOf) co_return std::nullopt;
  auto wh = co_await rt::onWorker([bytes, sizeOf]() -> std::optional<std::pair<int, int>> {
    try {
      return sizeOf(bytes->data(), bytes->size());
    } catch (...) {
      return std::nullopt;
    }
  });
  if (!wh || wh->first < 1 || wh->second < 1) co_return std::nullopt;
  co_return ui::Size{double(wh->first), double(wh->second)};
}

std::optional<PictureBlur> storedBlurNow(const std::string& path) {
  auto blur = media::blurNow(path);
  if (!blur) return std::nullopt;
  auto mesh = std::make_shared<const BlurMesh>(
      BlurMesh{blur->width(), blur->height(), blur->cols(), blur->rows(), blur->colors()});
  return PictureBlur{blur->width(), blur->height(), std::move(mesh)};
}

ui::PictureCodec mediaPictureCodec() {
  ui::PictureCodec c;
  c.decode = [](const std::uint8_t* b, std::size_t n,
                const ui::PictureCodec::Fit& fit) -> std::optional<ui::DecodedPixels> {
    auto d = media::decodePicture(b, n, [&](media::PictureSize s) {
      auto [w, h] = fit(s.width, s.height);
      return media::PictureSize{w, h};
    });
    if (!d) return std::nullopt;
    ui::DecodedPixels px{d->width, d->height, std::move(d->rgba)};
    d->wipe();
    return px;
  };
  c.sizeOf = [](const std::uint8_t* b, std::size_t n) -> std::optional<std::pair<int, int>> {
    auto s = media::pictureSizeOf(b, n);
    if (!s) return std::nullopt;
    return std::pair{s->width, s->height};
  };
  return c;
}

}  // namespace velmo::controls
