// The core's PIN check against a table with all seven slots set, at the work
// setting the core calibrates for this machine: a PIN that opens the everyday
// side, one that opens the vault, a wipe PIN and a PIN that matches nothing.
// Each outcome is one check (begin and finish) per repetition, so the mean and
// the spread (stddev, cv) of each row can be set side by side and against the
// calibrated time of a check ("calibrated_ms").
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "native/wrem/wrem.h"

namespace {

std::string take(char* text) {
  if (!text) throw std::runtime_error("no answer from the core");
  std::string out(text);
  WremFree(text);
  return out;
}

std::string mustBeJson(std::string answer, const char* what) {
  if (answer.rfind("error", 0) == 0) {
    std::fprintf(stderr, "%s: %s\n", what, answer.c_str());
    std::exit(1);
  }
  return answer;
}

struct Slot {
  int slot;
  int kind;
  const char* container;
  const char* pin;
};

// The seven slots as the lock fills them: the everyday PIN, its wipe PIN, the
// decoy PIN, the vault PIN, and the decoy side's wipe, inner decoy and vault PINs.
constexpr const char* kEveryday = "00000000000000000000000000000001";
constexpr const char* kQuiet = "00000000000000000000000000000002";
constexpr const char* kVault = "00000000000000000000000000000003";
constexpr const char* kQuietVault = "00000000000000000000000000000004";
constexpr Slot kSlots[] = {
    {0, 1, kEveryday, "104729"}, {1, 2, kEveryday, "271828"}, {2, 3, kQuiet, "314159"},
    {3, 4, kVault, "161803"},    {4, 2, kQuiet, "141421"},    {5, 3, kQuiet, "173205"},
    {6, 4, kQuietVault, "223606"},
};
const std::string kVaultKey(64, 'e');

struct Fixture {
  int work = 0;
  double calibratedMs = 0;
  std::string table;
};

std::string beginFor(const std::string& pin, const std::string& table) {
  const auto begun = nlohmann::json::parse(mustBeJson(take(WremPinBegin(pin.c_str(), table.c_str(), "")), "begin"));
  return begun.at("h").get<std::string>();
}

const Fixture& fixture() {
  static const Fixture f = [] {
    Fixture x;
    const auto cal = nlohmann::json::parse(mustBeJson(take(WremPinCalibrate()), "calibrate"));
    x.work = cal.at("n").get<int>();
    x.calibratedMs = cal.at("ms").get<double>();
    x.table = mustBeJson(take(WremPinNewTable(x.work)), "new table");
    for (const Slot& s : kSlots) {
      const std::string h = beginFor(s.pin, x.table);
      const std::string wrap = s.kind == 4 ? kVaultKey : std::string();
      const auto set = nlohmann::json::parse(mustBeJson(
          take(WremPinSetupFinish(h.c_str(), "", x.table.c_str(), "", s.slot, s.kind, s.container, wrap.c_str())),
          "setup"));
      x.table = set.at("t").dump();
    }
    return x;
  }();
  return f;
}

// One check of pin; the kind the core answered must be the expected one.
void check(benchmark::State& state, const char* pin, int expectKind) {
  const Fixture& f = fixture();
  const std::string p(pin);
  for (auto _ : state) {
    const std::string h = beginFor(p, f.table);
    const std::string answer = take(WremPinFinish(h.c_str(), "", f.table.c_str(), "", ""));
    benchmark::DoNotOptimize(answer.data());
    state.PauseTiming();
    const auto j = nlohmann::json::parse(answer, nullptr, false);
    if (j.is_discarded() || !j.contains("k") || j.at("k").get<int>() != expectKind) {
      state.SkipWithError(("unexpected answer: " + answer.substr(0, 40)).c_str());
    }
    state.ResumeTiming();
  }
  state.counters["calibrated_ms"] = f.calibratedMs;
  state.counters["work"] = f.work;
}

void BM_PinCheckEverydayMatch(benchmark::State& s) { check(s, "104729", 1); }
void BM_PinCheckVaultMatch(benchmark::State& s) { check(s, "161803", 4); }
void BM_PinCheckWipePin(benchmark::State& s) { check(s, "271828", 2); }
void BM_PinCheckMiss(benchmark::State& s) { check(s, "999999", 0); }

void shape(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(8)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_PinCheckEverydayMatch)->Apply(shape);
BENCHMARK(BM_PinCheckVaultMatch)->Apply(shape);
BENCHMARK(BM_PinCheckWipePin)->Apply(shape);
BENCHMARK(BM_PinCheckMiss)->Apply(shape);

}  // namespace

BENCHMARK_MAIN();
