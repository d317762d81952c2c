// Media in slices against the sealed-file layer: preparing the 1,300 slice
// envelopes of a sealed 16 MB file (ranged reads, base64, the envelope; no
// sealing and no network; goal below 400 ms), and joining 1,300 held slices
// into a new sealed media file (decoding and the sealed writes on workers;
// goal below 500 ms). The files live in /dev/shm when it is in memory.
#include <benchmark/benchmark.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdlib>

#include "desktop/sealed_format.h"
#include "desktop/sealed_io.h"
#include "media/slice_join.h"
#include "media/slice_send.h"
#include "messaging/wire/envelope.h"
#include "runtime/encoding.h"
#include "runtime/files.h"
#include "runtime/loop.h"
#include "runtime/secure.h"

using namespace velmo;

namespace {

constexpr std::int64_t kSlices = 1'300;
constexpr std::int64_t kFileBytes = 16'000'000;  // 1,302 slices; the first 1,300 are timed

std::string benchRoot() {
  struct statfs fs {};
  const char* base = (::statfs("/dev/shm", &fs) == 0 && fs.f_type == 0x01021994) ? "/dev/shm" : "/tmp";
  return std::string(base) + "/velmo-slices-bench-" + std::to_string(::getpid());
}

struct SealedPlace {
  std::string root = benchRoot();
  std::string docs = root + "/docs";
  std::shared_ptr<desktop::SealedIO> io;
  std::string source = docs + "/media/source.bin";
  std::vector<std::string> slices;

  SealedPlace() {
    for (const auto& p : {root, docs, docs + "/media", root + "/support", root + "/run"}) {
      rt::plainFileSystem()->directory(p)->create(true);
    }
    auto areas = std::make_shared<desktop::SealedAreas>(docs, root + "/run", root + "/support");
    areas->setFiles(rt::randomSecret(32));
    areas->putKey("", rt::randomSecret(32));
    io = std::make_shared<desktop::SealedIO>(areas, desktop::engineChunkCrypto());
    rt::setProcessFileSystem(io);
    auto out = rt::file(source)->open(rt::FileMode::write);
    std::vector<std::uint8_t> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 31 + i / 7);
    for (std::int64_t done = 0; done < kFileBytes; done += static_cast<std::int64_t>(block.size())) {
      const auto n = static_cast<std::int64_t>(std::min<std::int64_t>(block.size(), kFileBytes - done));
      out->write(block.data(), n);
    }
    out->close();
    for (std::int64_t i = 0; i < kSlices; ++i) slices.push_back(media::mediaSlice(source, i));
  }
  ~SealedPlace() {
    rt::setProcessFileSystem(nullptr);
    std::system(("rm -rf '" + root + "'").c_str());
  }
};

SealedPlace& place() {
  static SealedPlace p;
  return p;
}

}  // namespace

static void BM_Prepare1300SliceEnvelopesOfASealed16MBFile(benchmark::State& s) {
  auto& p = place();
  for (auto _ : s) {
    std::size_t bytes = 0;
    const std::int64_t count = media::mediaSliceCount(p.source);
    media::SliceReader reader(p.source);
    for (std::int64_t i = 0; i < kSlices; ++i) {
      messaging::WrapArgs a;
      a.fileB64 = reader.slice(i);
      a.fileName = "source.bin";
      a.msgUid = "0123456789abcdef0123456789abcdef";
      a.mediaId = a.msgUid;
      a.chunkIndex = i;
      a.chunkTotal = count;
      a.canResend = true;
      a.writtenAt = 1'700'000'000'000;
      bytes += messaging::wrapMessage("", a).size();
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_Prepare1300SliceEnvelopesOfASealed16MBFile)->Unit(benchmark::kMillisecond);

// The ranged reads alone, each opening the file again (mediaSlice, as the
// group fan-out and the notes to self read a slice).
static void BM_Read1300SlicesOfASealed16MBFile(benchmark::State& s) {
  auto& p = place();
  for (auto _ : s) {
    std::size_t bytes = 0;
    for (std::int64_t i = 0; i < kSlices; ++i) bytes += media::mediaSlice(p.source, i).size();
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_Read1300SlicesOfASealed16MBFile)->Unit(benchmark::kMillisecond);

// The same ranges through one open file, as a send reads them.
static void BM_Read1300SlicesThroughOneOpenFile(benchmark::State& s) {
  auto& p = place();
  for (auto _ : s) {
    std::size_t bytes = 0;
    media::SliceReader reader(p.source);
    for (std::int64_t i = 0; i < kSlices; ++i) bytes += reader.slice(i).size();
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_Read1300SlicesThroughOneOpenFile)->Unit(benchmark::kMillisecond);

static void BM_Join1300HeldSlicesIntoASealedMediaFile(benchmark::State& s) {
  auto& p = place();
  int n = 0;
  for (auto _ : s) {
    const std::string file = p.docs + "/media/joined" + std::to_string(++n) + ".bin";
    const auto* texts = &p.slices;
    auto joined = media::saveSlices(file, kSlices, [texts](std::int64_t i) {
      return rt::ready(std::optional<std::string>((*texts)[static_cast<std::size_t>(i)]));
    });
    benchmark::DoNotOptimize(rt::waitFor(joined, std::chrono::seconds(60)));
    s.PauseTiming();
    rt::file(file)->remove();
    s.ResumeTiming();
  }
}
BENCHMARK(BM_Join1300HeldSlicesIntoASealedMediaFile)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
