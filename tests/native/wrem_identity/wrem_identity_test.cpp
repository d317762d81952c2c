// The identity and key exports of libwrem, called through the library's C ABI
// exactly as the application calls them.
#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <atomic>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "native/testkit/native_kit.h"
#include "tests/native/wrem_identity/tor_onion_check.h"

using velmo::testkit::NativeLibrary;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string hexOf(const std::uint8_t* p, std::size_t n) {
  std::string out(n * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), p, n);
  out.resize(n * 2);
  return out;
}
std::string hexOf(const Bytes& b) { return hexOf(b.data(), b.size()); }
template <std::size_t N>
std::string hexOf(const std::array<std::uint8_t, N>& b) {
  return hexOf(b.data(), N);
}

Bytes unhex(const std::string& h) {
  Bytes out(h.size() / 2);
  std::size_t len = 0;
  if (sodium_hex2bin(out.data(), out.size(), h.data(), h.size(), nullptr, &len, nullptr) != 0) return {};
  out.resize(len);
  return out;
}

Bytes range(int from) {
  Bytes b(32);
  for (int i = 0; i < 32; ++i) b[i] = static_cast<std::uint8_t>(from + i);
  return b;
}

bool isHex64(const std::string& s) {
  static const std::regex re("^[0-9a-f]{64}$");
  return std::regex_match(s, re);
}
bool isId(const std::string& s) {
  static const std::regex re("^[a-z]{1,16}-[a-z]{1,16}-[a-z]{1,16}$");
  return std::regex_match(s, re);
}
bool isError(const std::string& s) { return s.rfind("error", 0) == 0; }

std::vector<std::string> wordList() {
  const char* src = std::getenv("VELMO_SOURCE");
  std::ifstream in(std::string(src ? src : ".") + "/native/wrem/data/words.txt");
  std::vector<std::string> words;
  for (std::string w; std::getline(in, w);) words.push_back(w);
  return words;
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    auto end = s.find(sep, start);
    out.push_back(s.substr(start, end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

}  // namespace

class WremIdentity : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_GE(sodium_init(), 0);
    lib_ = new NativeLibrary(velmo::testkit::libDir() + "/libwrem.so");
  }
  static void TearDownTestSuite() {
    delete lib_;
    lib_ = nullptr;
  }
  template <class... Args>
  static std::string call(const char* name, Args... args) {
    return lib_->wremText(name, args...);
  }
  // Installs the identity of the two private keys and answers its id.
  static std::string restore(const std::string& edPriv, const std::string& xPriv) {
    return call("WremRestoreIdentity", edPriv.c_str(), xPriv.c_str());
  }
  static NativeLibrary* lib_;
};
NativeLibrary* WremIdentity::lib_ = nullptr;

TEST_F(WremIdentity, GenerateThenRestoreGivesTheSameIdAndKeys) {
  const std::string id = call("WremGenerateIdentity");
  ASSERT_TRUE(isId(id)) << id;
  EXPECT_EQ(call("WremMyId"), id);
  const std::string edPub = call("WremMyEdPubkey");
  const std::string xPub = call("WremMyXPubkey");
  const std::string edPriv = call("WremMyEdPrivkey");
  const std::string xPriv = call("WremMyXPrivkey");
  EXPECT_TRUE(isHex64(edPub)) << edPub;
  EXPECT_TRUE(isHex64(xPub)) << xPub;
  EXPECT_TRUE(isHex64(xPriv));
  EXPECT_FALSE(edPriv.empty());
  EXPECT_EQ(call("WremIdFromEdPub", edPub.c_str()), id);

  // Another identity replaces it; restoring the stored keys brings the first back.
  const std::string other = call("WremGenerateIdentity");
  ASSERT_NE(call("WremMyEdPubkey"), edPub);
  EXPECT_EQ(restore(edPriv, xPriv), id);
  EXPECT_EQ(call("WremMyId"), id);
  EXPECT_EQ(call("WremMyEdPubkey"), edPub);
  EXPECT_EQ(call("WremMyXPubkey"), xPub);
  EXPECT_EQ(call("WremMyEdPrivkey"), edPriv);
  EXPECT_EQ(call("WremMyXPrivkey"), xPriv);
  (void)other;
}

TEST_F(WremIdentity, KnownKeysGiveKnownIdsKeysAndSignatures) {
  // Computed independently (Ed25519, X25519, SHA-512 and the word list); the id of a
  // key must never change, or every stored contact would stop matching its peer.
  ASSERT_EQ(restore(hexOf(range(0)), hexOf(range(32))), "fabric-rhino-urge");
  EXPECT_EQ(call("WremMyEdPubkey"), "03a107bff3ce10be1d70dd18e74bc09967e4d6309ba50d5f1ddc8664125531b8");
  EXPECT_EQ(call("WremMyXPubkey"), "358072d6365880d1aeea329adf9121383851ed21a28e3b75e965d0d2cd166254");
  EXPECT_EQ(call("WremFaceSign", hexOf(Bytes{'f', 'a', 'c', 'e'}).c_str()),
            "2b90c150ec1351afbdc35528274380bfd15da72c8693681cd9627b759e165111"
            "c35643f949ed3a16119e5f7f17d543ddfbb4718cec4f5e241d1dfb45c2e78600");
  // Upper-case hex is the same key.
  std::string upper = hexOf(range(0));
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(restore(upper, hexOf(range(32))), "fabric-rhino-urge");
  // The id follows the Ed25519 key only.
  EXPECT_EQ(restore(hexOf(range(0)), hexOf(range(99))), "fabric-rhino-urge");
}

TEST_F(WremIdentity, TheKeysOfAnIdentityBelongTogether) {
  call("WremGenerateIdentity");
  const Bytes xPriv = unhex(call("WremMyXPrivkey"));
  const Bytes xPub = unhex(call("WremMyXPubkey"));
  ASSERT_EQ(xPriv.size(), 32u);
  std::array<std::uint8_t, 32> derived{};
  crypto_scalarmult_base(derived.data(), xPriv.data());
  EXPECT_EQ(hexOf(derived), hexOf(xPub));

  const Bytes edPub = unhex(call("WremMyEdPubkey"));
  for (const Bytes& msg : {Bytes{}, Bytes{0}, Bytes{'{', '"', 'n', '"', '}'}, Bytes(5000, 0xAB)}) {
    const std::string sig = call("WremFaceSign", hexOf(msg).c_str());
    ASSERT_EQ(sig.size(), 128u) << sig;
    const Bytes s = unhex(sig);
    EXPECT_EQ(crypto_sign_verify_detached(s.data(), msg.data(), msg.size(), edPub.data()), 0);
  }
}

TEST_F(WremIdentity, IdsSpreadOverTheWholeWordList) {
  const auto words = wordList();
  ASSERT_GE(words.size(), 2048u);
  std::set<std::string> known(words.begin(), words.end());
  ASSERT_EQ(known.size(), words.size()) << "the word list repeats a word";
  std::array<std::map<std::string, int>, 3> seen;
  int repeatedWord = 0;
  for (int i = 0; i < 10'000; ++i) {
    std::array<std::uint8_t, 32> key{};
    randombytes_buf(key.data(), key.size());
    const std::string id = call("WremIdFromEdPub", hexOf(key).c_str());
    ASSERT_TRUE(isId(id)) << id;
    const auto parts = split(id, '-');
    ASSERT_EQ(parts.size(), 3u);
    for (int p = 0; p < 3; ++p) {
      ASSERT_TRUE(known.count(parts[p])) << parts[p];
      seen[p][parts[p]]++;
    }
    if (parts[0] == parts[1]) ++repeatedWord;
  }
  // 10,000 draws over ~2,500 words: about 98 % of the words turn up at each place,
  // and no word is drawn far more often than the others (about 4 times each).
  for (int p = 0; p < 3; ++p) {
    EXPECT_GT(seen[p].size(), words.size() * 95 / 100) << "place " << p;
    int most = 0;
    for (const auto& [w, n] : seen[p]) most = std::max(most, n);
    EXPECT_LT(most, 25) << "place " << p;
  }
  // The three places are drawn independently.
  EXPECT_LT(repeatedWord, 30);
}

TEST_F(WremIdentity, OnionAddressesMatchTheHandComputedVector) {
  EXPECT_EQ(call("WremOnionOfKey", "03a107bff3ce10be1d70dd18e74bc09967e4d6309ba50d5f1ddc8664125531b8"),
            "aoqqpp7tzyil4hlq3umoos6atft6jvrqtosq2xy53sdgiesvgg4bqead.onion");
  EXPECT_EQ(call("WremOnionOfKey", "03A107BFF3CE10BE1D70DD18E74BC09967E4D6309BA50D5F1DDC8664125531B8"),
            "aoqqpp7tzyil4hlq3umoos6atft6jvrqtosq2xy53sdgiesvgg4bqead.onion");
}

TEST_F(WremIdentity, OnionAddressesMatchWhatTorComputes) {
  std::vector<std::array<std::uint8_t, 32>> seeds(4);
  for (auto& s : seeds) randombytes_buf(s.data(), s.size());
  const auto fromTor = velmo::testing::torOnionAddresses(seeds);
  ASSERT_EQ(fromTor.size(), seeds.size());
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    std::array<std::uint8_t, 32> pub{};
    std::array<std::uint8_t, 64> sk{};
    crypto_sign_seed_keypair(pub.data(), sk.data(), seeds[i].data());
    EXPECT_EQ(call("WremOnionOfKey", hexOf(pub).c_str()), fromTor[i] + ".onion");
  }
}

TEST_F(WremIdentity, DerivedKeysAreFixedFunctionsOfTheirSecrets) {
  // Computed independently with HKDF-SHA256 and X25519 (identity_keys.h). The
  // network code derives the same keys, so these texts must never change.
  ASSERT_EQ(restore(hexOf(range(0)), hexOf(range(32))), "fabric-rhino-urge");
  EXPECT_EQ(call("WremFirstContactPk", 0, 0), "38527ac84cd67e05e4525ac7d210c9609aa1a1c9015b0e92fb03000cd892eb69");
  EXPECT_EQ(call("WremFirstContactPk", 0, 7), "8d7fa2fee1448967205aa3de54b834e3e673efec2f66dffa598f57d7575d3f01");
  EXPECT_EQ(call("WremFcKeyPk", hexOf(Bytes(32, 0xAA)).c_str()),
            "f96d07d3e2937a0a6a3b2dacc612d55ae114fe21500b2ecaf3f4eed21953b025");
  // The hello seal key is the x-only secp256k1 key of the author derived from
  // the seal pair (X25519 public key 63829ed5...d104).
  EXPECT_EQ(call("WremHelloSealPk", 0, "79a631eede1bf9c98f12032cdeadd0e7a079398fc786b88cc846ec89af85a51a"),
            "feb2c44e429c498143418221dbcd55d61f3e6cf0acfb615ad5a2cac1957a7952");
  EXPECT_EQ(call("WremRoomFcPk", hexOf(Bytes(32, 0x11)).c_str()),
            "18f4675979703bc5c34555925ac5b632011b374e4e35f03149161e2e85e6a959");

  // Every counter gives its own key; a further identity has keys of its own.
  std::set<std::string> keys;
  for (int c = 0; c < 50; ++c) keys.insert(call("WremFirstContactPk", 0, c));
  EXPECT_EQ(keys.size(), 50u);
  ASSERT_EQ(call("WremIdentityPut", 5, hexOf(range(64)).c_str()), "ok");
  const std::string door = call("WremFirstContactPk", 5, 0);
  EXPECT_TRUE(isHex64(door));
  EXPECT_FALSE(keys.count(door));
  // The derivations are separated: the same secret never gives the same key twice.
  const std::string secret = hexOf(range(64));
  std::set<std::string> perUse = {call("WremFcKeyPk", secret.c_str()), call("WremRoomFcPk", secret.c_str()),
                                  call("WremFirstContactPk", 5, 0)};
  std::array<std::uint8_t, 32> plain{};
  crypto_scalarmult_base(plain.data(), range(64).data());
  perUse.insert(hexOf(plain));
  EXPECT_EQ(perUse.size(), 4u);
}

TEST_F(WremIdentity, BothSidesOfAHelloComputeTheSameSealKey) {
  call("WremGenerateIdentity");
  const std::string mine = call("WremMyXPubkey");
  std::array<std::uint8_t, 32> peerPriv{}, peerPub{};
  randombytes_buf(peerPriv.data(), peerPriv.size());
  crypto_scalarmult_base(peerPub.data(), peerPriv.data());
  ASSERT_EQ(call("WremIdentityPut", 9, hexOf(peerPriv).c_str()), "ok");
  const std::string fromMe = call("WremHelloSealPk", 0, hexOf(peerPub).c_str());
  const std::string fromPeer = call("WremHelloSealPk", 9, mine.c_str());
  EXPECT_TRUE(isHex64(fromMe)) << fromMe;
  EXPECT_EQ(fromMe, fromPeer);
  // A third party with the two public keys gets another key.
  ASSERT_EQ(call("WremIdentityPut", 10, hexOf(range(7)).c_str()), "ok");
  EXPECT_NE(call("WremHelloSealPk", 10, mine.c_str()), fromMe);
  // A key whose product is zero is refused.
  EXPECT_TRUE(isError(call("WremHelloSealPk", 0, std::string(64, '0').c_str())));
  EXPECT_TRUE(isError(call("WremHelloSealPk", 77, mine.c_str())));
}

TEST_F(WremIdentity, RoomKeyPairsAndTheirDoorKeys) {
  std::set<std::string> privs;
  for (int i = 0; i < 20; ++i) {
    const std::string pair = call("WremRoomKeygen");
    const auto parts = split(pair, ':');
    ASSERT_EQ(parts.size(), 2u) << pair;
    ASSERT_TRUE(isHex64(parts[0]) && isHex64(parts[1])) << pair;
    std::array<std::uint8_t, 32> pub{};
    crypto_scalarmult_base(pub.data(), unhex(parts[0]).data());
    EXPECT_EQ(hexOf(pub), parts[1]);
    const std::string door = call("WremRoomFcPk", parts[0].c_str());
    EXPECT_TRUE(isHex64(door));
    EXPECT_NE(door, parts[1]);
    EXPECT_EQ(call("WremRoomFcPk", parts[0].c_str()), door);
    privs.insert(parts[0]);
  }
  EXPECT_EQ(privs.size(), 20u);
}

TEST_F(WremIdentity, BoxesOpenOnlyBetweenTheTwoIdentities) {
  call("WremGenerateIdentity");
  const std::string mine = call("WremMyXPubkey");
  std::array<std::uint8_t, 32> peerPriv{}, peerPub{};
  randombytes_buf(peerPriv.data(), peerPriv.size());
  crypto_scalarmult_base(peerPub.data(), peerPriv.data());
  ASSERT_EQ(call("WremIdentityPut", 3, hexOf(peerPriv).c_str()), "ok");
  for (const std::string text : {"", "hello", "grüße ✓ 🎉"}) {
    const std::string box = call("WremEncryptFor", 0, hexOf(peerPub).c_str(), text.c_str());
    ASSERT_FALSE(isError(box)) << box;
    EXPECT_EQ(call("WremDecryptFrom", 3, mine.c_str(), box.c_str()), text);
    // Only the two ends open it.
    EXPECT_TRUE(isError(call("WremDecryptFrom", 3, hexOf(peerPub).c_str(), box.c_str())));
    std::string bent = box;
    bent[bent.size() / 2] = bent[bent.size() / 2] == 'A' ? 'B' : 'A';
    EXPECT_TRUE(isError(call("WremDecryptFrom", 3, mine.c_str(), bent.c_str())));
  }
  EXPECT_TRUE(isError(call("WremDecryptFrom", 3, mine.c_str(), "")));
  EXPECT_TRUE(isError(call("WremDecryptFrom", 3, mine.c_str(), "not base64!")));
}

TEST_F(WremIdentity, BadInputsAnswerErrorsAndChangeNothing) {
  call("WremGenerateIdentity");
  const std::string id = call("WremMyId");
  const std::string key = hexOf(range(1));
  const std::vector<std::string> badKeys = {"", "abc", std::string(63, 'a'), std::string(65, 'a'),
                                            std::string(62, 'a') + "zz", std::string(64, ' '),
                                            std::string(32, 'a') + std::string(1, '\0') + "b"};
  for (const auto& bad : badKeys) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(isError(restore(bad, key)));
    EXPECT_TRUE(isError(restore(key, bad)));
    EXPECT_TRUE(isError(call("WremIdFromEdPub", bad.c_str())));
    EXPECT_TRUE(isError(call("WremOnionOfKey", bad.c_str())));
    EXPECT_TRUE(isError(call("WremFcKeyPk", bad.c_str())));
    EXPECT_TRUE(isError(call("WremHelloSealPk", 0, bad.c_str())));
    EXPECT_TRUE(isError(call("WremIdentityPut", 4, bad.c_str())));
    EXPECT_TRUE(isError(call("WremRoomFcPk", bad.c_str())));
    EXPECT_TRUE(isError(call("WremEncryptFor", 0, bad.c_str(), "x")));
  }
  // Null arguments are empty texts.
  const char* none = nullptr;
  EXPECT_TRUE(isError(call("WremRestoreIdentity", none, none)));
  EXPECT_TRUE(isError(call("WremIdFromEdPub", none)));
  EXPECT_TRUE(isError(call("WremFaceSign", "abc")));  // odd length
  EXPECT_TRUE(isError(call("WremFaceSign", "zz")));
  EXPECT_EQ(call("WremFaceSign", none).size(), 128u);  // the empty message
  EXPECT_TRUE(isError(call("WremFcKeyPk", std::string(64, '0').c_str())));
  EXPECT_TRUE(isError(call("WremIdentityPut", 0, key.c_str())));  // 0 is the installed identity
  EXPECT_TRUE(isError(call("WremFirstContactPk", 0, -1)));
  EXPECT_TRUE(isError(call("WremFirstContactPk", 12345, 0)));
  EXPECT_EQ(call("WremMyId"), id);  // nothing above replaced the identity
}

TEST_F(WremIdentity, ManyThreadsMayCallAtOnce) {
  const std::string edA = hexOf(range(0)), xA = hexOf(range(32));
  const std::string edB = hexOf(range(100)), xB = hexOf(range(132));
  const std::string idA = restore(edA, xA);
  const std::string pubA = call("WremMyEdPubkey");
  const std::string idB = restore(edB, xB);
  const std::string pubB = call("WremMyEdPubkey");
  for (int t = 0; t < 8; ++t) ASSERT_EQ(call("WremIdentityPut", 100 + t, xA.c_str()), "ok");
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        switch ((t + i) % 5) {
          case 0: {
            const std::string id = (i % 2) ? restore(edA, xA) : restore(edB, xB);
            if (id != idA && id != idB) bad++;
            break;
          }
          case 1: {
            const Bytes msg = {static_cast<std::uint8_t>(i)};
            const Bytes sig = unhex(call("WremFaceSign", hexOf(msg).c_str()));
            const Bytes a = unhex(pubA), b = unhex(pubB);
            if (sig.size() != 64 || (crypto_sign_verify_detached(sig.data(), msg.data(), 1, a.data()) != 0 &&
                                     crypto_sign_verify_detached(sig.data(), msg.data(), 1, b.data()) != 0))
              bad++;
            break;
          }
          case 2:
            if (call("WremIdFromEdPub", pubA.c_str()) != idA) bad++;
            break;
          case 3:
            if (!isHex64(call("WremFirstContactPk", 0, i))) bad++;
            if (call("WremIdentityPut", 100 + t, xA.c_str()) != "ok") bad++;
            break;
          default: {
            const std::string id = call("WremMyId");
            if (id != idA && id != idB) bad++;
            if (!isHex64(call("WremHelloSealPk", 100 + t, xB.c_str()))) bad++;
            break;
          }
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
}
