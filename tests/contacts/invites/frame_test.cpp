// The invite frame: the body's exact bytes, the length guards, bundle blocks,
// the reader's time window and the tie-break of crossed hellos.
#include "contacts/frame.h"

#include "tests/contacts/invites/invite_kit.h"

using namespace velmo;
using namespace velmo::contacts;
using namespace velmo::contacts::test;

namespace {

Bytes run8(std::uint8_t first, std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + i);
  return b;
}

Vin4Fields bareFields() {
  Vin4Fields f;
  f.issuedHour = 0x00123456;
  f.expiresHour = 0x00125B66;
  f.inviteId = run8(0x01, 16);
  f.identityKey = run8(0x20, 33);
  f.identityKey[0] = 5;
  f.firstContactKey = run8(0x60, 32);
  return f;
}

std::string hexRun(std::uint8_t first, std::size_t n) { return rt::toHex(run8(first, n)); }

signal::LsPreKey preKey(std::uint32_t id, std::size_t pubLen, std::size_t sigLen, std::uint8_t fill) {
  signal::LsPreKey k;
  k.id = id;
  k.publicKey = Bytes(pubLen, fill);
  k.signature = Bytes(sigLen, static_cast<std::uint8_t>(fill + 1));
  return k;
}

}  // namespace

TEST(InviteFrame, BareAndFullBodiesAreByteExact) {
  Vin4Fields f = bareFields();
  const std::string head = "56494e34" "01";
  const std::string hours = "00123456" "00125b66";
  const std::string keys = hexRun(0x01, 16) + "05" + hexRun(0x21, 32) + hexRun(0x60, 32);
  Bytes bare = vin4Body(f);
  EXPECT_EQ(bare.size(), 96u);
  EXPECT_EQ(rt::toHex(bare), head + "0000" + hours + keys);
  f.oneTime = true;
  EXPECT_EQ(rt::toHex(vin4Body(f)), head + "0001" + hours + keys);

  // Every option: the onion key, the face and the bundle block follow in that order.
  f.onionKey = Bytes(32, 0xAA);
  f.face = Face{Bytes(32, 0xBB), Bytes(64, 0xCC)};
  f.bundle = Bytes{0xDE, 0xAD, 0xBE, 0xEF};
  Bytes full = vin4Body(f);
  EXPECT_EQ(full.size(), 96u + 32 + 32 + 64 + 4);
  EXPECT_EQ(rt::toHex(full), head + "000f" + hours + keys + std::string(64, 'a') + std::string(64, 'b') +
                                 std::string(128, 'c') + "deadbeef");
  // A face without an onion key sets bit 3 alone.
  f.onionKey.reset();
  f.bundle.reset();
  f.oneTime = false;
  EXPECT_EQ(rt::toHex(vin4Body(f)).substr(10, 4), "0008");
}

TEST(InviteFrame, WrongLengthsNameTheFieldBeforeAnythingIsWritten) {
  struct Case {
    std::function<void(Vin4Fields&)> spoil;
    std::string message;
  };
  const std::vector<Case> cases = {
      {[](Vin4Fields& f) { f.inviteId.pop_back(); }, "an invite id is 16 bytes"},
      {[](Vin4Fields& f) { f.identityKey.push_back(0); }, "an identity key is 33 bytes"},
      {[](Vin4Fields& f) { f.firstContactKey.clear(); }, "a first-contact key is 32 bytes"},
      {[](Vin4Fields& f) { f.onionKey = Bytes(31); }, "an onion key is 32 bytes"},
      {[](Vin4Fields& f) { f.face = Face{Bytes(33), Bytes(64)}; }, "a face key is 32 bytes"},
      {[](Vin4Fields& f) { f.face = Face{Bytes(32), Bytes(63)}; }, "a face signature is 64 bytes"},
  };
  for (const auto& c : cases) {
    Vin4Fields f = bareFields();
    c.spoil(f);
    try {
      vin4Body(f);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(InviteFrame, BundleBlocksAndTheirDeviceRule) {
  BundleBlockFields b;
  b.kyber = preKey(0x01020304, 1569, 3, 0x70);
  b.registrationId = 0x0A0B0C0D;
  b.signedPreKey = preKey(0x11121314, 33, 2, 0x50);
  Bytes one = bundleBlock(b);
  const std::string expect = "0a0b0c0d" "01" "00" "11121314" + rt::toHex(Bytes(33, 0x50)) + "5151" +
                             "01020304" + rt::toHex(Bytes(1569, 0x70)) + "717171";
  EXPECT_EQ(rt::toHex(one), expect);
  b.ec = preKey(0x21222324, 33, 0, 0x90);
  Bytes withEc = bundleBlock(b);
  EXPECT_EQ(withEc[5], 2);
  EXPECT_EQ(rt::toHex(withEc), expect.substr(0, 10) + "02" + expect.substr(12) + "21222324" + rt::toHex(Bytes(33, 0x90)));

  struct DeviceCase {
    std::uint32_t device;
    std::optional<Bytes> key;
    std::string error;  // "" accepted
  };
  const std::vector<DeviceCase> devices = {
      {0, std::nullopt, "device 1 runs on the identity, 2..127 on a key"},
      {128, Bytes(33, 1), "device 1 runs on the identity, 2..127 on a key"},
      {1, Bytes(33, 1), "device 1 runs on the identity, 2..127 on a key"},
      {2, std::nullopt, "device 1 runs on the identity, 2..127 on a key"},
      {2, Bytes(32, 1), "a device key is 33 bytes"},
      {127, Bytes(33, 1), ""},
  };
  for (const auto& d : devices) {
    BundleBlockFields f = b;
    f.deviceId = d.device;
    f.key = d.key;
    try {
      Bytes out = bundleBlock(f);
      EXPECT_EQ(d.error, "") << d.device;
      EXPECT_EQ(out[4], d.device);
      EXPECT_EQ(out[5], 3);  // the device key and the one-time pre-key
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), d.error) << d.device;
    }
  }
  BundleBlockFields bad = b;
  bad.signedPreKey.publicKey.pop_back();
  EXPECT_THROW(bundleBlock(bad), std::invalid_argument);
  bad = b;
  bad.kyber.publicKey.push_back(0);
  EXPECT_THROW(bundleBlock(bad), std::invalid_argument);
  bad = b;
  bad.ec->publicKey.pop_back();
  EXPECT_THROW(bundleBlock(bad), std::invalid_argument);
}

TEST(InviteFrame, FaceTextTieBreakAndHours) {
  const Bytes key = run8(0x05, 33), id = run8(0x80, 16);
  const Bytes t = faceText(key, id);
  EXPECT_EQ(std::string(t.begin(), t.begin() + 14), "velmo-face-v4:");
  EXPECT_EQ(t.size(), 14u + 33 + 16);
  EXPECT_TRUE(sameBytes(signal::ByteView(t).subspan(14, 33), key));

  const Bytes a{1, 2, 3}, b{1, 2, 4}, prefix{1, 2};
  EXPECT_FALSE(answerTheirs(a, a));
  EXPECT_TRUE(answerTheirs(b, a));
  EXPECT_FALSE(answerTheirs(a, b));
  EXPECT_TRUE(answerTheirs(a, prefix));
  EXPECT_FALSE(answerTheirs(prefix, a));
  EXPECT_TRUE(answerTheirs(Bytes{0x80}, Bytes{0x7F}));  // unsigned bytes

  EXPECT_EQ(unixHours(3'599'999), 0u);
  EXPECT_EQ(unixHours(3'600'000), 1u);
  EXPECT_FALSE(sameBytes(a, prefix));
}

namespace {
struct InviteReading : InviteTest {
  // A signed frame of `me` issued and expiring at the given hours.
  Bytes frame(std::int64_t issued, std::int64_t expires) {
    Vin4Fields f = bareFields();
    f.identityKey = me->s->identity().publicKey;
    f.issuedHour = static_cast<std::uint32_t>(issued);
    f.expiresHour = static_cast<std::uint32_t>(expires);
    return signedFrame(*me->s, signal::LsSigContext::invite, vin4Body(f));
  }
  std::string faultOf(const Bytes& fr, std::function<bool(const signal::LsInvite&)> timeless = {}) {
    try {
      readInvite(me->s->lib(), fr, timeless);
      return "";
    } catch (const InviteRefused& e) {
      return e.what();
    }
  }
};
}  // namespace

TEST_F(InviteReading, TheWindowRunsFrom24HoursBeforeIssueTo24HoursAfterExpiry) {
  const std::int64_t h = unixHours();
  struct Case {
    std::int64_t issued, expires;
    std::string fault;
  };
  const std::vector<Case> cases = {
      {h + 24, h + 100, ""},
      {h + 25, h + 100, "InviteRefused(notYet)"},
      {h - 100, h - 24, ""},
      {h - 100, h - 25, "InviteRefused(expired)"},
      {h, h, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(faultOf(frame(c.issued, c.expires)), c.fault) << c.issued << " " << c.expires;
  // A timeless test that answers true lets years-old and far-future invites in.
  auto always = [](const signal::LsInvite&) { return true; };
  EXPECT_EQ(faultOf(frame(h + 90'000, h + 99'000), always), "");
  EXPECT_EQ(faultOf(frame(1, 2), always), "");
  EXPECT_EQ(faultOf(frame(1, 2), [](const signal::LsInvite&) { return false; }), "InviteRefused(expired)");
  // The window follows the clock.
  Bytes later = frame(h + 30, h + 100);
  EXPECT_EQ(faultOf(later), "InviteRefused(notYet)");
  clock_->advance(6 * 3'600'000);
  EXPECT_EQ(faultOf(later), "");
}

TEST_F(InviteReading, AFrameTheLibraryRefusesIsDamaged) {
  const std::int64_t h = unixHours();
  Bytes good = frame(h, h + 10);
  signal::LsInvite inv = readInvite(me->s->lib(), good);
  EXPECT_EQ(inv.inviteId, run8(0x01, 16));
  EXPECT_EQ(inv.identityKey, me->s->identity().publicKey);
  Bytes flipped = good;
  flipped[20] ^= 1;  // inside the signed body
  Bytes cut(good.begin(), good.begin() + 50);
  for (const Bytes& bad : {flipped, cut, Bytes{}, Bytes(200, 0)}) {
    EXPECT_EQ(faultOf(bad), "InviteRefused(damaged)");
  }
  try {
    readInvite(me->s->lib(), cut);
  } catch (const InviteRefused& e) {
    EXPECT_EQ(e.fault, InviteFault::damaged);
  }
}
