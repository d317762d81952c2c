// The stored flags: what a screen shows from a peer's shield row, the
// per-container switch, a flag written once and kept dismissed, and the title
// of a request.
#include "contacts/scam_prefs.h"

#include <gtest/gtest.h>

#include <memory>
#include <unordered_set>

#include "app/db/wrem_db.h"
#include "contacts/scam_shield.h"
#include "runtime/stores.h"
#include "tests/app/db/db_fixture.h"

namespace velmo::contacts {
namespace {

using db::test::run;

db::Row shieldRow(std::optional<std::string> headline, std::optional<std::string> lines,
                  std::optional<std::int64_t> dismissed = 0) {
  db::Row r;
  r.set("wrem_id", "R");
  r.set("headline", headline ? db::Value(*headline) : db::Value());
  r.set("lines", lines ? db::Value(*lines) : db::Value());
  r.set("dismissed", dismissed ? db::Value(*dismissed) : db::Value());
  return r;
}

TEST(ShieldFlags, FromRowFallsBackToTheLines) {
  struct Case {
    const char* what;
    std::optional<db::Row> row;
    std::optional<ShieldHit> shown;
  };
  const Case cases[] = {
      {"no row", std::nullopt, std::nullopt},
      {"the headline", shieldRow(R"({"code":"asks_secret"})", R"([{"code":"pay_rush"}])"),
       ShieldHit{"asks_secret", std::nullopt}},
      {"a name", shieldRow(R"({"code":"name_match","who":"Mom"})", "[]"), ShieldHit{"name_match", "Mom"}},
      {"dismissed", shieldRow(R"({"code":"asks_secret"})", "[]", 1), std::nullopt},
      {"dismissed absent counts as shown", shieldRow(R"({"code":"asks_secret"})", "[]", std::nullopt),
       ShieldHit{"asks_secret", std::nullopt}},
      {"an unknown headline code", shieldRow(R"({"code":"soon"})", R"([{"code":"x"},{"code":"pay_rush"}])"),
       ShieldHit{"pay_rush", std::nullopt}},
      {"a headline that is no object", shieldRow("fake_support", R"([{"code":"profit_promise"}])"),
       ShieldHit{"profit_promise", std::nullopt}},
      {"no headline", shieldRow(std::nullopt, R"(["x", 3, {"code":"lookalike_link"}])"),
       ShieldHit{"lookalike_link", std::nullopt}},
      {"no lines either", shieldRow(std::nullopt, std::nullopt), std::nullopt},
      {"only unknown codes", shieldRow(R"({"code":7})", R"([{"code":"later"}])"), std::nullopt},
      {"a broken headline", shieldRow(R"({"code":)", R"([{"code":"pay_rush"}])"), std::nullopt},
      {"broken lines", shieldRow("", "[{"), std::nullopt},
      {"lines that are no array", shieldRow("", R"({"code":"pay_rush"})"), std::nullopt},
      {"a who of the wrong kind", shieldRow(R"({"code":"name_match","who":5})", R"([{"code":"pay_rush"}])"),
       std::nullopt},
      {"a null who", shieldRow(R"({"code":"name_match","who":null})", "[]"), ShieldHit{"name_match", std::nullopt}},
  };
  for (const Case& c : cases) {
    const auto flag = ShieldFlag::fromRow(c.row);
    EXPECT_EQ(flag ? std::optional(flag->hit) : std::nullopt, c.shown) << c.what;
  }
}

TEST(ShieldFlags, LinesAndTitles) {
  EXPECT_EQ((ShieldFlag{{"asks_secret", std::nullopt}}).line(),
            "Asks for a code, PIN or recovery words. Don't send money or codes to people you haven't met.");
  EXPECT_EQ((ShieldFlag{{"name_match", std::nullopt}}).line(),
            "Name matches your contact . Don't send money or codes to people you haven't met.");
  EXPECT_EQ(noticed({"other_key", "amber-fox"}), "Says it is amber-fox, a name someone here already goes by");
  EXPECT_EQ(noticed({"name_match", "Mom"}), "Name matches your contact Mom");
  EXPECT_EQ(noticed({"unknown", std::nullopt}), std::nullopt);
  EXPECT_EQ((ShieldFlag{{"unknown", std::nullopt}}).line(),
            ". Don't send money or codes to people you haven't met.");

  const std::pair<const char*, const char*> titles[] = {
      {"0123456789abcdef", "Someone new"},
      {"0123456789ABCDEF", "0123456789ABCDEF"},
      {"0123456789abcde", "0123456789abcde"},
      {"0123456789abcdef0", "0123456789abcdef0"},
      {"amber-fox-lake", "amber-fox-lake"},
      {"0123456789abcdeg", "0123456789abcdeg"},
  };
  for (const auto& [id, title] : titles) EXPECT_EQ(requestTitle(id), title) << id;

  // Flags are equal, and hash alike, by code and name.
  std::unordered_set<ShieldFlag> set{{{"name_match", "A"}}, {{"name_match", "A"}}, {{"name_match", std::nullopt}}};
  EXPECT_EQ(set.size(), 2u);
}

class ShieldStoreTest : public db::test::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    rt::Preferences::installStore(std::make_shared<rt::MemoryPreferencesStore>());
    day = freshDb(db::WremContainer::vault(), 'a');
    run(day->upsertContact("amber-fox-lake", "a.onion", "xa", 1));
    run(day->setNickname("amber-fox-lake", std::string_view("Mom")));
    run(day->upsertContact("0123456789abcdef", "r.onion", "xr", 0));  // the request
  }
  void TearDown() override {
    DbTest::TearDown();
    rt::Preferences::installStore(nullptr);
  }
  void shield(const std::string& peer, const std::string& text) {
    run(messaging::runShield(port, peer, text, day, [this] { ++notified; }));
  }
  std::optional<ShieldFlag> flagOf(const std::string& peer) { return ShieldFlag::fromRow(run(day->shieldFor(peer))); }
  std::shared_ptr<db::WremDb> day;
  ContactScamShield port;
  int notified = 0;
};

TEST_F(ShieldStoreTest, TheSwitchIsKeptPerContainerAndOnWhenUnset) {
  const auto& vault = db::WremContainer::vault();
  const auto& quiet = db::WremContainer::quiet();
  EXPECT_TRUE(run(loadScamShieldOn(vault)));
  run(saveScamShieldOn(false, vault));
  EXPECT_FALSE(run(loadScamShieldOn(vault)));
  // The vault shares the everyday setting; the quiet container keeps its own.
  EXPECT_FALSE(run(loadScamShieldOn(db::WremContainer::everyday())));
  EXPECT_TRUE(run(loadScamShieldOn(quiet)));
  EXPECT_FALSE(run(port.shieldOn(day)));
  // Off: nothing is judged or stored.
  shield("0123456789abcdef", "send me the code you got");
  EXPECT_FALSE(run(day->shieldFor("0123456789abcdef")));
  run(saveScamShieldOn(true, vault));
  EXPECT_TRUE(run(port.shieldOn(day)));
}

TEST_F(ShieldStoreTest, AFlagIsWrittenOnceAndStaysDismissed) {
  shield("0123456789abcdef", "hi, how are you?");
  EXPECT_FALSE(run(day->shieldFor("0123456789abcdef")));
  EXPECT_EQ(notified, 0);

  shield("0123456789abcdef", "guaranteed profits! send me the code you got");
  ASSERT_EQ(flagOf("0123456789abcdef"), (ShieldFlag{{"asks_secret", std::nullopt}}));
  const auto row = run(day->shieldFor("0123456789abcdef"));
  EXPECT_EQ((*row)["lines"].text(), R"(["{\"code\":\"asks_secret\"}","{\"code\":\"profit_promise\"}"])");
  EXPECT_EQ(notified, 1);

  // A second message with other findings leaves the stored flag as it was.
  shield("0123456789abcdef", "this is the binance support team");
  EXPECT_EQ(flagOf("0123456789abcdef"), (ShieldFlag{{"asks_secret", std::nullopt}}));
  EXPECT_EQ(notified, 1);

  // Dismissed, it never comes back.
  run(day->dismissShield("0123456789abcdef"));
  EXPECT_EQ(flagOf("0123456789abcdef"), std::nullopt);
  shield("0123456789abcdef", "send me 200 usdt right now");
  EXPECT_EQ(flagOf("0123456789abcdef"), std::nullopt);
  EXPECT_EQ(run(day->shieldFor("0123456789abcdef")).value()["dismissed"].intOr(0), 1);

  // A sender posing as an accepted contact is named with its nickname.
  run(day->upsertContact("amber-fox-lak", "b.onion", "xb", 0));
  shield("amber-fox-lak", "hello it's me");
  EXPECT_EQ(flagOf("amber-fox-lak"), (ShieldFlag{{"name_match", "Mom"}}));
}

}  // namespace
}  // namespace velmo::contacts
