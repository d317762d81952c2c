// The byte sniffer and the name cleaner: a peer's file name and the first
// bytes of its file. The facts always name a kind, the cleaned name is valid
// UTF-8 of at most 200 bytes, and the shown name is never empty.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_kit.h"
#include "media/file_kinds.h"
#include "media/file_names.h"
#include "media/picture_head.h"
#include "runtime/utf8.h"

using namespace velmo::media;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmo::fuzz::Input in(data, size);
  const std::uint8_t flags = in.byte();
  const std::string name = in.part();
  const std::string head = in.rest();
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(head.data()), head.size());
  std::optional<std::vector<std::string>> names;
  if (flags & 1) names = firstZipEntry(bytes);
  const FileFacts f = factsOf((flags & 2) ? std::nullopt : std::optional<std::string>(name), bytes, names, flags & 4);
  if (f.ext.size() > 10) std::abort();
  pictureKind(bytes);
  fileShapeOf(f);
  const std::string safe = safeFileName(name, f);
  if (safe.empty() || safe.size() > kNameBudget || !velmo::rt::isValidUtf8(safe)) std::abort();
  if (f.kind == FileKind::installer && !installerExt(extOf(safe))) std::abort();
  const std::string shown = shownFileName(name);
  if (shown.empty() || !velmo::rt::isValidUtf8(shown)) std::abort();
  typeLeaf(name);
  return 0;
}

void velmo::fuzz::writeSeeds(const std::string& dir) {
  auto seed = [&](const std::string& file, std::uint8_t flags, const std::string& name, const std::string& head) {
    writeSeed(dir, file, std::string(1, static_cast<char>(flags)) + part(name) + head);
  };
  seed("jpeg_as_bin", 0, "a.bin", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11) + std::string(40, '\0'));
  seed("docx_zip", 1, "letter.docx", std::string("PK\x03\x04", 4) + std::string(22, '\0') + std::string("\x05\0\0\0", 4) + "a.xml");
  seed("installer_in_zip", 1, "photo.jpg", std::string("PK\x03\x04", 4) + std::string(22, '\0') + std::string("\x08\0\0\0", 4) + "base.apk");
  seed("exe_as_txt", 0, "notes.txt", "MZ\x90");
  seed("svg", 0, "logo", "\xEF\xBB\xBF<?xml version=\"1.0\"?><svg/>");
  seed("iso_video", 0, "clip", std::string("\0\0\0\x18" "ftypisom", 12) + std::string(20, '\0'));
  seed("rtl_name", 2, "invoice\xE2\x80\xAEtxt.exe", "");
  seed("long_name", 4, std::string(300, 'x') + ".report.pdf.apk", "%PDF-1.7");
  seed("marks", 0, "e\xCC\x81\xCC\x81.j\xCC\x81pg", "");
}
