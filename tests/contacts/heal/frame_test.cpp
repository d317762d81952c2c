// The "VHB1" frame byte for byte and through the library's reader, the heal
// message's reader, and the check of a parsed heal at its edges.
#include "runtime/stores.h"
#include "tests/contacts/heal/heal_kit.h"

namespace velmo::contacts::test {
namespace {

Bytes filled(std::size_t n, std::uint8_t v) { return Bytes(n, v); }

HealFields goldenFields(std::optional<std::int64_t> since) {
  HealFields f;
  f.issueHour = 0x0007A120;  // 500,000
  f.nonce = filled(16, 0xAA);
  f.from = filled(33, 0x05);
  f.to = filled(33, 0x06);
  f.since = since;
  f.block = Bytes{0xB1, 0xB2};
  return f;
}

Bytes slice(const Bytes& b, std::size_t at, std::size_t n) { return Bytes(b.begin() + at, b.begin() + at + n); }

TEST(HealFrame, BodyIsLaidOutFieldByField) {
  struct Case {
    std::optional<std::int64_t> since;
    std::uint8_t flag;
    Bytes sinceBytes;
  };
  for (const Case& c : {Case{48, 1, {0, 0, 0, 0x30}}, Case{std::nullopt, 0, {0, 0, 0, 0}},
                        Case{0, 1, {0, 0, 0, 0}}, Case{24 * 20'000, 1, {0x00, 0x07, 0x53, 0x00}}}) {
    SCOPED_TRACE(c.since ? std::to_string(*c.since) : "none");
    const Bytes b = vhb1Body(goldenFields(c.since));
    ASSERT_EQ(b.size(), 98u);
    EXPECT_EQ(slice(b, 0, 5), (Bytes{'V', 'H', 'B', '1', 1}));
    EXPECT_EQ(b[5], c.flag);
    EXPECT_EQ(slice(b, 6, 4), (Bytes{0x00, 0x07, 0xA1, 0x20}));
    EXPECT_EQ(slice(b, 10, 16), filled(16, 0xAA));
    EXPECT_EQ(slice(b, 26, 33), filled(33, 0x05));
    EXPECT_EQ(slice(b, 59, 33), filled(33, 0x06));
    EXPECT_EQ(slice(b, 92, 4), c.sinceBytes);
    EXPECT_EQ(slice(b, 96, 2), (Bytes{0xB1, 0xB2}));
  }
}

TEST(HealFrame, RefusesSinceThatIsNotADayAndFieldsOfTheWrongLength) {
  for (std::int64_t since : {36LL, -24LL, 1LL, 23LL}) {
    SCOPED_TRACE(since);
    try {
      (void)vhb1Body(goldenFields(since));
      ADD_FAILURE() << "taken";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "since: a whole day in unix hours");
    }
  }
  HealFields shortNonce = goldenFields(std::nullopt);
  shortNonce.nonce = filled(15, 1);
  EXPECT_THROW((void)vhb1Body(shortNonce), std::invalid_argument);
  HealFields longKey = goldenFields(std::nullopt);
  longKey.to = filled(32, 1);
  EXPECT_THROW((void)vhb1Body(longKey), std::invalid_argument);
}

TEST(HealFrame, U32IsHighByteFirstOfTheLow32Bits) {
  EXPECT_EQ(u32Bytes(0), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(u32Bytes(48), (Bytes{0, 0, 0, 0x30}));
  EXPECT_EQ(u32Bytes(0x01020304), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(u32Bytes(0x1FFFFFFFFULL), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(HealWire, ReadsOnlyHealMessagesWithinTheLimit) {
  const Bytes frame = filled(300, 0x42);
  const std::string wire = healWire(frame);
  EXPECT_EQ(wire.rfind("{\"wrem_ctl\":\"heal\",\"b\":\"", 0), 0u);
  EXPECT_EQ(healOfWire(wire), frame);

  // 4,096 characters of base64 ("A"s decode), then one more.
  const std::string at = "{\"wrem_ctl\":\"heal\",\"b\":\"" + std::string(4096, 'A') + "\"}";
  const std::string over = "{\"wrem_ctl\":\"heal\",\"b\":\"" + std::string(4097, 'A') + "\"}";
  EXPECT_TRUE(healOfWire(at).has_value());
  EXPECT_FALSE(healOfWire(over).has_value());

  for (const std::string& text :
       {std::string("{\"wrem_ctl\":\"bundle\",\"b\":\"QUFB\"}"), std::string("{\"b\":\"QUFB\"}"),
        std::string("{\"wrem_ctl\":\"heal\"}"), std::string("{\"wrem_ctl\":\"heal\",\"b\":7}"),
        std::string("{\"wrem_ctl\":\"heal\",\"b\":\"!!not base64!!\"}"), std::string("[\"heal\"]"),
        std::string("not json"), std::string(""), std::string("{\"wrem_ctl\":\"heal\",\"b\":\"QUFB\""),
        std::string("\"heal\"")}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(healOfWire(text).has_value());
  }
}

TEST(HealCheck, RefusesInOrderAtTheEdges) {
  constexpr std::int64_t kHour = 3'600'000;
  const std::int64_t h = 500'000;
  const std::int64_t now = h * kHour + 30 * 60'000;  // 30 minutes into hour h
  const Bytes theirs = filled(33, 0x05), mine = filled(33, 0x06);
  auto heal = [&](std::int64_t issued) {
    signal::LsHeal x;
    x.madeAt = static_cast<std::uint32_t>(issued);
    x.from = theirs;
    x.to = mine;
    x.signer = theirs;
    x.block.deviceId = 1;
    x.block.bundle.identityKey = theirs;
    return x;
  };
  struct Case {
    std::string what;
    signal::LsHeal heal;
    std::optional<std::int64_t> last, cut;
    std::optional<HealRefused> want;
  };
  signal::LsHeal otherFrom = heal(h), otherTo = heal(h), device2 = heal(h), otherBundleKey = heal(h),
                 stranger = heal(h - 400);
  otherFrom.from = filled(33, 0x07);
  otherTo.to = filled(33, 0x07);
  device2.block.deviceId = 2;
  otherBundleKey.block.bundle.identityKey = filled(33, 0x07);
  stranger.from = filled(33, 0x07);
  const std::int64_t cutAt1030 = 10 * kHour + 30 * 60'000 + 0;
  const std::vector<Case> cases = {
      {"taken", heal(h), std::nullopt, std::nullopt, std::nullopt},
      {"another sender", otherFrom, std::nullopt, std::nullopt, HealRefused::notTheirs},
      {"the sender check comes first", stranger, std::nullopt, std::nullopt, HealRefused::notTheirs},
      {"another recipient", otherTo, std::nullopt, std::nullopt, HealRefused::notMine},
      {"device 2", device2, std::nullopt, std::nullopt, HealRefused::device},
      {"a bundle on another key", otherBundleKey, std::nullopt, std::nullopt, HealRefused::device},
      {"h-360", heal(h - 360), std::nullopt, std::nullopt, std::nullopt},
      {"h-361", heal(h - 361), std::nullopt, std::nullopt, HealRefused::stale},
      {"h+24", heal(h + 24), std::nullopt, std::nullopt, std::nullopt},
      {"h+25", heal(h + 25), std::nullopt, std::nullopt, HealRefused::stale},
      {"below heal_last", heal(h - 1), h, std::nullopt, HealRefused::older},
      {"at heal_last", heal(h), h, std::nullopt, std::nullopt},
      {"stale before older", heal(h - 361), h, std::nullopt, HealRefused::stale},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(checkHeal(c.heal, theirs, c.last, mine, now, c.cut), c.want);
  }
  // A restore cut at 10:30 refuses hour 9 and takes hour 10 (the time check on an early clock).
  const std::int64_t early = 11 * kHour;
  EXPECT_EQ(checkHeal(heal(9), theirs, std::nullopt, mine, early, cutAt1030), HealRefused::older);
  EXPECT_EQ(checkHeal(heal(10), theirs, std::nullopt, mine, early, cutAt1030), std::nullopt);
  EXPECT_EQ(checkHeal(heal(10), theirs, 11, mine, early, cutAt1030), HealRefused::older);
}

TEST(HealCheck, RefusalsReadAsTheirNames) {
  EXPECT_EQ(textOf(HealRefused::notTheirs), "HealRefused.notTheirs");
  EXPECT_EQ(textOf(HealRefused::older), "HealRefused.older");
}

TEST(HealCheck, OlderAppIsMissingOrBlankCaps) {
  EXPECT_TRUE(olderVelmo(std::nullopt));
  EXPECT_TRUE(olderVelmo(std::string("")));
  EXPECT_TRUE(olderVelmo(std::string(" \t\n")));
  EXPECT_FALSE(olderVelmo(std::string("heal")));
  EXPECT_FALSE(olderVelmo(std::string(" x ")));
}

TEST(HealCheck, RestoreCutIsThePreferenceWhenSet) {
  auto prefs = std::make_shared<rt::MemoryPreferencesStore>();
  rt::Preferences::installStore(prefs);
  rt::Preferences* p = run(rt::Preferences::instance());
  EXPECT_EQ(run(restoredAt()), std::nullopt);
  run(p->setInt("restore.cut", 1'700'000'000'123));
  EXPECT_EQ(run(restoredAt()), 1'700'000'000'123);
  run(p->remove("restore.cut"));
  EXPECT_EQ(run(restoredAt()), std::nullopt);
  rt::Preferences::installStore(nullptr);
}

class HealMadeTest : public HealTest {};

TEST_F(HealMadeTest, MadeFrameReadsBackThroughTheLibrary) {
  HealSide& a = side("alice", db::WremContainer::vault(), 'a');
  HealSide& b = side("bob", db::WremContainer::decoyVault(), 'b');
  const std::int64_t now = clock().nowMs();
  const Bytes bobKey = b.party->s->identity().publicKey;
  for (std::optional<std::int64_t> since : {std::optional<std::int64_t>(48), std::optional<std::int64_t>()}) {
    SCOPED_TRACE(since ? "since 48" : "no since");
    const Bytes frame = run(makeHeal(*a.party->s, now, bobKey, since));
    EXPECT_EQ(slice(frame, 92, 4), since ? (Bytes{0, 0, 0, 0x30}) : (Bytes{0, 0, 0, 0}));
    const signal::LsHeal heal = b.party->s->lib().parseHeal(frame);
    EXPECT_EQ(heal.restored, since.has_value());
    EXPECT_EQ(heal.since, since ? 48u : 0u);
    EXPECT_EQ(heal.madeAt, static_cast<std::uint32_t>(now / 3'600'000));
    EXPECT_EQ(heal.from, a.party->s->identity().publicKey);
    EXPECT_EQ(heal.to, bobKey);
    EXPECT_EQ(heal.nonce.size(), 16u);
    EXPECT_EQ(heal.block.deviceId, 1u);
    EXPECT_EQ(heal.block.registrationId, a.party->s->registrationId());
    EXPECT_EQ(checkHeal(heal, a.party->s->identity().publicKey, std::nullopt, bobKey, now, std::nullopt),
              std::nullopt);
    // One changed byte breaks the signature.
    Bytes bent = frame;
    bent[12] ^= 1;
    EXPECT_THROW((void)b.party->s->lib().parseHeal(bent), signal::LsError);
  }
  // Two heals never share a nonce.
  const auto one = b.party->s->lib().parseHeal(run(makeHeal(*a.party->s, now, bobKey, std::nullopt)));
  const auto two = b.party->s->lib().parseHeal(run(makeHeal(*a.party->s, now, bobKey, std::nullopt)));
  EXPECT_NE(one.nonce, two.nonce);
  EXPECT_THROW((void)run(makeHeal(*a.party->s, now, bobKey, 36)), std::invalid_argument);
}

}  // namespace
}  // namespace velmo::contacts::test
