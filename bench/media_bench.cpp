// File kinds and names: the facts of a 50 MiB ZIP whose directory holds
// 100,000 entries (goal: below 150 ms, the directory walk on its worker
// included), and cleaning 10,000 mixed-script peer file names (goal: below
// 50 ms for all of them); a blur placeholder of a 12-megapixel JPEG (goal:
// below 40 ms).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "media/file_facts.h"
#include "media/file_names.h"
#include "media/photo_blur.h"
#include "runtime/files.h"
#include "runtime/loop.h"
#include "runtime/utf8.h"

using namespace velmo;

namespace {

constexpr std::uint64_t kEntries = 100'000;
constexpr std::uint64_t kTarget = 50ull << 20;

void le(std::string& b, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
}

// A stored archive of 100,000 entries padded to 50 MiB, with a Zip64 end
// record (the count does not fit the plain one).
std::string bigZipPath() {
  static const std::string path = [] {
    const std::string p = "/tmp/velmo-media-bench-" + std::to_string(::getpid()) + ".zip";
    const std::uint64_t data = (kTarget - kEntries * 100) / kEntries;
    std::string out;
    out.reserve(kTarget + (8u << 20));
    std::vector<std::uint64_t> offsets;
    const std::string body(data, 'd');
    for (std::uint64_t i = 0; i < kEntries; ++i) {
      const std::string name = "f/" + std::to_string(i) + ".txt";
      offsets.push_back(out.size());
      le(out, 0x04034B50, 4);
      out.append(14, '\0');
      le(out, data, 4);
      le(out, data, 4);
      le(out, name.size(), 2);
      le(out, 0, 2);
      out += name;
      out += body;
    }
    const std::uint64_t dirStart = out.size();
    for (std::uint64_t i = 0; i < kEntries; ++i) {
      const std::string name = "f/" + std::to_string(i) + ".txt";
      le(out, 0x02014B50, 4);
      out.append(16, '\0');
      le(out, data, 4);
      le(out, data, 4);
      le(out, name.size(), 2);
      le(out, 0, 2);
      le(out, 0, 2);
      out.append(8, '\0');
      le(out, offsets[i], 4);
      out += name;
    }
    const std::uint64_t dirSize = out.size() - dirStart;
    const std::uint64_t q = out.size();
    le(out, 0x06064B50, 4);
    le(out, 44, 8);
    le(out, 0x002D002D, 4);
    le(out, 0, 8);
    le(out, kEntries, 8);
    le(out, kEntries, 8);
    le(out, dirSize, 8);
    le(out, dirStart, 8);
    le(out, 0x07064B50, 4);
    le(out, 0, 4);
    le(out, q, 8);
    le(out, 1, 4);
    le(out, 0x06054B50, 4);
    le(out, 0, 4);
    le(out, 0xFFFF, 2);
    le(out, 0xFFFF, 2);
    le(out, 0xFFFFFFFF, 4);
    le(out, 0xFFFFFFFF, 4);
    le(out, 0, 2);
    rt::file(p)->writeAsString(out);
    return p;
  }();
  // Removed again when the program ends.
  static const struct Remover {
    std::string p;
    ~Remover() { rt::plainFileSystem()->file(p)->remove(); }
  } remover{path};
  return path;
}

void BM_FactsOfBigZip(benchmark::State& st) {
  rt::bindInterfaceThread();
  const std::string path = bigZipPath();
  for (auto _ : st) {
    auto reading = media::readFileFactsFresh(path, std::string("archive.zip"));
    auto facts = rt::waitFor(reading);
    if (!facts || facts->kind != media::FileKind::archive) st.SkipWithError("not read as an archive");
    benchmark::DoNotOptimize(facts);
  }
  st.counters["file_MiB"] = double(rt::file(path)->length()) / (1 << 20);
}
BENCHMARK(BM_FactsOfBigZip)->Unit(benchmark::kMillisecond)->Iterations(5);

std::vector<std::string> mixedNames() {
  const std::u32string parts[] = {
      U"Holiday Photo",  U"\u062A\u0642\u0631\u064A\u0631\u200D\u0646\u0647\u0627\u0626\u064A",
      U"\u0930\u093F\u092A\u094B\u0930\u094D\u091F",  U"\u4F1A\u8BAE\u8BB0\u5F55",
      U"\u041E\u0442\u0447\u0451\u0442",  U"cafe\u0301 menu",  U"\u1100\u1161\u11A8\u1102\u1162",
      U"invoice\u202Etxt",  U"a\u200Bb\u00ADc",  U"\U0001F600 party",
  };
  const char* exts[] = {".pdf", ".tar.gz", ".JPG", ".docx", ".exe", ".pdf.apk", ".abcdefghijk", ""};
  std::vector<std::string> out;
  for (int i = 0; i < 10'000; ++i) {
    std::u32string n = parts[i % 10];
    if (i % 7 == 0) {
      for (int k = 0; k < 12; ++k) n += parts[(i + k) % 10];  // past the 200-byte budget
    }
    out.push_back(rt::toUtf8(n) + " " + std::to_string(i) + exts[i % 8]);
  }
  return out;
}

void BM_CleanTenThousandNames(benchmark::State& st) {
  const std::vector<std::string> names = mixedNames();
  for (auto _ : st) {
    std::size_t bytes = 0;
    for (const auto& n : names) bytes += media::safeFileName(n).size();
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_CleanTenThousandNames)->Unit(benchmark::kMillisecond);

// A 12-megapixel JPEG made once by the outside encoders.
const std::vector<std::uint8_t>& twelveMegapixelJpeg() {
  static const std::vector<std::uint8_t> bytes = [] {
    const std::string p = "/tmp/velmo-blur-bench-" + std::to_string(::getpid()) + ".jpg";
    const std::string cmd = "convert -size 4000x3000 gradient:red-blue ppm:- | cjpeg -quality 90 > " + p;
    if (std::system(cmd.c_str()) != 0) return std::vector<std::uint8_t>();
    auto all = rt::file(p)->readAsBytes();
    ::unlink(p.c_str());
    return all;
  }();
  return bytes;
}

// A blur placeholder from a 12-megapixel JPEG: the thumbnail decode, the
// transform and the stored form (goal: below 40 ms).
void BM_BlurOfTwelveMegapixelJpeg(benchmark::State& st) {
  const auto& jpeg = twelveMegapixelJpeg();
  if (jpeg.empty()) {
    st.SkipWithError("no encoder to make the picture");
    return;
  }
  for (auto _ : st) {
    auto blur = media::blurOfPictureHere(jpeg);
    benchmark::DoNotOptimize(blur);
  }
}
BENCHMARK(BM_BlurOfTwelveMegapixelJpeg)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
