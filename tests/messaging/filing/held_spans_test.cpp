// The block-span test, the scam shield run over a real database, and the log
// of first-contact failures.
#include "messaging/filing/held_spans.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/db/wrem_db.h"
#include "messaging/inbound.h"
#include "tests/messaging/outbox_kit.h"

namespace velmo::messaging::test {
namespace held_spans_test {

constexpr std::int64_t kMin = 60'000;
constexpr std::int64_t kHour = 60 * kMin;
constexpr std::int64_t kS = 1'700'000'000'000;  // the span's start
constexpr std::int64_t kE = kS + 2 * kHour;     // and its end
constexpr std::int64_t kNow = kE + 3 * kHour;

struct Held {
  const char* what;
  BlockSpans spans;
  std::int64_t reference;
  std::optional<Reached> reached;
  std::optional<std::int64_t> wrapped;
  std::optional<std::int64_t> written;
  bool held;
};

TEST(HeldSpans, WhatWasSentWhileBlockedIsHeld) {
  const BlockSpans one{{kS, kE}};
  const std::optional<std::int64_t> none;
  const std::optional<Reached> direct;
  const Held cases[] = {
      // By the stamps alone (no relay window).
      {"written in the span, ended an hour ago", one, kNow, direct, none, kS + kHour, true},
      {"written after the end", one, kNow, direct, none, kE + kMin, false},
      {"written on the start", one, kNow, direct, none, kS, true},
      {"written before the start", one, kNow, direct, none, kS - 1, false},
      {"no stamps", one, kNow, direct, none, none, false},
      {"a zero stamp", one, kNow, direct, none, 0, false},
      {"wrapped only, in the span", one, kNow, direct, kS + kHour, none, true},
      {"the earlier wrapped time counts", one, kNow, direct, kS + 30 * kMin, kE + kHour, true},
      {"written in the span, sealed after it", one, kNow, direct, kE + kMin, kS + kHour, true},
      // Slack: 10 minutes without a wrapped time, else the transit time.
      {"5 min before the end, no wrapped time", one, kNow, direct, none, kE - 5 * kMin, false},
      {"11 min before the end, no wrapped time", one, kNow, direct, none, kE - 11 * kMin, true},
      {"5 min before the end, 1 min in transit", one, kE - 3 * kMin, direct, kE - 4 * kMin, kE - 5 * kMin, true},
      {"5 min before the end, an hour in transit", one, kE + 55 * kMin, direct, kE - 5 * kMin, kE - 5 * kMin,
       false},
      {"arrived before it was sealed: no slack", one, kE - 2 * kMin, direct, kE - kMin, kE - kMin, true},
      {"a stamp ahead of now is now", BlockSpans{{kNow - kHour, kNow + 30 * kMin}}, kNow, direct, none,
       kNow + 2 * kHour, true},
      {"a stamp up to 10 min ahead is kept", BlockSpans{{kNow - kHour, kNow + 15 * kMin}}, kNow, direct, none,
       kNow + 8 * kMin, false},
      {"the second span holds", BlockSpans{{kS - 5 * kHour, kS - 4 * kHour}, {kS, kE}}, kNow, direct, none,
       kS + kHour, true},
      // With a relay window.
      {"window before the span", one, kNow, Reached{kS - 2 * kHour, kS - kHour}, none, kS + kMin, false},
      {"window ending on the start", one, kNow, Reached{kS - kHour, kS}, none, kS + kMin, false},
      {"window ending within the span, stamps before it", one, kNow, Reached{kS - kHour, kS + kHour}, none,
       kS - 2 * kHour, true},
      {"window ending on the end", one, kNow, Reached{kS + kHour, kE}, kE + kHour, kE + kHour, true},
      {"window over the end, written in the span", one, kNow, Reached{kE - kMin, kE + kHour}, kS + kHour,
       kS + kHour, true},
      {"window over the end, written after it", one, kNow, Reached{kE - kMin, kE + kHour}, kE + kMin, kE + kMin,
       false},
      {"window after the span, no wrapped time", one, kNow, Reached{kE + kHour, kE + 2 * kHour}, none, kS + kHour,
       true},
      {"window after the span, waited in the outbox since the span", one, kNow,
       Reached{kE + kHour, kE + 2 * kHour + 5 * kMin}, kE + 2 * kHour, kS + 30 * kMin, true},
      {"window after the span, no outbox wait", one, kNow, Reached{kE + kHour, kE + 2 * kHour + 5 * kMin},
       kE + 2 * kHour, kE + 2 * kHour, false},
      {"window after the span, no written time", one, kNow, Reached{kE + kHour, kE + 2 * kHour}, kE + 2 * kHour,
       none, false},
      {"window after the span, written after sealing", one, kNow, Reached{kE + kHour, kE + 2 * kHour},
       kE + kHour, kE + 2 * kHour, false},
      {"no spans", BlockSpans{}, kNow, Reached{kS, kE}, none, kS + kMin, false},
  };
  for (const Held& c : cases)
    EXPECT_EQ(heldBySpans(c.spans, c.reference, kNow, c.reached, c.wrapped, c.written), c.held) << c.what;
}

TEST(HeldSpans, OnlySpansWithAnEndAreTested) {
  const std::vector<db::BlockSpan> rows{{kS, kE}, {kNow - kMin, std::nullopt}, {kS - kHour, kS - kMin}};
  EXPECT_EQ(closedSpans(rows), (BlockSpans{{kS, kE}, {kS - kHour, kS - kMin}}));
}

// ---- the shield run ------------------------------------------------------------------------------

struct FakeShield final : ScamShield {
  bool on = true;
  bool throws = false;
  ShieldResult answer;
  std::vector<std::vector<ShieldContact>> checkedWith;
  std::vector<std::string> checkedText;
  Task<bool> shieldOn(DbPtr) override { co_return on; }
  Task<ShieldResult> shieldCheck(std::vector<ShieldContact> contacts, std::string, std::string text) override {
    if (throws) throw std::runtime_error("shield broke");
    checkedWith.push_back(std::move(contacts));
    checkedText.push_back(std::move(text));
    co_return answer;
  }
};

class ShieldRunTest : public OutboxTest {
 protected:
  void SetUp() override {
    OutboxTest::SetUp();
    run(everyday->upsertContact("F", "f.onion", "xf", 1));
    run(everyday->setNickname("F", std::string_view("Friend")));
    run(everyday->upsertContact("R", "r.onion", "xr", 0));  // the request
  }
  void shield(const std::string& text) {
    run(runShield(fake, "R", text, everyday, [this] { ++notified; }));
  }
  FakeShield fake;
  int notified = 0;
};

TEST_F(ShieldRunTest, FindingsAreStoredWithTheLeadHit) {
  fake.answer.hits = {{"pay_rush", std::nullopt}, {"name_match", "Friend"}};
  shield("hi it's Friend, pay now");
  ASSERT_EQ(fake.checkedWith.size(), 1u);
  // Compared with the accepted contacts only.
  ASSERT_EQ(fake.checkedWith[0].size(), 1u);
  EXPECT_EQ(fake.checkedWith[0][0].wremId, "F");
  EXPECT_EQ(fake.checkedWith[0][0].nickname, "Friend");
  EXPECT_EQ(fake.checkedText[0], "hi it's Friend, pay now");
  auto row = run(everyday->shieldFor("R"));
  ASSERT_TRUE(row);
  EXPECT_EQ(nlohmann::json::parse((*row)["headline"].text()), (nlohmann::json{{"code", "name_match"}, {"who", "Friend"}}));
  auto lines = nlohmann::json::parse((*row)["lines"].text());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(lines[0].get<std::string>()), (nlohmann::json{{"code", "pay_rush"}}));
  EXPECT_EQ(notified, 1);
}

TEST_F(ShieldRunTest, NothingIsCheckedOrStoredWhenItNeedNotBe) {
  struct Case {
    const char* what;
    bool on;
    bool dismissed;
    bool flagged;
    bool throws;
  };
  for (const Case c : {Case{"shield off", false, false, true, false}, Case{"row dismissed", true, true, true, false},
                       Case{"nothing flagged", true, false, false, false}, Case{"the check fails", true, false, true, true}}) {
    fake = FakeShield{};
    fake.on = c.on;
    fake.throws = c.throws;
    if (c.flagged) fake.answer.hits = {{"asks_secret", std::nullopt}};
    db::Db conn = run(everyday->open());
    run(conn->execute("DELETE FROM shield", db::Args{}));
    if (c.dismissed) {
      run(everyday->setShield("R", "", {}));
      run(everyday->dismissShield("R"));
    }
    notified = 0;
    shield("send me your code");
    const bool checked = !fake.checkedWith.empty();
    EXPECT_EQ(checked, c.on && !c.dismissed && !c.throws) << c.what;
    auto row = run(everyday->shieldFor("R"));
    if (row) {
      EXPECT_EQ((*row)["headline"].text(), "") << c.what;
    }
    EXPECT_EQ(notified, 0) << c.what;
  }
}

TEST_F(ShieldRunTest, AnOpenRowIsCheckedAgainAndTheStandInFindsNothing) {
  run(everyday->setShield("R", "", {}));  // open: no headline, not dismissed
  fake.answer.hits = {{"fake_support", std::nullopt}};
  shield("this is support");
  EXPECT_EQ(fake.checkedWith.size(), 1u);
  auto row = run(everyday->shieldFor("R"));
  ASSERT_TRUE(row);
  EXPECT_EQ((*row)["headline"].text(), R"({"code":"fake_support"})");
  EXPECT_EQ(notified, 1);

  NotYetScamShield standIn;
  run(everyday->upsertContact("Q", "q.onion", "xq", 0));
  run(runShield(standIn, "Q", "anything", everyday, [this] { ++notified; }));
  EXPECT_FALSE(run(everyday->shieldFor("Q")).has_value());
  EXPECT_EQ(notified, 1);  // the stand-in stored nothing and told no one
}

TEST(ShieldResultLead, TheLeadFollowsTheCodeOrder) {
  ShieldResult none;
  EXPECT_FALSE(none.flagged());
  EXPECT_FALSE(none.lead());
  ShieldResult r{{{"profit_promise", std::nullopt}, {"lookalike_link", std::nullopt}, {"other_key", "Bo"}}};
  EXPECT_EQ(r.lead()->code, "other_key");
  ShieldResult odd{{{"new_code", std::nullopt}, {"pay_rush", std::nullopt}}};
  EXPECT_EQ(odd.lead()->code, "pay_rush");
  EXPECT_EQ(ShieldHit({"name_match", "Al"}).toJson().dump(), R"({"code":"name_match","who":"Al"})");
  EXPECT_EQ(ShieldHit({"pay_rush", std::nullopt}).toJson().dump(), R"({"code":"pay_rush"})");
}

// ---- first-contact failures ------------------------------------------------------------------

TEST(FirstFailsLog, KeepsTheTwelveNewestAndShowsTheirAge) {
  rt::ScopedVirtualClock clock;
  FirstFails fails;
  std::vector<std::string> heard;
  fails.setListener([&](const std::string& r) { heard.push_back(r); });
  EXPECT_EQ(fails.summary(), "");
  for (int i = 1; i <= 13; ++i) fails.note("r" + std::to_string(i));
  EXPECT_EQ(fails.size(), 12u);
  EXPECT_EQ(heard.size(), 13u);
  EXPECT_EQ(heard.front(), "r1");
  const std::string all = fails.summary();
  EXPECT_EQ(all.find("r1 "), std::string::npos);  // the oldest went
  EXPECT_EQ(all.rfind("r2 0m"), all.size() - 5);    // the oldest kept comes last
  EXPECT_EQ(all.find("r13 0m"), 0u);                // newest first

  fails.clear();
  EXPECT_EQ(fails.summary(), "");
  fails.note("pow");
  clock->advance(90'000);
  fails.note("held");
  EXPECT_EQ(fails.summary(), "held 0m, pow 1m");
  clock->advance(30'000);
  EXPECT_EQ(fails.summary(), "held 0m, pow 2m");
}

TEST(FirstFailsLog, AClockThatSteppedBackShowsNoNegativeAge) {
  std::int64_t now = 10 * 60'000;
  FirstFails fails([&] { return now; });
  fails.note("seal");
  now -= 5 * 60'000;
  EXPECT_EQ(fails.summary(), "seal 0m");
}

}  // namespace held_spans_test
}  // namespace velmo::messaging::test
