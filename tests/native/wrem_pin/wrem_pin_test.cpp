// The PIN engine exports of libwrem, called through the C ABI as the
// application's binding calls them. Tables use the smallest work setting (8)
// so that each check stays a few milliseconds.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "native/testkit/native_kit.h"

using velmo::testkit::NativeLibrary;
using json = nlohmann::json;

namespace {

constexpr const char* kEveryday = "00000000000000000000000000000001";
constexpr const char* kDecoy = "00000000000000000000000000000002";
constexpr const char* kVault = "00000000000000000000000000000003";
const std::string kVaultKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

class WremPin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { lib_ = new NativeLibrary(velmo::testkit::libDir() + "/libwrem.so"); }
  static void TearDownTestSuite() {
    delete lib_;
    lib_ = nullptr;
  }
  template <class... Args>
  static std::string call(const char* name, Args... args) {
    return lib_->wremText(name, args...);
  }
  static std::string newTable(int n = 8) { return call("WremPinNewTable", n); }
  // Begins a PIN and answers the handle (fails the test on an error).
  static std::string begin(const std::string& pin, const std::string& table) {
    const std::string a = call("WremPinBegin", pin.c_str(), table.c_str(), "{}");
    const json j = json::parse(a, nullptr, false);
    EXPECT_TRUE(j.is_object() && j.contains("h") && j.contains("x")) << a;
    if (!j.is_object() || !j.contains("h")) return {};
    EXPECT_EQ(j["x"].get<std::string>().size(), 64u);
    return j["h"].get<std::string>();
  }
  static std::string setupAnswer(const std::string& pin, const std::string& table, int slot, int kind,
                                 const char* container, const std::string& wrap = "") {
    const std::string h = begin(pin, table);
    return call("WremPinSetupFinish", h.c_str(), "", table.c_str(), "", slot, kind, container, wrap.c_str());
  }
  // Puts a PIN into a slot and answers the new table text.
  static std::string setup(const std::string& pin, const std::string& table, int slot, int kind,
                           const char* container, const std::string& wrap = "") {
    const std::string a = setupAnswer(pin, table, slot, kind, container, wrap);
    const json j = json::parse(a, nullptr, false);
    EXPECT_TRUE(j.is_object() && j.contains("t")) << a;
    if (!j.is_object() || !j.contains("t")) return table;
    return j["t"].dump();
  }
  static json check(const std::string& pin, const std::string& table) {
    const std::string h = begin(pin, table);
    const std::string a = call("WremPinFinish", h.c_str(), "", table.c_str(), "{}", "");
    const json j = json::parse(a, nullptr, false);
    EXPECT_TRUE(j.is_object()) << a;
    return j;
  }
  static NativeLibrary* lib_;
};
NativeLibrary* WremPin::lib_ = nullptr;

TEST_F(WremPin, NewTablesAreVersionTwoWithSevenEmptySlotsAndABoundedSetting) {
  const json t = json::parse(newTable(14));
  EXPECT_EQ(t["v"], 2);
  EXPECT_EQ(t["n"], 14);
  ASSERT_EQ(t["e"].size(), 7u);
  for (const auto& e : t["e"]) EXPECT_TRUE(e.is_null());
  EXPECT_EQ(call("WremPinNewTable", 7), "error: bad setting");
  EXPECT_EQ(call("WremPinNewTable", 19), "error: bad setting");
}

TEST_F(WremPin, CalibrateChoosesABoundedSettingAndTellsItsTime) {
  const json c = json::parse(call("WremPinCalibrate"));
  ASSERT_TRUE(c["n"].is_number_integer());
  EXPECT_GE(c["n"].get<int>(), 10);
  EXPECT_LE(c["n"].get<int>(), 18);
  EXPECT_GT(c["ms"].get<int>(), 0);
}

TEST_F(WremPin, ACheckTellsTheKindSlotAndContainerOfTheMatchingPin) {
  std::string t = newTable();
  t = setup("1234", t, 0, 1, kEveryday);
  t = setup("9999", t, 1, 2, kEveryday);
  t = setup("5555", t, 2, 3, kDecoy);
  const json app = check("1234", t);
  EXPECT_EQ(app["k"], 1);
  EXPECT_EQ(app["i"], 0);
  EXPECT_EQ(app["c"], kEveryday);
  EXPECT_FALSE(app.contains("u"));
  const json wipe = check("9999", t);
  EXPECT_EQ(wipe["k"], 2);
  EXPECT_EQ(wipe["i"], 1);
  const json decoy = check("5555", t);
  EXPECT_EQ(decoy["k"], 3);
  EXPECT_EQ(decoy["c"], kDecoy);
  const json none = check("12345", t);
  EXPECT_EQ(none["k"], 0);
  EXPECT_EQ(none["i"], -1);
  EXPECT_FALSE(none.contains("c"));
  // A blank table answers "none" too.
  EXPECT_EQ(check("1234", newTable())["k"], 0);
}

TEST_F(WremPin, HandlesAreSingleUseAndDieWithDrop) {
  const std::string t = newTable();
  const std::string h = begin("1234", t);
  EXPECT_NE(call("WremPinFinish", h.c_str(), "", t.c_str(), "{}", "").rfind("error", 0), 0u);
  EXPECT_EQ(call("WremPinFinish", h.c_str(), "", t.c_str(), "{}", ""), "error: no such check");

  const std::string d = begin("1234", t);
  lib_->fn<void(const char*)>("WremPinDrop")(d.c_str());
  EXPECT_EQ(call("WremPinFinish", d.c_str(), "", t.c_str(), "{}", ""), "error: no such check");
  lib_->fn<void(const char*)>("WremPinDrop")("no such handle");  // harmless
  lib_->fn<void(const char*)>("WremPinDrop")(nullptr);

  // A setup handle cannot be spent twice either.
  const std::string s = begin("1234", t);
  EXPECT_EQ(call("WremPinSetupFinish", s.c_str(), "", t.c_str(), "", 0, 1, kEveryday, "").rfind("{", 0), 0u);
  EXPECT_EQ(call("WremPinSetupFinish", s.c_str(), "", t.c_str(), "", 0, 1, kEveryday, ""), "error: no such check");
}

TEST_F(WremPin, AFinishGivenAnotherTableThanItsBeginIsStale) {
  const std::string a = newTable();
  const std::string b = setup("1111", a, 0, 1, kEveryday);
  const std::string h = begin("1111", a);
  EXPECT_EQ(call("WremPinFinish", h.c_str(), "", b.c_str(), "{}", ""), "error: stale check");
  // The stale handle is spent as well.
  EXPECT_EQ(call("WremPinFinish", h.c_str(), "", a.c_str(), "{}", ""), "error: no such check");
  const std::string s = begin("2222", a);
  EXPECT_EQ(call("WremPinSetupFinish", s.c_str(), "", b.c_str(), "", 1, 2, kEveryday, ""), "error: stale check");
}

TEST_F(WremPin, APinCollidesWithAnotherSlotButNotWithItsOwn) {
  std::string t = newTable();
  t = setup("1234", t, 0, 1, kEveryday);
  EXPECT_EQ(setupAnswer("1234", t, 1, 2, kEveryday), "error: collision");
  EXPECT_EQ(setupAnswer("1234", t, 6, 4, "00000000000000000000000000000004", kVaultKey), "error: collision");
  // Setting the same slot again with the same PIN is a fresh entry, not a collision.
  const std::string again = setup("1234", t, 0, 1, kEveryday);
  EXPECT_NE(again, t);
  EXPECT_EQ(check("1234", again)["i"], 0);
  // Another PIN for the same slot replaces the first.
  const std::string changed = setup("4321", again, 0, 1, kEveryday);
  EXPECT_EQ(check("1234", changed)["k"], 0);
  EXPECT_EQ(check("4321", changed)["k"], 1);
}

TEST_F(WremPin, AVaultPinWrapsAndUnwrapsItsKey) {
  std::string t = newTable();
  t = setup("1234", t, 0, 1, kEveryday);
  std::string upper = kVaultKey;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  t = setup("7777", t, 3, 4, kVault, upper);
  EXPECT_EQ(t.find(kVaultKey), std::string::npos) << "the key is not kept in the clear";
  const json v = check("7777", t);
  EXPECT_EQ(v["k"], 4);
  EXPECT_EQ(v["i"], 3);
  EXPECT_EQ(v["c"], kVault);
  EXPECT_EQ(v["u"], kVaultKey);
  EXPECT_EQ(setupAnswer("8888", t, 3, 4, kVault, "abc"), "error: bad key");
  EXPECT_EQ(setupAnswer("8888", t, 3, 4, kVault, ""), "error: bad key");
  // A wrapped key moved to another slot by hand does not open there.
  json moved = json::parse(t);
  moved["e"][6] = moved["e"][3];
  moved["e"][3] = nullptr;
  moved["e"][6]["c"] = "00000000000000000000000000000004";
  const json other = check("7777", moved.dump());
  EXPECT_EQ(other["k"], 4);
  EXPECT_EQ(other["u"], "");
}

TEST_F(WremPin, RewrapMovesTheVaultKeyToTheNewPin) {
  std::string t = newTable();
  t = setup("1234", t, 0, 1, kEveryday);
  t = setup("7777", t, 3, 4, kVault, kVaultKey);
  auto rewrap = [&](const std::string& cur, const std::string& next) {
    const std::string a = begin(cur, t);
    const std::string b = begin(next, t);
    return call("WremPinRewrapFinish", a.c_str(), "", b.c_str(), "", t.c_str(), "", 3);
  };
  EXPECT_EQ(rewrap("1234", "6666"), "error: not this pin");
  EXPECT_EQ(rewrap("7777", "1234"), "error: collision");
  const json ok = json::parse(rewrap("7777", "6666"));
  ASSERT_TRUE(ok.contains("t"));
  const std::string t2 = ok["t"].dump();
  EXPECT_EQ(check("7777", t2)["k"], 0);
  const json v = check("6666", t2);
  EXPECT_EQ(v["k"], 4);
  EXPECT_EQ(v["u"], kVaultKey);
  EXPECT_EQ(check("1234", t2)["k"], 1);
  // A slot without a vault PIN cannot be rewrapped.
  const std::string a = begin("1234", t);
  const std::string b = begin("3333", t);
  EXPECT_EQ(call("WremPinRewrapFinish", a.c_str(), "", b.c_str(), "", t.c_str(), "", 0), "error: bad slot");
}

TEST_F(WremPin, ClearEmptiesOneSlotAndUpgradeRelabelsOlderTables) {
  std::string t = newTable();
  t = setup("1234", t, 0, 1, kEveryday);
  t = setup("9999", t, 1, 2, kEveryday);
  const std::string cleared = call("WremPinClear", t.c_str(), 1);
  EXPECT_EQ(check("9999", cleared)["k"], 0);
  EXPECT_EQ(check("1234", cleared)["k"], 1);
  EXPECT_EQ(call("WremPinClear", t.c_str(), 7), "error: bad slot");

  json old = json::parse(t);
  old["v"] = 1;
  const json up = json::parse(call("WremPinUpgrade", old.dump().c_str()));
  EXPECT_EQ(up["v"], 2);
  EXPECT_EQ(check("1234", up.dump())["k"], 1);
  EXPECT_EQ(json::parse(call("WremPinUpgrade", t.c_str())), json::parse(t));
}

TEST_F(WremPin, DamagedTablesAreRefused) {
  const json good = json::parse(setup("1234", newTable(), 0, 1, kEveryday));
  std::vector<std::string> bad = {"", "not json", "[]", R"({"v":2,"n":8,"e":[]})"};
  auto with = [&](auto change) {
    json j = good;
    change(j);
    bad.push_back(j.dump());
  };
  with([](json& j) { j["n"] = 30; });
  with([](json& j) { j["v"] = 9; });
  with([](json& j) { j["e"][0]["k"] = 5; });
  with([](json& j) { j["e"][0]["s"] = "AAAA"; });
  with([](json& j) { j["e"][0]["h"] = "%%%"; });
  with([](json& j) { j["e"][0]["c"] = "../etc"; });
  with([](json& j) { j["e"][0]["k"] = 4; });  // a vault PIN without a wrapped key
  with([](json& j) { j["e"][0] = "slot"; });
  for (const auto& t : bad) {
    const std::string h = begin("1234", t);
    EXPECT_EQ(call("WremPinFinish", h.c_str(), "", t.c_str(), "{}", ""), "error: bad table") << t;
    EXPECT_EQ(call("WremPinClear", t.c_str(), 0), "error: bad table") << t;
  }
}

TEST_F(WremPin, AVersionThreeTableNeedsAKeyThisCoreCannotCheck) {
  json t = json::parse(newTable());
  t["v"] = 3;
  const std::string text = t.dump();
  const std::string h = begin("1234", text);
  EXPECT_EQ(call("WremPinFinish", h.c_str(), "", text.c_str(), "{}", ""), "error: keystore");
}

TEST_F(WremPin, BeginAndFitsRefuseWhatIsNotAPin) {
  const std::string t = newTable();
  EXPECT_EQ(call("WremPinBegin", "", t.c_str(), "{}"), "error: bad pin");
  EXPECT_EQ(call("WremPinBegin", "\xff\xfe", t.c_str(), "{}"), "error: bad pin");
  auto fits = lib_->fn<std::int32_t(const char*)>("WremPinFits");
  struct Case {
    std::string pin;
    int expect;
  };
  const std::vector<Case> cases = {
      {"1234", 1},         {"\xd9\xa1\xd9\xa2", 1}, {"pass phrase", 1}, {"", 0},
      {"12\t34", 0},       {"12\x7f", 0},           {"\xc2\x85", 0},    {"\xc3\xa9", 1},
      {"\xff", 0},         {std::string(1024, 'a'), 1}, {std::string(1025, 'a'), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(fits(c.pin.c_str()), c.expect) << c.pin.size();
  EXPECT_EQ(fits(nullptr), 0);
}

TEST_F(WremPin, ChecksFromManyThreadsAtOnceKeepTheirOwnHandles) {
  std::string t = newTable();
  t = setup("1234", t, 0, 1, kEveryday);
  t = setup("5678", t, 2, 3, kDecoy);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      const std::string pin = i % 2 ? "1234" : "5678";
      const int kind = i % 2 ? 1 : 3;
      for (int k = 0; k < 3; ++k) {
        if (check(pin, t)["k"] != kind) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(WremPin, SetDecoyAnswersOk) {
  EXPECT_EQ(call("WremSetDecoy", 1), "ok");
  EXPECT_EQ(call("WremSetDecoy", 0), "ok");
}

}  // namespace
