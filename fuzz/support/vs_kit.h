#pragma once
// Calls the Signal library's operations (linked in) the way the application
// does: a frame of fields in, a status and a frame of fields out.
#include <string>
#include <vector>

#include "native/signal/vs.h"
#include "native/signal/vs_frame.h"

namespace velmo::fuzz {

using Buf = std::vector<std::uint8_t>;
using Bufs = std::vector<Buf>;

inline Bufs vsCall(vs_op op, const Bufs& in, int* status = nullptr) {
  const Buf req = vs::frame(in);
  std::uint8_t* out = nullptr;
  std::size_t outLen = 0;
  const int st = op(req.data(), req.size(), &out, &outLen);
  if (status) *status = st;
  Bufs fields;
  if (st == 0 && out) {
    try {
      fields = vs::unframe(out, outLen);
    } catch (const vs::Failure&) {
      __builtin_trap();  // the library answered a frame it cannot read back
    }
  }
  vs_free(out, outLen);
  return fields;
}

// As vsCall, for steps of a fixture that must hold.
inline Bufs vsMust(vs_op op, const Bufs& in) {
  int st = 0;
  Bufs out = vsCall(op, in, &st);
  if (st != 0) __builtin_trap();
  return out;
}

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
inline Buf bufOf(const std::string& s) { return Buf(s.begin(), s.end()); }
inline std::string strOf(const Buf& b) { return std::string(b.begin(), b.end()); }

// One identity with a card's pre-keys (one-time 5, signed 7, post-quantum 9).
struct VsParty {
  Buf keyPair, pub, oneTime, signedRec, kyberRec;
  std::uint32_t reg = 0;
  Bufs bundle;  // the bundle_build fields
  explicit VsParty(std::uint32_t regId) : reg(regId) {
    auto id = vsMust(vs_identity_generate, {});
    keyPair = id[0];
    pub = id[1];
    auto spk = vsMust(vs_signed_prekey_generate, {keyPair, le32(7), le64(1000)});
    auto kyb = vsMust(vs_kyber_prekey_generate, {keyPair, le32(9), le64(1000)});
    auto ot = vsMust(vs_prekey_generate, {le32(5)});
    signedRec = spk[0];
    kyberRec = kyb[0];
    oneTime = ot[0];
    bundle = {le32(reg), le32(1), le32(5), ot[1], le32(7), spk[1], spk[2], le32(9), kyb[1], kyb[2], pub};
  }
  Buf built() const { return vsMust(vs_bundle_build, bundle)[0]; }
};

}  // namespace velmo::fuzz
