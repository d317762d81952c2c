// The interface loop while blocking work runs: a 10 ms timer on the main loop
// records the longest gap between its turns (worst_gap_ms) while a 200 MB file
// is shredded, while 100 preference writes go into the desktop vault (one
// after another, each awaited, and as one burst of values made beforehand),
// and while the wipe erases a lived-in set of folders. Goal: each at most 16 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "app/db/container.h"
#include "desktop/vault.h"
#include "runtime/clock.h"
#include "runtime/files.h"
#include "runtime/loop.h"
#include "runtime/secure.h"
#include "runtime/worker.h"
#include "runtime/stores.h"
#include "vault/shredder.h"
#include "tests/desktop/loop_gap_kit.h"
#include "vault/wipe.h"

using namespace velmo;

namespace {

std::string scratch(const char* name) {
  const char* t = std::getenv("TMPDIR");
  return std::string(t ? t : "/tmp") + "/velmo-bench-" + std::to_string(::getpid()) + "-" + name;
}

template <class T>
void await(const rt::Task<T>& t) {
  if (!rt::pumpUntil([&] { return t.done(); }, std::chrono::minutes(5))) throw std::runtime_error("bench: stuck");
  if (t.failed()) std::rethrow_exception(t.error());
}

void makeFile(const std::string& path, std::int64_t bytes) {
  auto out = rt::plainFileSystem()->file(path)->open(rt::FileMode::write);
  std::vector<std::uint8_t> block(1 << 20, 0x5a);
  for (std::int64_t done = 0; done < bytes; done += static_cast<std::int64_t>(block.size()))
    out->write(block.data(), std::min<std::int64_t>(static_cast<std::int64_t>(block.size()), bytes - done));
  out->flush();
  out->close();
}

void BM_LoopGapDuringShred200MB(benchmark::State& state) {
  const std::string dir = scratch("shred");
  rt::plainFileSystem()->directory(dir)->create(true);
  db::setDocumentsDir(dir);
  double worst = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = dir + "/big.bin";
    makeFile(path, 200LL << 20);
    state.ResumeTiming();
    testing::GapProbe probe;
    await(vault::shredFile(path));
    worst = std::max(worst, probe.worstMs());
  }
  state.counters["worst_gap_ms"] = worst;
  rt::plainFileSystem()->directory(dir)->remove(true);
}
BENCHMARK(BM_LoopGapDuringShred200MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The keyring stand-in: keys in memory.
class MemorySeal final : public desktop::SystemSeal {
 public:
  std::map<std::string, rt::SecureBytes> items;
  rt::Task<bool> works() override { co_return true; }
  rt::Task<desktop::SealedSecret> keep(desktop::VaultId id, rt::SecureBytes key) override {
    items[desktop::KeyringSeal::hexOf(id)] = std::move(key);
    co_return desktop::SealedSecret{1, {}};
  }
  rt::Task<rt::SecureBytes> fetch(desktop::VaultId id, int) override { co_return items.at(desktop::KeyringSeal::hexOf(id)); }
  rt::Task<bool> forget(desktop::VaultId id) override {
    items.erase(desktop::KeyringSeal::hexOf(id));
    co_return true;
  }
  rt::Task<std::optional<desktop::SealedSecret>> rehearse(desktop::VaultId, bool) override { co_return std::nullopt; }
};

void vaultWrites(benchmark::State& state, bool burst) {
  const std::string dir = scratch(burst ? "vault-burst" : "vault-each");
  rt::plainFileSystem()->directory(dir)->create(true);
  MemorySeal seal;
  auto v = std::make_unique<desktop::DesktopVault>(dir + "/vault.kv");
  await(v->createSealed(seal));
  // A vault of a lived-in size: 200 preference entries.
  for (int i = 0; i < 200; ++i) await(v->write("flutter.pref" + std::to_string(i), rt::SecureString(std::string(40, 'v'))));
  double worst = 0;
  double queueing = 0;  // the burst's own 100 calls, on the interface thread
  double making = 0;    // the burst's 100 secret values, made before it
  int round = 0;
  for (auto _ : state) {
    // The burst's values are made before it, as the callers that hand them
    // over would: each is a secret allocation of its own (a guarded, locked
    // mapping), which costs the thread that makes it, not the vault.
    std::vector<rt::SecureString> values;
    if (burst) {
      const auto madeFrom = std::chrono::steady_clock::now();
      for (int i = 0; i < 100; ++i) values.emplace_back(std::to_string(round * 100 + i));
      making = std::max(making, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - madeFrom).count());
    }
    testing::GapProbe probe;
    std::vector<rt::Task<void>> writes;
    const auto queuedFrom = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) {
      if (burst) {
        writes.push_back(v->write("flutter.pref" + std::to_string(i), std::move(values[i])));
      } else {
        await(v->write("flutter.pref" + std::to_string(i), rt::SecureString(std::to_string(round * 100 + i))));
      }
    }
    if (burst)
      queueing = std::max(queueing, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - queuedFrom).count());
    for (auto& w : writes) await(w);
    worst = std::max(worst, probe.worstMs());
    ++round;
  }
  state.counters["worst_gap_ms"] = worst;
  if (burst) {
    state.counters["queue_calls_ms"] = queueing;
    state.counters["make_values_ms"] = making;
  }
  v.reset();
  rt::plainFileSystem()->directory(dir)->remove(true);
}

void BM_LoopGapDuring100VaultWritesEach(benchmark::State& state) { vaultWrites(state, false); }
void BM_LoopGapDuring100VaultWritesBurst(benchmark::State& state) { vaultWrites(state, true); }
BENCHMARK(BM_LoopGapDuring100VaultWritesEach)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_LoopGapDuring100VaultWritesBurst)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The panic wipe over a lived-in set of folders: a 200 MB video, 200 photos, a
// database, the engine's folder with its keys and cache, the support and
// temporary folders; the wipe stays (no exit) and its shredding behind is
// awaited too.
void BM_LoopGapDuringWipe(benchmark::State& state) {
  const std::string dir = scratch("wipe");
  const std::string docs = dir + "/docs";
  const std::string support = dir + "/support";
  const std::string tmp = dir + "/tmp";
  auto mkdir = [](const std::string& d) { rt::plainFileSystem()->directory(d)->create(true); };
  db::setDocumentsDir(docs);
  rt::installSecureStorage(std::make_shared<rt::MemorySecureStorage>());
  rt::Preferences::installStore(std::make_shared<rt::MemoryPreferencesStore>());
  auto rig = std::make_shared<testing::StayingWipeRig>(docs, support, tmp);
  double worst = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (const auto& d : {docs + "/media", docs + "/tor/keys", docs + "/tor/cache", support, tmp + "/open"}) mkdir(d);
    makeFile(docs + "/media/video.mp4", 200LL << 20);
    for (int i = 0; i < 200; ++i) makeFile(docs + "/media/photo" + std::to_string(i) + ".jpg", 256 << 10);
    makeFile(docs + "/wrem.db", 16 << 20);
    makeFile(docs + "/tor/keys/secret_onion_key", 1 << 20);
    for (int i = 0; i < 100; ++i) makeFile(docs + "/tor/cache/c" + std::to_string(i), 64 << 10);
    makeFile(support + "/notes.txt", 1 << 20);
    makeFile(tmp + "/open/copy.pdf", 4 << 20);
    vault::wipeUnderWay() = false;
    state.ResumeTiming();
    testing::GapProbe probe;
    vault::WipeOptions o;
    o.stay = true;
    await(vault::wipeWrem(testing::StayingWipeRig::portsOf(rig), o));
    await(vault::wipeShredding());
    worst = std::max(worst, probe.worstMs());
  }
  state.counters["worst_gap_ms"] = worst;
  vault::wipeUnderWay() = false;
  rt::plainFileSystem()->directory(dir)->remove(true);
}
BENCHMARK(BM_LoopGapDuringWipe)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
