#include "meta/xmp.h"

#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "meta/pattern.h"
#include "meta/read_kit.h"

namespace velmo::meta {

namespace {

const Pattern& latPattern() {
  static const Pattern p(
      R"re(GPSLatitude(?:>|=")\s*(\d{1,3})[,\s]+(\d{1,2}(?:\.\d+)?)(?:[,\s]+(\d{1,2}(?:\.\d+)?))?\s*([NS]))re");
  return p;
}
const Pattern& lonPattern() {
  static const Pattern p(
      R"re(GPSLongitude(?:>|=")\s*(\d{1,3})[,\s]+(\d{1,2}(?:\.\d+)?)(?:[,\s]+(\d{1,2}(?:\.\d+)?))?\s*([EW]))re");
  return p;
}
const Pattern& motionSemantic() {
  static const Pattern p(R"re(Semantic\s*=\s*"MotionPhoto")re");
  return p;
}
const Pattern& gainSemantic() {
  static const Pattern p(R"re(Semantic\s*=\s*"GainMap"|Semantic>GainMap<)re");
  return p;
}

double number(std::string_view digits) {
  double v = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), v);
  return v;
}

// Degrees + minutes / 60 + seconds / 3600 of the first match, negative for the letter.
std::optional<double> coordinate(const Pattern& p, std::string_view text, char negative) {
  const auto m = p.find(text);
  if (!m) return std::nullopt;
  const auto& g = *m;
  double v = number(*g[1]) + number(*g[2]) / 60 + (g[3] ? number(*g[3]) : 0) / 3600;
  if ((*g[4])[0] == negative) v = -v;
  return v;
}

const Pattern& valuePattern(std::string_view key) {
  static std::mutex mu;
  static std::map<std::string, std::unique_ptr<Pattern>, std::less<>> made;
  const std::lock_guard<std::mutex> lock(mu);
  auto it = made.find(key);
  if (it == made.end()) {
    auto p = std::make_unique<Pattern>(Pattern::quote(key) + R"re((?:="([^"]{1,200})"|>([^<]{1,200})<))re");
    it = made.emplace(std::string(key), std::move(p)).first;
  }
  return *it->second;
}

}  // namespace

std::optional<std::string> xmpValue(std::string_view text, std::string_view key) {
  const std::size_t first = text.find(key);
  if (first == std::string_view::npos) return std::nullopt;
  const auto m = valuePattern(key).find(text, first);
  if (!m) return std::nullopt;
  const auto& g = *m;
  const auto v = g[1] ? g[1] : g[2];
  if (!v) return std::nullopt;
  return kit::cleanLatin1(*v);
}

void xmpSignals(std::string_view text, MetaReport& r) {
  using kit::contains;
  if (motionSemantic().matches(text) || contains(text, "MicroVideo") || contains(text, "MotionPhoto=") ||
      contains(text, "MotionPhoto>"))
    r.hasMotionVideo = true;
  if (gainSemantic().matches(text) || contains(text, "hdrgm:") || contains(text, "HDRGainMap")) r.hasGainMap = true;
  if (contains(text, "GPano:")) r.hasPanorama = true;
  if (contains(text, "GDepth:")) r.hasDepth = true;
  if (contains(text, "GImage:Data") || contains(text, "GImage:Mime")) r.hasOriginal = true;
  if (contains(text, "DigitalSourceType") && kit::hasAiSourceType(text)) r.aiMade = true;
}

void takeXmp(std::span<const std::uint8_t> packet, MetaReport& r) {
  if (kit::allZero(packet)) return;
  r.hasXmp = true;
  const std::string_view text = kit::chars(packet);
  const auto lat = coordinate(latPattern(), text, 'S');
  const auto lon = coordinate(lonPattern(), text, 'W');
  if (lat && lon && std::abs(*lat) <= 90 && std::abs(*lon) <= 180 && !r.gps) r.gps = GpsFix{*lat, *lon, std::nullopt};
  if (!r.make) r.make = xmpValue(text, "tiff:Make");
  if (!r.model) r.model = xmpValue(text, "tiff:Model");
  if (!r.software) r.software = xmpValue(text, "xmp:CreatorTool");
  if (!r.taken) {
    for (const std::string_view key : {"exif:DateTimeOriginal", "photoshop:DateCreated", "xmp:CreateDate"}) {
      r.taken = xmpValue(text, key);
      if (r.taken) break;
    }
  }
  if (kit::contains(text, "xmpMM:History") || kit::contains(text, "xmpMM:DerivedFrom") ||
      kit::contains(text, "xmpMM:OriginalDocumentID"))
    r.hasEditHistory = true;
  xmpSignals(text, r);
}

}  // namespace velmo::meta
