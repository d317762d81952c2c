// The introduction budget with its refill phrase and its setting, the accept
// switch, the vouchers' names and the contact status line.
#include <gtest/gtest.h>

#include <memory>

#include "app/db/container.h"
#include "contacts/contact_status.h"
#include "contacts/intro_budget.h"
#include "contacts/intro_prefs.h"
#include "contacts/vouch_text.h"
#include "l10n/l10n.h"
#include "runtime/loop.h"
#include "runtime/stores.h"
#include "vault/containers.h"

namespace velmo::contacts::intro_test {
namespace {

constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kT0 = 1'750'000'000'000;

template <class T>
auto runIntro(const rt::Task<T>& t) {
  return rt::waitFor(t, std::chrono::seconds(10));
}

TEST(IntroBudget, FiveOnOneDayLastSevenDaysFromTheFirst) {
  IntroBudget b;
  for (int i = 0; i < 5; ++i) b = b.recordAt(kT0 + i * 3'600'000);
  EXPECT_EQ(b.leftAt(kT0 + 5 * 3'600'000), 0);
  ASSERT_TRUE(b.refillAt(kT0 + 5 * 3'600'000));
  EXPECT_EQ(*b.refillAt(kT0 + 5 * 3'600'000), kT0 + 7 * kDay);
  EXPECT_EQ(b.leftAt(kT0 + 7 * kDay - 1), 0);
  EXPECT_EQ(b.leftAt(kT0 + 7 * kDay), 1);
  EXPECT_FALSE(b.refillAt(kT0 + 7 * kDay)) << "4 live times have no refill time";
  // Recording drops the times that are no longer live.
  EXPECT_EQ(b.recordAt(kT0 + 7 * kDay + 1).times().size(), 5u);
  EXPECT_EQ(b.recordAt(kT0 + 30 * kDay).times(), std::vector<std::int64_t>{kT0 + 30 * kDay});
}

TEST(IntroBudget, MoreThanFiveLiveLeavesNone) {
  IntroBudget b({kT0 + 5, kT0 + 1, kT0 + 4, kT0 + 2, kT0 + 3, kT0 + 6, kT0 + 7});
  EXPECT_EQ(b.leftAt(kT0 + 10), 0);
  EXPECT_EQ(b.times().front(), kT0 + 1) << "times are kept sorted";
  EXPECT_EQ(*b.refillAt(kT0 + 10), kT0 + 1 + 7 * kDay);
}

TEST(IntroBudget, SettingsThatDoNotReadCountAsNothingSent) {
  struct Case {
    const char* text;
    std::vector<std::int64_t> times;
  } cases[] = {
      {"", {}},
      {"not json", {}},
      {"{\"a\":1}", {}},
      {"[1, \"2\"]", {}},
      {"[3, 1, 2]", {1, 2, 3}},
      {"[1.9]", {1}},
      {"[1e300]", {}},
      {"[null]", {}},
      {"[]", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(IntroBudget::fromSetting(c.text).times(), c.times) << c.text;
}

TEST(IntroBudget, SavedAndLoadedPerContainer) {
  auto store = std::make_shared<rt::MemoryPreferencesStore>();
  rt::Preferences::installStore(store);
  const IntroBudget b({kT0 - 8 * kDay, kT0 - kDay, kT0});
  runIntro(b.save(kT0, db::WremContainer::quiet()));
  EXPECT_EQ(runIntro(IntroBudget::load(db::WremContainer::quiet())).times(),
            (std::vector<std::int64_t>{kT0 - kDay, kT0}))
      << "only the live times are written";
  EXPECT_TRUE(runIntro(IntroBudget::load(db::WremContainer::everyday())).times().empty())
      << "the decoy's introductions are not the everyday account's";
  rt::Preferences::installStore(nullptr);
}

TEST(IntroBudget, RefillPhrase) {
  const auto& l = loc::l10n();
  constexpr std::int64_t kMin = 60'000, kHour = 3'600'000;
  struct Case {
    std::int64_t duration;
    std::string phrase;
  } cases[] = {
      {24 * kHour + 30 * kMin, l.introBudgetTomorrow()},
      {48 * kHour, l.introBudgetInDays(2)},
      {49 * kHour, l.introBudgetInDays(3)},
      {23 * kHour + 59 * kMin, l.introBudgetInHours(24)},
      {59 * kMin, l.introBudgetInAFewMinutes()},
      {0, l.introBudgetInAFewMinutes()},
      {60 * kMin, l.introBudgetInAnHour()},
      {61 * kMin, l.introBudgetInHours(2)},
  };
  for (const auto& c : cases) EXPECT_EQ(refillPhrase(c.duration), c.phrase) << c.duration;
  EXPECT_EQ(refillPhrase(49 * kHour), "in 3 days");
}

TEST(IntroPrefs, AcceptingIsOnUntilTurnedOffPerContainer) {
  rt::Preferences::installStore(std::make_shared<rt::MemoryPreferencesStore>());
  EXPECT_TRUE(runIntro(loadAcceptIntros()));
  runIntro(saveAcceptIntros(false, &db::WremContainer::quiet()));
  EXPECT_TRUE(runIntro(loadAcceptIntros()));
  EXPECT_FALSE(runIntro(loadAcceptIntros(&db::WremContainer::quiet())));
  runIntro(saveAcceptIntros(false));
  EXPECT_FALSE(runIntro(loadAcceptIntros(&db::WremContainer::everyday())));
  rt::Preferences::installStore(nullptr);
}

TEST(VouchText, NamesAndLines) {
  EXPECT_EQ(vouchNames({}), "");
  EXPECT_EQ(vouchNames({"Ada"}), "Ada");
  EXPECT_EQ(vouchNames({"Ada", "Bo"}), "Ada and Bo");
  EXPECT_EQ(vouchNames({"Ada", "Bo", "Cy"}), "Ada, Bo and 1 other you know");
  EXPECT_EQ(vouchNames({"Ada", "Bo", "Cy", "Di"}), "Ada, Bo and 2 others you know");
  EXPECT_EQ(vouchedByLine({}), "");
  EXPECT_EQ(introducedByLine({}), "");
  EXPECT_EQ(vouchedByLine({"Ada"}), "Vouched by Ada");
  EXPECT_EQ(introducedByLine({"Ada", "Bo"}), "Introduced by Ada and Bo");
  EXPECT_EQ(shareWarning("Ada", "Bo"), "This shares Ada's address with Bo");
}

TEST(ContactStatus, TheFirstThatApplies) {
  struct Case {
    bool accepted, blocked, verified;
    std::vector<std::string> names;
    std::optional<std::string> line;
  } cases[] = {
      {true, true, true, {"Ada"}, "Blocked"},
      {false, true, false, {}, "Blocked"},
      {true, false, true, {"Ada"}, "Keys verified in person"},
      {false, false, false, {"Ada", "Bo"}, "Vouched by Ada and Bo"},
      {true, false, false, {"Ada"}, "Vouched by Ada"},
      {true, false, false, {}, std::nullopt},
      {false, false, false, {}, "Waiting in requests"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(contactStatusLine(c.accepted, c.blocked, c.verified, c.names), c.line)
        << c.accepted << c.blocked << c.verified << c.names.size();
  }
}

}  // namespace
}  // namespace velmo::contacts::intro_test
