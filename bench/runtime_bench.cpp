// The codec and the runtime's hand-over round trip.
#include <benchmark/benchmark.h>

#include "runtime/codec.h"
#include "runtime/loop.h"
#include "runtime/worker.h"

using namespace velmo;

static codec::Value sampleCall() {
  return codec::Value(codec::mapOf({
      {"kind", "png"},
      {"bytes", codec::Bytes(4096, 7)},
      {"text", "https://example.org/picture"},
      {"list", codec::List{codec::Value(1), codec::Value(2.5), codec::Value("three"), codec::Value(true)}},
  }));
}

static void BM_CodecEncode(benchmark::State& s) {
  auto v = sampleCall();
  for (auto _ : s) benchmark::DoNotOptimize(codec::encode(v));
}
BENCHMARK(BM_CodecEncode);

static void BM_CodecDecode(benchmark::State& s) {
  auto bytes = codec::encode(sampleCall());
  for (auto _ : s) benchmark::DoNotOptimize(codec::decode(bytes));
}
BENCHMARK(BM_CodecDecode);

// Post from another thread and resume on the loop.
static void BM_PostAndResume(benchmark::State& s) {
  rt::bindInterfaceThread();
  for (auto _ : s) {
    rt::Completer<int> c;
    std::thread t([c] { rt::post([c] { c.complete(1); }); });
    t.join();
    benchmark::DoNotOptimize(rt::waitFor(c.task()));
  }
}
BENCHMARK(BM_PostAndResume);

// A whole worker call: a new thread, the answer posted back.
static void BM_WorkerRoundTrip(benchmark::State& s) {
  rt::bindInterfaceThread();
  for (auto _ : s) benchmark::DoNotOptimize(rt::waitFor(rt::onWorker([] { return 1; })));
}
BENCHMARK(BM_WorkerRoundTrip);

BENCHMARK_MAIN();
