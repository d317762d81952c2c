// The door frame of a 98 KiB envelope under identity 2, with identity 0 and
// two retired identities as the other faces (goal: at most 2 ms). One run
// has its bulk outside the content members (the whole envelope is scanned),
// one inside the message text (rewritten around, never scanned).
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <nlohmann/json.hpp>

#include "contacts/doors.h"
#include "runtime/encoding.h"

using namespace velmo;
using namespace velmo::contacts;

namespace {

constexpr std::size_t kEnvelopeBytes = 98 * 1024;

std::string randomHex(std::size_t bytes) {
  Bytes b(bytes);
  randombytes_buf(b.data(), b.size());
  return rt::toHex(b);
}

struct Faces {
  IdentityFace face;
  std::vector<IdentityFace> others;
  std::vector<std::string> ids, xs;
  Faces() {
    face.id = 2;
    face.xPub = randomHex(32);
    face.avatar = 5;
    IdentityFace main;
    main.xPub = randomHex(32);
    main.boundId = "alice-account-0001";
    main.edPub = randomHex(32);
    main.onion = "abcdefghijklmnopqrstuvwxyz234567abcdefghijklmnopqrstuv.onion";
    main.handle = "alice.handle";
    main.fcKeys = {randomHex(32)};
    others.push_back(main);
    for (int id : {3, 4}) {
      IdentityFace retired;
      retired.id = id;
      retired.xPub = randomHex(32);
      others.push_back(retired);
    }
    ids.push_back(face.memberId());
    xs.push_back(face.xPub);
    for (const IdentityFace& o : others) {
      ids.push_back(o.memberId());
      xs.push_back(o.xPub);
    }
  }
};

// An envelope of about 98 KiB: the sender block of identity 0 and the bulk
// (base64 of random bytes) under `member`.
std::string envelope(const Faces& f, const std::string& member) {
  nlohmann::ordered_json j;
  j["h"] = *f.others[0].boundId;
  j["e"] = *f.others[0].edPub;
  j["o"] = *f.others[0].onion;
  j["x"] = f.others[0].xPub;
  j["m"] = "hello";
  j["r"] = *f.others[0].boundId;
  const std::size_t rawBytes = (kEnvelopeBytes - 400) * 3 / 4;
  Bytes bulk(rawBytes);
  randombytes_buf(bulk.data(), bulk.size());
  j[member] = rt::toBase64(bulk);
  return "wrem/1:" + j.dump();
}

void run(benchmark::State& state, const std::string& member) {
  const Faces f;
  const std::string frame = envelope(f, member);
  state.counters["bytes"] = static_cast<double>(frame.size());
  for (auto _ : state) {
    std::string door = doorFrame(frame, f.face, f.others, f.ids, f.xs);
    benchmark::DoNotOptimize(door);
  }
}

void BM_DoorFrameScanned98KiB(benchmark::State& state) { run(state, "blob"); }
void BM_DoorFrameContent98KiB(benchmark::State& state) { run(state, "m"); }

}  // namespace

BENCHMARK(BM_DoorFrameScanned98KiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DoorFrameContent98KiB)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (sodium_init() < 0) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
