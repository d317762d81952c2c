// One relay poll of 200 messages from 20 contacts (ten each, in send order)
// opened by the Signal library and filed by the messaging pipeline (Receive,
// Filing and the message path) into the everyday SQLCipher database, each
// message a row with its receipt sent. Reported: the longest stretch of work
// on the interface thread between two turns of a 2 ms probe timer, as that
// thread's own CPU time (worst_stretch_ms, goal: at most 8 ms; worst_gap_ms
// is the wall-clock gap, which also counts the waits for a CPU on a loaded
// machine), and the interface thread's CPU time per message
// (ui_ms_per_message, goal: at most 2 ms).
//
// Measured (Release, on 8 shared cores at a load of 12-18, so the figures
// spread widely):
//   at first: worst_stretch_ms 33-108, ui_ms_per_message 1.9-3.4; the longest
//     stretch was the poll's 200 guarded texts released one after another;
//   with that release on a worker: worst_stretch_ms 8.6-16, 2.4-3.0 ms;
//   with the decryption on a worker too: worst_stretch_ms 12.6-25, 2.2-3.8 ms
//     (within the spread). What remains is the interface thread's share of
//     each database round trip (waking the database worker, taking its
//     answer), and answers that come while the posted queue is drained run in
//     the same turn of the loop, so that a chain of them holds the timers off.
#include <benchmark/benchmark.h>

#include "bench/receive_rig.h"
#include "messaging/wire/envelope.h"

namespace {
using namespace velmo;
using namespace velmo::bench;

constexpr int kContacts = 20;
constexpr int kEach = 10;

struct FilingWorld : ReceiveWorld {
  std::vector<std::unique_ptr<Party>> contacts;

  FilingWorld() : ReceiveWorld("filing") {
    for (int i = 0; i < kContacts; ++i) {
      const std::string name = "c" + std::to_string(i);
      contacts.push_back(pairedParty(name));
      accepted(name, 100 + i);
      // Listening maps each contact's relay key to the contact.
      messaging->arrivals().peerOfTag[tagOf(name)] = name;
    }
  }
  static std::string tagOf(const std::string& name) { return "key-" + name; }
};

FilingWorld& world() {
  static FilingWorld* w = new FilingWorld();
  return *w;
}

void BM_FilingARelayPollOf200Messages(benchmark::State& state) {
  auto& w = world();
  double worstGap = 0, worstStretch = 0, perMessage = 0;
  std::int64_t missing = 0;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Each contact's messages in the order it sealed them, the contacts
    // interleaved as a poll brings them.
    std::vector<std::vector<std::string>> sealed(kContacts);
    const std::int64_t now = rt::appClock().nowMs();
    for (int i = 0; i < kContacts; ++i) {
      for (int k = 0; k < kEach; ++k) {
        messaging::WrapArgs args;
        args.msgUid = "r" + std::to_string(round) + "-" + std::to_string(i) + "-" + std::to_string(k);
        args.writtenAt = now + k;
        const std::string text = "message " + std::to_string(k) + " of round " + std::to_string(round);
        sealed[i].push_back(settle(w.contacts[i]->s->encryptTo("bob", messaging::wrapMessage(text, args))));
      }
    }
    std::vector<engine::RelayMsg> poll;
    for (int k = 0; k < kEach; ++k) {
      for (int i = 0; i < kContacts; ++i) {
        poll.push_back(engine::RelayMsg{rt::SecureString(sealed[i][k]), FilingWorld::tagOf(w.contacts[i]->name)});
      }
    }
    const std::int64_t before = w.count("SELECT COUNT(*) FROM messages WHERE direction = 'in'");
    auto held = std::make_shared<std::map<std::int64_t, std::string>>();
    state.ResumeTiming();
    StretchProbe probe;
    const std::vector<std::int64_t> failed = settle(w.receive().receiveRelay(std::move(poll), held, {}, {}));
    const double spent = probe.cpuSpentMs();
    worstGap = std::max(worstGap, probe.worstGapMs());
    worstStretch = std::max(worstStretch, probe.worstStretchMs());
    perMessage = std::max(perMessage, spent / (kContacts * kEach));
    state.PauseTiming();
    const std::int64_t filed = w.count("SELECT COUNT(*) FROM messages WHERE direction = 'in'") - before;
    missing = std::max<std::int64_t>(missing, kContacts * kEach - filed + static_cast<std::int64_t>(failed.size()));
    ++round;
    state.ResumeTiming();
  }
  state.counters["worst_gap_ms"] = worstGap;
  state.counters["worst_stretch_ms"] = worstStretch;
  state.counters["ui_ms_per_message"] = perMessage;
  state.counters["receipts_sent"] = w.io->sends;
  if (missing != 0) state.SkipWithError("not every message of the poll was filed");
}
BENCHMARK(BM_FilingARelayPollOf200Messages)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  rt::bindInterfaceThread();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
