#pragma once
// Profile photos: the strict form a profile photo has (a baseline JPEG of
// exactly 512 × 512 pixels, at most 98,304 bytes, free of metadata), the way a
// received or chosen picture is taken in, the slices a photo travels in and
// their wire form, and the photo book: the process-wide map from a person's
// id to the photo shown for them, which every face reads.
//
// A peer's frames are untrusted: the wire form is checked field by field, and
// the JPEG walk checks every segment's length against the bytes there before
// anything is decoded.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/db/media_forms.h"
#include "app/db/ports.h"
#include "runtime/notifier.h"
#include "runtime/task.h"

namespace velmo::media {

using PhotoBytes = std::vector<std::uint8_t>;
using PhotoRef = std::shared_ptr<const PhotoBytes>;

inline constexpr int kPhotoEdge = 512;
// A base64 slice of 12,288 bytes takes 16,384 characters.
inline constexpr std::size_t kPhotoSliceChars = 16'384;

// ---- slices and frames ---------------------------------------------------------------------

// The slice frames of a photo (12,288 bytes each, the last one shorter), all
// of the version and the count; none when the photo is empty or larger than
// eight slices.
std::vector<db::PhotoFrame> photoSlices(std::span<const std::uint8_t> photo, std::int64_t version);
// A removal frame: the sender no longer shows a photo.
db::PhotoFrame photoDropFrame(std::int64_t version);

// {"v","i","n","d"} for a slice (standard base64 with padding), {"v","x":1} for a removal.
nlohmann::json photoFrameToWire(const db::PhotoFrame& frame);
// None unless the value is a valid frame: "v" an integer above 0; "x" 1 makes a
// removal whatever else it holds; otherwise integers 1 <= n <= 8 and 0 <= i < n
// and a "d" of at most 16,384 characters that decodes to 1 .. 12,288 bytes.
std::optional<db::PhotoFrame> photoFrameFromWire(const nlohmann::json& value);

// ---- the photo itself ----------------------------------------------------------------------

// Whether the bytes have the strict profile-photo form: a walk over the JPEG
// segments that allows only baseline frames, tables, one scan, restart
// intervals, application segments and comments, with one start of frame of
// precision 8, 512 × 512 and 1 or 3 components, one scan after it, and the end
// marker as the very last byte.
bool photoSquareJpeg(std::span<const std::uint8_t> bytes);
// JPEG, PNG or WebP of 1 to 98,304 bytes, cleaned of metadata by the send
// gate; none for anything else or when it cannot be cleaned.
std::optional<PhotoBytes> photoFit(std::span<const std::uint8_t> bytes);
// The accepted profile photo: the strict form before and after the cleaning;
// what is kept is the cleaned copy.
std::optional<PhotoBytes> photoTakeIn(std::span<const std::uint8_t> bytes);
// Whether the decoder reads the header as 512 × 512 (false on any error).
bool photoDecodesAs(std::span<const std::uint8_t> bytes);
// photoTakeIn on a short-lived worker, then photoDecodesAs.
rt::Task<std::optional<PhotoBytes>> photoTakeInOffUi(PhotoBytes bytes);
// photoFit on a short-lived worker.
rt::Task<std::optional<PhotoBytes>> photoFitOffUi(PhotoBytes bytes);

// The data layer's picture pipeline: cleaning as for sending, and taking in a
// joined profile photo.
std::shared_ptr<db::PhotoConverter> profilePhotoConverter();

// ---- the photo book ------------------------------------------------------------------------

// An immutable map from an id to the photo shown for it; listeners are told
// when it changes. Interface thread.
class PhotoBook : public rt::Notifier {
 public:
  using Map = std::map<std::string, PhotoRef>;

  // Replaces the map (ids not given disappear). An id whose old bytes are the
  // same object or equal byte for byte keeps the old object, so faces showing
  // it need not decode again; listeners are told only when something changed.
  void put(const std::map<std::string, PhotoBytes>& photos);
  void put(const Map& photos);
  void clear() { put(Map{}); }
  bool has(const std::string& id) const { return map_.count(id) > 0; }
  PhotoRef of(const std::string& id) const;
  const Map& all() const { return map_; }
  // The map as plain bytes (what a side switch carries).
  std::map<std::string, PhotoBytes> copy() const;

 private:
  Map map_;
};

// The process's book: empty at first, never freed.
PhotoBook& photoBook();

// ---- wallpaper colours ---------------------------------------------------------------------

// A picked wallpaper photo cleaned of metadata on a short-lived worker (any
// size; none when it cannot be cleaned).
rt::Task<std::optional<PhotoBytes>> wallPhotoCleanOffUi(PhotoBytes bytes);

struct SampleRgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const SampleRgb&) const = default;
};
// The photo decoded to 8 × 8 pixels: one colour a pixel, row by row (up to 64);
// none when it does not decode. Blocking: run it on a worker.
std::optional<std::vector<SampleRgb>> photoSamplesHere(std::span<const std::uint8_t> photo);
rt::Task<std::optional<std::vector<SampleRgb>>> photoSamples(PhotoRef photo);

}  // namespace velmo::media
