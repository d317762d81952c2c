#pragma once
// The properties every picture-stripper fuzz target checks: a stripper never
// raises, a result that is not refused reads as carrying nothing (and, for a
// JPEG, holds no Exif but its own orientation segment), and stripping a result
// again gives it back unchanged.
#include <cstdlib>
#include <span>

#include "meta/image_strip.h"
#include "meta/jpeg_strip.h"
#include "meta/meta_reader.h"

namespace velmo::fuzz {

inline bool stripReadsNothing(const meta::Picture& p) {
  try {
    meta::MemorySource src(std::span<const std::uint8_t>(p->data(), p->size()));
    return meta::readMetaStrict(src).status == meta::MetaStatus::nothing;
  } catch (...) {
    return false;
  }
}

template <class Strip>
void checkStripper(const std::uint8_t* data, std::size_t size, meta::PictureKind kind, Strip strip) {
  auto in = meta::pictureOf(std::vector<std::uint8_t>(data, data + size));
  if (meta::pictureKind(*in) != kind) return;
  meta::Picture out;
  try {
    out = strip(in);
  } catch (...) {
    std::abort();
  }
  if (!out) return;
  // The reader reads nothing under 12 bytes (no kind), and the gate refuses it.
  if (out->size() < 12) {
    if (meta::photoToSend(out)) std::abort();
    return;
  }
  if (!stripReadsNothing(out)) std::abort();
  if (meta::jpegHasExif(*out)) std::abort();
  const auto again = strip(out);
  if (!again || *again != *out) std::abort();
}

}  // namespace velmo::fuzz
