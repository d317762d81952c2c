// The ZIP directory walker: any bytes taken as a whole file (its end record,
// Zip64 locator and record, central directory) and as a directory alone. A
// listed directory never holds more names than its count allows, and nothing
// is read outside the bytes (AddressSanitizer watches).
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_kit.h"
#include "media/zip_dir.h"

using namespace velmo::media;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> all(data, size);
  const ZipDir dir = zipDirIn(all);
  if (dir.names && dir.broken) std::abort();
  if (dir.names && dir.names->size() > kZipEntriesMax) std::abort();
  zipEndIn(all);
  zipEndLooseIn(all);
  if (size >= 2) {
    const std::uint64_t count = std::uint64_t(data[0]) | std::uint64_t(data[1]) << 8;
    auto names = zipNamesIn(all.subspan(2), count);
    if (names && names->size() != count) std::abort();
  }
  return 0;
}

namespace {
struct Zip {
  std::string b;
  void u16(std::uint64_t v) {
    for (int i = 0; i < 2; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
  }
  void u32(std::uint64_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
  }
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
  }
  void local(const std::string& name) {
    u32(0x04034B50);
    b.append(22, '\0');
    u16(name.size());
    u16(0);
    b += name;
  }
  void record(const std::string& name) {
    u32(0x02014B50);
    b.append(24, '\0');
    u16(name.size());
    u16(0);
    u16(0);
    b.append(12, '\0');
    b += name;
  }
  void end(std::uint64_t total, std::uint64_t size, std::uint64_t offset) {
    u32(0x06054B50);
    u32(0);
    u16(total);
    u16(total);
    u32(size);
    u32(offset);
    u16(0);
  }
};

std::string archive(const std::vector<std::string>& names, bool zip64) {
  Zip z;
  for (const auto& n : names) z.local(n);
  const std::uint64_t start = z.b.size();
  for (const auto& n : names) z.record(n);
  const std::uint64_t size = z.b.size() - start;
  if (zip64) {
    const std::uint64_t q = z.b.size();
    z.u32(0x06064B50);
    z.u64(44);
    z.u32(0x002D002D);
    z.u64(0);
    z.u64(names.size());
    z.u64(names.size());
    z.u64(size);
    z.u64(start);
    z.u32(0x07064B50);
    z.u32(0);
    z.u64(q);
    z.u32(1);
    z.end(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
  } else {
    z.end(names.size(), size, start);
  }
  return z.b;
}
}  // namespace

void velmo::fuzz::writeSeeds(const std::string& dir) {
  writeSeed(dir, "two_entries", archive({"a.txt", "dir/b.apk"}, false));
  writeSeed(dir, "zip64", archive({"AndroidManifest.xml", "classes.dex"}, true));
  writeSeed(dir, "appended", std::string("\xFF\xD8\xFF\xE0 picture bytes") + archive({"game.APK"}, false));
  writeSeed(dir, "stray_after", archive({"x"}, false) + "stray");
  writeSeed(dir, "empty_archive", archive({}, false));
}
