#pragma once
// Blur placeholders: a fixed 115-byte summary of a picture's colours (a small
// cosine transform of a thumbnail in linear light) with the picture's width
// and height, drawn at once while the picture itself is still being read.
//
// The stored form:
//   0     1   format version, 1
//   1     2   width, big-endian, never 0
//   3     2   height, big-endian, never 0
//   5     1   low four bits columns (1..6), high four bits rows (1..6)
//   6     3   the mean colour as 8-bit sRGB
//   9     1   q: the largest magnitude after the mean is (q + 1) / 128
//   10    ..  the other coefficients, one signed byte each (-127..127)
//   rest      zero, up to 115 bytes
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "runtime/task.h"

namespace velmo::media {

inline constexpr std::size_t kBlurBytes = 115;
inline constexpr int kBlurThumb = 32;  // the thumbnail's longer side

class PhotoBlur {
 public:
  PhotoBlur() = default;
  // A blur of its fields as they are (component counts 1..6, three
  // coefficients a component); fromPixels and decode make them.
  PhotoBlur(int width, int height, int columns, int rows, std::vector<float> coefficients);
  // Straight RGBA of a thumbnail (pixelWidth by pixelHeight) of a picture of
  // width by height: the quantized blur (exactly what its stored form gives).
  static std::optional<PhotoBlur> fromPixels(std::span<const std::uint8_t> rgba, int pixelWidth, int pixelHeight,
                                             int width, int height);
  std::array<std::uint8_t, kBlurBytes> encode() const;
  static std::optional<PhotoBlur> decode(std::span<const std::uint8_t> bytes);

  int width() const { return width_; }
  int height() const { return height_; }
  int componentColumns() const { return columns_; }
  int componentRows() const { return rows_; }
  // Linear-light RGB weights: vertical frequency outer, horizontal inner.
  const std::vector<float>& coefficients() const { return coefficients_; }
  // The lattice's cells across and down (four a component).
  int cols() const { return 4 * columns_; }
  int rows() const { return 4 * rows_; }
  // (cols + 1) x (rows + 1) opaque colours 0xFFRRGGBB, row by row from the top.
  const std::vector<std::uint32_t>& colors() const;
  // Zero-fills the coefficients and the lattice.
  void wipe();

  bool operator==(const PhotoBlur& o) const {
    return width_ == o.width_ && height_ == o.height_ && columns_ == o.columns_ && rows_ == o.rows_ &&
           coefficients_ == o.coefficients_;
  }

 private:
  int width_ = 1, height_ = 1, columns_ = 1, rows_ = 1;
  std::vector<float> coefficients_;
  mutable std::optional<std::vector<std::uint32_t>> lattice_;
};

// The blur of an encoded picture (read at thumbnail size on a worker), or
// none when it does not decode. The caller's bytes are not kept.
rt::Task<std::optional<PhotoBlur>> blurOfPicture(std::vector<std::uint8_t> bytes);
// The same, on the calling thread.
std::optional<PhotoBlur> blurOfPictureHere(std::span<const std::uint8_t> bytes);

// The colour conversions of the blur.
double blurToLinear(double c);
std::uint8_t blurToSrgb(double v);

}  // namespace velmo::media
