// The people search's reading of a hostile 1 MiB answer (goal: at most 10 ms):
// many valid entries with long texts full of white space and direction
// controls, deep nesting, and a long run of entries with no valid handle.
#include <benchmark/benchmark.h>

#include <string>

#include "contacts/handle_search.h"

namespace {

constexpr std::size_t k1MiB = 1024 * 1024;

std::string entries() {
  std::string noisy;
  while (noisy.size() < 2'000) noisy += " \\u202e \\t\\n bio  \\u200f text ";
  std::string out = "{\"results\": [";
  for (int i = 0; out.size() < k1MiB - 4'000; ++i) {
    if (i) out += ",";
    out += "{\"handle\": \"user_" + std::to_string(i) + "\", \"name\": \"" + noisy + "\", \"bio\": \"" + noisy +
           "\", \"fp\": \"" + noisy + "\", \"verified\": true, \"x\": [[{\"handle\": \"inner\"}]]}";
  }
  return out + "]}";
}

std::string deep() {
  const std::size_t half = (k1MiB - 64) / 2;
  return "{\"results\": [{\"handle\": \"alice\", \"x\": " + std::string(half, '[') + std::string(half, ']') + "}]}";
}

std::string invalid() {
  std::string out = "{\"results\": [";
  for (int i = 0; out.size() < k1MiB - 100; ++i) {
    if (i) out += ",";
    out += "{\"handle\": \"User_" + std::to_string(i) + "\", \"name\": \"n\"}";
  }
  return out + "]}";
}

void run(benchmark::State& s, const std::string& answer) {
  s.counters["bytes"] = static_cast<double>(answer.size());
  for (auto _ : s) benchmark::DoNotOptimize(velmo::contacts::parsePeople(answer));
}

}  // namespace

static void BM_ParsePeopleManyEntries(benchmark::State& s) { run(s, entries()); }
BENCHMARK(BM_ParsePeopleManyEntries)->Unit(benchmark::kMillisecond);

static void BM_ParsePeopleDeepNesting(benchmark::State& s) { run(s, deep()); }
BENCHMARK(BM_ParsePeopleDeepNesting)->Unit(benchmark::kMillisecond);

static void BM_ParsePeopleNoValidHandle(benchmark::State& s) { run(s, invalid()); }
BENCHMARK(BM_ParsePeopleNoValidHandle)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
