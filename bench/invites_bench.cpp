// Reading a scanned or pasted v4 invite link: the strict link reader and the
// library's parse and signature check of a frame that carries a bundle block,
// then the reader's time window.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include "contacts/frame.h"
#include "contacts/invite_links.h"
#include "runtime/secure.h"
#include "signal_ffi/velmo_signal.h"

using namespace velmo;
using namespace velmo::contacts;

namespace {

// A main invite's link as the upkeep writes it: face, onion key and bundle block.
std::string mainInviteLink(const signal::VelmoSignal& lib) {
  rt::SecureBytes priv = rt::randomSecret(32);
  const signal::LsIdentity id = lib.identityFromPrivate(priv.span());
  const std::int64_t now = 1'700'000'000'000;
  BundleBlockFields b;
  b.kyber = lib.kyberPreKey(id, 7, now);
  b.registrationId = 1234;
  b.signedPreKey = lib.signedPreKey(id, 8, now);
  Vin4Fields f;
  f.bundle = bundleBlock(b);
  f.issuedHour = unixHours();
  f.expiresHour = f.issuedHour + 8760;
  unsigned char edPk[crypto_sign_PUBLICKEYBYTES], edSk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(edPk, edSk);
  const Bytes text = faceText(id.publicKey, Bytes(16, 7));
  Bytes faceSig(64);
  crypto_sign_detached(faceSig.data(), nullptr, text.data(), text.size(), edSk);
  sodium_memzero(edSk, sizeof edSk);
  f.face = Face{Bytes(edPk, edPk + 32), faceSig};
  f.onionKey = Bytes(32, 5);
  f.firstContactKey = Bytes(32, 6);
  f.inviteId = Bytes(16, 7);
  f.identityKey = id.publicKey;
  const Bytes body = vin4Body(f);
  Bytes frame = body;
  const Bytes sig = lib.sign(id, signal::LsSigContext::invite, body);
  frame.insert(frame.end(), sig.begin(), sig.end());
  return inviteLink(frame);
}

}  // namespace

static void BM_ReadV4InviteLink(benchmark::State& s) {
  if (sodium_init() < 0) s.SkipWithError("sodium");
  const signal::VelmoSignal& lib = signal::VelmoSignal::shared();
  const std::string link = mainInviteLink(lib);
  for (auto _ : s) {
    auto frame = inviteOfLink(link);
    if (!frame) s.SkipWithError("the link did not read");
    benchmark::DoNotOptimize(readInvite(lib, *frame));
  }
  s.counters["link_chars"] = static_cast<double>(link.size());
}
BENCHMARK(BM_ReadV4InviteLink)->Unit(benchmark::kMicrosecond);

static void BM_StrictLinkReaderOnly(benchmark::State& s) {
  const std::string link = inviteLink(Bytes(2200, 0x5A));
  for (auto _ : s) benchmark::DoNotOptimize(inviteOfLink(link));
}
BENCHMARK(BM_StrictLinkReaderOnly)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
