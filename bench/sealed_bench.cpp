// The sealed-file layer against the raw cipher: sequential writes and reads of a
// 256 MiB sealed file (each reported with its ratio to the raw chunk cipher of
// the same run), and random 4 KiB reads in a 1 GiB sealed file. The files live in
// /dev/shm when it is in memory, so that the disk does not set the pace.
#include <benchmark/benchmark.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "desktop/sealed_file.h"
#include "desktop/sealed_format.h"
#include "runtime/files.h"
#include "runtime/secure.h"

using namespace velmo;

namespace {
constexpr std::int64_t kMiB = 1 << 20;

std::string scratchDir() {
  struct statfs fs {};
  if (::statfs("/dev/shm", &fs) == 0 && fs.f_type == 0x01021994) return "/dev/shm";
  const char* t = std::getenv("TMPDIR");
  return t ? t : "/tmp";
}

std::string scratch(const char* name) {
  return scratchDir() + "/velmo-bench-" + std::to_string(::getpid()) + "-" + name;
}

struct Area {
  rt::SecureBytes key = rt::randomSecret(32);
  std::shared_ptr<const desktop::ChunkCrypto> crypto = desktop::engineChunkCrypto();
};
Area& area() {
  static Area a;
  return a;
}

std::unique_ptr<desktop::SealedRandomAccessFile> openSealed(const std::string& path, bool fresh) {
  auto raw = rt::plainFileSystem()->file(path)->open(fresh ? rt::FileMode::write : rt::FileMode::append);
  return desktop::SealedRandomAccessFile::over(std::move(raw), path, area().key.span(), area().crypto, true, fresh);
}

// Bytes per second of the raw chunk cipher (seal or open of 64 KiB chunks through
// the core library, a fresh key per chunk as the layer uses it).
double rawCipherRate(bool seal) {
  std::vector<std::uint8_t> plain(65536, 7), sealed(65536 + 16), out(65536);
  const auto key = rt::randomSecret(32);
  area().crypto->sealInto(key.span(), plain, sealed.data());
  const int rounds = 1024;  // 64 MiB
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    if (seal) {
      area().crypto->sealInto(key.span(), plain, sealed.data());
    } else {
      benchmark::DoNotOptimize(area().crypto->openInto(key.span(), sealed, out.data()));
    }
    benchmark::ClobberMemory();
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return rounds * 65536.0 / secs;
}

void makeSealedFile(const std::string& path, std::int64_t size) {
  auto f = openSealed(path, true);
  std::vector<std::uint8_t> block(kMiB, 0x5a);
  for (std::int64_t done = 0; done < size; done += kMiB) f->write(block);
  f->close();
}
}  // namespace

static void BM_RawChunkSeal(benchmark::State& s) {
  std::vector<std::uint8_t> plain(65536, 1), out(65536 + 16);
  const auto key = rt::randomSecret(32);
  for (auto _ : s) {
    area().crypto->sealInto(key.span(), plain, out.data());
    benchmark::ClobberMemory();
  }
  s.SetBytesProcessed(s.iterations() * 65536);
}
BENCHMARK(BM_RawChunkSeal);

static void BM_RawChunkOpen(benchmark::State& s) {
  std::vector<std::uint8_t> plain(65536, 1), sealed(65536 + 16), out(65536);
  const auto key = rt::randomSecret(32);
  area().crypto->sealInto(key.span(), plain, sealed.data());
  for (auto _ : s) benchmark::DoNotOptimize(area().crypto->openInto(key.span(), sealed, out.data()));
  s.SetBytesProcessed(s.iterations() * 65536);
}
BENCHMARK(BM_RawChunkOpen);

// 256 MiB written sequentially in 64 KiB writes, flushed and closed.
static void BM_SealedSequentialWrite256MiB(benchmark::State& s) {
  const std::string path = scratch("write");
  std::vector<std::uint8_t> block(65536, 0x33);
  double raw = rawCipherRate(true);
  double secs = 0;
  for (auto _ : s) {
    const auto start = std::chrono::steady_clock::now();
    auto f = openSealed(path, true);
    for (std::int64_t done = 0; done < 256 * kMiB; done += 65536) f->write(block);
    f->close();
    secs += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  raw = std::max(raw, rawCipherRate(true));
  const double bytes = double(s.iterations()) * 256 * kMiB;
  s.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  s.counters["raw_cipher_MiBps"] = raw / kMiB;
  s.counters["ratio_to_raw"] = bytes / secs / raw;
  ::unlink(path.c_str());
}
BENCHMARK(BM_SealedSequentialWrite256MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// 256 MiB read sequentially in 64 KiB reads.
static void BM_SealedSequentialRead256MiB(benchmark::State& s) {
  const std::string path = scratch("read");
  makeSealedFile(path, 256 * kMiB);
  std::vector<std::uint8_t> block(65536);
  double raw = rawCipherRate(false);
  double secs = 0;
  for (auto _ : s) {
    const auto start = std::chrono::steady_clock::now();
    auto raw_ = rt::plainFileSystem()->file(path)->open(rt::FileMode::read);
    auto f = desktop::SealedRandomAccessFile::over(std::move(raw_), path, area().key.span(), area().crypto, false);
    while (f->readInto(block.data(), 65536) > 0) {
    }
    f->close();
    secs += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  raw = std::max(raw, rawCipherRate(false));
  const double bytes = double(s.iterations()) * 256 * kMiB;
  s.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  s.counters["raw_cipher_MiBps"] = raw / kMiB;
  s.counters["ratio_to_raw"] = bytes / secs / raw;
  ::unlink(path.c_str());
}
BENCHMARK(BM_SealedSequentialRead256MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// One 4 KiB read at a random place of a 1 GiB sealed file (the goal: below 0.2 ms).
static void BM_SealedRandomRead4KiBIn1GiB(benchmark::State& s) {
  const std::string path = scratch("random");
  makeSealedFile(path, 1024 * kMiB);
  auto raw = rt::plainFileSystem()->file(path)->open(rt::FileMode::read);
  auto f = desktop::SealedRandomAccessFile::over(std::move(raw), path, area().key.span(), area().crypto, false);
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<std::int64_t> at(0, 1024 * kMiB - 4096);
  std::vector<std::uint8_t> buf(4096);
  for (auto _ : s) {
    f->setPosition(at(rng));
    benchmark::DoNotOptimize(f->readInto(buf.data(), 4096));
  }
  f->close();
  ::unlink(path.c_str());
}
BENCHMARK(BM_SealedRandomRead4KiBIn1GiB)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
