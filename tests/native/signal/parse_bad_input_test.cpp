// The parse operation under bad input: every truncation, oversized frames,
// changed bytes, a table of malformed but correctly signed frames, random
// bytes and broken requests. Nothing crashes (the program runs under the
// address and undefined-behaviour checkers), every refusal is a clear status
// and a refused call hands back no result.
#include <gtest/gtest.h>

#include <random>

#include "tests/native/signal/frame_kit.h"

using namespace velmo::testing;

namespace {


using Op = std::int32_t(const std::uint8_t*, std::size_t, std::uint8_t**, std::size_t*);

// One raw call of vs_parse; checks that a refusal leaves both result slots empty.
int rawParse(const Buf& request) {
  std::uint8_t* out = reinterpret_cast<std::uint8_t*>(&out);  // not null: the library must clear it
  std::size_t len = 12345;
  const int st = frameVs().lib().fn<Op>("vs_parse")(request.empty() ? nullptr : request.data(), request.size(), &out, &len);
  if (st != 0) {
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(len, 0u);
  } else {
    frameVs().lib().fn<void(std::uint8_t*, std::size_t)>("vs_free")(out, len);
  }
  return st;
}

int parse(const std::string& format, const Buf& bytes, const Buf& extra = {}) {
  return rawParse(velmo::testkit::frameFields({text(format), bytes, extra}));
}

bool refusal(int st) { return st == 2 || st == 3 || st == 4; }

// Valid frames of all five formats, made once.
struct Samples {
  Party owner{frameVs(), 321};
  Party peer{frameVs(), 654};
  Party laptop{frameVs(), 321};
  Face face;
  Buf invite, hello, heal, deviceList, deviceBundle;
  Buf helloInvite;  // the sender's invite inside the hello

  Samples() {
    invite = signedBy(owner, "invite", inviteBody(owner, fill(16, 0x1d), &face, block(owner)));
    helloInvite = signedBy(peer, "invite", inviteBody(peer, fill(16, 0x2e), nullptr, block(peer), 1));
    Out h;
    h.raw("VHL1").u8(1).raw(fill(16, 0x1d)).raw(owner.pub).raw(helloInvite);
    hello = signedBy(peer, "hello", h.b);
    heal = signedBy(peer, "heal", healBody(1, 489984, block(peer, 1, {}, false)));
    deviceList = signedBy(owner, "device-list", listBody(3, 3));
    Out d;
    d.raw("VDB1").u8(1).raw(block(laptop, 2, laptop.pub, false));
    deviceBundle = d.b;
  }

  Buf healBody(std::uint32_t restored, std::uint32_t since, const Buf& blk) const {
    Out o;
    o.raw("VHB1").u8(1).u8(restored).u32(490000).raw(fill(16, 9)).raw(peer.pub).raw(owner.pub).u32(since).raw(blk);
    return o.b;
  }
  // A list body that says `count` and holds `entries` entries (device i + 1 each).
  Buf listBody(std::uint32_t count, std::uint32_t entries, std::uint64_t version = 12, std::uint32_t firstDevice = 1) const {
    Out o;
    o.raw("VDL2").raw(owner.pub).u64(version).u8(count);
    for (std::uint32_t i = 0; i < entries; ++i)
      o.u8(i == 0 ? firstDevice : i + 1).raw(i == 0 ? owner.pub : laptop.pub).u8(i == 0 ? 1 : 0).u32(100 + i);
    return o.b;
  }

  struct Sample {
    std::string format;
    const Buf* bytes;
    Buf extra;
  };
  std::vector<Sample> all() const {
    return {{"invite", &invite, {}},
            {"hello", &hello, {}},
            {"heal", &heal, {}},
            {"device-list", &deviceList, {}},
            {"device-bundle", &deviceBundle, owner.pub}};
  }
};

const Samples& samples() {
  static const Samples s;
  return s;
}

Buf cut(const Buf& b, std::size_t n) { return Buf(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); }
Buf plus(Buf b, const Buf& tail) {
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

}  // namespace

TEST(ParseBadInput, TheSamplesThemselvesRead) {
  for (const auto& s : samples().all()) EXPECT_EQ(parse(s.format, *s.bytes, s.extra), 0) << s.format;
}

TEST(ParseBadInput, EveryTruncationIsRefused) {
  for (const auto& s : samples().all()) {
    for (std::size_t n = 0; n < s.bytes->size(); ++n) {
      const int st = parse(s.format, cut(*s.bytes, n), s.extra);
      ASSERT_TRUE(refusal(st)) << s.format << " cut to " << n << " gave " << st;
    }
  }
}

TEST(ParseBadInput, OversizedFramesAreRefused) {
  for (const auto& s : samples().all()) {
    const Buf& b = *s.bytes;
    for (std::size_t extra : {std::size_t{1}, std::size_t{39}, std::size_t{64}, std::size_t{4096}, std::size_t{1} << 20}) {
      EXPECT_TRUE(refusal(parse(s.format, plus(b, Buf(extra, 0)), s.extra))) << s.format << " +" << extra;
      EXPECT_TRUE(refusal(parse(s.format, plus(b, Buf(extra, 0xff)), s.extra))) << s.format << " +" << extra;
    }
    EXPECT_TRUE(refusal(parse(s.format, plus(b, b), s.extra))) << s.format << " twice";
    // One frame followed by the start of another of the same kind.
    EXPECT_TRUE(refusal(parse(s.format, plus(b, cut(b, 8)), s.extra))) << s.format;
  }
  // Far beyond any frame: refused without trouble.
  EXPECT_TRUE(refusal(parse("invite", plus(samples().invite, Buf(std::size_t{16} << 20, 0x5a)))));
}

TEST(ParseBadInput, AnyChangedByteOfASignedFrameIsRefused) {
  const auto& s = samples();
  for (const auto& sample : s.all()) {
    if (sample.format == "device-bundle") continue;  // below: its numbers are not signed
    Buf b = *sample.bytes;
    for (std::size_t i = 0; i < b.size(); ++i) {
      for (std::uint8_t mask : {std::uint8_t{0x01}, std::uint8_t{0x80}}) {
        b[i] ^= mask;
        const int st = parse(sample.format, b, sample.extra);
        b[i] ^= mask;
        ASSERT_TRUE(refusal(st)) << sample.format << " byte " << i << " ^ " << int(mask) << " gave " << st;
      }
    }
  }
}

TEST(ParseBadInput, ADeviceBundleChangesOnlyInItsUnsignedNumbers) {
  // The keys are signed by the device's own key; the registration id, the
  // device number and the pre-key ids are not, so only those may change. The
  // top bit of an X25519 key's last byte is not part of the key, so the device
  // key with that bit set is the same key and still verifies.
  const auto& s = samples();
  const Buf& b = s.deviceBundle;
  const std::size_t deviceKeyEnd = 5 + 4 + 1 + 1 + 33, signedId = deviceKeyEnd, kyberId = signedId + 4 + 33 + 64;
  auto unsignedNumber = [&](std::size_t i, std::uint8_t mask) {
    return (i >= 5 && i < 10) || (i >= signedId && i < signedId + 4) || (i >= kyberId && i < kyberId + 4) ||
           (i == deviceKeyEnd - 1 && mask == 0x80);
  };
  Buf m = b;
  for (std::size_t i = 0; i < m.size(); ++i) {
    for (std::uint8_t mask : {std::uint8_t{0x01}, std::uint8_t{0x80}}) {
      m[i] ^= mask;
      const int st = parse("device-bundle", m, s.owner.pub);
      m[i] ^= mask;
      if (st == 0) {
        ASSERT_TRUE(unsignedNumber(i, mask)) << "byte " << i << " ^ " << int(mask) << " was taken";
      } else {
        ASSERT_TRUE(refusal(st)) << "byte " << i << " gave " << st;
      }
    }
  }
}

TEST(ParseBadInput, MalformedFramesWithAValidSignatureAreRefused) {
  const auto& s = samples();
  const Party& o = s.owner;
  const Party& p = s.peer;
  const Buf id = fill(16, 0x1d);
  auto withByte = [](Buf b, std::size_t at, std::uint8_t v) {
    b[at] = v;
    return b;
  };
  auto inv = [&](const Buf& body) { return signedBy(o, "invite", body); };
  auto bareInvite = inviteBody(o, id, nullptr, {}, 0);
  auto helloOf = [&](const std::string& magic, std::uint32_t version, const Buf& to, const Buf& inner) {
    Out h;
    h.raw(magic).u8(version).raw(fill(16, 0)).raw(to).raw(inner);
    return signedBy(p, "hello", h.b);
  };
  auto heal = [&](const Buf& body) { return signedBy(p, "heal", body); };
  auto list = [&](const Buf& body) { return signedBy(o, "device-list", body); };
  auto vdb = [](const std::string& magic, std::uint32_t version, const Buf& blk) {
    Out d;
    d.raw(magic).u8(version).raw(blk);
    return d.b;
  };
  Buf badKyberType = block(o);
  badKyberType[4 + 1 + 1 + 4 + 33 + 64 + 4] = 0x07;  // the post-quantum key's type byte
  Buf shortSig = inviteBody(o, id, nullptr, {}, 0);
  Buf owner32 = Buf(o.pub.begin() + 1, o.pub.end());
  Buf listBadOwner = s.listBody(2, 2);
  listBadOwner[4] = 0x06;

  struct Row {
    const char* name;
    std::string format;
    Buf bytes;
    Buf extra;
    int status;
  };
  const std::vector<Row> rows = {
      // Invites.
      {"invite: other magic", "invite", inv(withByte(bareInvite, 3, '3')), {}, 4},
      {"invite: version 2", "invite", inv(withByte(bareInvite, 4, 2)), {}, 4},
      {"invite: an unknown flag", "invite", inv(inviteBody(o, id, nullptr, {}, 0x8000)), {}, 4},
      {"invite: a face flag without a face", "invite", inv(inviteBody(o, id, nullptr, {}, 8)), {}, 4},
      {"invite: an onion flag without a key", "invite", inv(inviteBody(o, id, nullptr, {}, 4)), {}, 4},
      {"invite: a block flag without a block", "invite", inv(inviteBody(o, id, nullptr, {}, 2)), {}, 4},
      {"invite: trailing bytes", "invite", inv(plus(bareInvite, Buf(5, 1))), {}, 4},
      {"invite: an identity key of type 6", "invite", signedBy(o, "invite", withByte(bareInvite, 31, 6)), {}, 4},
      {"invite: only the body", "invite", bareInvite, {}, 4},
      {"invite: a signature of 63 bytes", "invite", cut(inv(shortSig), shortSig.size() + 63), {}, 4},
      {"invite: an all-zero signature", "invite", plus(bareInvite, Buf(64, 0)), {}, 2},
      {"invite: block device 0", "invite", inv(inviteBody(o, id, nullptr, block(o, 0))), {}, 4},
      {"invite: block device 128", "invite", inv(inviteBody(o, id, nullptr, block(o, 128, o.pub))), {}, 4},
      {"invite: block device 1 with a key", "invite", inv(inviteBody(o, id, nullptr, block(o, 1, o.pub))), {}, 4},
      {"invite: block device 2 without a key", "invite", inv(inviteBody(o, id, nullptr, block(o, 2))), {}, 4},
      {"invite: block with an unknown flag", "invite", inv(inviteBody(o, id, nullptr, withByte(block(o), 5, 6))), {}, 4},
      {"invite: block one byte short", "invite", inv(inviteBody(o, id, nullptr, cut(block(o), block(o).size() - 1))), {}, 4},
      {"invite: block one byte long", "invite", inv(inviteBody(o, id, nullptr, plus(block(o), {0}))), {}, 4},
      {"invite: block whose post-quantum key is not one", "invite", inv(inviteBody(o, id, nullptr, badKyberType)), {}, 2},
      // Hellos.
      {"hello: other magic", "hello", helloOf("VHL2", 1, o.pub, s.helloInvite), {}, 4},
      {"hello: version 0", "hello", helloOf("VHL1", 0, o.pub, s.helloInvite), {}, 4},
      {"hello: no invite", "hello", helloOf("VHL1", 1, o.pub, {}), {}, 4},
      {"hello: a cut invite", "hello", helloOf("VHL1", 1, o.pub, cut(s.helloInvite, 150)), {}, 4},
      {"hello: an invite with trailing bytes", "hello", helloOf("VHL1", 1, o.pub, plus(s.helloInvite, {1, 2})), {}, 2},
      {"hello: the receiver key cut short", "hello", helloOf("VHL1", 1, cut(o.pub, 20), {}), {}, 4},
      {"hello: only the head", "hello", cut(s.hello, 54), {}, 4},
      // Heals.
      {"heal: other magic", "heal", heal(withByte(s.healBody(1, 24, block(p, 1, {}, false)), 0, 'W')), {}, 4},
      {"heal: version 2", "heal", heal(withByte(s.healBody(1, 24, block(p, 1, {}, false)), 4, 2)), {}, 4},
      {"heal: restored flag 2", "heal", heal(s.healBody(2, 24, block(p, 1, {}, false))), {}, 4},
      {"heal: a sender key of type 0", "heal", heal(withByte(s.healBody(0, 0, block(p, 1, {}, false)), 26, 0)), {}, 4},
      {"heal: a recipient key of type 0", "heal", heal(withByte(s.healBody(0, 0, block(p, 1, {}, false)), 59, 0)), {}, 4},
      {"heal: no block", "heal", heal(s.healBody(0, 0, {})), {}, 4},
      {"heal: a cut block", "heal", heal(s.healBody(0, 0, cut(block(p, 1, {}, false), 600))), {}, 4},
      {"heal: a block of another identity", "heal", heal(s.healBody(0, 0, block(o, 1, {}, false))), {}, 2},
      {"heal: signed by the recipient", "heal", signedBy(o, "heal", s.healBody(0, 0, block(p, 1, {}, false))), {}, 2},
      {"heal: signed as an invite", "heal", signedBy(p, "invite", s.healBody(0, 0, block(p, 1, {}, false))), {}, 2},
      // Device lists.
      {"device list: no entries", "device-list", list(s.listBody(0, 0)), {}, 4},
      {"device list: says 3, holds 2", "device-list", list(s.listBody(3, 2)), {}, 4},
      {"device list: says 2, holds 3", "device-list", list(s.listBody(2, 3)), {}, 4},
      {"device list: says 255, holds 1", "device-list", list(s.listBody(255, 1)), {}, 4},
      {"device list: device 0", "device-list", list(s.listBody(2, 2, 12, 0)), {}, 4},
      {"device list: device 128", "device-list", list(s.listBody(2, 2, 12, 128)), {}, 4},
      {"device list: version with its top bit", "device-list", list(s.listBody(2, 2, std::uint64_t{1} << 63)), {}, 4},
      {"device list: other magic", "device-list", list(withByte(s.listBody(2, 2), 3, '1')), {}, 4},
      {"device list: an owner key of type 6", "device-list", list(listBadOwner), {}, 4},
      {"device list: half an entry more", "device-list", list(plus(s.listBody(2, 2), Buf(20, 0))), {}, 4},
      {"device list: signed by a device", "device-list", signedBy(s.laptop, "device-list", s.listBody(2, 2)), {}, 2},
      {"device list: signed as a heal", "device-list", signedBy(o, "heal", s.listBody(2, 2)), {}, 2},
      // Device bundles.
      {"device bundle: other magic", "device-bundle", vdb("VDB2", 1, block(s.laptop, 2, s.laptop.pub, false)), o.pub, 4},
      {"device bundle: version 0", "device-bundle", vdb("VDB1", 0, block(s.laptop, 2, s.laptop.pub, false)), o.pub, 4},
      {"device bundle: no block", "device-bundle", vdb("VDB1", 1, {}), o.pub, 4},
      {"device bundle: a one-time pre-key flag without its key", "device-bundle",
       vdb("VDB1", 1, withByte(block(s.laptop, 2, s.laptop.pub, false), 5, 3)), o.pub, 4},
      {"device bundle: device 1 without an expected key", "device-bundle", vdb("VDB1", 1, block(o, 1, {}, false)), {}, 3},
      {"device bundle: an expected key of 32 bytes", "device-bundle", vdb("VDB1", 1, block(o, 1, {}, false)), owner32, 3},
      {"device bundle: device 1 of another identity", "device-bundle", vdb("VDB1", 1, block(p, 1, {}, false)), o.pub, 2},
      {"device bundle: a device key that signed nothing", "device-bundle",
       vdb("VDB1", 1, block(s.laptop, 2, p.pub, false)), o.pub, 2},
      {"device bundle: a device key of type 6", "device-bundle",
       vdb("VDB1", 1, withByte(block(s.laptop, 2, s.laptop.pub, false), 6, 6)), o.pub, 4},
      // Empty input and unknown formats.
      {"empty invite", "invite", {}, {}, 4},
      {"empty hello", "hello", {}, {}, 4},
      {"empty heal", "heal", {}, {}, 4},
      {"empty device list", "device-list", {}, {}, 4},
      {"empty device bundle", "device-bundle", {}, o.pub, 4},
      {"a magic alone", "invite", text("VIN4"), {}, 4},
  };
  for (const auto& r : rows) EXPECT_EQ(parse(r.format, r.bytes, r.extra), r.status) << r.name;

  // A format the library does not know, in any spelling, reads nothing.
  for (const char* format : {"", "HELLO", "Invite", "device_list", "devicelist", "bundle", "hello "}) {
    const int st = parse(format, s.hello);
    EXPECT_NE(st, 0) << '"' << format << '"';
  }
  EXPECT_NE(parse(std::string("hello\0", 6), s.hello), 0);
}

TEST(ParseBadInput, RandomBytesAreRefused) {
  std::mt19937 rng(20261215);
  auto bytes = [&](std::size_t n) {
    Buf b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
  };
  const std::vector<std::pair<std::string, std::string>> heads = {
      {"invite", "VIN4\x01"}, {"hello", "VHL1\x01"}, {"heal", "VHB1\x01"}, {"device-list", "VDL2"}, {"device-bundle", "VDB1\x01"}};
  for (const auto& s : samples().all()) {
    std::string head;
    for (const auto& h : heads) {
      if (h.first == s.format) head = h.second;
    }
    for (int i = 0; i < 150; ++i) {
      // Lengths around the real one as well as anywhere up to twice it.
      const std::size_t n = i % 3 == 0 ? s.bytes->size() : rng() % (2 * s.bytes->size() + 1);
      Buf b = bytes(n);
      if (i % 2 == 0) {
        for (std::size_t k = 0; k < head.size() && k < b.size(); ++k) b[k] = static_cast<std::uint8_t>(head[k]);
      }
      if (s.format == "device-list" && i % 5 == 0) {  // a length and count that agree, so the signature is reached
        b = bytes(110 + 39 * 2);
        std::copy(head.begin(), head.end(), b.begin());
        b[4] = 5;
        b[45] = 2;
      }
      const int st = parse(s.format, b, s.extra);
      ASSERT_TRUE(refusal(st)) << s.format << " sample " << i << " gave " << st;
    }
  }
}

TEST(ParseBadInput, BrokenRequestsAreRefusedBeforeAnythingIsRead) {
  const Buf& frame = samples().invite;
  // No fields, the format alone, a field count that stops inside a length.
  EXPECT_NE(rawParse({}), 0);
  EXPECT_NE(rawParse(velmo::testkit::frameFields({text("invite")})), 0);
  Buf req = velmo::testkit::frameFields({text("invite"), frame, {}});
  EXPECT_EQ(rawParse(cut(req, req.size() - 2)), 99);  // inside the last length
  EXPECT_EQ(rawParse(cut(req, 4 + 6 + 4 + 100)), 99);  // inside the frame's field
  // Lengths that claim more than there is: 2^32 - 1, 2^31, one byte too many.
  for (std::uint32_t claim : {0xffffffffu, 0x80000000u, static_cast<std::uint32_t>(frame.size() + 1)}) {
    Buf r = req;
    const std::size_t at = 4 + 6;  // the frame field's length
    for (int k = 0; k < 4; ++k) r[at + k] = static_cast<std::uint8_t>(claim >> (8 * k));
    EXPECT_EQ(rawParse(r), 99) << claim;
  }
  // A null request with a length, and missing result slots.
  auto* fn = frameVs().lib().fn<Op>("vs_parse");
  std::uint8_t* out = nullptr;
  std::size_t len = 0;
  EXPECT_EQ(fn(nullptr, 10, &out, &len), 99);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(fn(req.data(), req.size(), nullptr, &len), 99);
  EXPECT_EQ(fn(req.data(), req.size(), &out, nullptr), 99);
  // Fields beyond the three are ignored; the frame still reads.
  EXPECT_EQ(rawParse(velmo::testkit::frameFields({text("invite"), frame, {}, Buf(3, 1)})), 0);
}
