// The service key read out of a version-3 onion address.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/onion_key.h"
#include "runtime/encoding.h"

namespace velmo::engine {
namespace {

// RFC 4648 base32 in lower case, without padding (35 bytes are 56 letters).
std::string base32(const std::vector<std::uint8_t>& bytes) {
  static const char* kAlphabet = "abcdefghijklmnopqrstuvwxyz234567";
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::uint8_t b : bytes) {
    acc = (acc << 8) | b;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out.push_back(kAlphabet[(acc >> bits) & 31]);
    }
  }
  if (bits > 0) out.push_back(kAlphabet[(acc << (5 - bits)) & 31]);
  return out;
}

std::vector<std::uint8_t> key() {
  std::vector<std::uint8_t> k(32);
  for (int i = 0; i < 32; ++i) k[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return k;
}

std::string addressOf(const std::vector<std::uint8_t>& k, std::uint8_t version = 3) {
  std::vector<std::uint8_t> all = k;
  all.push_back(0xAB);  // the checksum is the core's to confirm
  all.push_back(0xCD);
  all.push_back(version);
  return base32(all) + ".onion";
}

TEST(OnionKeyTest, TheKeyOfAVersionThreeAddressComesBackWhenTheCoreWritesTheSameAddress) {
  const std::string address = addressOf(key());
  ASSERT_EQ(address.size(), 62u);
  std::string asked;
  auto got = onionKeyOf(address, [&](const std::string& hex) {
    asked = hex;
    return address;
  });
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, key());
  EXPECT_EQ(asked, rt::toHex(key()));
}

TEST(OnionKeyTest, AnythingElseReadsAsNoKey) {
  const std::string good = addressOf(key());
  std::string upper = good;
  upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
  std::string badLetter = good;
  badLetter[3] = '1';
  const struct {
    const char* why;
    std::string address;
  } cases[] = {
      {"empty", ""},
      {"version 2", addressOf(key(), 2)},
      {"upper case", upper},
      {"a letter outside the alphabet", badLetter},
      {"no suffix", good.substr(0, 56)},
      {"another suffix", good.substr(0, 56) + ".onioN"},
      {"one letter short", good.substr(1)},
      {"one letter more", "a" + good},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(onionBytesOf(c.address).has_value()) << c.why;
    EXPECT_FALSE(onionKeyOf(c.address, [&](const std::string&) { return c.address; }).has_value()) << c.why;
  }
  // The core writes another address (a checksum that does not hold), fails, or is not there.
  EXPECT_FALSE(onionKeyOf(good, [](const std::string&) { return std::string("error: no sha3"); }).has_value());
  EXPECT_FALSE(onionKeyOf(good, [](const std::string&) -> std::string { throw std::runtime_error("gone"); }));
  EXPECT_FALSE(onionKeyOf(good, nullptr).has_value());
}

}  // namespace
}  // namespace velmo::engine
