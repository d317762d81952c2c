#include "media/profile_photo.h"

#include <algorithm>
#include <cstring>

#include "media/picture_decode.h"
#include "meta/image_strip.h"
#include "runtime/encoding.h"
#include "runtime/worker.h"

namespace velmo::media {

namespace {

constexpr std::size_t kSlice = static_cast<std::size_t>(db::kPhotoSliceBytes);
constexpr std::size_t kMostBytes = static_cast<std::size_t>(db::kPhotoMaxBytes);

std::size_t be16(std::span<const std::uint8_t> b, std::size_t at) {
  return (static_cast<std::size_t>(b[at]) << 8) | b[at + 1];
}

bool allowedMarker(std::uint8_t m) {
  return m == 0xC0 || m == 0xC4 || m == 0xDA || m == 0xDB || m == 0xDD || (m >= 0xE0 && m <= 0xEF) || m == 0xFE;
}

// Past the entropy-coded data of a scan: stuffed zeros and restart markers
// belong to it, an FF FF pair moves on by one byte, any other marker ends it
// (at its FF).
std::size_t pastScanData(std::span<const std::uint8_t> b, std::size_t at) {
  while (at < b.size()) {
    if (b[at] != 0xFF) {
      ++at;
      continue;
    }
    if (at + 1 >= b.size()) return at;
    const std::uint8_t next = b[at + 1];
    if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
      at += 2;
    } else if (next == 0xFF) {
      at += 1;
    } else {
      return at;
    }
  }
  return at;
}

std::optional<std::int64_t> wholeNumber(const nlohmann::json& v) {
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
  }
  return std::nullopt;
}

}  // namespace

// ---- slices and frames ---------------------------------------------------------------------

std::vector<db::PhotoFrame> photoSlices(std::span<const std::uint8_t> photo, std::int64_t version) {
  const std::size_t count = (photo.size() + kSlice - 1) / kSlice;
  if (count < 1 || count > static_cast<std::size_t>(db::kPhotoMaxSlices)) return {};
  std::vector<db::PhotoFrame> out;
  out.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t from = k * kSlice;
    const std::size_t to = std::min(photo.size(), from + kSlice);
    db::PhotoFrame f;
    f.version = version;
    f.index = static_cast<std::int64_t>(k);
    f.count = static_cast<std::int64_t>(count);
    f.bytes.assign(photo.begin() + static_cast<std::ptrdiff_t>(from), photo.begin() + static_cast<std::ptrdiff_t>(to));
    out.push_back(std::move(f));
  }
  return out;
}

db::PhotoFrame photoDropFrame(std::int64_t version) {
  db::PhotoFrame f;
  f.drop = true;
  f.version = version;
  return f;
}

nlohmann::json photoFrameToWire(const db::PhotoFrame& frame) {
  if (frame.drop) return nlohmann::json{{"v", frame.version}, {"x", 1}};
  return nlohmann::json{{"v", frame.version},
                        {"i", frame.index},
                        {"n", frame.count},
                        {"d", rt::toBase64(frame.bytes, rt::Base64::standard)}};
}

std::optional<db::PhotoFrame> photoFrameFromWire(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto v = value.find("v");
  if (v == value.end()) return std::nullopt;
  const auto version = wholeNumber(*v);
  if (!version || *version < 1) return std::nullopt;
  if (const auto x = value.find("x"); x != value.end()) {
    if (const auto one = wholeNumber(*x); one && *one == 1) return photoDropFrame(*version);
  }
  const auto i = value.find("i");
  const auto n = value.find("n");
  const auto d = value.find("d");
  if (i == value.end() || n == value.end() || d == value.end() || !d->is_string()) return std::nullopt;
  const auto index = wholeNumber(*i);
  const auto count = wholeNumber(*n);
  if (!index || !count) return std::nullopt;
  if (*count < 1 || *count > db::kPhotoMaxSlices || *index < 0 || *index >= *count) return std::nullopt;
  const std::string& text = d->get_ref<const std::string&>();
  if (text.size() > kPhotoSliceChars) return std::nullopt;
  auto bytes = rt::fromBase64(text, rt::Base64::standard);
  if (!bytes || bytes->empty() || bytes->size() > kSlice) return std::nullopt;
  db::PhotoFrame f;
  f.version = *version;
  f.index = *index;
  f.count = *count;
  f.bytes = std::move(*bytes);
  return f;
}

// ---- the photo itself ----------------------------------------------------------------------

bool photoSquareJpeg(std::span<const std::uint8_t> b) {
  if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return false;
  bool frame = false, scan = false;
  std::size_t at = 2;
  while (at < b.size()) {
    if (b[at] != 0xFF) return false;
    while (at < b.size() && b[at] == 0xFF) ++at;  // fill bytes before the marker
    if (at >= b.size()) return false;
    const std::uint8_t marker = b[at++];
    if (marker == 0xD9) return frame && scan && at == b.size();
    if (!allowedMarker(marker)) return false;
    if (at + 2 > b.size()) return false;
    const std::size_t length = be16(b, at);
    if (length < 2 || at + length > b.size()) return false;
    if (marker == 0xC0) {
      if (frame || length < 8) return false;
      const std::size_t components = b[at + 7];
      if (b[at + 2] != 8 || be16(b, at + 3) != kPhotoEdge || be16(b, at + 5) != kPhotoEdge) return false;
      if ((components != 1 && components != 3) || length != 8 + 3 * components) return false;
      frame = true;
    } else if (marker == 0xDA) {
      if (!frame || scan) return false;
      scan = true;
      at = pastScanData(b, at + length);
      continue;
    }
    at += length;
  }
  return false;
}

std::optional<PhotoBytes> photoFit(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > kMostBytes) return std::nullopt;
  const meta::PictureKind kind = meta::pictureKind(bytes);
  if (kind != meta::PictureKind::jpeg && kind != meta::PictureKind::png && kind != meta::PictureKind::webp)
    return std::nullopt;
  const meta::Picture cleaned = meta::photoToSend(meta::pictureOf(PhotoBytes(bytes.begin(), bytes.end())));
  if (!cleaned) return std::nullopt;
  return *cleaned;
}

std::optional<PhotoBytes> photoTakeIn(std::span<const std::uint8_t> bytes) {
  if (!photoSquareJpeg(bytes)) return std::nullopt;
  auto fitted = photoFit(bytes);
  if (!fitted || !photoSquareJpeg(*fitted)) return std::nullopt;
  return fitted;
}

bool photoDecodesAs(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return false;
  const auto size = pictureSizeOf(bytes.data(), bytes.size());
  return size && size->width == kPhotoEdge && size->height == kPhotoEdge;
}

rt::Task<std::optional<PhotoBytes>> photoTakeInOffUi(PhotoBytes bytes) {
  return rt::onWorker([b = std::move(bytes)]() -> std::optional<PhotoBytes> {
    auto taken = photoTakeIn(b);
    if (!taken || !photoDecodesAs(*taken)) return std::nullopt;
    return taken;
  });
}

rt::Task<std::optional<PhotoBytes>> photoFitOffUi(PhotoBytes bytes) {
  return rt::onWorker([b = std::move(bytes)]() { return photoFit(b); });
}

namespace {
class ProfilePhotoConverter final : public db::PhotoConverter {
 public:
  std::optional<db::Blob> toSend(const db::Blob& picture) override {
    const meta::Picture cleaned = meta::photoToSend(meta::pictureOf(picture));
    if (!cleaned) return std::nullopt;
    return *cleaned;
  }
  rt::Task<std::optional<db::Blob>> takeIn(db::Blob photo) override { return photoTakeInOffUi(std::move(photo)); }
};
}  // namespace

std::shared_ptr<db::PhotoConverter> profilePhotoConverter() { return std::make_shared<ProfilePhotoConverter>(); }

// ---- the photo book ------------------------------------------------------------------------

void PhotoBook::put(const std::map<std::string, PhotoBytes>& photos) {
  Map given;
  for (const auto& [id, bytes] : photos) given.emplace(id, std::make_shared<const PhotoBytes>(bytes));
  put(given);
}

void PhotoBook::put(const Map& photos) {
  Map next;
  bool changed = photos.size() != map_.size();
  for (const auto& [id, bytes] : photos) {
    if (!bytes) {
      changed = true;
      continue;
    }
    const auto old = map_.find(id);
    if (old != map_.end() && (old->second == bytes || *old->second == *bytes)) {
      next.emplace(id, old->second);
    } else {
      next.emplace(id, bytes);
      changed = true;
    }
  }
  map_ = std::move(next);
  if (changed) notifyListeners();
}

PhotoRef PhotoBook::of(const std::string& id) const {
  const auto it = map_.find(id);
  return it == map_.end() ? nullptr : it->second;
}

std::map<std::string, PhotoBytes> PhotoBook::copy() const {
  std::map<std::string, PhotoBytes> out;
  for (const auto& [id, bytes] : map_) out.emplace(id, *bytes);
  return out;
}

PhotoBook& photoBook() {
  static auto* book = new PhotoBook();
  return *book;
}

// ---- wallpaper colours ---------------------------------------------------------------------

rt::Task<std::optional<PhotoBytes>> wallPhotoCleanOffUi(PhotoBytes bytes) {
  return rt::onWorker([b = std::move(bytes)]() -> std::optional<PhotoBytes> {
    const meta::Picture cleaned = meta::photoToSend(meta::pictureOf(b));
    if (!cleaned) return std::nullopt;
    return *cleaned;
  });
}

std::optional<std::vector<SampleRgb>> photoSamplesHere(std::span<const std::uint8_t> photo) {
  if (photo.empty()) return std::nullopt;
  auto decoded = decodePicture(photo.data(), photo.size(), [](PictureSize) { return PictureSize{8, 8}; });
  if (!decoded) return std::nullopt;
  std::vector<SampleRgb> out;
  const std::size_t pixels = decoded->rgba.size() / 4;
  out.reserve(pixels);
  for (std::size_t k = 0; k < pixels; ++k)
    out.push_back(SampleRgb{decoded->rgba[4 * k], decoded->rgba[4 * k + 1], decoded->rgba[4 * k + 2]});
  decoded->wipe();
  if (out.empty()) return std::nullopt;
  return out;
}

rt::Task<std::optional<std::vector<SampleRgb>>> photoSamples(PhotoRef photo) {
  if (!photo) return rt::ready(std::optional<std::vector<SampleRgb>>());
  return rt::onWorker([p = std::move(photo)] { return photoSamplesHere(*p); });
}

}  // namespace velmo::media
