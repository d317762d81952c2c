#pragma once
// The first bytes of a file as the picture and file-kind tests read them, and
// the picture kind those bytes show.
#include <cstdint>
#include <span>
#include <vector>

#include "runtime/files.h"

namespace velmo::media {

enum class PictureKind { jpeg, png, gif, webp, heif, other };

// The picture kind of a file's first bytes (JPEG, PNG, GIF, WebP, HEIF in this
// order; each only with enough bytes behind its signature).
PictureKind pictureKind(std::span<const std::uint8_t> head);

// Reads the first 256 bytes from the start; when they open an ISO "ftyp" box
// longer than that, reads again up to the box's size, at most 4,096 bytes.
std::vector<std::uint8_t> pictureHead(rt::OpenFile& file);

}  // namespace velmo::media
