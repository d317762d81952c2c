// Test builds only: classic (version 3) sessions, which the library no longer
// makes from bundles, so that the downgrade and restart paths can be tested.
#ifdef VELMO_TEST_HOOKS
#include "native/signal/vs.h"
#include "native/signal/vs_keys.h"
#include "native/signal/vs_session.h"

namespace velmo::vs {
namespace {

Fields classicSession(const Fields& in) {
  if (in.size() < 5) throw Failure(kBadArgument, "five fields");
  const Identity a = identityOf(viewOf(in[0]));
  const std::uint32_t regA = u32(in[1]);
  const Identity b = identityOf(viewOf(in[2]));
  const std::uint32_t regB = u32(in[3]);
  const bool answered = u32(in[4]) != 0;
  const SignedPreKey spk = makeSigned(b, 1, 0);
  Bundle bundle;
  bundle.registrationId = regB;
  bundle.signedId = spk.id;
  bundle.signedKey = public33(spk.pub);
  bundle.signedSig = toBytes(spk.sig.view());
  bundle.identity = b.public33();
  Record recA;
  recA.install(initiate(a, regA, bundle, 0, 3));
  if (!answered) return {toField(viewOf(encodeRecord(recA))), Field{}};
  // One message each way, so that both sides can send.
  const Sealed opener = encryptOn(*recA.current, {});
  const PreKeyMessage m = parsePreKeyMessage(viewOf(opener.ciphertext));
  Record recB;
  recB.install(respond(b, regB, m, spk, nullptr, nullptr));
  if (!decryptOn(*recB.current, viewOf(m.message))) throw Failure(kBadMessage, "the classic opener did not open");
  const Sealed reply = encryptOn(*recB.current, {});
  if (!decryptOn(*recA.current, viewOf(reply.ciphertext))) throw Failure(kBadMessage, "the classic reply did not open");
  return {toField(viewOf(encodeRecord(recA))), toField(viewOf(encodeRecord(recB)))};
}

}  // namespace
}  // namespace velmo::vs

extern "C" int32_t vs_test_classic_session(const uint8_t* req, size_t req_len, uint8_t** out, size_t* out_len) {
  return velmo::vs::serve(req, req_len, out, out_len, [](const velmo::vs::Fields& in) {
    velmo::vs::cryptoReady();
    return velmo::vs::classicSession(in);
  });
}
#endif
