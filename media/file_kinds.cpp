#include "media/file_kinds.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "media/file_names.h"
#include "meta/image_strip.h"

namespace velmo::media {

namespace {

struct ExtKind {
  const char* ext;
  FileKind kind;
};

// The extension table: 66 entries.
constexpr std::array<ExtKind, 66> kExtTable = {{
    {"pdf", FileKind::pdf},
    {"jpg", FileKind::picture}, {"jpeg", FileKind::picture}, {"png", FileKind::picture}, {"gif", FileKind::picture},
    {"webp", FileKind::picture}, {"heic", FileKind::picture}, {"heif", FileKind::picture}, {"avif", FileKind::picture},
    {"bmp", FileKind::picture}, {"svg", FileKind::picture}, {"dng", FileKind::picture}, {"tif", FileKind::picture},
    {"tiff", FileKind::picture}, {"nef", FileKind::picture}, {"cr2", FileKind::picture}, {"cr3", FileKind::picture},
    {"arw", FileKind::picture}, {"orf", FileKind::picture}, {"rw2", FileKind::picture}, {"raf", FileKind::picture},
    {"jxl", FileKind::picture}, {"psd", FileKind::picture},
    {"mp4", FileKind::video}, {"m4v", FileKind::video}, {"mov", FileKind::video}, {"3gp", FileKind::video},
    {"3g2", FileKind::video}, {"mkv", FileKind::video}, {"webm", FileKind::video}, {"avi", FileKind::video},
    {"mp3", FileKind::audio}, {"m4a", FileKind::audio}, {"aac", FileKind::audio}, {"ogg", FileKind::audio},
    {"opus", FileKind::audio}, {"wav", FileKind::audio}, {"flac", FileKind::audio}, {"amr", FileKind::audio},
    {"zip", FileKind::archive}, {"rar", FileKind::archive}, {"7z", FileKind::archive}, {"gz", FileKind::archive},
    {"tgz", FileKind::archive}, {"tar", FileKind::archive}, {"jar", FileKind::archive},
    {"doc", FileKind::document}, {"docx", FileKind::document}, {"xls", FileKind::document},
    {"xlsx", FileKind::document}, {"ppt", FileKind::document}, {"pptx", FileKind::document},
    {"odt", FileKind::document}, {"ods", FileKind::document}, {"odp", FileKind::document},
    {"rtf", FileKind::document}, {"epub", FileKind::document},
    {"txt", FileKind::text}, {"md", FileKind::text}, {"csv", FileKind::text}, {"json", FileKind::text},
    {"xml", FileKind::text}, {"html", FileKind::text}, {"vcf", FileKind::text},
    {"age", FileKind::other}, {"exe", FileKind::other},
}};

constexpr std::array<const char*, 5> kInstallerExts = {"apk", "apks", "apkm", "xapk", "aab"};
constexpr std::array<const char*, 8> kPictureShaped = {"jpg", "jpeg", "png", "gif", "webp", "bmp", "heic", "heif"};
constexpr std::array<const char*, 7> kVideoNames = {"mp4", "m4v", "mov", "3gp", "3g2", "mkv", "webm"};

template <std::size_t N>
bool inList(const std::array<const char*, N>& list, std::string_view s) {
  return std::any_of(list.begin(), list.end(), [&](const char* e) { return s == e; });
}

std::optional<FileKind> tableKind(std::string_view ext) {
  for (const auto& e : kExtTable) {
    if (ext == e.ext) return e.kind;
  }
  return std::nullopt;
}

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

using Bytes = std::span<const std::uint8_t>;

bool at(Bytes b, std::string_view pattern) {
  return b.size() >= pattern.size() && std::memcmp(b.data(), pattern.data(), pattern.size()) == 0;
}
std::string tag(Bytes b, std::size_t offset) {
  if (b.size() < offset + 4) return "";
  return std::string(reinterpret_cast<const char*>(b.data() + offset), 4);
}

// One row of the sniffing tables.
struct Sniff {
  FileKind kind;
  const char* ext;
  const char* mime;
  bool nameMayDecide = false;
  bool isoMedia = false;
  bool raw = false;
};

bool svgText(Bytes b) {
  std::string s(reinterpret_cast<const char*>(b.data()), b.size());
  for (char& ch : s) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  std::size_t i = 0;
  if (s.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\f' || s[i] == '\v'))
    ++i;
  const std::string_view rest = std::string_view(s).substr(i);
  const bool opens = rest.starts_with("<svg") || rest.starts_with("<?xml") || rest.starts_with("<!doctype svg");
  return opens && s.find("<svg") != std::string::npos;
}

std::optional<Sniff> rawPicture(Bytes b) {
  using std::string_view;
  if (at(b, string_view("\x49\x49\x2A\x00", 4)) || at(b, string_view("\x4D\x4D\x00\x2A", 4)) || at(b, "IIRO") ||
      at(b, "IIRS") || at(b, string_view("\x49\x49\x55\x00", 4)))
    return Sniff{FileKind::picture, "tiff", "image/tiff", false, false, true};
  if (at(b, "FUJIFILMCCD-RAW")) return Sniff{FileKind::picture, "raf", "image/x-fuji-raf", false, false, true};
  if (at(b, "\xFF\x0A") || at(b, string_view("\x00\x00\x00\x0C\x4A\x58\x4C\x20", 8)))
    return Sniff{FileKind::picture, "jxl", "image/jxl", false, false, true};
  if (at(b, "8BPS")) return Sniff{FileKind::picture, "psd", "image/vnd.adobe.photoshop", false, false, true};
  if (tag(b, 4) == "ftyp" && tag(b, 8) == "crx ")
    return Sniff{FileKind::picture, "cr3", "image/x-canon-cr3", false, false, true};
  if (svgText(b)) return Sniff{FileKind::picture, "svg", "image/svg+xml", false, false, true};
  return std::nullopt;
}

std::optional<Sniff> sniff(Bytes b, const std::optional<std::vector<std::string>>& zipNames) {
  using std::string_view;
  if (zipNames && zipHoldsInstaller(*zipNames)) return Sniff{FileKind::installer, "apk", nullptr};
  if (isZipHead(b)) return Sniff{FileKind::archive, "zip", "application/zip", true};
  switch (meta::pictureKind(b)) {
    case meta::PictureKind::jpeg: return Sniff{FileKind::picture, "jpg", "image/jpeg"};
    case meta::PictureKind::png: return Sniff{FileKind::picture, "png", "image/png"};
    case meta::PictureKind::webp: return Sniff{FileKind::picture, "webp", "image/webp"};
    case meta::PictureKind::heif: return Sniff{FileKind::picture, "heic", "image/heif"};
    case meta::PictureKind::gif: return Sniff{FileKind::picture, "gif", "image/gif"};
    case meta::PictureKind::other: break;
  }
  if (auto r = rawPicture(b)) return r;
  if (at(b, "%PDF-")) return Sniff{FileKind::pdf, "pdf", "application/pdf"};
  if (tag(b, 4) == "ftyp") {
    const std::string brand = tag(b, 8);
    if (brand == "M4A " || brand == "M4B " || brand == "M4P " || brand == "F4A ")
      return Sniff{FileKind::audio, "m4a", "audio/mp4", true, true};
    if (brand == "qt  ") return Sniff{FileKind::video, "mov", "video/quicktime", true, true};
    if (brand.starts_with("3g")) return Sniff{FileKind::video, "3gp", "video/3gpp", true, true};
    return Sniff{FileKind::video, "mp4", "video/mp4", true, true};
  }
  if (tag(b, 0) == "RIFF" && tag(b, 8) == "WAVE") return Sniff{FileKind::audio, "wav", "audio/wav"};
  if (tag(b, 0) == "RIFF" && tag(b, 8) == "AVI ") return Sniff{FileKind::video, "avi", "video/x-msvideo"};
  if (at(b, "ID3")) return Sniff{FileKind::audio, "mp3", "audio/mpeg"};
  if (tag(b, 0) == "OggS") return Sniff{FileKind::audio, "ogg", "audio/ogg", true};
  if (tag(b, 0) == "fLaC") return Sniff{FileKind::audio, "flac", "audio/flac"};
  if (at(b, "#!AMR")) return Sniff{FileKind::audio, "amr", "audio/amr"};
  if (at(b, "\x1A\x45\xDF\xA3")) return Sniff{FileKind::video, "mkv", "video/x-matroska", true};
  if (at(b, "\x52\x61\x72\x21\x1A\x07")) return Sniff{FileKind::archive, "rar", "application/vnd.rar"};
  if (at(b, "\x37\x7A\xBC\xAF\x27\x1C")) return Sniff{FileKind::archive, "7z", "application/x-7z-compressed"};
  if (at(b, "\x1F\x8B")) return Sniff{FileKind::archive, "gz", "application/gzip"};
  if (at(b, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) return Sniff{FileKind::document, "doc", "application/msword", true};
  if (at(b, "{\\rtf")) return Sniff{FileKind::document, "rtf", "application/rtf"};
  if (at(b, "MZ")) return Sniff{FileKind::other, "exe", "application/octet-stream"};
  return std::nullopt;
}

}  // namespace

const char* kindName(FileKind k) {
  switch (k) {
    case FileKind::picture: return "picture";
    case FileKind::video: return "video";
    case FileKind::audio: return "audio";
    case FileKind::pdf: return "pdf";
    case FileKind::document: return "document";
    case FileKind::archive: return "archive";
    case FileKind::text: return "text";
    case FileKind::installer: return "installer";
    case FileKind::other: return "other";
  }
  return "other";
}

std::string extOf(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return "";
  std::string ext = lowered(name.substr(dot + 1));
  if (ext.size() > 10) return "";
  for (char ch : ext) {
    if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9'))) return "";
  }
  return ext;
}

bool installerExt(std::string_view ext) { return inList(kInstallerExts, ext); }
bool knownExt(std::string_view ext) { return tableKind(ext).has_value() || installerExt(ext); }
bool pictureShapedExt(std::string_view ext) { return inList(kPictureShaped, ext); }

std::string nameExt(std::string_view name) { return extOf(safeFileName(std::string(name))); }

FileKind kindOfName(std::string_view name) {
  const std::string e = nameExt(name);
  if (installerExt(e)) return FileKind::installer;
  return tableKind(e).value_or(FileKind::other);
}

bool nameSaysInstaller(std::string_view name) { return installerExt(nameExt(name)); }

bool nameSaysVideo(const std::optional<std::string>& name) {
  if (!name) return false;
  const std::size_t dot = name->rfind('.');
  if (dot == std::string::npos) return false;
  return inList(kVideoNames, lowered(std::string_view(*name).substr(dot + 1)));
}

std::string safeFileName(const std::optional<std::string>& name, const std::optional<FileFacts>& facts) {
  std::optional<std::string> forced;
  if (facts && facts->kind == FileKind::installer) forced = "apk";
  return cleanFileName(name, forced, [](const std::string& e) { return installerExt(e); });
}

FileFacts nameOnlyFacts(const std::optional<std::string>& name) {
  if (!name) return FileFacts{};
  return FileFacts{kindOfName(*name), nameExt(*name), std::nullopt, false, false};
}

FileFacts factsOf(const std::optional<std::string>& name, std::span<const std::uint8_t> head,
                  const std::optional<std::vector<std::string>>& zipNames, bool zipBroken) {
  const FileKind n = name ? kindOfName(*name) : FileKind::other;
  const std::string e = name ? nameExt(*name) : std::string();
  const auto installer = [&] {
    return FileFacts{FileKind::installer, n == FileKind::installer ? e : std::string("apk"), std::nullopt, false,
                     false};
  };
  if (zipBroken) return installer();
  const std::optional<Sniff> s = sniff(head, zipNames);
  if (s && s->kind == FileKind::installer) return installer();
  if (n == FileKind::installer) return FileFacts{FileKind::installer, e, std::nullopt, false, false};
  if (!s) return FileFacts{n, e, std::nullopt, false, false};
  if (s->raw) {
    if (n == FileKind::picture) return FileFacts{FileKind::picture, e, std::nullopt, false, true};
    return FileFacts{FileKind::picture, s->ext, std::string(s->mime), false, true};
  }
  const auto nameDecides = [&] { return FileFacts{n, e, std::nullopt, s->isoMedia, false}; };
  if (s->kind == n) return nameDecides();
  const bool excepted =
      s->nameMayDecide && n != FileKind::other &&
      ((s->kind == FileKind::archive && n == FileKind::document) ||
       (s->kind != FileKind::archive && (n == FileKind::audio || n == FileKind::video)));
  if (excepted) return nameDecides();
  return FileFacts{s->kind, s->ext, s->mime ? std::optional<std::string>(s->mime) : std::nullopt, s->isoMedia, false};
}

FileShape fileShapeOf(const FileFacts& f) {
  if (f.kind == FileKind::video) return FileShape::video;
  if (f.kind == FileKind::picture && pictureShapedExt(f.ext)) return FileShape::picture;
  return FileShape::card;
}

bool isZipHead(std::span<const std::uint8_t> b) {
  return at(b, std::string_view("PK\x03\x04", 4)) || at(b, std::string_view("PK\x05\x06", 4));
}

bool zipHoldsInstaller(const std::vector<std::string>& names) {
  for (const std::string& n : names) {
    if (n == "AndroidManifest.xml") return true;
    const std::string l = lowered(n);
    for (const char* s : {".apk", ".apks", ".xapk", ".apkm", ".aab"}) {
      if (l.ends_with(s)) return true;
    }
  }
  return false;
}

std::optional<std::vector<std::string>> firstZipEntry(std::span<const std::uint8_t> head) {
  if (!at(head, std::string_view("PK\x03\x04", 4)) || head.size() < 30) return std::nullopt;
  const std::size_t len = std::size_t(head[26]) | std::size_t(head[27]) << 8;
  if (head.size() - 30 < len) return std::nullopt;
  return std::vector<std::string>{lossyUtf8(std::string_view(reinterpret_cast<const char*>(head.data() + 30), len))};
}

}  // namespace velmo::media
