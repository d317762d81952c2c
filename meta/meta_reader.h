#pragma once
// What a picture or video file reveals: the report, the kind of a file by its
// first bytes, and the two entry points. readMeta never raises (every failure
// reads as `unreadable`); readMetaStrict lets errors of unexpected kinds through.
// Reads are synchronous and keep no shared state: run them on a worker for a
// file the user picked.
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "meta/byte_source.h"

namespace velmo::meta {

enum class MetaKind { jpeg, png, webp, heif, gif, mp4, unknown };
enum class MetaStatus { found, nothing, unreadable, unknown };

const char* kindName(MetaKind kind);
const char* statusName(MetaStatus status);

struct GpsFix {
  double lat = 0;  // degrees, south negative
  double lon = 0;  // degrees, west negative
  std::optional<double> altitude;  // metres, below sea level negative
  bool operator==(const GpsFix&) const = default;
};

struct MetaReport {
  MetaKind kind = MetaKind::unknown;
  MetaStatus status = MetaStatus::unknown;
  std::optional<GpsFix> gps;
  bool locationBlanked = false;
  std::optional<std::string> make;
  std::optional<std::string> model;
  std::optional<std::string> software;
  std::optional<std::string> lens;
  std::optional<std::string> serialNumber;
  std::optional<std::string> owner;
  std::optional<std::string> copyright;
  std::optional<std::string> taken;
  std::optional<std::string> offsetTime;
  std::optional<double> gpsErrorMetres;
  std::optional<double> fNumber;
  std::optional<double> exposureSeconds;
  std::optional<std::chrono::system_clock::time_point> created;
  std::int64_t exifThumbBytes = 0;
  std::int64_t cameraSettings = 0;
  bool hasXmp = false;
  bool hasIptc = false;
  bool hasMakerNotes = false;
  bool hasComment = false;
  bool hasSecondPicture = false;
  bool hasMotionVideo = false;
  bool hasCredentials = false;
  bool hasSaveTime = false;
  bool hasTimeStamps = false;
  std::int64_t trailingBytes = 0;
  std::vector<std::string> textFields;
  std::vector<std::string> videoTags;
  std::vector<std::string> also;
  std::optional<std::string> networkCountry;
  std::vector<std::string> sefNames;
  std::optional<std::string> liveId;
  std::optional<std::string> generator;
  bool aiMade = false;
  std::vector<std::string> aiFields;
  std::int64_t thumbnails = 0;
  bool hasDepth = false;
  bool hasMatte = false;
  bool hasOriginal = false;
  bool hasGainMap = false;
  std::int64_t extraPictures = 0;
  bool hasPanorama = false;
  bool hasEditHistory = false;
  std::vector<std::string> tracks;
  std::int64_t dataTracks = 0;
  bool hasTimecode = false;
  std::int64_t gpsSamples = 0;
  bool hasMotionSensors = false;
  bool hasHandlerNames = false;
  std::int64_t hiddenBytes = 0;

  // True when any finding is set. kind, status, offsetTime, gpsErrorMetres,
  // fNumber, exposureSeconds and tracks only describe, so they do not count.
  bool anything() const;
};

// The error of a broken file; the reason is for diagnosis only.
class Unreadable : public std::runtime_error {
 public:
  explicit Unreadable(const std::string& reason) : std::runtime_error(reason) {}
};

// The error of the ISO box walker (MP4, MOV, HEIF); counts like Unreadable.
class IsoError : public std::runtime_error {
 public:
  explicit IsoError(const std::string& reason) : std::runtime_error(reason) {}
};

// Malformed content a reader did not catch itself (a bad number, broken data).
class MetaFormatError : public std::runtime_error {
 public:
  explicit MetaFormatError(const std::string& reason) : std::runtime_error(reason) {}
};

// The kind by the first bytes (at most 64 are read).
MetaKind kindOf(ByteSource& source);

MetaReport readMeta(ByteSource& source) noexcept;
MetaReport readMetaStrict(ByteSource& source);

}  // namespace velmo::meta
