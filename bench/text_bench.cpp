// The text tools of messages: folding 10,000 texts of 200 characters for
// search (goal: at most 20 ms), and reading the title of a 1 MiB page whose
// meta tag never closes (goal: at most 5 ms; the title is read in one pass
// over at most the head the strict fetch hands over).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "messaging/chat/fold.h"
#include "messaging/chat/links.h"
#include "runtime/utf8.h"

using namespace velmo;
using namespace velmo::messaging;

namespace {

// 10,000 texts of 200 code points, in Latin with diacritics, Cyrillic,
// Arabic with its marks and a few emoji.
std::vector<std::string> texts() {
  const std::u32string mix =
      U"Grüße aus Köln, ÇA VA? Tiếng Việt İstanbul ß. Ёлка и ЁЖ. كَتَبَ إلى يـوسف 😀 12:30, ok! ";
  std::vector<std::string> out;
  out.reserve(10000);
  for (int i = 0; i < 10000; ++i) {
    std::u32string t;
    for (std::size_t k = 0; t.size() < 200; ++k) t += mix[(k + std::size_t(i)) % mix.size()];
    out.push_back(rt::toUtf8(t));
  }
  return out;
}

std::string repeat(const std::string& s, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + s.size());
  while (out.size() < bytes) out += s;
  return out.substr(0, bytes);
}

}  // namespace

static void BM_Fold10000Texts(benchmark::State& s) {
  const auto all = texts();
  for (auto _ : s) {
    for (const auto& t : all) benchmark::DoNotOptimize(fold(t));
  }
}
BENCHMARK(BM_Fold10000Texts)->Unit(benchmark::kMillisecond);

// One meta tag opened and never closed, filled with attributes that almost
// match, then the title the page ends with (beyond what is read).
static void BM_TitleOf1MiBUnclosedMeta(benchmark::State& s) {
  const std::string page =
      "<html><head><meta " + repeat("property=\"og:titl\" content=\"x\" ", 1u << 20) + "<title>Far</title>";
  s.counters["bytes"] = double(page.size());
  for (auto _ : s) benchmark::DoNotOptimize(titleFromHtml(page));
}
BENCHMARK(BM_TitleOf1MiBUnclosedMeta)->Unit(benchmark::kMillisecond);

// A page of nothing but meta tag openings without a ">".
static void BM_TitleOf1MiBMetaOpenings(benchmark::State& s) {
  const std::string page = repeat("<meta name='twitter:title' ", 1u << 20);
  for (auto _ : s) benchmark::DoNotOptimize(titleFromHtml(page));
}
BENCHMARK(BM_TitleOf1MiBMetaOpenings)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
