#pragma once
// Calls the built Signal library through its exports, as the application does,
// and keeps two-party fixtures (identities with their pre-keys) for tests.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "native/testkit/native_kit.h"

namespace velmo::testing {

using Buf = std::vector<std::uint8_t>;
using Bufs = std::vector<Buf>;

inline Buf le32(std::uint32_t v) {
  Buf b(4);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return b;
}
inline Buf le64(std::uint64_t v) {
  Buf b(8);
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return b;
}
inline std::uint32_t rd32(const Buf& b) {
  EXPECT_GE(b.size(), 4u);
  return b.size() < 4 ? 0 : b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}
inline Buf text(const std::string& s) { return Buf(s.begin(), s.end()); }

struct VsStatus : std::runtime_error {
  int code;
  explicit VsStatus(int c) : std::runtime_error("status " + std::to_string(c)), code(c) {}
};

class Vs {
 public:
  Vs() : lib_(testkit::libDir() + "/libvelmo_signal.so") {}
  Bufs call(const std::string& op, const Bufs& in) const {
    int st = 0;
    auto out = testkit::vsCall(lib_, ("vs_" + op).c_str(), in, &st);
    if (st) throw VsStatus(st);
    return out;
  }
  int status(const std::string& op, const Bufs& in) const {
    int st = 0;
    testkit::vsCall(lib_, ("vs_" + op).c_str(), in, &st);
    return st;
  }
  const testkit::NativeLibrary& lib() const { return lib_; }

 private:
  testkit::NativeLibrary lib_;
};

// One identity with its pre-key records, as a store would keep them.
struct Party {
  Buf keyPair, pub;
  std::uint32_t reg = 0;
  std::map<std::uint32_t, Buf> oneTime, signedKeys, kyber;
  Bufs bundle;  // the bundle_build fields for one of its cards

  Party(const Vs& vs, std::uint32_t regId, bool withOneTime = true) : reg(regId) {
    auto id = vs.call("identity_generate", {});
    keyPair = id[0];
    pub = id[1];
    auto spk = vs.call("signed_prekey_generate", {keyPair, le32(7), le64(1000)});
    signedKeys[7] = spk[0];
    auto kyb = vs.call("kyber_prekey_generate", {keyPair, le32(9), le64(1000)});
    kyber[9] = kyb[0];
    Buf otId, otPub;
    if (withOneTime) {
      auto ot = vs.call("prekey_generate", {le32(5)});
      oneTime[5] = ot[0];
      otId = le32(5);
      otPub = ot[1];
    }
    bundle = {le32(reg), le32(1), otId, otPub, le32(7), spk[1], spk[2], le32(9), kyb[1], kyb[2], pub};
  }
  Buf builtBundle(const Vs& vs) const { return vs.call("bundle_build", bundle)[0]; }
};

// A session between two parties: encrypts and decrypts through the exports,
// keeping each side's record.
struct Pair {
  const Vs& vs;
  Party& a;
  Party& b;
  Buf recA, recB;

  Pair(const Vs& v, Party& pa, Party& pb) : vs(v), a(pa), b(pb) {
    recA = vs.call("session_from_bundle", {a.keyPair, le32(a.reg), {}, b.builtBundle(vs), le64(1000), {}})[0];
  }
  // Seals from a (true) or b; answers (kind, ciphertext).
  std::pair<std::uint32_t, Buf> seal(bool fromA, const Buf& plain) {
    Party& me = fromA ? a : b;
    Buf& rec = fromA ? recA : recB;
    auto out = vs.call("encrypt", {me.keyPair, le32(me.reg), rec, plain, le64(2000), {}});
    rec = out[2];
    return {rd32(out[0]), out[1]};
  }
  // Opens at the other side; the record moves on only when it opens.
  Buf open(bool toB, std::uint32_t kind, const Buf& ct) {
    Party& me = toB ? b : a;
    Buf& rec = toB ? recB : recA;
    if (kind == 3) {
      auto info = vs.call("prekey_message_info", {ct});
      Buf ot, spk, kyb;
      if (!info[2].empty()) ot = me.oneTime.count(rd32(info[2])) ? me.oneTime[rd32(info[2])] : Buf{};
      if (me.signedKeys.count(rd32(info[3]))) spk = me.signedKeys[rd32(info[3])];
      if (!info[4].empty() && me.kyber.count(rd32(info[4]))) kyb = me.kyber[rd32(info[4])];
      auto out = vs.call("decrypt_prekey", {me.keyPair, le32(me.reg), rec, ct, ot, spk, kyb, {}});
      rec = out[1];
      return out[0];
    }
    auto out = vs.call("decrypt_signal", {me.keyPair, le32(me.reg), rec, ct, {}});
    rec = out[1];
    return out[0];
  }
};

}  // namespace velmo::testing
