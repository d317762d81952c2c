// A Signal session under hostile messages: two parties hold a session, and
// what arrives (ordinary messages, openers, records of the session, bundles)
// comes from the input. A record the library answers after a message opened
// is one it can read again.
#include <cstdlib>
#include <memory>

#include "fuzz/fuzz_kit.h"
#include "fuzz/support/vs_kit.h"

using namespace velmo::fuzz;

namespace {
struct Fixture {
  VsParty alice{11}, bob{22};
  Buf recA, recB;
  Fixture() {
    recA = vsMust(vs_session_from_bundle, {alice.keyPair, le32(11), {}, bob.built(), le64(1000), {}})[0];
    auto opener = vsMust(vs_encrypt, {alice.keyPair, le32(11), recA, bufOf("hello"), le64(2000), {}});
    recA = opener[2];
    auto got = vsMust(vs_decrypt_prekey,
                      {bob.keyPair, le32(22), {}, opener[1], bob.oneTime, bob.signedRec, bob.kyberRec, {}});
    recB = got[1];
    auto answer = vsMust(vs_encrypt, {bob.keyPair, le32(22), recB, bufOf("answer"), le64(3000), {}});
    recB = answer[2];
    recA = vsMust(vs_decrypt_signal, {alice.keyPair, le32(11), recA, answer[1], {}})[1];
  }
};
Fixture& fx() {
  static Fixture* f = new Fixture;
  return *f;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fixture& f = fx();
  Input in(data, size);
  const std::uint8_t op = in.byte();
  int st = 0;
  Bufs out;
  switch (op % 6) {
    case 0:  // an ordinary message to Alice
      out = vsCall(vs_decrypt_signal, {f.alice.keyPair, le32(11), f.recA, bufOf(in.rest()), {}}, &st);
      if (st == 0) vsMust(vs_session_info, {out[1]});
      break;
    case 1:  // an opener to Bob with his pre-keys
      out = vsCall(vs_decrypt_prekey, {f.bob.keyPair, le32(22), {}, bufOf(in.rest()), f.bob.oneTime,
                                       f.bob.signedRec, f.bob.kyberRec, {}}, &st);
      if (st == 0) vsMust(vs_session_info, {out[1]});
      break;
    case 2:  // an opener to Bob's held session
      out = vsCall(vs_decrypt_prekey, {f.bob.keyPair, le32(22), f.recB, bufOf(in.rest()), {}, {}, {}, {}}, &st);
      break;
    case 3: {  // a damaged record of Alice's, then a message to seal and one to open on it
      Buf rec = bufOf(in.part());
      vsCall(vs_encrypt, {f.alice.keyPair, le32(11), rec, bufOf("x"), le64(4000), {}});
      vsCall(vs_decrypt_signal, {f.alice.keyPair, le32(11), rec, bufOf(in.rest()), {}});
      break;
    }
    case 4:  // a hostile bundle to start a session from
      vsCall(vs_session_from_bundle, {f.alice.keyPair, le32(11), f.recA, bufOf(in.rest()), le64(5000), {}});
      break;
    default: {  // Bob's messages with bytes changed by the input
      auto sealed = vsMust(vs_encrypt, {f.bob.keyPair, le32(22), f.recB, bufOf(in.part()), le64(6000), {}});
      Buf ct = sealed[1];
      while (!in.empty() && !ct.empty()) {
        const std::uint16_t at = in.u16();
        ct[at % ct.size()] ^= in.byte();
      }
      vsCall(vs_decrypt_signal, {f.alice.keyPair, le32(11), f.recA, ct, {}}, &st);
      break;
    }
  }
  return 0;
}

void velmo::fuzz::writeSeeds(const std::string& dir) {
  Fixture& f = fx();
  auto toAlice = vsMust(vs_encrypt, {f.bob.keyPair, le32(22), f.recB, bufOf("to alice"), le64(7000), {}});
  writeSeed(dir, "message_to_alice", std::string(1, 0) + strOf(toAlice[1]));
  // A fresh opener from a third party to Bob.
  VsParty carol(33);
  Buf rec = vsMust(vs_session_from_bundle, {carol.keyPair, le32(33), {}, f.bob.built(), le64(1000), {}})[0];
  auto opener = vsMust(vs_encrypt, {carol.keyPair, le32(33), rec, bufOf("from carol"), le64(2000), {}});
  writeSeed(dir, "opener_to_bob", std::string(1, 1) + strOf(opener[1]));
  writeSeed(dir, "opener_to_held", std::string(1, 2) + strOf(opener[1]));
  writeSeed(dir, "damaged_record", std::string(1, 3) + part(strOf(f.recA)) + strOf(toAlice[1]));
  writeSeed(dir, "bundle", std::string(1, 4) + strOf(carol.built()));
  writeSeed(dir, "bent_message", std::string(1, 5) + part("plain") + std::string("\x05\x00\x01\x30\x00\x80", 6));
}
