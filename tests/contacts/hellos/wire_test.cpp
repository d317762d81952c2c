// The hello wire: its fixed length, the reader's strictness, the body layout
// and the proof of work searched on a worker.
#include "tests/contacts/hellos/hellos_kit.h"

namespace velmo::contacts::test {
namespace {

// A frame-like byte string of n bytes that begins as a hello does.
Bytes fakeFrame(std::size_t n) {
  Bytes b = randomBytes(n);
  const char head[] = {'V', 'H', 'L', '1', 1};
  std::copy(head, head + std::min<std::size_t>(5, n), b.begin());
  return b;
}

int zeroBits(const std::string& text) {
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> h{};
  crypto_hash_sha256(h.data(), reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  int bits = 0;
  for (std::uint8_t b : h) {
    if (b == 0) {
      bits += 8;
      continue;
    }
    while (!(b & 0x80)) {
      ++bits;
      b <<= 1;
    }
    break;
  }
  return bits;
}

class HelloWireTest : public HelloTest {};

TEST_F(HelloWireTest, EveryWireIsExactlyItsLengthAndReadsBack) {
  Party& a = booted("a");
  Party& b = booted("b");
  struct Case {
    std::string what;
    Bytes frame;
    std::int64_t nonce;
  };
  const std::vector<Case> cases = {
      {"a real hello", helloFrame(a, b), 0},
      {"a real hello with a large nonce", helloFrame(a, b), 999'999'999'999'999},
      {"a short frame", fakeFrame(60), 12345},
      {"a frame of 2,000 bytes", fakeFrame(2000), 7},
      // 2,817 bytes are 3,756 base64 characters: with "." "0" "." exactly one "0" of padding is left.
      {"the longest frame that fits", fakeFrame(2817), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string wire = helloWireOf(c.frame, c.nonce);
    EXPECT_EQ(wire.size(), kHelloWireLength);
    EXPECT_TRUE(wire.starts_with("VkhMMQ"));
    EXPECT_EQ(wire.back(), '0');
    EXPECT_EQ(wire.substr(0, wire.find('.')), rt::toBase64(c.frame));
    auto back = helloOfWire(wire);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->bytes, c.frame);
    EXPECT_EQ(back->pow, c.nonce);
  }
  EXPECT_EQ(helloWireOf(fakeFrame(2817), 0).substr(3756), ".0.0");
}

TEST_F(HelloWireTest, AFrameWithoutRoomForOneZeroIsTooLongToPad) {
  for (auto [n, nonce] : std::vector<std::pair<std::size_t, std::int64_t>>{{2818, 0}, {2817, 10}, {4000, 0}}) {
    SCOPED_TRACE(n);
    try {
      (void)helloWireOf(fakeFrame(n), nonce);
      ADD_FAILURE() << "written";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "hello too long to pad");
    }
  }
  // The search never starts for a frame that can never fit.
  auto t = helloWire(fakeFrame(2818));
  EXPECT_EQ(signal::test::errorOf(t), "hello too long to pad");
}

TEST_F(HelloWireTest, TheReaderTakesOnlyWellFormedWires) {
  const Bytes frame = fakeFrame(300);
  const std::string b64 = rt::toBase64(frame);
  // 300 bytes end on a whole group; a frame of 301 bytes ends in "==", whose
  // last character carries padding bits that a second encoding of other bits shows.
  const std::string odd = rt::toBase64(fakeFrame(301));
  std::string oddBits = odd;
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::size_t at = oddBits.size() - 3;
  oddBits[at] = alphabet[alphabet.find(oddBits[at]) | 1];  // a padding bit set
  if (oddBits == odd) oddBits[at] = alphabet[alphabet.find(oddBits[at]) ^ 2];
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"one part", b64},
      {"four parts", b64 + ".1.0.0"},
      {"a nonce of 16 digits", b64 + ".1234567890123456.0"},
      {"a nonce with a sign", b64 + ".+12.0"},
      {"a negative nonce", b64 + ".-12.0"},
      {"a nonce with a space", b64 + ". 12.0"},
      {"an empty nonce", b64 + "..0"},
      {"padding with another character", b64 + ".12.0001"},
      {"empty padding", b64 + ".12."},
      {"another head", rt::toBase64(Bytes{'V', 'I', 'N', '4', 1, 2, 3}) + ".1.0"},
      {"base64 that does not decode", "VkhMMQ*A.1.0"},
      {"base64 without its padding", odd.substr(0, odd.find('=')) + ".1.0"},
      {"base64 with padding bits set", oddBits + ".1.0"},
      {"nothing", ""},
  };
  for (const auto& [what, text] : refused) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(helloOfWire(text));
  }
  // A reader takes a wire without padding, and of any length.
  auto two = helloOfWire(b64 + ".42");
  ASSERT_TRUE(two);
  EXPECT_EQ(two->pow, 42);
  EXPECT_TRUE(helloOfWire(b64 + ".123456789012345." + std::string(9000, '0')));
  EXPECT_TRUE(helloOfWire(odd + ".0.0"));
}

TEST_F(HelloWireTest, TheBodyLaysOutItsFieldsAndRefusesWrongLengths) {
  const Bytes id = randomBytes(16);
  Bytes key = randomBytes(33);
  key[0] = 5;
  const Bytes invite = randomBytes(150);
  const Bytes body = vhl1Body(id, invite, key);
  ASSERT_EQ(body.size(), 54u + invite.size());
  EXPECT_EQ(Bytes(body.begin(), body.begin() + 5), (Bytes{'V', 'H', 'L', '1', 1}));
  EXPECT_EQ(Bytes(body.begin() + 5, body.begin() + 21), id);
  EXPECT_EQ(Bytes(body.begin() + 21, body.begin() + 54), key);
  EXPECT_EQ(Bytes(body.begin() + 54, body.end()), invite);
  struct Case {
    Bytes id, key;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{{randomBytes(15), key, "an invite id is 16 bytes"},
                                         {randomBytes(17), key, "an invite id is 16 bytes"},
                                         {id, randomBytes(32), "an identity key is 33 bytes"}}) {
    try {
      (void)vhl1Body(c.id, invite, c.key);
      ADD_FAILURE() << c.message;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST_F(HelloWireTest, TheProofOfWorkIsFoundOnAWorkerAndHolds) {
  Party& a = booted("a");
  Party& b = booted("b");
  const Bytes frame = helloFrame(a, b);
  EXPECT_EQ(helloPowSeed(frame), "vhl1:" + helloHash(frame));
  EXPECT_EQ(helloHash(frame).size(), 64u);
  const std::string wire = run(helloWire(frame));
  EXPECT_EQ(wire.size(), kHelloWireLength);
  auto back = helloOfWire(wire);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->bytes, frame);
  EXPECT_GE(zeroBits(helloPowSeed(frame) + std::to_string(back->pow)), 20);
  EXPECT_TRUE(helloPowHolds(frame, back->pow));
  // The nonce is the frame's own: another frame's seed does not hold with it.
  EXPECT_FALSE(helloPowHolds(helloFrame(a, b), back->pow));
  EXPECT_FALSE(helloPowHolds(frame, -back->pow));
}

}  // namespace
}  // namespace velmo::contacts::test
