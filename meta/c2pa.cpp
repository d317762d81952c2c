#include "meta/c2pa.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "meta/pattern.h"
#include "meta/read_kit.h"

namespace velmo::meta {

namespace {

const Pattern& dmsPattern() {
  static const Pattern p(R"re(^(\d{1,3}),(\d{1,2}(?:\.\d+)?)(?:,(\d{1,2}(?:\.\d+)?))?([NSEW])$)re", true);
  return p;
}
const Pattern& exifMember(bool latitude) {
  static const Pattern lat(R"re("(?:exif|EXIF):GPSLatitude"\s*:\s*"([^"]{1,40})")re");
  static const Pattern lon(R"re("(?:exif|EXIF):GPSLongitude"\s*:\s*"([^"]{1,40})")re");
  return latitude ? lat : lon;
}

std::optional<double> decimal(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

double plain(std::string_view digits) {
  double v = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), v);
  return v;
}

std::optional<double> exifDegrees(std::string_view text, bool latitude) {
  const auto m = exifMember(latitude).find(text);
  if (!m) return std::nullopt;
  const auto trimmed = kit::clean(kit::latin1(*(*m)[1]));
  if (!trimmed) return std::nullopt;
  std::optional<double> v = decimal(*trimmed);
  if (!v) {
    const auto d = dmsPattern().find(*trimmed);
    if (!d) return std::nullopt;
    const auto& g = *d;
    double x = plain(*g[1]) + plain(*g[2]) / 60 + (g[3] ? plain(*g[3]) : 0) / 3600;
    if ((*g[4])[0] == (latitude ? 'S' : 'W')) x = -x;
    v = x;
  }
  if (!(std::abs(*v) <= (latitude ? 90.0 : 180.0))) return std::nullopt;
  return v;
}

std::string underscoresAsSpaces(std::string s) {
  for (char& c : s)
    if (c == '_') c = ' ';
  return s;
}

std::optional<std::string> product(const std::string& text) {
  std::string s = text.substr(0, text.find(' '));
  s = s.substr(0, s.find('/'));
  return kit::clean(underscoresAsSpaces(s));
}

std::optional<std::string> generatorOf(kit::Bytes b) {
  const std::string_view text = kit::chars(b);
  constexpr std::string_view kKey = "claim_generator";
  std::size_t at = text.find(kKey);
  while (at != std::string_view::npos) {
    const std::size_t p = at + kKey.size();
    if (const auto t = cborTextAt(b, p)) return product(*t);
    const std::size_t name = text.find("name", p);
    if (name != std::string_view::npos && name - p < 64) {
      if (const auto t = cborTextAt(b, name + 4)) return kit::clean(underscoresAsSpaces(*t));
    }
    at = text.find(kKey, p);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> cborTextAt(std::span<const std::uint8_t> b, std::size_t at) {
  if (at >= b.size()) return std::nullopt;
  const std::uint8_t head = b[at];
  std::size_t len = 0;
  std::size_t data = 0;
  if (head >= 0x60 && head <= 0x77) {
    len = head - 0x60u;
    data = at + 1;
  } else if (head == 0x78) {
    if (at + 1 >= b.size()) return std::nullopt;
    len = b[at + 1];
    data = at + 2;
  } else if (head == 0x79) {
    if (at + 2 >= b.size()) return std::nullopt;
    len = kit::be16(b, at + 1);
    data = at + 3;
  } else {
    return std::nullopt;
  }
  if (len < 1 || len > 200 || data + len > b.size()) return std::nullopt;
  return kit::clean(kit::utf8Lenient(kit::chars(b.subspan(data, len))));
}

Credentials readCredentials(std::span<const std::uint8_t> bytes) {
  Credentials c;
  const std::string_view text = kit::chars(bytes);
  if (!kit::contains(text, "jumb") || !kit::contains(text, "c2pa")) return c;
  c.lat = exifDegrees(text, true);
  c.lon = exifDegrees(text, false);
  if (!c.lat || !c.lon) {
    c.lat.reset();
    c.lon.reset();
  }
  c.generator = generatorOf(bytes);
  c.aiMade = kit::hasAiSourceType(text);
  c.found = true;
  return c;
}

void takeCredentials(const Credentials& c, MetaReport& r) {
  kit::fill(r.generator, c.generator);
  if (c.aiMade) r.aiMade = true;
  if (c.lat && c.lon && !r.gps) r.gps = GpsFix{*c.lat, *c.lon, std::nullopt};
}

}  // namespace velmo::meta
