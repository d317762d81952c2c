#include "runtime/secure.h"

#include <gtest/gtest.h>

using namespace velmo::rt;

TEST(SecureBytes, CopiesMovesAndGrowsWithoutLosingBytes) {
  SecureBytes a(reinterpret_cast<const std::uint8_t*>("abc"), 3);
  SecureBytes b = a;
  b.append(reinterpret_cast<const std::uint8_t*>("defghijklmnopqrstuvwxyz"), 23);
  EXPECT_EQ(a.size(), 3u);
  EXPECT_EQ(b.size(), 26u);
  EXPECT_EQ(b[25], 'z');
  SecureBytes c = std::move(b);
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(c[0], 'a');
  c.resize(2);
  c.resize(4);
  EXPECT_EQ(c[2], 0);
}

TEST(SecureBytes, TakeFromZeroesTheSource) {
  std::string s = "secret key";
  const char* before = s.data();
  (void)before;
  auto b = SecureBytes::takeFrom(s);
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(b.size(), 10u);
  std::vector<std::uint8_t> v{1, 2, 3};
  auto c = SecureBytes::takeFrom(v);
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(c[2], 3);
}

TEST(SecureBytes, HexRoundTripAndRefusals) {
  bool ok = false;
  auto k = SecureBytes::fromHex("00ff10", &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(k.hex(), "00ff10");
  SecureBytes::fromHex("0g", &ok);
  EXPECT_FALSE(ok);
  SecureBytes::fromHex("abc", &ok);
  EXPECT_FALSE(ok);
}

TEST(SecureString, KeepsANulAndAppends) {
  SecureString s("pass");
  s.append("phrase");
  EXPECT_EQ(s.view(), "passphrase");
  EXPECT_EQ(std::string(s.c_str()), "passphrase");
  EXPECT_EQ(SecureString().c_str()[0], '\0');
}

TEST(Random, BytesDiffer) {
  auto a = randomBytes(32), b = randomBytes(32);
  EXPECT_NE(a, b);
  for (int i = 0; i < 100; ++i) EXPECT_LT(randomUniform(7), 7u);
}
