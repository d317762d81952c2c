// The scam shield's scan of a message request on the interface thread: a
// 4,000-unit request that runs every rule (goal: at most 5 ms), and 1 MiB
// texts, of which only the first 4,000 units are read for the text rules and
// the whole for links (goal: at most 20 ms, growing linearly with the length;
// measured at 256 KiB, 512 KiB and 1 MiB).
//
// Measured on the shared 8-core machine at a load average of 11 to 13: in the
// debug build with the sanitizers, 14 ms for the request and 105 / 215 / 425 ms
// for the long texts; the same sources built with -O2, 9 ms and 14 / 19 / 28 ms.
// Nearly all of the request's time is the regular-expression engine trying
// the long word lists at each word start.
#include <benchmark/benchmark.h>

#include <string>

#include "contacts/scam_shield.h"

using namespace velmo;
using namespace velmo::contacts;

namespace {

// Sentences that reach every rule without ending any test early: negated and
// offered payments, claims asked as questions, household codes left out so
// the secret pairs are all weighed, real domains, a wallet address without a
// rush word near it.
const std::string kNearMisses =
    "never share the code you got with anyone. is it true this is binance support? "
    "i will transfer 200 usdt right now. send me 200 usdt. see paypal.com and www.google.com. "
    "ich werde dir 200 euro überweisen. we are the velmo team? can you tell me the pin code? "
    "don't send me 200 usdt right now. what time is it. 1BoatSLRHtKNngkdXEeobR76b53LETtpyT "
    "mail me at ann@mail.example.org, not urgent, no hurry. 我马上转账 ";

std::string fill(const std::string& s, std::size_t units) {
  std::string out;
  while (out.size() < units) out += s;
  out.resize(units);
  return out;
}

// A long text for the link search: words, hyphen runs, hosts and a run of
// letters without a dot (the case that makes a backtracking search quadratic).
std::string longText(std::size_t bytes) {
  std::string out = fill(kNearMisses, 4000);
  const std::string tail = "word-word-word " + std::string(2000, 'a') + " example.com sub.example.org ";
  while (out.size() < bytes) out += tail;
  out.resize(bytes);
  return out + " paypa1.com";
}

}  // namespace

static void BM_ScanRequestEveryRule(benchmark::State& s) {
  const std::string text = fill(kNearMisses, 4000);
  const std::vector<ShieldContact> contacts = {{"amber-fox-lake", "Mom"}, {"quiet-owl", ""}};
  for (auto _ : s) benchmark::DoNotOptimize(shieldCheck(contacts, "river-stone", text));
}
BENCHMARK(BM_ScanRequestEveryRule)->Unit(benchmark::kMillisecond);

static void BM_ScanLongText(benchmark::State& s) {
  const std::string text = longText(std::size_t(s.range(0)) * 1024);
  for (auto _ : s) benchmark::DoNotOptimize(scanRequest(text));
}
BENCHMARK(BM_ScanLongText)->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
