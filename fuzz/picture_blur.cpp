// The picture decoder and the stored blur: bytes from a peer or a stored
// sibling file either decode (a picture at most the asked size, a blur whose
// stored form reads back as itself) or are refused; nothing else happens.
#include <cstdlib>

#include "fuzz/fuzz_kit.h"
#include "media/photo_blur.h"
#include "media/picture_decode.h"

using namespace velmo::media;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == kBlurBytes) {
    if (auto b = PhotoBlur::decode(std::span<const std::uint8_t>(data, size))) {
      if (b->colors().size() != static_cast<std::size_t>((b->cols() + 1) * (b->rows() + 1))) std::abort();
      auto again = PhotoBlur::decode(b->encode());
      if (!again || again->width() != b->width() || again->height() != b->height()) std::abort();
    }
  }
  auto frame = decodePicture(data, size, [](PictureSize s) { return fitLongest(s, kBlurThumb); });
  if (frame) {
    if (frame->width < 1 || frame->height < 1 || frame->width > kBlurThumb || frame->height > kBlurThumb) std::abort();
    if (frame->rgba.size() != static_cast<std::size_t>(frame->width) * frame->height * 4) std::abort();
    frame->wipe();
  }
  return 0;
}

void velmo::fuzz::writeSeeds(const std::string& dir) {
  // A blur record of one grey component, a tiny PNG header and a cut JPEG.
  std::string blur(kBlurBytes, '\0');
  blur[0] = 1;
  blur[2] = 4;
  blur[4] = 3;
  blur[5] = 0x11;
  blur[6] = blur[7] = blur[8] = static_cast<char>(128);
  writeSeed(dir, "blur", blur);
  static const char png[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x02\0\0\0\x02\x08\x02\0\0\0";
  static const char jpeg[] = "\xff\xd8\xff\xe0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0\xff\xda";
  writeSeed(dir, "png_head", std::string_view(png, sizeof png - 1));
  writeSeed(dir, "jpeg_cut", std::string_view(jpeg, sizeof jpeg - 1));
}
