// Voice notes: encoding a 60 s take to Ogg Opus in the core (goal: below
// 400 ms on one core), masking a 60 s take with the voice changer (goal: below
// 3 s), and one live-mask tick of 200 ms of new samples (goal: below 20 ms),
// with the two-second catch-up tick beside it.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/files.h"
#include "voice/mask_dsp.h"
#include "voice/mask_jobs.h"

using namespace velmo;

namespace {

constexpr int kRate = 16000;

// A speech-like take: harmonics on a gliding pitch, with an 8 Hz syllable beat.
std::vector<std::uint8_t> takeBytes(double seconds) {
  const auto n = std::size_t(seconds * kRate);
  std::vector<std::uint8_t> pcm;
  pcm.reserve(n * 2);
  double phase = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = double(i) / kRate;
    phase += 2 * std::numbers::pi * (130 + 40 * std::sin(2 * std::numbers::pi * 0.4 * t)) / kRate;
    double v = 0;
    for (int h = 1; h <= 8; ++h) v += std::sin(h * phase) / h;
    v *= 5000 * (0.6 + 0.4 * std::sin(2 * std::numbers::pi * 8 * t));
    const auto s = std::uint16_t(std::int16_t(v));
    pcm.push_back(std::uint8_t(s));
    pcm.push_back(std::uint8_t(s >> 8));
  }
  return pcm;
}

std::string takePath() {
  static const std::string path = [] {
    const std::string p = "/tmp/velmo-voice-bench-" + std::to_string(::getpid()) + ".wav";
    const auto pcm = takeBytes(60.0);
    std::vector<std::uint8_t> w = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                   1,   0,   1,   0,   0x80, 0x3E, 0, 0, 0, 0x7D, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a'};
    const auto size = std::uint32_t(pcm.size());
    for (int i = 0; i < 4; ++i) w.push_back(std::uint8_t(size >> (8 * i)));
    const auto riff = size + 36;
    for (int i = 0; i < 4; ++i) w[std::size_t(4 + i)] = std::uint8_t(riff >> (8 * i));
    w.insert(w.end(), pcm.begin(), pcm.end());
    rt::file(p)->writeAsBytes(w);
    return p;
  }();
  return path;
}

void* core() {
  static void* lib = [] {
    const char* out = std::getenv("VELMO_OUT");
    const std::string dir = out ? std::string(out) + "/lib" : "out/lib";
    void* h = ::dlopen((dir + "/libwrem.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) h = ::dlopen("libwrem.so", RTLD_NOW | RTLD_LOCAL);
    return h;
  }();
  return lib;
}

void EncodeSixtySeconds(benchmark::State& state) {
  void* lib = core();
  if (!lib) {
    state.SkipWithError("libwrem.so not found (set VELMO_OUT)");
    return;
  }
  using Ogg = char* (*)(const char*, const char*);
  using Free = void (*)(char*);
  auto ogg = reinterpret_cast<Ogg>(::dlsym(lib, "WremVoiceOgg"));
  auto release = reinterpret_cast<Free>(::dlsym(lib, "WremFree"));
  const std::string src = takePath();
  const std::string dst = src + ".ogg";
  for (auto _ : state) {
    char* answer = ogg(src.c_str(), dst.c_str());
    if (!answer || std::string(answer).rfind("ok ", 0) != 0) state.SkipWithError("encode failed");
    release(answer);
  }
  rt::file(dst)->remove();
}
BENCHMARK(EncodeSixtySeconds)->Unit(benchmark::kMillisecond);

void MaskSixtySeconds(benchmark::State& state) {
  const std::string src = takePath();
  const std::string dst = voice::maskPathOf(src);
  const auto draw = voice::_drawOf(11);
  for (auto _ : state) {
    if (!voice::_maskFile(src, dst, draw)) state.SkipWithError("masking failed");
  }
  voice::_shredSync(dst);
}
BENCHMARK(MaskSixtySeconds)->Unit(benchmark::kMillisecond);

// One tick's masking of the newest samples, after 10 s of the take have gone by.
void LiveTick(benchmark::State& state) {
  const auto bytes = std::size_t(state.range(0));
  const auto pcm = takeBytes(20.0);
  const std::string out = "/tmp/velmo-voice-bench-live-" + std::to_string(::getpid()) + "_m.wav";
  voice::MaskOut writer(out, kRate, voice::_drawOf(3));
  writer.addPcm16(std::span<const std::uint8_t>(pcm.data(), 320000));
  std::size_t at = 320000;
  for (auto _ : state) {
    if (at + bytes > pcm.size()) at = 320000;
    writer.addPcm16(std::span<const std::uint8_t>(pcm.data() + at, bytes));
    at += bytes;
  }
  writer.drop();
}
BENCHMARK(LiveTick)->Arg(6400)->Arg(64000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
