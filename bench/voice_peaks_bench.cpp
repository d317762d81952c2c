// The wave peaks of a 30-minute voice note (57.6 MB of 16 kHz mono WAV) read
// on a worker (goal: at most 150 ms), and the interface loop's longest gap
// while that reading runs (the loop never waits for it).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "controls/voice_parts.h"
#include "desktop/recorder.h"
#include "runtime/loop.h"

using namespace velmo;

namespace {

constexpr int kRate = 16000;
constexpr int kSeconds = 30 * 60;

// A 30-minute take: a tone whose loudness rises and falls every few seconds.
const std::string& longTake() {
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() /
                           ("velmo_peaks_bench_" + std::to_string(::getpid()) + ".wav"))
                              .string();
    std::ofstream f(p, std::ios::binary);
    const std::uint32_t bytes = std::uint32_t(kRate) * kSeconds * 2;
    const std::vector<std::uint8_t> header = desktop::wavHeader(bytes);
    f.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    std::vector<char> block(std::size_t(kRate) * 2);
    for (int s = 0; s < kSeconds; ++s) {
      const double loud = 0.5 + 0.5 * std::sin(s * 0.3);
      for (int i = 0; i < kRate; ++i) {
        const auto v = std::uint16_t(std::int16_t(12000 * loud * std::sin(i * 0.05)));
        block[std::size_t(i) * 2] = char(v);
        block[std::size_t(i) * 2 + 1] = char(v >> 8);
      }
      f.write(block.data(), std::streamsize(block.size()));
    }
    std::atexit([] { std::remove(path.c_str()); });
    return p;
  }();
  return path;
}

void BM_ThirtyMinutePeaksOnTheWorker(benchmark::State& state) {
  const std::string& path = longTake();
  double worstGapMs = 0;
  for (auto _ : state) {
    auto reading = controls::peaksOff(path);
    auto last = std::chrono::steady_clock::now();
    while (!reading.done()) {
      rt::pumpUntil([&] { return reading.done(); }, std::chrono::milliseconds(1));
      const auto now = std::chrono::steady_clock::now();
      worstGapMs = std::max(worstGapMs, std::chrono::duration<double, std::milli>(now - last).count());
      last = now;
    }
    auto peaks = reading.get();
    if (!peaks || peaks->size() != 30) state.SkipWithError("no peaks");
    benchmark::DoNotOptimize(peaks);
  }
  state.counters["worst_loop_gap_ms"] = worstGapMs;
}
BENCHMARK(BM_ThirtyMinutePeaksOnTheWorker)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThirtyMinutePeaksReadAlone(benchmark::State& state) {
  const std::string& path = longTake();
  for (auto _ : state) benchmark::DoNotOptimize(controls::wavFilePeaks(path));
}
BENCHMARK(BM_ThirtyMinutePeaksReadAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
