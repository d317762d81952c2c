#include "messaging/chat/file_names.h"

#include <array>

#include "messaging/chat/icu_patterns.h"
#include "runtime/secure.h"

namespace velmo::messaging {

using chat_text::IcuPattern;

namespace {

// Dates and times in names, each alone among digits where it needs to be.
const std::array<const IcuPattern*, 7>& timePatterns() {
  static const std::array<const IcuPattern*, 7> patterns = {
      // year, month and day run together (a time of day may follow)
      new IcuPattern(u"(?<![0-9])(19|20)[0-9][0-9](0[1-9]|1[0-2])(0[1-9]|[12][0-9]|3[01])"),
      // year, month and day with separators, month and day with or without a leading zero
      new IcuPattern(u"(?<![0-9])(19|20)[0-9][0-9][-_. ](0[1-9]|1[0-2]|[1-9](?![0-9]))[-_. ]"
                     u"(0[1-9]|[12][0-9]|3[01]|[1-9](?![0-9]))"),
      // year, a separator, month and day run together
      new IcuPattern(u"(?<![0-9])(19|20)[0-9][0-9][-_. ](0[1-9]|1[0-2])(0[1-9]|[12][0-9]|3[01])(?![0-9])"),
      // day and month (either order) and the year, with separators
      new IcuPattern(u"(?<![0-9])(0?[1-9]|[12][0-9]|3[01])[-_. ](0?[1-9]|[12][0-9]|3[01])[-_. ](19|20)[0-9][0-9]"
                     u"(?![0-9])"),
      // two two-digit day or month numbers and the year, run together
      new IcuPattern(u"(?<![0-9])(0[1-9]|[12][0-9]|3[01]){2}(19|20)[0-9][0-9](?![0-9])"),
      // a six-digit year, month and day standing alone among letters and digits
      new IcuPattern(u"(?<![0-9A-Za-z])[0-3][0-9](0[1-9]|1[0-2])(0[1-9]|[12][0-9]|3[01])(?![0-9A-Za-z])"),
      // a Unix time in seconds or milliseconds, 2008 to 2042
      new IcuPattern(u"(?<![0-9])(1[2-9]|2[0-2])[0-9]{8}([0-9]{3})?(?![0-9])"),
  };
  return patterns;
}

bool extensionIn(std::string_view ext, std::initializer_list<std::string_view> set) {
  for (auto e : set)
    if (e == ext) return true;
  return false;
}

// Four random bytes as eight lower-case hexadecimal digits.
std::string madeNameTag() {
  static const char* kHex = "0123456789abcdef";
  const auto bytes = rt::randomBytes(4);
  std::string tag;
  for (auto b : bytes) {
    tag.push_back(kHex[b >> 4]);
    tag.push_back(kHex[b & 15]);
  }
  return tag;
}

}  // namespace

std::optional<std::string> fileExtension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  std::string ext(name.substr(dot + 1));
  if (ext.size() > 8) return std::nullopt;
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return std::nullopt;
  }
  return ext;
}

bool nameTellsTime(std::string_view name) {
  if (name.empty()) return false;
  const icu::UnicodeString text = chat_text::u16(name);
  for (const IcuPattern* p : timePatterns())
    if (p->anywhere(text)) return true;
  return false;
}

std::string madeName(std::string_view name, std::optional<std::string_view> fallbackExt) {
  std::optional<std::string> ext = fileExtension(name);
  if (!ext && fallbackExt) ext = std::string(*fallbackExt);
  std::string kind = "file";
  if (ext) {
    if (extensionIn(*ext, {"jpg", "jpeg", "png", "webp", "heic", "heif", "avif", "gif", "bmp", "dng"}))
      kind = "photo";
    else if (extensionIn(*ext, {"mp4", "m4v", "mov", "3gp", "3g2", "mkv", "webm"}))
      kind = "video";
    else if (extensionIn(*ext, {"mp3", "m4a", "aac", "ogg", "opus", "wav", "flac", "amr"}))
      kind = "audio";
  }
  std::string out = kind + "_" + madeNameTag();
  if (ext) out += "." + *ext;
  return out;
}

std::string madeVideoName(std::string_view name) { return madeName(name, "mp4"); }

std::string sentFileName(std::string_view name) {
  return nameTellsTime(name) ? madeName(name) : std::string(name);
}

}  // namespace velmo::messaging
