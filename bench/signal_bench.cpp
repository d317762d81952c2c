// The Signal library: ML-KEM-1024 key generation, encapsulation and
// decapsulation, and sealing a 1 KiB envelope through the encrypt operation
// (the record read, the message sealed, the new record written).
#include <benchmark/benchmark.h>

#include "native/signal/vs.h"
#include "native/signal/vs_mlkem.h"
#include "native/signal/vs_session.h"

using namespace velmo::vs;

static void BM_MlKem1024KeyGen(benchmark::State& s) {
  cryptoReady();
  for (auto _ : s) benchmark::DoNotOptimize(mlkem::keyGen());
}
BENCHMARK(BM_MlKem1024KeyGen)->Unit(benchmark::kMicrosecond);

static void BM_MlKem1024Encaps(benchmark::State& s) {
  cryptoReady();
  const auto kp = mlkem::keyGen();
  for (auto _ : s) benchmark::DoNotOptimize(mlkem::encapsulate(viewOf(kp.ek)));
}
BENCHMARK(BM_MlKem1024Encaps)->Unit(benchmark::kMicrosecond);

static void BM_MlKem1024Decaps(benchmark::State& s) {
  cryptoReady();
  const auto kp = mlkem::keyGen();
  const auto enc = mlkem::encapsulate(viewOf(kp.ek));
  for (auto _ : s) benchmark::DoNotOptimize(mlkem::decapsulate(viewOf(kp.dk), viewOf(enc->ciphertext)));
}
BENCHMARK(BM_MlKem1024Decaps)->Unit(benchmark::kMicrosecond);

namespace {
Field f(const Bytes& b) { return Field(b.begin(), b.end()); }
Fields call(int32_t (*op)(const uint8_t*, size_t, uint8_t**, size_t*), const Fields& in) {
  const auto req = frame(in);
  uint8_t* out = nullptr;
  size_t len = 0;
  if (op(req.data(), req.size(), &out, &len) != 0) throw std::runtime_error("call failed");
  Fields res = unframe(out, len);
  vs_free(out, len);
  return res;
}
}  // namespace

// An answered post-quantum session in its steady state: the sender's record
// goes in, the sealed message and the new record come out.
static void BM_SealOneKibEnvelope(benchmark::State& s) {
  cryptoReady();
  const Identity a = identityGenerate(), b = identityGenerate();
  const SignedPreKey spk = makeSigned(b, 1, 0);
  const KyberPreKey ky = makeKyber(b, 2, 0);
  Bundle bu;
  bu.registrationId = 2;
  bu.signedId = 1;
  bu.signedKey = public33(spk.pub);
  bu.signedSig = toBytes(spk.sig.view());
  bu.kyberId = 2;
  bu.kyberKey = ky.public1569();
  bu.kyberSig = toBytes(ky.sig.view());
  bu.identity = b.public33();
  State sa = initiate(a, 1, bu, 0, 4);
  const Sealed op = encryptOn(sa, toBytes("open"));
  const PreKeyMessage m = parsePreKeyMessage(viewOf(op.ciphertext));
  State sb = respond(b, 2, m, spk, &ky, nullptr);
  decryptOn(sb, viewOf(m.message));
  for (int i = 0; i < 10; ++i) {  // a few turns, so both sides run the post-quantum ratchet
    decryptOn(sa, viewOf(encryptOn(sb, toBytes("x")).ciphertext));
    decryptOn(sb, viewOf(encryptOn(sa, toBytes("y")).ciphertext));
  }
  Record rec;
  rec.install(sa);
  Field record = f(encodeRecord(rec));
  const Field keyPair = f(keyPairBytes(a));
  const Field reg = fieldU32(1), time = fieldU64(1), plain(847 + 177, 'e');  // a padded 1 KiB envelope
  for (auto _ : s) {
    Fields out = call(vs_encrypt, {keyPair, reg, record, plain, time, {}});
    record = std::move(out[2]);
  }
}
BENCHMARK(BM_SealOneKibEnvelope)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
