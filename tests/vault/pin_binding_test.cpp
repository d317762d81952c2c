// The PIN engine binding: error mapping, dropped handles, signed answers, the
// zeroing of secret arguments (through the argument allocator's test hook), the
// direct calls, and a round trip against the real core.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/ffi_paths.h"
#include "native/testkit/native_kit.h"
#include "runtime/native_text.h"
#include "tests/vault/vault_fixture.h"
#include "vault/pin_engine.h"

namespace velmo::vault::test {
namespace {

using testkit::NativeLibrary;

// Watches every native argument copy: what each held when it was released.
struct Released {
  static std::mutex& mu() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& texts() {
    static std::vector<std::string> t;
    return t;
  }
  static std::map<char*, std::size_t>& sizes() {
    static std::map<char*, std::size_t> s;
    return s;
  }
  static char* alloc(std::size_t n) {
    char* p = static_cast<char*>(std::malloc(n));
    std::lock_guard<std::mutex> l(mu());
    sizes()[p] = n;
    return p;
  }
  static void release(char* p) {
    std::lock_guard<std::mutex> l(mu());
    const std::size_t n = sizes()[p];
    texts().emplace_back(p, n ? n - 1 : 0);
    sizes().erase(p);
    std::free(p);
  }
};

class PinBinding : public VaultTest {
 protected:
  static void SetUpTestSuite() {
    fake_ = new NativeLibrary(testkit::testLibDir() + "/fake_pin_core.so");
    real_ = new NativeLibrary(testkit::libDir() + "/libwrem.so");
  }
  static void TearDownTestSuite() {
    setWremLibraryForTesting(nullptr);
    delete fake_;
    delete real_;
  }
  void SetUp() override {
    VaultTest::SetUp();
    setWremLibraryForTesting(fake_->handle());
  }
  void TearDown() override {
    engine::setArgAllocatorForTesting({});
    setWremLibraryForTesting(nullptr);
    VaultTest::TearDown();
  }
  static void answer(const std::string& a) { fake_->fn<void(const char*)>("FakePinSetAnswer")(a.c_str()); }
  static std::string fakeText(const char* name) { return fake_->wremText(name); }
  static NativeLibrary* fake_;
  static NativeLibrary* real_;
  FfiPinEngine engine_;
};
NativeLibrary* PinBinding::fake_ = nullptr;
NativeLibrary* PinBinding::real_ = nullptr;

TEST_F(PinBinding, EngineErrorsBecomeTypedErrors) {
  struct Case {
    const char* answer;
    const char* error;
  };
  const Case cases[] = {
      {"error: collision", "PinCollision"},   {"error: keystore", "PinKeyBusy"},
      {"error: no such check", "PinKeyBusy"}, {"error: stale check", "PinKeyBusy"},
      {"error: bad pin", "not a pin"},        {"error: other thing", "error: other thing"},
      {"[1]", "the engine's answer is not a JSON object"},
  };
  for (const auto& c : cases) {
    answer(c.answer);
    EXPECT_EQ(errorOf(engine_.check(rt::SecureString("1234"), "{}", "{}", "", nullptr)), c.error) << c.answer;
  }
  answer(R"({"t":{"v":2}})");
  EXPECT_EQ(run(engine_.setup(rt::SecureString("1"), "{}", "{}", 0, 1, "1", rt::SecureString(), "", nullptr)),
            R"({"v":2})");
  EXPECT_EQ(errorOf(engine_.upgrade("{}")), "error: bad table");
  EXPECT_EQ(run(engine_.calibrate())["n"], 9);
  answer(R"({"k":4,"i":3,"c":"3","u":"abc","la":true,"r":{"v":2},"mv":"e"})");
  CheckAnswer a = run(engine_.check(rt::SecureString("1234"), "{}", "{}", "", nullptr));
  EXPECT_EQ(a.kind, 4);
  EXPECT_EQ(a.slot, 3);
  EXPECT_EQ(a.key->view(), "abc");
  EXPECT_TRUE(a.legacyApp);
  EXPECT_EQ(a.moved, "e");
  EXPECT_TRUE(a.rewrite.has_value());
}

TEST_F(PinBinding, EmptyAndNulPinsNeverReachTheEngine) {
  EXPECT_EQ(errorOf(engine_.check(rt::SecureString(""), "{}", "{}", "", nullptr)), "not a pin");
  EXPECT_EQ(errorOf(engine_.check(rt::SecureString(std::string("1\0" "2", 3)), "{}", "{}", "", nullptr)),
            "not a pin");
  EXPECT_EQ(enginePinFits(""), false);
  EXPECT_EQ(enginePinFits(std::string("a\0b", 3)), false);
  EXPECT_EQ(enginePinFits("nofit"), false);
  EXPECT_EQ(enginePinFits("1234"), true);
  NativeLibrary bare(testkit::testLibDir() + "/fake_core.so");
  setWremLibraryForTesting(bare.handle());
  EXPECT_EQ(enginePinFits("1234"), std::nullopt) << "no export, no answer";
  tellEngineDecoy(true);  // a missing export is ignored
  setWremLibraryForTesting(fake_->handle());
  tellEngineDecoy(true);
  tellEngineDecoy(false);
  EXPECT_EQ(fakeText("FakePinDecoy"), "10");
}

TEST_F(PinBinding, ASecondBeginThatFailsDropsTheFirstHandle) {
  EXPECT_EQ(errorOf(engine_.rewrap(rt::SecureString("1234"), rt::SecureString("failbegin"), "{}", "{}", 3, "", nullptr)),
            "not a pin");
  const std::string drops = fakeText("FakePinDrops");
  EXPECT_NE(drops.find("h"), std::string::npos) << drops;
}

TEST_F(PinBinding, OnlyAFittingKeyAnswerIsSigned) {
  const std::string challenge(64, 'c');
  EXPECT_TRUE(keyAnswerFits(std::string(63, 'a') + "b", challenge));
  EXPECT_FALSE(keyAnswerFits(std::string(64, '0'), challenge));
  EXPECT_FALSE(keyAnswerFits(challenge, std::string(64, 'C')));
  EXPECT_FALSE(keyAnswerFits(std::string(64, 'A'), challenge));
  EXPECT_FALSE(keyAnswerFits(std::string(65, 'a'), challenge));
  answer(R"({"k":0,"i":-1})");
  const std::string good(64, 'a');
  run(engine_.check(rt::SecureString("1234"), "{}", "{}", "", [good](std::string) { return rt::ready(good); }));
  EXPECT_EQ(fakeText("FakePinLastSigned"), good);
  run(engine_.check(rt::SecureString("1234"), "{}", "{}", "", [](std::string c) { return rt::ready(c); }));
  EXPECT_EQ(fakeText("FakePinLastSigned"), "") << "the challenge itself is no answer";
  run(engine_.check(rt::SecureString("1234"), "{}", "{}", "",
                    [](std::string) { return rt::failedWith<std::string>(std::runtime_error("no key")); }));
  EXPECT_EQ(fakeText("FakePinLastSigned"), "");
  run(engine_.check(rt::SecureString("1234"), "{}", "{}", "", nullptr));
  EXPECT_EQ(fakeText("FakePinLastSigned"), "") << "on the desktop every check goes without a signed answer";
}

TEST_F(PinBinding, SecretArgumentsAreZeroedBeforeTheyAreFreed) {
  {
    std::lock_guard<std::mutex> l(Released::mu());
    Released::texts().clear();
  }
  engine::setArgAllocatorForTesting({&Released::alloc, &Released::release});
  answer(R"({"t":{"v":2}})");
  const std::string pin = "pin-4321-secret";
  const std::string key(64, 'e');
  run(engine_.setup(rt::SecureString(pin), "the-table", "{}", 3, 4, "3", rt::SecureString(key), "", nullptr));
  answer(R"({"k":0,"i":-1})");
  run(engine_.check(rt::SecureString(pin), "the-table", "{}", "", nullptr));
  engine::setArgAllocatorForTesting({});
  std::lock_guard<std::mutex> l(Released::mu());
  bool tableSeen = false;
  int zeroed = 0;
  for (const auto& t : Released::texts()) {
    EXPECT_EQ(t.find(pin), std::string::npos);
    EXPECT_EQ(t.find(key), std::string::npos);
    tableSeen = tableSeen || t == "the-table";
    if (!t.empty() && t.find_first_not_of('\0') == std::string::npos) ++zeroed;
  }
  EXPECT_TRUE(tableSeen) << "plain arguments are released as they were";
  EXPECT_GE(zeroed, 3) << "the PIN (twice) and the vault key came back zeroed";
}

TEST_F(PinBinding, ARoundTripThroughTheRealCore) {
  setWremLibraryForTesting(real_->handle());
  const std::string t0 = run(engine_.newTable(8));
  std::string t = run(engine_.setup(rt::SecureString("1234"), t0, "{}", 0, 1,
                                    "00000000000000000000000000000001", rt::SecureString(), "", nullptr));
  const std::string key(64, 'd');
  t = run(engine_.setup(rt::SecureString("7777"), t, "{}", 3, 4, "00000000000000000000000000000003",
                        rt::SecureString(key), "", nullptr));
  EXPECT_THROW(run(engine_.setup(rt::SecureString("1234"), t, "{}", 1, 2, "00000000000000000000000000000001",
                                 rt::SecureString(), "", nullptr)),
               PinCollision);
  CheckAnswer v = run(engine_.check(rt::SecureString("7777"), t, "{}", "", nullptr));
  EXPECT_EQ(v.kind, 4);
  EXPECT_EQ(v.key->view(), key);
  t = run(engine_.rewrap(rt::SecureString("7777"), rt::SecureString("8888"), t, "{}", 3, "", nullptr));
  EXPECT_EQ(run(engine_.check(rt::SecureString("8888"), t, "{}", "", nullptr)).key->view(), key);
  t = run(engine_.clear(t, 3));
  EXPECT_EQ(run(engine_.check(rt::SecureString("8888"), t, "{}", "", nullptr)).kind, 0);
  EXPECT_EQ(run(engine_.check(rt::SecureString("1234"), t, "{}", "", nullptr)).kind, 1);
  EXPECT_EQ(enginePinFits("1234"), true);
}

}  // namespace
}  // namespace velmo::vault::test
