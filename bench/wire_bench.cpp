// The message envelope: writing one of 1 KiB and padding it for sealing
// (goal: at most 20 µs together), and reading one of 98 KiB (goal: at most
// 1 ms), as a media slice of base64 data and as a long text with direction
// controls in it.
#include <benchmark/benchmark.h>

#include "messaging/wire/envelope.h"
#include "signal/padding.h"

using namespace velmo::messaging;

namespace {

SenderInfo sender() {
  return SenderInfo{"wrem1qxyzexampleid", std::string(64, 'e'), std::string(56, 'o') + ".onion", std::string(64, 'x'), 3};
}

std::string text1KiB() {
  std::string t;
  while (t.size() < 1024) t += "Grüße, the meeting moves to 10:30 — \"room 4\".\n";
  return t.substr(0, 1024);
}

constexpr std::size_t k98KiB = 98 * 1024;

}  // namespace

static void BM_WrapAndPadSeal1KiB(benchmark::State& s) {
  const std::string text = text1KiB();
  for (auto _ : s) {
    std::string e = wrapMessage(text, {.msgUid = "abcdefghij0123", .replyTo = "0123abcdefghij",
                                       .sender = sender(), .writtenAt = 1'700'000'000'000});
    benchmark::DoNotOptimize(velmo::signal::padSeal(e));
  }
}
BENCHMARK(BM_WrapAndPadSeal1KiB)->Unit(benchmark::kMicrosecond);

static void BM_Unwrap98KiBSlice(benchmark::State& s) {
  const std::string e = wrapMessage("", {.chunkIndex = 3, .chunkTotal = 9, .fileB64 = std::string(k98KiB - 400, 'Q'),
                                   .mediaId = "m0123456789", .msgUid = "abcdefghij0123", .sender = sender(),
                                   .writtenAt = 1'700'000'000'000});
  s.counters["bytes"] = static_cast<double>(e.size());
  for (auto _ : s) benchmark::DoNotOptimize(unwrapMessage(e));
}
BENCHMARK(BM_Unwrap98KiBSlice)->Unit(benchmark::kMicrosecond);

static void BM_Unwrap98KiBText(benchmark::State& s) {
  std::string text;
  while (text.size() < k98KiB - 400) text += "שלום \u202Eworld\u202C, ça va? ";
  const std::string e = wrapMessage(text, {.msgUid = "abcdefghij0123", .sender = sender(),
                                           .writtenAt = 1'700'000'000'000});
  s.counters["bytes"] = static_cast<double>(e.size());
  for (auto _ : s) benchmark::DoNotOptimize(unwrapMessage(e));
}
BENCHMARK(BM_Unwrap98KiBText)->Unit(benchmark::kMicrosecond);

// A media slice of 28 KiB padded for sealing: the slice test decodes the text.
static void BM_PadSealSlice(benchmark::State& s) {
  const std::string e = wrapMessage("", {.chunkIndex = 3, .chunkTotal = 9, .fileB64 = std::string(28 * 1024, 'Q'),
                                         .mediaId = "m0123456789", .writtenAt = 1'700'000'000'000});
  for (auto _ : s) benchmark::DoNotOptimize(velmo::signal::padSeal(e));
}
BENCHMARK(BM_PadSealSlice)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
