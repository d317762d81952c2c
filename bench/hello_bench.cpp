// Hellos: the 20-bit proof of work of a new hello searched on a worker, the
// process held to one core (goal: median at most 1.5 s), and the check of a
// received hello through the real Signal library (goal: at most 1 ms).
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sodium.h>

#include <glib.h>

#include <array>
#include <cstdlib>
#include <filesystem>

#include "bench/party_db.h"
#include "contacts/frame.h"
#include "contacts/hello_send.h"
#include "contacts/hello_wire.h"
#include "runtime/encoding.h"
#include "runtime/loop.h"
#include "signal/signal_session.h"

using namespace velmo;
using namespace velmo::contacts;

namespace {

struct Side {
  db::Db db;
  signal::SignalSession s{0};
  rt::SecureBytes priv = rt::randomSecret(32);
  Bytes pub = Bytes(32);
};

Bytes random(std::size_t n) {
  Bytes b(n);
  randombytes_buf(b.data(), n);
  return b;
}

std::string sealOf(const std::string& key) {
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> h{};
  const std::string text = "seal:" + key;
  crypto_hash_sha256(h.data(), reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return rt::toHex(h);
}

// Waits the way the interface thread does: in the main loop until the answer is posted.
template <class T>
auto settle(const rt::Task<T>& t) {
  while (!t.done()) g_main_context_iteration(nullptr, TRUE);
  return t.get();
}

struct Parties {
  std::filesystem::path dir = std::filesystem::path(std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp") /
                              ("velmo-hello-bench-" + std::to_string(::getpid()));
  Side a, b;
  Parties() {
    std::filesystem::create_directories(dir);
    for (Side* s : {&a, &b}) crypto_scalarmult_base(s->pub.data(), s->priv.data());
    a.db = bench::signalPartyDb(dir / "a.db", '5');
    b.db = bench::signalPartyDb(dir / "b.db", '6');
    rt::waitFor(a.s.bootstrap(a.db, a.priv, a.pub));
    rt::waitFor(b.s.bootstrap(b.db, b.priv, b.pub));
  }
  ~Parties() {
    rt::waitFor(a.db->close());
    rt::waitFor(b.db->close());
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // A new hello of a to b around a fresh one-time invite.
  Bytes hello() {
    Vin4Fields f;
    f.inviteId = random(16);
    f.identityKey = a.s.identity().publicKey;
    f.firstContactKey = random(32);
    f.issuedHour = unixHours();
    f.expiresHour = f.issuedHour + 168;
    f.oneTime = true;
    MadeInvite made{rt::toHex(f.inviteId), signedFrame(a.s, signal::LsSigContext::invite, vin4Body(f))};
    return makeHelloFrame(a.s, Bytes(16, 0), b.s.identity().publicKey, made);
  }
};

Parties& parties() {
  static Parties p;
  return p;
}

}  // namespace

// Each repetition grinds the proof of a different hello (the work varies with
// the frame's hash); read the median of the repetitions.
static void BM_HelloWireWithItsProofOnAWorker(benchmark::State& state) {
  Parties& p = parties();
  for (auto _ : state) {
    state.PauseTiming();
    Bytes frame = p.hello();
    state.ResumeTiming();
    benchmark::DoNotOptimize(settle(helloWire(std::move(frame))));
  }
}
BENCHMARK(BM_HelloWireWithItsProofOnAWorker)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

static void BM_CheckAReceivedHello(benchmark::State& state) {
  Parties& p = parties();
  const Bytes frame = p.hello();
  const std::string seal = sealOf(rt::toHex(ByteView(p.a.s.identity().publicKey).subspan(1)));
  const Bytes own = p.b.s.identity().publicKey;
  const signal::VelmoSignal& lib = p.b.s.lib();
  for (auto _ : state) {
    HelloChecked got = checkHello(lib, frame, std::nullopt, own, sealOf, seal, false);
    if (!got.hello) state.SkipWithError("the hello was refused");
    benchmark::DoNotOptimize(got);
  }
}
BENCHMARK(BM_CheckAReceivedHello)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
#ifdef VELMO_BENCH_SIGNAL_LIB
  // Sanitizer builds open the library through the sanitizer's dlopen, which
  // does not search this program's run path.
  setenv("VELMO_SIGNAL_LIB", VELMO_BENCH_SIGNAL_LIB, 0);
#endif
  // One core for the whole process: the workers it starts inherit the mask.
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu() >= 0 ? sched_getcpu() : 0, &one);
  sched_setaffinity(0, sizeof one, &one);
  rt::bindInterfaceThread();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
