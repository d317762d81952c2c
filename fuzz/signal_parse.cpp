// The Signal library's readers of outside bytes through its exports: the
// signed frames of first contact (vs_parse), bundles, openers' headers,
// pre-key and session records, and signatures. Every answer the library gives
// is a frame it can read back.
#include <sodium.h>

#include "fuzz/fuzz_kit.h"
#include "fuzz/support/vs_kit.h"

using namespace velmo::fuzz;

namespace {
const char* const kFormats[] = {"hello", "invite", "heal", "device-list", "device-bundle"};

Buf take(Input& in, bool last) { return bufOf(last ? in.rest() : in.part()); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const std::uint8_t op = in.byte();
  switch (op % 14) {
    case 0: case 1: case 2: case 3: case 4: {
      Buf bytes = take(in, false);
      vsCall(vs_parse, {bufOf(kFormats[op % 14]), bytes, take(in, true)});
      break;
    }
    case 5: vsCall(vs_bundle_parse, {take(in, true)}); break;
    case 6: vsCall(vs_prekey_message_info, {take(in, true)}); break;
    case 7: vsCall(vs_prekey_public, {le32(in.byte() % 4), take(in, true)}); break;
    case 8: vsCall(vs_session_info, {take(in, true)}); break;
    case 9: {
      Buf a = take(in, false);
      vsCall(vs_session_promote, {a, take(in, true)});
      break;
    }
    case 10: {
      Buf rec = take(in, false);
      vsCall(vs_session_drop_below, {rec, le32(in.byte())});
      break;
    }
    case 11: {
      Buf pub = take(in, false), msg = take(in, false);
      vsCall(vs_verify, {pub, msg, take(in, true)});
      break;
    }
    case 12: {
      Buf pub = take(in, false), ctx = take(in, false), msg = take(in, false);
      vsCall(vs_verify_ctx, {pub, ctx, msg, take(in, true)});
      break;
    }
    default: {  // a request frame as it comes, fields and all
      const std::string raw = in.rest();
      std::uint8_t* out = nullptr;
      std::size_t outLen = 0;
      vs_parse(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size(), &out, &outLen);
      vs_free(out, outLen);
      break;
    }
  }
  return 0;
}

namespace {
// Big-endian writer of the frames' integers.
struct Out {
  Buf b;
  Out& u8(std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  Out& u16(std::uint32_t v) { return u8(v >> 8).u8(v); }
  Out& u32(std::uint32_t v) { return u16(v >> 16).u16(v); }
  Out& u64(std::uint64_t v) { return u32(static_cast<std::uint32_t>(v >> 32)).u32(static_cast<std::uint32_t>(v)); }
  Out& raw(const Buf& x) {
    b.insert(b.end(), x.begin(), x.end());
    return *this;
  }
  Out& raw(const std::string& s) { return raw(bufOf(s)); }
};
std::uint32_t rd32(const Buf& b) { return b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24; }

Buf block(const VsParty& p, bool withOneTime) {
  const Bufs& f = p.bundle;
  Out o;
  o.u32(p.reg).u8(1).u8(withOneTime ? 2 : 0);
  o.u32(rd32(f[4])).raw(f[5]).raw(f[6]).u32(rd32(f[7])).raw(f[8]).raw(f[9]);
  if (withOneTime) o.u32(rd32(f[2])).raw(f[3]);
  return o.b;
}
Buf signedBy(const VsParty& p, const std::string& ctx, const Buf& body) {
  Buf frame = body;
  auto sig = vsMust(vs_sign, {p.keyPair, bufOf(ctx), body})[0];
  frame.insert(frame.end(), sig.begin(), sig.end());
  return frame;
}
Buf inviteOf(const VsParty& p, const Buf& blk) {
  Out o;
  o.raw("VIN4").u8(1).u16(1 | (blk.empty() ? 0 : 2)).u32(480000).u32(480168).raw(Buf(16, 0x1d)).raw(p.pub)
      .raw(Buf(32, 0xfc)).raw(blk);
  return signedBy(p, "invite", o.b);
}
std::string seedOf(std::uint8_t op, std::initializer_list<Buf> parts, const Buf& last) {
  std::string s(1, static_cast<char>(op));
  for (const auto& p : parts) s += part(strOf(p));
  return s + strOf(last);
}
}  // namespace

void velmo::fuzz::writeSeeds(const std::string& dir) {
  VsParty a(11), b(22);
  const Buf invite = inviteOf(a, block(a, true));
  writeSeed(dir, "invite", seedOf(1, {invite}, {}));
  Out hello;
  hello.raw("VHL1").u8(1).raw(Buf(16, 0)).raw(b.pub).raw(inviteOf(a, {}));
  writeSeed(dir, "hello", seedOf(0, {signedBy(a, "hello", hello.b)}, {}));
  Out heal;
  heal.raw("VHB1").u8(1).u8(1).u32(490000).raw(Buf(16, 9)).raw(a.pub).raw(b.pub).u32(489984).raw(block(a, false));
  writeSeed(dir, "heal", seedOf(2, {signedBy(a, "heal", heal.b)}, {}));
  Out list;
  list.raw("VDL2").raw(a.pub).u64(12).u8(2);
  list.u8(1).raw(a.pub).u8(1).u32(100).u8(2).raw(b.pub).u8(0).u32(101);
  writeSeed(dir, "device_list", seedOf(3, {signedBy(a, "device-list", list.b)}, {}));
  Out devBundle;
  devBundle.raw("VDB1").u8(1).raw(block(a, false));
  writeSeed(dir, "device_bundle", seedOf(4, {devBundle.b}, a.pub));
  writeSeed(dir, "bundle", seedOf(5, {}, a.built()));
  const Buf rec = vsMust(vs_session_from_bundle, {b.keyPair, le32(22), {}, a.built(), le64(1000), {}})[0];
  const auto sealed = vsMust(vs_encrypt, {b.keyPair, le32(22), rec, bufOf("hi"), le64(2000), {}});
  writeSeed(dir, "opener_info", seedOf(6, {}, sealed[1]));
  writeSeed(dir, "prekey_signed", seedOf(7, {}, Buf{1}) + strOf(a.signedRec));
  writeSeed(dir, "prekey_kyber", seedOf(7, {}, Buf{2}) + strOf(a.kyberRec));
  writeSeed(dir, "session_info", seedOf(8, {}, sealed[2]));
  writeSeed(dir, "session_promote", seedOf(9, {sealed[2]}, rec));
  writeSeed(dir, "session_drop", seedOf(10, {sealed[2]}, Buf{4}));
  const Buf msg = bufOf("message");
  writeSeed(dir, "verify", seedOf(11, {a.pub, a.bundle[5]}, a.bundle[6]));
  writeSeed(dir, "verify_ctx", seedOf(12, {a.pub, bufOf("hello"), msg}, vsMust(vs_sign, {a.keyPair, bufOf("hello"), msg})[0]));
  writeSeed(dir, "raw_frame", std::string(1, 13) + strOf(velmo::vs::frame({bufOf("invite"), invite, {}})));
}
