// The metadata reader: readMeta of a 12-megapixel JPEG carrying Exif, XMP and
// an ICC profile, from memory (goal 5 ms) and through a FileSource on a sealed
// file (goal 15 ms); and a hostile PNG of 20,000 chunks, the cap (goal: refused
// or read within 20 ms).
// The send gate: photoToSend (strip, check, re-read) of that JPEG (goal 30 ms)
// and of a 4K PNG with text chunks (goal 40 ms); cleanSavedPhoto of the JPEG in
// a sealed media folder (goal 80 ms).
// Videos: stripMp4Sync of a 512 MiB MP4 (made once by ffmpeg from a short clip
// with -c copy) on a plain file (goal 300 ms, with the bytes read and written,
// both a small part of the file), and readMeta of it through a FileSource
// (goal 100 ms).
// HEIF: cleanHeif of a 12-megapixel HEIC made by heif-enc (goal 40 ms), and
// readMeta of it (goal 5 ms).
#include <benchmark/benchmark.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <random>

#include "desktop/sealed_io.h"
#include "meta/file_source.h"
#include "meta/image_strip.h"
#include "meta/meta_reader.h"
#include "meta/mp4_strip.h"
#include "meta/heif_clean.h"
#include "runtime/files.h"
#include "runtime/loop.h"
#include "runtime/secure.h"
#include "tests/meta/meta_bytes.h"

using namespace velmo;
using namespace velmo::metatest;

namespace {

std::string scratchDir() {
  struct statfs fs {};
  if (::statfs("/dev/shm", &fs) == 0 && fs.f_type == 0x01021994) return "/dev/shm";
  const char* t = std::getenv("TMPDIR");
  return t ? t : "/tmp";
}

// 4000 × 3000 at a camera's quality: about 4.5 MB of entropy-coded data (every
// FF stuffed with 00, a restart marker every 4 KiB), after the Exif block with
// GPS and a thumbnail, an XMP packet and a 3 KB profile.
const Bytes& photo() {
  static const Bytes b = [] {
    const TiffWriter& w = leTiff;
    const Bytes exif = w.build(
        {Dir{{w.ascii(271, "Bench Optics"), w.ascii(272, "B 12"), w.shortOf(274, 6), w.ascii(305, "Firmware 1.0"),
              w.ascii(306, "2024:05:06 07:08:09"), w.pointer(34665, 1), w.pointer(34853, 2)},
             3},
         Dir{{w.ascii(36867, "2024:05:06 07:08:09"), w.ascii(36881, "+02:00"), w.rationals(33434, {{1, 120}}),
              w.rationals(33437, {{18, 10}}), w.ascii(42036, "Bench Lens"), w.undefined(37500, Bytes(2000, 'm'))}},
         Dir{{w.ascii(1, "N"), w.rationals(2, {{48, 1}, {51, 1}, {24, 1}}), w.ascii(3, "E"),
              w.rationals(4, {{2, 1}, {21, 1}, {3, 1}})}},
         Dir{{w.longOf(513, 8), w.longOf(514, 6000)}}}) + Bytes(8000, '\x7f');
    Bytes xmp = R"(<x:xmpmeta><rdf:Description tiff:Make="Bench Optics" xmp:CreatorTool="Bench" )"
                R"(exif:GPSLatitude="48,51.4N" exif:GPSLongitude="2,21,3.5E">)";
    while (xmp.size() < 6000) xmp += "<rdf:li>keyword</rdf:li>";
    xmp += "</rdf:Description></x:xmpmeta>";
    Bytes profile = icc("RGB ", {{"desc", iccDesc("Bench camera profile")}, {"cprt", iccText("(c) bench")}});
    profile += Bytes(3000, '\x10');
    profile.replace(0, 4, be32(static_cast<std::uint32_t>(profile.size())));
    Bytes scan;
    scan.reserve(4700000);
    std::mt19937 rng(7);
    int restart = 0;
    while (scan.size() < 4500000) {
      const auto c = static_cast<char>(rng() & 0xFF);
      scan += c;
      if (c == '\xff') scan += '\0';
      if (scan.size() % 4096 == 0) scan += Bytes{char(0xFF), char(0xD0 + (restart++ & 7))};
    }
    return jpeg(seg(0xE0, lit(std::string_view("JFIF\0\x01\x02\0\0\x01\0\x01\0\0", 14))) + exifSeg(exif) + xmpSeg(xmp) +
                    seg(0xE2, lit(std::string_view("ICC_PROFILE\0\x01\x01", 14)) + profile) + seg(0xDB, Bytes(130, 'q')) +
                    seg(0xC0, Bytes(15, 'f')) + seg(0xC4, Bytes(400, 'h')),
                scan);
  }();
  return b;
}

// A sealed media folder with the photo in it.
struct SealedPhoto {
  std::string root = rt::plainFileSystem()->directory(scratchDir())->createTemp("velmo-meta-bench-")->path();
  std::shared_ptr<desktop::SealedIO> io;
  std::string path = root + "/docs/media/photo.jpg";
  SealedPhoto() {
    for (const auto& p : {root + "/docs/media", root + "/support", root + "/run"})
      rt::plainFileSystem()->directory(p)->create(true);
    auto areas = std::make_shared<desktop::SealedAreas>(root + "/docs", root + "/run", root + "/support");
    areas->setFiles(rt::randomSecret(32));
    areas->putKey("", rt::randomSecret(32));
    io = std::make_shared<desktop::SealedIO>(areas, desktop::engineChunkCrypto());
    rt::withFileSystem(io, [&] { rt::file(path)->writeAsBytes(kitBytes(photo())); });
  }
  ~SealedPhoto() { rt::plainFileSystem()->directory(root)->remove(true); }
};

}  // namespace

static void BM_ReadMetaJpegMemory(benchmark::State& s) {
  const Bytes& b = photo();
  for (auto _ : s) {
    meta::MemorySource src(b);
    const meta::MetaReport r = meta::readMeta(src);
    if (r.status != meta::MetaStatus::found || !r.gps) s.SkipWithError("the photo did not read");
    benchmark::DoNotOptimize(r.also.size());
  }
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations()) * static_cast<std::int64_t>(b.size()));
}
BENCHMARK(BM_ReadMetaJpegMemory)->Unit(benchmark::kMillisecond);

static void BM_ReadMetaJpegSealedFile(benchmark::State& s) {
  SealedPhoto sealed;
  for (auto _ : s) {
    rt::withFileSystem(sealed.io, [&] {
      auto src = meta::FileSource::open(sealed.path);
      const meta::MetaReport r = meta::readMeta(*src);
      src->close();
      if (r.status != meta::MetaStatus::found || !r.gps) s.SkipWithError("the photo did not read");
      benchmark::DoNotOptimize(r.also.size());
    });
  }
}
BENCHMARK(BM_ReadMetaJpegSealedFile)->Unit(benchmark::kMillisecond);

static void BM_ReadMetaHostilePng(benchmark::State& s) {
  // 19,999 private chunks and the end: every chunk is read and named.
  Bytes b = pngSig();
  for (int i = 0; i < 19999; ++i) b += chunk("prVt", "x");
  b += chunk("IEND", "");
  for (auto _ : s) {
    meta::MemorySource src(b);
    const meta::MetaReport r = meta::readMeta(src);
    if (r.also.size() != 19999) s.SkipWithError("the chunks were not all read");
    benchmark::DoNotOptimize(r.status);
  }
}
BENCHMARK(BM_ReadMetaHostilePng)->Unit(benchmark::kMillisecond);

namespace {

// 3840 × 2160 RGB: about 25 MB of filtered rows deflated into 1 MiB IDAT
// chunks, with text chunks before and after the image data.
const Bytes& png4k() {
  static const Bytes b = [] {
    Bytes raw;
    raw.reserve(2160u * (1 + 3840u * 3));
    std::mt19937 rng(11);
    for (int y = 0; y < 2160; ++y) {
      raw += '\0';
      for (int x = 0; x < 3840 * 3; ++x) raw += static_cast<char>((x / 7 + y / 5 + (rng() & 3)) & 0xFF);
    }
    const Bytes packed = deflate(raw);
    Bytes out = pngSig() + chunk("IHDR", be32(3840) + be32(2160) + Bytes("\x08\x02\x00\x00\x00", 5)) +
                chunk("tEXt", lit(std::string_view("Author\0Bench Person", 19))) +
                chunk("iTXt", lit(std::string_view("Description\0\0\0\0\0", 16)) + Bytes(4000, 'd'));
    for (std::size_t i = 0; i < packed.size(); i += 1 << 20) out += chunk("IDAT", packed.substr(i, 1 << 20));
    return out + chunk("tEXt", lit(std::string_view("Comment\0late text", 17))) + chunk("IEND", "");
  }();
  return b;
}

}  // namespace

static void BM_PhotoToSendJpeg(benchmark::State& s) {
  const auto in = meta::pictureOf(kitBytes(photo()));
  for (auto _ : s) {
    const auto out = meta::photoToSend(in);
    if (!out) s.SkipWithError("the photo was refused");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_PhotoToSendJpeg)->Unit(benchmark::kMillisecond);

static void BM_PhotoToSendPng4k(benchmark::State& s) {
  const auto in = meta::pictureOf(kitBytes(png4k()));
  for (auto _ : s) {
    const auto out = meta::photoToSend(in);
    if (!out) s.SkipWithError("the picture was refused");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_PhotoToSendPng4k)->Unit(benchmark::kMillisecond);

static void BM_CleanSavedPhotoSealed(benchmark::State& s) {
  rt::bindInterfaceThread();
  SealedPhoto sealed;
  for (auto _ : s) {
    s.PauseTiming();
    rt::withFileSystem(sealed.io, [&] { rt::file(sealed.path)->writeAsBytes(kitBytes(photo())); });
    s.ResumeTiming();
    const auto done = rt::waitFor(rt::withFileSystem(sealed.io, [&] { return meta::cleanSavedPhoto(sealed.path); }));
    if (done != std::optional<bool>(true)) s.SkipWithError("the photo was not cleaned");
  }
}
BENCHMARK(BM_CleanSavedPhotoSealed)->Unit(benchmark::kMillisecond);

namespace {

// The 512 MiB movie, made once into the scratch folder and kept there.
std::string bigMovie() {
  static const std::string path = [] {
    const std::string dir = scratchDir();
    const std::string big = dir + "/velmo_bench_512.mp4";
    if (rt::plainFileSystem()->file(big)->exists() && rt::plainFileSystem()->file(big)->length() >= (512 << 20)) return big;
    const std::string clip = dir + "/velmo_bench_clip.mp4";
    const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc2=s=1280x720:r=30:d=4 -f lavfi -i sine=d=4 "
                             "-c:v libx264 -preset ultrafast -qp 0 -c:a aac -metadata creation_time=2024-05-06T07:08:09Z '" +
                             clip + "'";
    if (std::system(make.c_str()) != 0) return std::string();
    const std::int64_t size = rt::plainFileSystem()->file(clip)->length();
    const std::int64_t loops = size > 0 ? (std::int64_t{512} << 20) / size : 0;
    const std::string copy = "ffmpeg -v error -y -stream_loop " + std::to_string(loops) + " -i '" + clip +
                             "' -c copy -metadata creation_time=2024-05-06T07:08:09Z '" + big + "'";
    if (std::system(copy.c_str()) != 0) return std::string();
    rt::plainFileSystem()->file(clip)->remove();
    return big;
  }();
  return path;
}

// An open file that counts the bytes read and written through it.
class CountedFile final : public rt::OpenFile {
 public:
  explicit CountedFile(std::unique_ptr<rt::OpenFile> f) : f_(std::move(f)) {}
  const std::string& path() const override { return f_->path(); }
  std::int64_t readInto(std::uint8_t* buf, std::int64_t count) override {
    const std::int64_t n = f_->readInto(buf, count);
    read += std::max<std::int64_t>(0, n);
    return n;
  }
  void write(const std::uint8_t* buf, std::int64_t count) override {
    f_->write(buf, count);
    written += count;
  }
  using rt::OpenFile::write;
  std::int64_t position() override { return f_->position(); }
  void setPosition(std::int64_t p) override { f_->setPosition(p); }
  std::int64_t length() override { return f_->length(); }
  void truncate(std::int64_t n) override { f_->truncate(n); }
  void flush() override { f_->flush(); }
  void close() override { f_->close(); }
  std::int64_t read = 0;
  std::int64_t written = 0;

 private:
  std::unique_ptr<rt::OpenFile> f_;
};

}  // namespace

static void BM_StripMp4Sync512MiB(benchmark::State& s) {
  const std::string path = bigMovie();
  if (path.empty()) {
    s.SkipWithError("ffmpeg could not make the movie");
    return;
  }
  std::int64_t read = 0;
  std::int64_t written = 0;
  for (auto _ : s) {
    CountedFile f(rt::plainFileSystem()->file(path)->open(rt::FileMode::append));
    if (meta::stripMp4Open(f) != std::optional<bool>(true)) s.SkipWithError("the movie was refused");
    read = f.read;
    written = f.written;
  }
  s.counters["file_MiB"] = static_cast<double>(rt::plainFileSystem()->file(path)->length()) / 1048576.0;
  s.counters["read_KiB"] = static_cast<double>(read) / 1024.0;
  s.counters["written_KiB"] = static_cast<double>(written) / 1024.0;
}
BENCHMARK(BM_StripMp4Sync512MiB)->Unit(benchmark::kMillisecond);

static void BM_ReadMeta512MiBMovie(benchmark::State& s) {
  const std::string path = bigMovie();
  if (path.empty()) {
    s.SkipWithError("ffmpeg could not make the movie");
    return;
  }
  for (auto _ : s) {
    auto src = meta::FileSource::open(path);
    const meta::MetaReport r = meta::readMeta(*src);
    src->close();
    if (r.kind != meta::MetaKind::mp4 || r.status == meta::MetaStatus::unreadable) s.SkipWithError("the movie did not read");
    benchmark::DoNotOptimize(r.tracks.size());
  }
}
BENCHMARK(BM_ReadMeta512MiBMovie)->Unit(benchmark::kMillisecond);

namespace {

// 4000 × 3000 with a thumbnail and camera metadata, made once into the scratch folder.
const Bytes& bigHeic() {
  static const Bytes b = [] {
    const std::string dir = scratchDir();
    const std::string heic = dir + "/velmo_bench_12mp.heic";
    if (!rt::plainFileSystem()->file(heic)->exists()) {
      const std::string png = dir + "/velmo_bench_12mp.png";
      const std::string make = "convert -size 4000x3000 plasma:fractal '" + png + "' && heif-enc -q 80 -t 320 -o '" + heic +
                               "' '" + png + "' >/dev/null && exiftool -q -q -overwrite_original -Make=Bench "
                               "-GPSLatitude=48.8 -GPSLatitudeRef=N -XMP-dc:Title=Bench '" + heic + "'; rm -f '" + png + "'";
      if (std::system(make.c_str()) != 0) return Bytes();
    }
    const auto v = rt::plainFileSystem()->file(heic)->readAsBytes();
    return Bytes(v.begin(), v.end());
  }();
  return b;
}

}  // namespace

static void BM_CleanHeif12Mp(benchmark::State& s) {
  const Bytes& b = bigHeic();
  if (b.empty()) {
    s.SkipWithError("heif-enc could not make the picture");
    return;
  }
  const meta::Picture in = pic(b);
  for (auto _ : s) {
    const meta::Picture out = meta::cleanHeif(in);
    if (!out || out == in) s.SkipWithError("the picture was refused or left alone");
    benchmark::DoNotOptimize(out);
  }
  s.counters["file_MiB"] = static_cast<double>(b.size()) / 1048576.0;
}
BENCHMARK(BM_CleanHeif12Mp)->Unit(benchmark::kMillisecond);

static void BM_ReadMetaHeif12Mp(benchmark::State& s) {
  const Bytes& b = bigHeic();
  if (b.empty()) {
    s.SkipWithError("heif-enc could not make the picture");
    return;
  }
  for (auto _ : s) {
    meta::MemorySource src(b);
    const meta::MetaReport r = meta::readMeta(src);
    if (r.status != meta::MetaStatus::found) s.SkipWithError("the picture did not read");
    benchmark::DoNotOptimize(r.also.size());
  }
}
BENCHMARK(BM_ReadMetaHeif12Mp)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
