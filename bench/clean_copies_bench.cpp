// Cleaned copies: copyClean of a 12-megapixel JPEG (copy into the work
// folder, strip, read back, move into a sealed media folder; goal below
// 150 ms), and copyForSend of a 50 MiB MP4 stripped in place in its work copy
// and moved into the sealed folder (goal below 1 s). The movie is made once
// by ffmpeg into the scratch folder.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cstdlib>
#include <random>
#include <string>

#include "desktop/sealed_io.h"
#include "media/clean_copies.h"
#include "runtime/files.h"
#include "runtime/loop.h"
#include "runtime/secure.h"
#include "tests/meta/meta_bytes.h"
#include "vault/shredder.h"

using namespace velmo;
using namespace velmo::metatest;

namespace {

std::string scratch() {
  struct statfs fs {};
  if (::statfs("/dev/shm", &fs) == 0 && fs.f_type == 0x01021994) return "/dev/shm";
  const char* t = std::getenv("TMPDIR");
  return t ? t : "/tmp";
}

// 4000 × 3000: an Exif block with a maker, a position and a maker note, an
// XMP packet, and about 4.5 MB of entropy-coded data.
Bytes photo12Mp() {
  const TiffWriter& w = leTiff;
  const Bytes exif = w.build({Dir{{w.ascii(271, "Bench Optics"), w.ascii(272, "B 12"), w.pointer(34853, 1)}},
                              Dir{{w.ascii(1, "N"), w.rationals(2, {{48, 1}, {51, 1}, {24, 1}})}}}) +
                     Bytes(8000, '\x7f');
  Bytes scan;
  scan.reserve(4700000);
  std::mt19937 rng(7);
  while (scan.size() < 4500000) {
    const auto c = static_cast<char>(rng() & 0xFF);
    scan += c;
    if (c == '\xff') scan += '\0';
  }
  return jpeg(exifSeg(exif) + xmpSeg("<x:xmpmeta>Bench Person</x:xmpmeta>") + seg(0xDB, Bytes(130, 'q')) +
                  seg(0xC0, Bytes(1, '\x08') + be16(3000) + be16(4000) + Bytes("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10)) +
                  seg(0xC4, Bytes(400, 'h')),
              scan);
}

// A 50 MiB movie with a creation time, made once.
std::string movie50() {
  static const std::string path = [] {
    const std::string big = scratch() + "/velmo_bench_send_50.mp4";
    if (rt::plainFileSystem()->file(big)->exists() && rt::plainFileSystem()->file(big)->length() >= (50 << 20)) return big;
    const std::string clip = scratch() + "/velmo_bench_send_clip.mp4";
    const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc2=s=1280x720:r=30:d=2 -c:v libx264 -preset ultrafast "
                             "-qp 0 -metadata creation_time=2024-05-06T07:08:09Z '" + clip + "'";
    if (std::system(make.c_str()) != 0) return std::string();
    const std::int64_t size = rt::plainFileSystem()->file(clip)->length();
    const std::int64_t loops = size > 0 ? (std::int64_t{50} << 20) / size : 0;
    const std::string copy = "ffmpeg -v error -y -stream_loop " + std::to_string(loops) + " -i '" + clip +
                             "' -c copy -metadata creation_time=2024-05-06T07:08:09Z '" + big + "'";
    if (std::system(copy.c_str()) != 0) return std::string();
    rt::plainFileSystem()->file(clip)->remove();
    return big;
  }();
  return path;
}

// A sealed media folder and a private temporary folder beside it.
struct Folders {
  std::string root = rt::plainFileSystem()->directory(scratch())->createTemp("velmo-clean-bench-")->path();
  std::shared_ptr<desktop::SealedIO> io;
  std::string media = root + "/docs/media";
  std::string tmp = root + "/tmp";
  Folders() {
    for (const auto& p : {media, root + "/support", root + "/run", tmp}) rt::plainFileSystem()->directory(p)->create(true);
    ::chmod(tmp.c_str(), 0700);
    auto areas = std::make_shared<desktop::SealedAreas>(root + "/docs", root + "/run", root + "/support");
    areas->setFiles(rt::randomSecret(32));
    areas->putKey("", rt::randomSecret(32));
    io = std::make_shared<desktop::SealedIO>(areas, desktop::engineChunkCrypto());
    vault::addShredRoot(root);
    media::mediaTemporaryFolder() = [t = tmp] { return rt::ready(t); };
  }
  ~Folders() { rt::plainFileSystem()->directory(root)->remove(true); }
};

}  // namespace

static void BM_CopyClean12MpJpegIntoSealed(benchmark::State& s) {
  rt::bindInterfaceThread();
  Folders f;
  const std::string source = f.tmp + "/picked.jpg";
  rt::plainFileSystem()->file(source)->writeAsBytes(kitBytes(photo12Mp()));
  int n = 0;
  for (auto _ : s) {
    const std::string dest = f.media + "/out_" + std::to_string(n++) + ".jpg";
    const auto done = rt::waitFor(rt::withFileSystem(f.io, [&] { return media::copyClean(source, dest, "picked.jpg"); }));
    if (done.result != media::MediaClean::clean) s.SkipWithError("the photo was not cleaned");
  }
}
BENCHMARK(BM_CopyClean12MpJpegIntoSealed)->Unit(benchmark::kMillisecond);

static void BM_CopyForSend50MiBMp4(benchmark::State& s) {
  rt::bindInterfaceThread();
  const std::string movie = movie50();
  if (movie.empty()) {
    s.SkipWithError("ffmpeg could not make the movie");
    return;
  }
  Folders f;
  int n = 0;
  for (auto _ : s) {
    const std::string dest = f.media + "/send_" + std::to_string(n++) + ".mp4";
    const auto sent =
        rt::waitFor(rt::withFileSystem(f.io, [&] { return media::copyForSend(movie, dest, "walk.mp4", false); }),
                    std::chrono::seconds(120));
    if (!sent.path) s.SkipWithError("the movie was not cleaned");
  }
  s.counters["file_MiB"] = static_cast<double>(rt::plainFileSystem()->file(movie)->length()) / 1048576.0;
}
BENCHMARK(BM_CopyForSend50MiBMp4)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
