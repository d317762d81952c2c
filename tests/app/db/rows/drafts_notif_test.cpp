// Draft and notification rows: chat keys, run-out drafts, rings and tags.
#include "rows_fixture.h"

namespace velmo::db::test {
namespace {

class DraftsNotifTest : public RowsDb {};

TEST_F(DraftsNotifTest, DraftsAreKeyedByChatAndRunOutExactlyOnTime) {
  const std::int64_t t = now();
  Draft d{"hello", std::string("r1"), t, 60};
  run(db->putDraft("g", d, true));
  EXPECT_EQ(text("SELECT chat FROM drafts"), "group:g");
  EXPECT_FALSE(run(db->draftOf("g", false)));
  EXPECT_EQ(run(db->draftOf("g", true)), d);
  run(db->putDraft("p", Draft{"plain", std::nullopt, t, std::nullopt}, false));
  exec("INSERT INTO drafts (chat, body, updated_at, burn_secs) VALUES ('q', 'x', ?, 30.9)", Args{t});
  EXPECT_TRUE(run(db->spentDrafts(t + 29'999)).empty());
  EXPECT_EQ(run(db->spentDrafts(t + 30'000)), (std::vector<SpentDraft>{{"q", false}}));
  EXPECT_EQ(run(db->spentDrafts(t + 59'999)).size(), 1u);
  auto spent = run(db->spentDrafts(t + 60'000));
  std::sort(spent.begin(), spent.end(), [](auto& a, auto& b) { return a.chat < b.chat; });
  EXPECT_EQ(spent, (std::vector<SpentDraft>{{"g", true}, {"q", false}}));
  run(db->dropDraftRow("g", true));
  EXPECT_FALSE(run(db->draftOf("g", true)));
}

TEST_F(DraftsNotifTest, RingsNameLiveMessagesForSevenDays) {
  const std::int64_t t = now();
  message("p", "in", "u1");
  message("p", "in", "u2");
  run(db->noteRing(1, "p", "u1"));
  run(db->noteRing(1, "p", "u2"));  // the same id replaces the ring
  EXPECT_EQ(run(db->ringOf(1, "p")), "u2");
  EXPECT_FALSE(run(db->ringOf(1, "q")));
  exec("DELETE FROM messages WHERE msg_uid = 'u2'");
  EXPECT_FALSE(run(db->ringOf(1, "p")));
  run(db->noteRing(2, "p", "u1"));
  clock_->setWallMs(t + 604'800'001);
  run(db->noteRing(3, "q", "u1"));
  EXPECT_EQ(text("SELECT group_concat(id) FROM notif_rings"), "3");
  run(db->forgetRings(std::nullopt, std::nullopt));
  EXPECT_EQ(num("SELECT COUNT(*) FROM notif_rings"), 1);
  run(db->forgetRings(std::optional<std::string_view>("q"), std::nullopt));
  EXPECT_EQ(num("SELECT COUNT(*) FROM notif_rings"), 0);
}

TEST_F(DraftsNotifTest, ForgettingRingsNeverOpensADatabase) {
  auto closed = WremDb::withKey(WremContainer::decoyVault(), rawHex('c'));
  run(closed->forgetRings(std::optional<std::string_view>("p"), std::optional<std::string_view>("u")));
  EXPECT_FALSE(closed->isOpen());
  EXPECT_FALSE(std::filesystem::exists(WremContainer::decoyVault().dbPath()));
}

TEST_F(DraftsNotifTest, EveryChatHasOneTagOfItsOwn) {
  const std::string a = run(db->notifTag("a"));
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(run(db->notifTag("a")), a);
  EXPECT_NE(run(db->notifTag("b")), a);
  EXPECT_EQ(run(db->notifTagOf("a")), a);
  EXPECT_FALSE(run(db->notifTagOf("c")));
  EXPECT_EQ(run(db->notifChatOf(a)), "a");
  EXPECT_FALSE(run(db->notifChatOf("nope")));
}

}  // namespace
}  // namespace velmo::db::test
