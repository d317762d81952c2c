// Chunk keys, chunk sealing and the vault key derivation of libwrem, called
// through the built library by name.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "native/testkit/native_kit.h"

namespace {
using velmo::testkit::NativeLibrary;
using Bytes = std::vector<std::uint8_t>;

using KeyOpen = std::int64_t(const std::uint8_t*, std::int32_t);
using KeyDrop = void(std::int64_t);
using ChunkOp = std::int32_t(std::int64_t, std::uint64_t, std::uint8_t, const std::uint8_t*, std::int32_t,
                             std::uint8_t*);
using VaultKey = char*(const char*, const std::uint8_t*, std::int32_t);

class WremChunks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { lib = new NativeLibrary(velmo::testkit::libDir() + "/libwrem.so"); }
  static void TearDownTestSuite() {
    delete lib;
    lib = nullptr;
  }
  std::int64_t open(const Bytes& key) { return lib->fn<KeyOpen>("WremChunkKeyOpen")(key.data(), int(key.size())); }
  void drop(std::int64_t h) { lib->fn<KeyDrop>("WremChunkKeyDrop")(h); }
  // Answers the output, or an empty vector with *rc set to the negative answer.
  Bytes run(const char* name, std::int64_t h, std::uint64_t index, std::uint8_t domain, const Bytes& in,
            int* rc = nullptr) {
    Bytes out(in.size() + 16, 0xEE);
    const int n = lib->fn<ChunkOp>(name)(h, index, domain, in.data(), int(in.size()), out.data());
    if (rc) *rc = n;
    if (n < 0) return {};
    out.resize(std::size_t(n));
    return out;
  }
  Bytes seal(std::int64_t h, std::uint64_t i, std::uint8_t d, const Bytes& in) {
    int rc = 0;
    auto out = run("WremSealChunk", h, i, d, in, &rc);
    EXPECT_EQ(rc, int(in.size() + 16));
    return out;
  }
  int openRc(std::int64_t h, std::uint64_t i, std::uint8_t d, const Bytes& in, Bytes* plain = nullptr) {
    int rc = 0;
    auto out = run("WremOpenChunk", h, i, d, in, &rc);
    if (plain) *plain = out;
    return rc;
  }
  static NativeLibrary* lib;
};
NativeLibrary* WremChunks::lib = nullptr;

Bytes keyBytes(std::uint8_t seed) {
  Bytes k(32);
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = std::uint8_t(seed + i * 7);
  return k;
}

TEST_F(WremChunks, SealAddsSixteenAndOpensOnlyUnderTheSameKeyIndexAndDomain) {
  const auto h = open(keyBytes(1));
  const auto other = open(keyBytes(2));
  ASSERT_GE(h, 1);
  ASSERT_GE(other, 1);
  for (std::size_t len : {std::size_t(0), std::size_t(1), std::size_t(65536)}) {
    Bytes plain(len);
    for (std::size_t i = 0; i < len; ++i) plain[i] = std::uint8_t(i * 31 + 5);
    const Bytes sealed = seal(h, 7, 0x21, plain);
    ASSERT_EQ(sealed.size(), len + 16);
    Bytes back;
    EXPECT_EQ(openRc(h, 7, 0x21, sealed, &back), int(len));
    EXPECT_EQ(back, plain);
    EXPECT_LT(openRc(other, 7, 0x21, sealed), 0) << "other key";
    EXPECT_LT(openRc(h, 8, 0x21, sealed), 0) << "other index";
    EXPECT_LT(openRc(h, 7, 0x22, sealed), 0) << "other domain";
    for (std::size_t at : {std::size_t(0), sealed.size() / 2, sealed.size() - 1}) {
      Bytes bent = sealed;
      bent[at] ^= 0x01;
      EXPECT_LT(openRc(h, 7, 0x21, bent), 0) << "byte " << at;
    }
    Bytes cut(sealed.begin(), sealed.end() - 1);
    if (cut.size() >= 16) {
      EXPECT_LT(openRc(h, 7, 0x21, cut), 0);
    }
  }
  drop(h);
  drop(other);
}

TEST_F(WremChunks, RefusesBadKeysHandlesAndLengths) {
  Bytes shortKey(31, 1), longKey(33, 1);
  EXPECT_EQ(open(shortKey), 0);
  EXPECT_EQ(open(longKey), 0);
  EXPECT_EQ(lib->fn<KeyOpen>("WremChunkKeyOpen")(nullptr, 32), 0);

  const auto h = open(keyBytes(3));
  const Bytes sealed = seal(h, 0, 1, Bytes{1, 2, 3});
  drop(h);
  drop(h);  // a second drop is ignored
  EXPECT_LT(openRc(h, 0, 1, sealed), 0) << "dropped handle";
  int rc = 0;
  run("WremSealChunk", h, 0, 1, Bytes{1}, &rc);
  EXPECT_LT(rc, 0);
  run("WremSealChunk", 0, 0, 1, Bytes{1}, &rc);
  EXPECT_LT(rc, 0);

  const auto h2 = open(keyBytes(3));
  EXPECT_LT(openRc(h2, 0, 1, Bytes(15, 0)), 0) << "shorter than a tag";
  Bytes out(16);
  EXPECT_LT(lib->fn<ChunkOp>("WremSealChunk")(h2, 0, 1, out.data(), -1, out.data()), 0);
  drop(h2);
}

TEST_F(WremChunks, HandlesWorkFromManyThreads) {
  std::vector<std::thread> threads;
  std::array<bool, 4> good{};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      bool all = true;
      for (int i = 0; i < 200; ++i) {
        auto key = keyBytes(std::uint8_t(t * 50 + i));
        const auto h = lib->fn<KeyOpen>("WremChunkKeyOpen")(key.data(), 32);
        Bytes plain(100, std::uint8_t(i)), sealed(116), back(100);
        all = all && lib->fn<ChunkOp>("WremSealChunk")(h, i, 3, plain.data(), 100, sealed.data()) == 116;
        all = all && lib->fn<ChunkOp>("WremOpenChunk")(h, i, 3, sealed.data(), 116, back.data()) == 100;
        all = all && back == plain;
        lib->fn<KeyDrop>("WremChunkKeyDrop")(h);
      }
      good[std::size_t(t)] = all;
    });
  }
  for (auto& th : threads) th.join();
  for (bool g : good) EXPECT_TRUE(g);
}

TEST_F(WremChunks, VaultKeyIsDeterministicAndBoundsItsCost) {
  const std::array<std::uint8_t, 16> salt{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  auto derive = [&](const char* pass, const std::uint8_t* s, int cost) {
    return lib->wremText("WremVaultKey", pass, s, cost);
  };
  const std::string a = derive("correct horse battery", salt.data(), 10);
  ASSERT_EQ(a.size(), 64u) << a;
  for (char c : a) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
  EXPECT_EQ(derive("correct horse battery", salt.data(), 10), a);
  EXPECT_NE(derive("correct horse batterz", salt.data(), 10), a);
  EXPECT_NE(derive("correct horse battery", salt.data(), 11), a);
  auto salt2 = salt;
  salt2[15] ^= 1;
  EXPECT_NE(derive("correct horse battery", salt2.data(), 10), a);
  for (int cost : {-1, 0, 9, 21, 255, 1 << 30}) {
    EXPECT_EQ(derive("correct horse battery", salt.data(), cost).rfind("error", 0), 0u) << cost;
  }
  EXPECT_EQ(derive(nullptr, salt.data(), 10).rfind("error", 0), 0u);
  EXPECT_EQ(derive("x", nullptr, 10).rfind("error", 0), 0u);
}

}  // namespace
