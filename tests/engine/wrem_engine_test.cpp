// The engine binding against a recording fake core: construction and its
// retries, exports bound at first use and at each call, the hand-over of
// arguments and answers, and the identity and key operations' readings.
#include "engine/wrem_engine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "native/testkit/native_kit.h"
#include "runtime/native_text.h"
#include "runtime/utf8.h"

using namespace velmo;
using engine::KeyPair;
using engine::WremEngine;

namespace {

struct FakeWrem : testkit::NativeLibrary {
  explicit FakeWrem(const char* file = "fake_wrem.so") : testkit::NativeLibrary(testkit::testLibDir() + "/" + file) {}
  void answer(const char* name, const char* text) const { fn<void(const char*, const char*)>("FakeWremSetAnswer")(name, text); }
  std::string lastArgs(const char* name) const {
    char* p = fn<char*(const char*)>("FakeWremLastArgs")(name);
    std::string s(p);
    std::free(p);
    return s;
  }
  int calls(const char* name) const { return fn<int(const char*)>("FakeWremCalls")(name); }
  int frees() const { return fn<int()>("FakeWremFrees")(); }
  int freesZeroed() const { return fn<int()>("FakeWremFreesZeroed")(); }
  int live() const { return fn<int()>("FakeWremLive")(); }
  int debug() const { return fn<int()>("FakeWremDebug")(); }
  void reset() const { fn<void()>("FakeWremReset")(); }
};

// Watches every argument copy the engine makes: whether it was zero at release.
std::mutex g_copy_mu;
std::map<char*, std::size_t> g_arg_copies;
int g_copies_released = 0;
int g_copies_released_zeroed = 0;

char* watchCopyAlloc(std::size_t n) {
  char* p = static_cast<char*>(std::malloc(n));
  std::lock_guard<std::mutex> l(g_copy_mu);
  g_arg_copies[p] = n - 1;
  return p;
}
void watchCopyRelease(char* p) {
  std::lock_guard<std::mutex> l(g_copy_mu);
  auto it = g_arg_copies.find(p);
  bool zero = true;
  for (std::size_t i = 0; it != g_arg_copies.end() && i < it->second; ++i) zero = zero && p[i] == 0;
  g_copies_released++;
  if (zero) g_copies_released_zeroed++;
  g_arg_copies.erase(p);
  std::free(p);
}
struct Copies {
  int released;
  int zeroed;
};
Copies takeCopies() {
  std::lock_guard<std::mutex> l(g_copy_mu);
  Copies c{g_copies_released, g_copies_released_zeroed};
  g_copies_released = g_copies_released_zeroed = 0;
  return c;
}

}  // namespace

class EngineBinding : public ::testing::Test {
 protected:
  void SetUp() override {
    core_.reset();
    setWremLibraryForTesting(core_.handle());
    engine::setArgAllocatorForTesting({watchCopyAlloc, watchCopyRelease});
    takeCopies();
  }
  void TearDown() override {
    engine::setArgAllocatorForTesting({});
    engine::forgetEngineForTesting();
    setWremLibraryForTesting(nullptr);
    ::unsetenv("VELMO_TRACE");
  }
  FakeWrem core_;
};

TEST_F(EngineBinding, ConstructionSetsTheCoreDiagnosticsByTheTraceSwitch) {
  ::setenv("VELMO_TRACE", "1", 1);
  { WremEngine e; }
  EXPECT_EQ(core_.debug(), 1);
  ::setenv("VELMO_TRACE", "yes", 1);
  { WremEngine e; }
  EXPECT_EQ(core_.debug(), 0);
  ::unsetenv("VELMO_TRACE");
  { WremEngine e; }
  EXPECT_EQ(core_.debug(), 0);
}

TEST_F(EngineBinding, AMissingConstructorExportMeansNoEngineAndTheNextReadTriesAgain) {
  FakeWrem broken("fake_wrem_no_ctor.so");
  setWremLibraryForTesting(broken.handle());
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      engine::_engine();
      FAIL() << "an engine was made without WremTorPaused";
    } catch (const engine::LookupError& e) {
      EXPECT_NE(std::string(e.what()).find("WremTorPaused"), std::string::npos) << e.what();
    }
  }
  // The bindings before the missing one were looked up, those after it never were.
  EXPECT_EQ(broken.debug(), -1);
  setWremLibraryForTesting(core_.handle());
  WremEngine& made = engine::_engine();
  EXPECT_EQ(&engine::_engine(), &made);
  EXPECT_EQ(core_.debug(), 0);
  EXPECT_EQ(made.generateIdentity(), "WremGenerateIdentity ");
}

TEST_F(EngineBinding, AMissingLazyExportFailsOnlyItsOperations) {
  FakeWrem older("fake_wrem_no_lazy.so");
  setWremLibraryForTesting(older.handle());
  WremEngine& e = engine::_engine();
  EXPECT_THROW(e.faceSign("00"), engine::LookupError);
  EXPECT_THROW(e.faceSign("00"), engine::LookupError);  // looked up again, still missing
  EXPECT_FALSE(e._faceSign.bound());
  EXPECT_THROW(e.roomKeygen(), engine::LookupError);
  EXPECT_EQ(e.onionOfKey("ab"), "WremOnionOfKey ab");
  EXPECT_TRUE(e._onionOfKey.bound());
  EXPECT_EQ(e.idFromEdPub("cd"), "WremIdFromEdPub cd");
  // A lazily bound field binds as soon as its export can be found.
  engine::LazyBound<char*(const char*)> field{"WremFaceSign"};
  EXPECT_THROW(field.get(older.handle()), engine::LookupError);
  EXPECT_FALSE(field.bound());
  ASSERT_NE(field.get(core_.handle()), nullptr);
  EXPECT_TRUE(field.bound());
}

TEST_F(EngineBinding, ArgumentsGoAsUtf8AndAnswersComeBackOnce) {
  WremEngine e;
  EXPECT_EQ(e.idFromEdPub("grüße ✓"), "WremIdFromEdPub grüße ✓");
  EXPECT_EQ(core_.lastArgs("WremIdFromEdPub"), "grüße ✓");
  e.idFromEdPub("");
  EXPECT_EQ(core_.lastArgs("WremIdFromEdPub"), "");  // an empty text, never null
  EXPECT_EQ(e.firstContactPk(7), "WremFirstContactPk 0|7");
  EXPECT_EQ(e.helloSealPk(3, "k"), "WremHelloSealPk 3|k");
  EXPECT_EQ(e.identityPut(4, "x"), "WremIdentityPut 4|x");
  EXPECT_EQ(e.quietFirstContactPk("q"), "WremQuietFirstContactPk q|0");
  EXPECT_EQ(e.vaultSeal("pub", "plain"), "WremVaultSeal pub|plain");

  core_.answer("WremMyEdPubkey", "<null>");
  EXPECT_EQ(e.myEdPubkey(), "");
  core_.answer("WremMyXPubkey", "<bad address>");
  try {
    e.myXPubkey();
    FAIL();
  } catch (const StateError& err) {
    EXPECT_STREQ(err.what(), "engine string at a bad address");
  }
  core_.answer("WremMyXPubkey", "<not utf8>");
  EXPECT_THROW(e.myXPubkey(), rt::Utf8Error);
  EXPECT_EQ(core_.live(), 0);  // every answer went back, the broken one included
}

TEST_F(EngineBinding, SecretAnswersAreZeroedBeforeTheyGoBack) {
  WremEngine e;
  core_.answer("WremMyEdPrivkey", "edsecret");
  core_.answer("WremMyXPrivkey", "xsecret");
  EXPECT_EQ(e.myEdPrivkey().view(), "edsecret");
  EXPECT_EQ(e.myXPrivkey().view(), "xsecret");
  EXPECT_EQ(core_.freesZeroed(), 2);
  e.myEdPubkey();
  EXPECT_EQ(core_.frees(), 3);
  EXPECT_EQ(core_.freesZeroed(), 2);
  core_.answer("WremMyXPrivkey", "<not utf8>");
  EXPECT_THROW(e.myXPrivkey(), rt::Utf8Error);
  EXPECT_EQ(core_.freesZeroed(), 3);
}

TEST_F(EngineBinding, SecretArgumentsAreZeroedAlsoWhenTheCallThrows) {
  WremEngine e;
  struct Case {
    const char* exportName;
    std::function<void()> call;
    int copies;
  };
  const std::vector<Case> secretCases = {
      {"WremRestoreIdentity", [&] { e.restoreIdentity("ed", "x"); }, 2},
      {"WremIdentityPut", [&] { e.identityPut(2, "x"); }, 1},
      {"WremFcKeyPk", [&] { e.fcKeyPk("s"); }, 1},
      {"WremRoomFcPk", [&] { e.roomFcPk("r"); }, 1},
      {"WremQuietDescribe", [&] { e.quietDescribe("ed", "x", "onion"); }, 3},
      {"WremQuietFirstContactPk", [&] { e.quietFirstContactPk("x"); }, 1},
  };
  for (const auto& c : secretCases) {
    SCOPED_TRACE(c.exportName);
    core_.answer(c.exportName, "ok");
    c.call();
    Copies done = takeCopies();
    EXPECT_EQ(done.released, c.copies);
    EXPECT_EQ(done.zeroed, c.copies);
    core_.answer(c.exportName, "<bad address>");
    EXPECT_THROW(c.call(), StateError);
    Copies failed = takeCopies();
    EXPECT_EQ(failed.released, c.copies);
    EXPECT_EQ(failed.zeroed, c.copies);
  }
  // The vault's key is zeroed, the list of sealed items is not.
  core_.answer("WremVaultOpenMany", "<bad address>");
  EXPECT_THROW(e.vaultOpenMany("priv", {"a"}), StateError);
  Copies vault = takeCopies();
  EXPECT_EQ(vault.released, 2);
  EXPECT_EQ(vault.zeroed, 1);
  // Plain arguments are released as they are.
  e.faceSign("00ff");
  e.onionOfKey("ab");
  e.idFromEdPub("cd");
  Copies plain = takeCopies();
  EXPECT_EQ(plain.released, 3);
  EXPECT_EQ(plain.zeroed, 0);

  // A missing export still zeroes the copies made for it.
  FakeWrem older("fake_wrem_no_lazy.so");
  setWremLibraryForTesting(older.handle());
  WremEngine old;
  EXPECT_THROW(old.fcKeyPk("secret"), engine::LookupError);
  Copies missing = takeCopies();
  EXPECT_EQ(missing.released, 1);
  EXPECT_EQ(missing.zeroed, 1);
}

TEST_F(EngineBinding, RoomKeyPairsAreReadAtTheFirstColon) {
  WremEngine e;
  struct Case {
    const char* answer;
    std::optional<std::pair<std::string, std::string>> pair;
  };
  const std::vector<Case> cases = {
      {"aa:bb", std::make_pair("aa", "bb")},
      {"aa:bb:cc", std::make_pair("aa", "bb:cc")},
      {":", std::make_pair("", "")},
      {"error: no randomness", std::nullopt},
      {"error:with:colons", std::nullopt},
      {"nocolon", std::nullopt},
      {"", std::nullopt},
      {"<null>", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    core_.answer("WremRoomKeygen", c.answer);
    const int zeroedBefore = core_.freesZeroed();
    auto pair = e.roomKeygen();
    ASSERT_EQ(pair.has_value(), c.pair.has_value());
    if (pair) {
      EXPECT_EQ(pair->priv.view(), c.pair->first);
      EXPECT_EQ(pair->pub, c.pair->second);
    }
    if (std::string(c.answer) != "<null>") {
      EXPECT_EQ(core_.freesZeroed(), zeroedBefore + 1);
    }
  }
}

TEST_F(EngineBinding, QuietRecordsAreJsonObjectsOrNone) {
  WremEngine e;
  const std::vector<const char*> none = {"not json", "[1,2]", "\"text\"", "null", "error: {\"id\":\"x\"}", "", "{"};
  for (const char* answer : none) {
    SCOPED_TRACE(answer);
    core_.answer("WremQuietIdentity", answer);
    EXPECT_FALSE(e.quietIdentity().has_value());
    core_.answer("WremQuietDescribe", answer);
    EXPECT_FALSE(e.quietDescribe("ed", "x", "o").has_value());
    Copies c = takeCopies();
    EXPECT_EQ(c.released, 3);
    EXPECT_EQ(c.zeroed, 3);
  }
  core_.answer("WremQuietIdentity",
               R"({"id":"a-b-c","ed_priv":"e1","x_priv":"x1","ed_pub":"e2","x_pub":"x2","onion_key":"o1","n":5})");
  const int zeroedBefore = core_.freesZeroed();
  auto rec = e.quietIdentity();
  ASSERT_TRUE(rec.has_value());
  EXPECT_EQ(core_.freesZeroed(), zeroedBefore + 1);
  ASSERT_NE(rec->text("ed_priv"), nullptr);
  EXPECT_EQ(rec->text("ed_priv")->view(), "e1");
  EXPECT_EQ(rec->text("onion_key")->view(), "o1");
  EXPECT_EQ(rec->text("n"), nullptr);  // not a text
  EXPECT_EQ(rec->text("missing"), nullptr);
}

TEST_F(EngineBinding, VaultKeysAndOpenedItemsAreCheckedWhole) {
  WremEngine e;
  core_.answer("WremVaultKeys", "");
  try {
    e.vaultKeys();
    FAIL();
  } catch (const StateError& err) {
    EXPECT_STREQ(err.what(), "");
  }
  core_.answer("WremVaultKeys", "error: sealed away");
  try {
    e.vaultKeys();
    FAIL();
  } catch (const StateError& err) {
    EXPECT_STREQ(err.what(), "error: sealed away");
  }
  core_.answer("WremVaultKeys", R"({"priv":7,"pub":"p"})");
  EXPECT_THROW(e.vaultKeys(), StateError);
  core_.answer("WremVaultKeys", R"({"priv":"s","pub":"p"})");
  KeyPair keys = e.vaultKeys();
  EXPECT_EQ(keys.priv.view(), "s");
  EXPECT_EQ(keys.pub, "p");

  core_.answer("WremVaultOpenMany", R"(["a","b"])");
  try {
    e.vaultOpenMany("k", {"x", "y", "z"});
    FAIL();
  } catch (const StateError& err) {
    EXPECT_STREQ(err.what(), "vault open: count");
  }
  core_.answer("WremVaultOpenMany", R"([null,"b"])");
  auto opened = e.vaultOpenMany("k", {"s1", "s\"2"});
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_FALSE(opened[0].has_value());
  ASSERT_TRUE(opened[1].has_value());
  EXPECT_EQ(opened[1]->view(), "b");
  EXPECT_EQ(core_.lastArgs("WremVaultOpenMany"), R"(k|["s1","s\"2"])");
  core_.answer("WremVaultOpenMany", "error: wrong key");
  EXPECT_THROW(e.vaultOpenMany("k", {"x"}), StateError);
  core_.answer("WremVaultOpenMany", R"([1])");
  EXPECT_THROW(e.vaultOpenMany("k", {"x"}), StateError);
  core_.answer("WremVaultOpenMany", R"({"a":1})");
  EXPECT_THROW(e.vaultOpenMany("k", {"x"}), StateError);
}
