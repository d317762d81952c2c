// One onion drain of 100 garbage frames against 200 stored sessions, with a
// genuine frame behind them, through the messaging pipeline (Receive, Filing
// and the message path over the everyday database): the garbage frames are
// well-formed Signal messages of a session that is gone, so that every trial
// runs the whole decryption and fails. Reported: the longest stretch of work
// on the interface thread between two turns of a 2 ms probe timer, as that
// thread's own CPU time (worst_stretch_ms, goal: at most 8 ms; on a loaded
// machine the wall-clock gap, worst_gap_ms, also counts the time the thread
// waited for a CPU), and on which drain the genuine frame was filed as a
// message row (filed_on_drain, goal: 2, the next one).
//
// Measured (Release, on 8 shared cores at a load of 12-18, so the figures
// spread widely): worst_stretch_ms 13.6-14.3 with the opening decryption on
// the interface thread, 15.2 after it moved to a worker (no change beyond the
// spread: the stretches are chains of small answered steps, not the
// library), filed_on_drain 2 both times.
#include <benchmark/benchmark.h>

#include "app/db/onion_retry_rows.h"
#include "bench/receive_rig.h"
#include "messaging/wire/envelope.h"

namespace {
using namespace velmo;
using namespace velmo::bench;

constexpr int kSessions = 200;
constexpr int kGarbage = 100;

struct GarbageWorld : ReceiveWorld {
  std::unique_ptr<Party> peer, alice, mallory;

  GarbageWorld() : ReceiveWorld("receive") {
    // 200 stored sessions, each an accepted contact seen more recently than alice.
    peer = party(dir, "peer");
    for (int i = 0; i < kSessions; ++i) {
      const std::string id = "p" + std::to_string(i);
      settle(bob().processBundle(id, signal::SignalSession::cardBundle(settle(peer->s->makeBundleB64()))));
      accepted(id, 1000 + i);
    }
    // Alice and mallory have answered sessions with bob; mallory's is then gone.
    alice = pairedParty("alice");
    mallory = pairedParty("mallory");
    settle(bob().sessionStore().remove("mallory"));
    accepted("alice", 1);
  }
};

GarbageWorld& world() {
  static GarbageWorld* w = new GarbageWorld();
  return *w;
}

void BM_GarbageOnionFramesAgainstStoredSessions(benchmark::State& state) {
  auto& w = world();
  double worstGap = 0, worstStretch = 0;
  int filedOn = 0;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> frames;
    for (int i = 0; i < kGarbage; ++i) {
      frames.push_back(settle(w.mallory->s->encryptTo("bob", "wrem/1:{\"t\":\"junk " + std::to_string(i) + "\"}")));
    }
    const std::string uid = "genuine-" + std::to_string(round++);
    messaging::WrapArgs args;
    args.msgUid = uid;
    args.writtenAt = rt::appClock().nowMs();
    frames.push_back(settle(w.alice->s->encryptTo("bob", messaging::wrapMessage("genuine", args))));
    const std::string filedSql = "SELECT COUNT(*) FROM messages WHERE msg_uid = '" + uid + "'";
    state.ResumeTiming();
    filedOn = 0;
    StretchProbe probe;
    for (int drain = 1; drain <= 8 && filedOn == 0; ++drain) {
      settle(w.receive().receiveOnion(drain == 1 ? frames : std::vector<std::string>{}));
      if (w.count(filedSql) > 0) filedOn = drain;
    }
    worstGap = std::max(worstGap, probe.worstGapMs());
    worstStretch = std::max(worstStretch, probe.worstStretchMs());
    state.PauseTiming();
    // What is left waits no longer than this round.
    while (!settle(db::framesToRetry(*w.conn)).empty()) settle(w.receive().receiveOnion({}));
    state.ResumeTiming();
  }
  state.counters["worst_gap_ms"] = worstGap;
  state.counters["worst_stretch_ms"] = worstStretch;
  state.counters["filed_on_drain"] = filedOn;
  if (filedOn != 2) {
    const std::string why = "the genuine frame was not filed by the next drain (filed on drain " +
                            std::to_string(filedOn) + ", 0: never)";
    state.SkipWithError(why.c_str());
  }
}
BENCHMARK(BM_GarbageOnionFramesAgainstStoredSessions)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  rt::bindInterfaceThread();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
