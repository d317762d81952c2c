// Sealing a 1 KiB envelope for a peer through SignalSession: the record loaded
// from the container database, the trial and the real encryption, and the new
// record stored again; an answered post-quantum session on a database in a
// memory-backed folder.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <glib.h>

#include <filesystem>

#include "app/db/schema.h"
#include "bench/party_db.h"
#include "app/db/sql.h"
#include "runtime/loop.h"
#include "signal/padding.h"
#include "signal/signal_session.h"

using namespace velmo;
using namespace velmo::signal;

namespace {

db::Db openDb(const std::filesystem::path& path) { return bench::signalPartyDb(path, '5'); }

struct Side {
  db::Db db;
  SignalSession s{0};
  rt::SecureBytes priv = rt::randomSecret(32);
  Bytes pub = Bytes(32);
};

// Waits for a task the way the interface thread does: blocked in the main loop
// until posted work (a database answer) wakes it.
template <class T>
auto settle(const rt::Task<T>& t) {
  while (!t.done()) g_main_context_iteration(nullptr, TRUE);
  return t.get();
}

std::string envelope1k() { return "wrem/1:{\"t\":\"" + std::string(1000, 'a') + "\"}"; }

}  // namespace

static void BM_SealOneKibEnvelopeForAPeer(benchmark::State& state) {
  const auto dir = std::filesystem::path(std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp") /
                   ("velmo-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  Side a, b;
  for (Side* s : {&a, &b}) crypto_scalarmult_base(s->pub.data(), s->priv.data());
  a.db = openDb(dir / "a.db");
  b.db = openDb(dir / "b.db");
  rt::waitFor(a.s.bootstrap(a.db, a.priv, a.pub));
  rt::waitFor(b.s.bootstrap(b.db, b.priv, b.pub));
  LsBundle card = SignalSession::cardBundle(rt::waitFor(b.s.makeBundleB64()));
  rt::waitFor(a.s.processBundle("bob", card));
  // One message each way, so that the session is answered.
  for (int i = 0; i < 2; ++i) {
    SignalSession& from = i == 0 ? a.s : b.s;
    SignalSession& to = i == 0 ? b.s : a.s;
    const std::string peer = i == 0 ? "bob" : "alice";
    const std::string back = i == 0 ? "alice" : "bob";
    const std::string sealed = rt::waitFor(from.encryptTo(peer, "wrem/1:{}"));
    unsigned char out[8192];
    size_t len = 0;
    sodium_base642bin(out, sizeof out, sealed.data(), sealed.size(), nullptr, &len, nullptr,
                      sodium_base64_VARIANT_ORIGINAL);
    Bytes body(out + 1, out + len);
    rt::waitFor(to.open(back, out[0], body));
  }
  const std::string text = envelope1k();
  for (auto _ : state) benchmark::DoNotOptimize(settle(a.s.encryptTo("bob", text)));
  rt::waitFor(a.db->close());
  rt::waitFor(b.db->close());
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SealOneKibEnvelopeForAPeer)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  rt::bindInterfaceThread();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
