#include "media/photo_blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "media/picture_decode.h"
#include "runtime/worker.h"

namespace velmo::media {

namespace {

int roundAway(double v) { return static_cast<int>(std::lround(v)); }

void zero(std::vector<float>& v) {
  if (!v.empty()) std::memset(v.data(), 0, v.size() * sizeof(float));
}

}  // namespace

PhotoBlur::PhotoBlur(int width, int height, int columns, int rows, std::vector<float> coefficients)
    : width_(std::clamp(width, 1, 65535)),
      height_(std::clamp(height, 1, 65535)),
      columns_(std::clamp(columns, 1, 6)),
      rows_(std::clamp(rows, 1, 6)),
      coefficients_(std::move(coefficients)) {
  coefficients_.resize(static_cast<std::size_t>(3 * columns_ * rows_), 0.0f);
}

double blurToLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

std::uint8_t blurToSrgb(double v) {
  v = std::clamp(v, 0.0, 1.0);
  const double s = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
  return static_cast<std::uint8_t>(std::clamp(static_cast<int>(std::floor(255 * s + 0.5)), 0, 255));
}

std::optional<PhotoBlur> PhotoBlur::fromPixels(std::span<const std::uint8_t> rgba, int pixelWidth, int pixelHeight,
                                               int width, int height) {
  if (pixelWidth < 1 || pixelHeight < 1 || width < 1 || height < 1) return std::nullopt;
  const std::size_t count = static_cast<std::size_t>(pixelWidth) * static_cast<std::size_t>(pixelHeight);
  if (rgba.size() < count * 4) return std::nullopt;
  int columns = 6, rows = 6;
  if (width < height) {
    columns = std::clamp(roundAway(6.0 * width / height), 3, 6);
  } else {
    rows = std::clamp(roundAway(6.0 * height / width), 3, 6);
  }
  // Every pixel in linear light, composited over mid grey.
  std::vector<float> lin(count * 3);
  for (std::size_t p = 0; p < count; ++p) {
    const double a = rgba[p * 4 + 3] / 255.0;
    for (int c = 0; c < 3; ++c) {
      lin[p * 3 + c] = static_cast<float>(blurToLinear((rgba[p * 4 + c] * a + (1 - a) * 128) / 255.0));
    }
  }
  PhotoBlur b;
  b.columns_ = columns;
  b.rows_ = rows;
  b.width_ = std::clamp(width, 1, 65535);
  b.height_ = std::clamp(height, 1, 65535);
  b.coefficients_.assign(static_cast<std::size_t>(3 * columns * rows), 0.0f);
  const double W = pixelWidth, H = pixelHeight;
  std::vector<double> cx(static_cast<std::size_t>(pixelWidth)), cy(static_cast<std::size_t>(pixelHeight));
  for (int i = 0; i < rows; ++i) {
    for (int y = 0; y < pixelHeight; ++y) cy[y] = std::cos(std::numbers::pi * i * y / H);
    for (int j = 0; j < columns; ++j) {
      for (int x = 0; x < pixelWidth; ++x) cx[x] = std::cos(std::numbers::pi * j * x / W);
      double sum[3] = {0, 0, 0};
      for (int y = 0; y < pixelHeight; ++y) {
        for (int x = 0; x < pixelWidth; ++x) {
          const double basis = cx[x] * cy[y];
          const std::size_t p = static_cast<std::size_t>(y) * pixelWidth + x;
          for (int c = 0; c < 3; ++c) sum[c] += lin[p * 3 + c] * basis;
        }
      }
      const double scale = (i == 0 && j == 0 ? 1.0 : 2.0) / (W * H);
      for (int c = 0; c < 3; ++c) b.coefficients_[(static_cast<std::size_t>(i) * columns + j) * 3 + c] =
          static_cast<float>(sum[c] * scale);
    }
  }
  zero(lin);
  // What is held is exactly what the stored form gives back.
  auto stored = b.encode();
  auto back = decode(stored);
  std::memset(stored.data(), 0, stored.size());
  b.wipe();
  return back;
}

std::array<std::uint8_t, kBlurBytes> PhotoBlur::encode() const {
  std::array<std::uint8_t, kBlurBytes> out{};
  out[0] = 1;
  out[1] = static_cast<std::uint8_t>(width_ >> 8);
  out[2] = static_cast<std::uint8_t>(width_ & 0xFF);
  out[3] = static_cast<std::uint8_t>(height_ >> 8);
  out[4] = static_cast<std::uint8_t>(height_ & 0xFF);
  out[5] = static_cast<std::uint8_t>(columns_ + 16 * rows_);
  for (int c = 0; c < 3 && c < static_cast<int>(coefficients_.size()); ++c) out[6 + c] = blurToSrgb(coefficients_[c]);
  double m = 0;
  for (std::size_t k = 3; k < coefficients_.size(); ++k) m = std::max(m, std::fabs(static_cast<double>(coefficients_[k])));
  const int q = std::clamp(roundAway(128 * m - 1), 0, 255);
  out[9] = static_cast<std::uint8_t>(q);
  const double unit = (q + 1) / 128.0;
  for (std::size_t k = 3; k < coefficients_.size() && 10 + (k - 3) < kBlurBytes; ++k) {
    const double f = coefficients_[k] / unit;
    const double s = (f < 0 ? -1.0 : 1.0) * std::sqrt(std::fabs(f));
    const int byte = std::clamp(roundAway(127 * s), -127, 127);
    out[10 + (k - 3)] = static_cast<std::uint8_t>(static_cast<std::int8_t>(byte));
  }
  return out;
}

std::optional<PhotoBlur> PhotoBlur::decode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kBlurBytes || bytes[0] != 1) return std::nullopt;
  const int width = (bytes[1] << 8) | bytes[2], height = (bytes[3] << 8) | bytes[4];
  const int columns = bytes[5] & 0x0F, rows = bytes[5] >> 4;
  if (width == 0 || height == 0 || columns < 1 || columns > 6 || rows < 1 || rows > 6) return std::nullopt;
  PhotoBlur b;
  b.width_ = width;
  b.height_ = height;
  b.columns_ = columns;
  b.rows_ = rows;
  b.coefficients_.assign(static_cast<std::size_t>(3 * columns * rows), 0.0f);
  for (int c = 0; c < 3; ++c) b.coefficients_[c] = static_cast<float>(blurToLinear(bytes[6 + c] / 255.0));
  const double unit = (bytes[9] + 1) / 128.0;
  for (std::size_t k = 3; k < b.coefficients_.size(); ++k) {
    const double s = static_cast<std::int8_t>(bytes[10 + (k - 3)]) / 127.0;
    b.coefficients_[k] = static_cast<float>((s < 0 ? -1.0 : 1.0) * s * s * unit);
  }
  return b;
}

const std::vector<std::uint32_t>& PhotoBlur::colors() const {
  if (lattice_) return *lattice_;
  const int L = cols(), R = rows();
  std::vector<std::uint32_t> out;
  out.reserve(static_cast<std::size_t>((L + 1) * (R + 1)));
  for (int v = 0; v <= R; ++v) {
    for (int u = 0; u <= L; ++u) {
      double sum[3] = {0, 0, 0};
      for (int i = 0; i < rows_; ++i) {
        const double cy = std::cos(std::numbers::pi * i * v / R);
        for (int j = 0; j < columns_; ++j) {
          const double basis = std::cos(std::numbers::pi * j * u / L) * cy;
          const std::size_t k = (static_cast<std::size_t>(i) * columns_ + j) * 3;
          for (int c = 0; c < 3; ++c) sum[c] += coefficients_[k + c] * basis;
        }
      }
      out.push_back(0xFF000000u | (std::uint32_t(blurToSrgb(sum[0])) << 16) | (std::uint32_t(blurToSrgb(sum[1])) << 8) |
                    std::uint32_t(blurToSrgb(sum[2])));
    }
  }
  lattice_ = std::move(out);
  return *lattice_;
}

void PhotoBlur::wipe() {
  zero(coefficients_);
  if (lattice_) {
    if (!lattice_->empty()) std::memset(lattice_->data(), 0, lattice_->size() * sizeof(std::uint32_t));
    lattice_.reset();
  }
}

std::optional<PhotoBlur> blurOfPictureHere(std::span<const std::uint8_t> bytes) {
  // The thumbnail's size comes from the header: the longer side becomes 32
  // pixels, or keeps its length when it is shorter already.
  auto frame = decodePicture(bytes.data(), bytes.size(), [](PictureSize s) { return fitLongest(s, kBlurThumb); });
  if (!frame) return std::nullopt;
  std::optional<PhotoBlur> out;
  if (frame->picture.width >= 1 && frame->picture.height >= 1) {
    out = PhotoBlur::fromPixels(frame->rgba, frame->width, frame->height, frame->picture.width, frame->picture.height);
  }
  frame->wipe();
  return out;
}

rt::Task<std::optional<PhotoBlur>> blurOfPicture(std::vector<std::uint8_t> bytes) {
  auto shared = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
  return rt::onWorker([shared] {
    auto out = blurOfPictureHere(*shared);
    std::fill(shared->begin(), shared->end(), std::uint8_t{0});
    return out;
  });
}

}  // namespace velmo::media
