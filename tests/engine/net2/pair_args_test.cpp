// Seeded pair arguments over stand-in database reads: keys that are not
// X25519 keys, refusals by identity, seed and container, one seed found twice,
// the wrapped call that never reaches the core when refused, and the seed and
// device-pair calls against the fake core.
#include "engine/pair_args.h"

#include "tests/engine/net2/net2_fixture.h"

namespace velmo::engine::net2test {
namespace {

struct FakeDb {
  std::vector<std::int64_t> idents;
  std::optional<PairRowRead> row;
  bool openFails = false, rowsFail = false;
  std::vector<std::string> asked;
  PairDb db() {
    PairDb d;
    d.open = [this]() -> rt::Task<PairDbReads> {
      if (openFails) throw std::invalid_argument("cannot open");
      PairDbReads r;
      r.contactIdents = [this](std::string xpub, std::string ikey) -> rt::Task<std::vector<std::int64_t>> {
        asked.push_back(xpub + " " + ikey);
        if (rowsFail) throw std::out_of_range("no table");
        return rt::ready(idents);
      };
      r.pairRow = [this](std::int32_t ident, std::string ikey) -> rt::Task<std::optional<PairRowRead>> {
        asked.push_back("pair " + std::to_string(ident) + " " + ikey);
        return rt::ready(row);
      };
      return rt::ready(std::move(r));
    };
    return d;
  }
};

std::vector<std::uint8_t> seedOf(std::uint8_t b, std::size_t n = 32) { return std::vector<std::uint8_t>(n, b); }

std::string refusal(rt::Task<std::string> t) {
  try {
    (void)rt::waitFor(t, 5s);
  } catch (const PairRefusal& r) {
    return r.what();
  }
  return "no refusal";
}

TEST(PairArgs, KeysThatAreNotX25519KeysPassLowerCasedAndUnchecked) {
  FakeDb db;
  db.idents = {9};  // would refuse
  const std::string ik = "05" + std::string(64, 'A');
  EXPECT_EQ(rt::waitFor(pairArgOf(0, ik, {db.db()}), 5s), "05" + std::string(64, 'a'));
  EXPECT_EQ(rt::waitFor(pairArgOf(0, std::string(63, 'a') + "G", {db.db()}), 5s), std::string(63, 'a') + "g");
  EXPECT_TRUE(db.asked.empty());
}

TEST(PairArgs, TheSeedIsAttachedAndRowsThatDisagreeRefuse) {
  const std::string key(64, 'b');
  FakeDb plain;
  EXPECT_EQ(rt::waitFor(pairArgOf(0, std::string(64, 'B'), {plain.db()}), 5s), key);  // no ".": no seeded row
  EXPECT_EQ(plain.asked, (std::vector<std::string>{key + " 05" + key, "pair 0 05" + key}));

  FakeDb every, vault;
  every.row = PairRowRead{4, seedOf(7)};
  vault.row = PairRowRead{4, seedOf(7)};
  vault.idents = {0, 0};
  EXPECT_EQ(rt::waitFor(pairArgOf(0, key, {every.db(), vault.db()}), 5s), key + "." + _hexOfBytes(seedOf(7)));
  vault.row = PairRowRead{4, seedOf(8)};
  EXPECT_EQ(refusal(pairArgOf(0, key, {every.db(), vault.db()})), "PairRefused: two seeds");

  FakeDb other;
  other.idents = {0, 2};
  EXPECT_EQ(refusal(pairArgOf(0, key, {other.db()})), "PairRefused: another identity");
  EXPECT_EQ(rt::waitFor(pairArgOf(2, key, {FakeDb{{2}, {}}.db()}), 5s), key);

  FakeDb noSeed, shortSeed, notSeeded;
  noSeed.row = PairRowRead{4, std::nullopt};
  shortSeed.row = PairRowRead{4, seedOf(1, 16)};
  notSeeded.row = PairRowRead{3, seedOf(1, 16)};
  EXPECT_EQ(refusal(pairArgOf(0, key, {noSeed.db()})), "PairRefused: seed");
  EXPECT_EQ(refusal(pairArgOf(0, key, {shortSeed.db()})), "PairRefused: seed");
  EXPECT_EQ(rt::waitFor(pairArgOf(0, key, {notSeeded.db()}), 5s), key);

  FakeDb closed, broken;
  closed.openFails = true;
  broken.rowsFail = true;
  EXPECT_EQ(refusal(pairArgOf(0, key, {plain.db(), closed.db()})), "PairRefused: container (invalid_argument)");
  EXPECT_EQ(refusal(pairArgOf(0, key, {broken.db()})), "PairRefused: rows (out_of_range)");
}

TEST(PairArgs, ARefusedPairNeverReachesTheCall) {
  FakeDb other;
  other.idents = {2};
  FakeDb seeded;
  seeded.row = PairRowRead{4, seedOf(0xab)};
  int calls = 0;
  auto call = [&](std::string arg) -> rt::Task<std::string> {
    ++calls;
    return rt::ready("sent " + arg);
  };
  setPairDbs([&] { return std::vector<PairDb>{other.db()}; });
  EXPECT_EQ(rt::waitFor(_onPair(0, std::string(64, 'c'), call), 5s), "error: pair refused");
  EXPECT_EQ(calls, 0);
  setPairDbs([&] { return std::vector<PairDb>{seeded.db()}; });
  std::string abs;
  for (int i = 0; i < 32; ++i) abs += "ab";
  EXPECT_EQ(rt::waitFor(_onPair(0, std::string(64, 'c'), call), 5s),
            "sent " + std::string(64, 'c') + "." + abs);
  EXPECT_EQ(calls, 1);
  setPairDbs(nullptr);
  EXPECT_EQ(rt::waitFor(_onPair(0, std::string(64, 'c'), call), 5s), "sent " + std::string(64, 'c'));
}

TEST(PairArgs, BytesHelpers) {
  EXPECT_EQ(_hexOfBytes({0x00, 0x0f, 0xa0, 0xff}), "000fa0ff");
  EXPECT_TRUE(_eqBytes({1, 2}, {1, 2}));
  EXPECT_FALSE(_eqBytes({1, 2}, {1, 2, 3}));
  EXPECT_FALSE(_eqBytes({1, 2}, {1, 3}));
}

using PairSeedCalls = Net2Core;

TEST_F(PairSeedCalls, TheSeedGoesOnAWorkerWithItsCopiesZeroedAndDevicePairsAreDirect) {
  core_.answer("WremPairSeed", "ok");
  EXPECT_EQ(run(pairSeed(3, std::string(64, 'd') + "/2/1", std::string(64, 'e'))), "ok");
  EXPECT_EQ(core_.lastArgs("WremPairSeed"), "3|" + std::string(64, 'd') + "/2/1|" + std::string(64, 'e'));
  for (auto& [text, zero] : CopyWatch::take()) EXPECT_TRUE(zero);
  WremEngine e;
  core_.answer("WremDevicePairsOn", "ok");
  EXPECT_EQ(devicePairsOn(e), "ok");
  EXPECT_EQ(core_.lastArgs("WremDevicePairsOn"), "1");
}

}  // namespace
}  // namespace velmo::engine::net2test
