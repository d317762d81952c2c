// The cost of building texts: a getter, a plural message, the switch between
// catalogues, and the date and number helpers that screens call on every build.
#include <benchmark/benchmark.h>

#include "l10n/dates.h"
#include "l10n/l10n.h"
#include "l10n/numbers.h"

using namespace velmo::loc;

static void BM_L10nGetter(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(l10n().commonCancel());
}
BENCHMARK(BM_L10nGetter);

static void BM_L10nPluralMessage(benchmark::State& s) {
  std::int64_t n = 0;
  for (auto _ : s) benchmark::DoNotOptimize(l10n().searchKeptMatches(++n % 5000));
}
BENCHMARK(BM_L10nPluralMessage);

static void BM_L10nSwitchLanguage(benchmark::State& s) {
  bool flip = false;
  for (auto _ : s) {
    setL10nLocale(Locale((flip = !flip) ? "de" : "en"));
    benchmark::DoNotOptimize(l10n().localeTag());
  }
  setL10nLocale(Locale("en"));
}
BENCHMARK(BM_L10nSwitchLanguage);

static void BM_L10nWhole(benchmark::State& s) {
  std::int64_t n = 1000;
  for (auto _ : s) benchmark::DoNotOptimize(whole(++n));
}
BENCHMARK(BM_L10nWhole);

static void BM_L10nDayMonth(benchmark::State& s) {
  const LocalTime t{2024, 1, 5, 9, 5, 7};
  for (auto _ : s) benchmark::DoNotOptimize(dayMonthTime(t));
}
BENCHMARK(BM_L10nDayMonth);

BENCHMARK_MAIN();
