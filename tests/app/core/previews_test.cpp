// The chat-list previews: order, last lines, screenshot rules, the developers'
// and support rows, groups, and a session switched while loading.
#include "core_fixture.h"

namespace coretest {

namespace {
Row contact(const std::string& id, std::int64_t lastSeen = 0, bool pinned = false) {
  Row r;
  r.set("wrem_id", id);
  r.set("last_seen", lastSeen);
  r.set("pinned", pinned ? 1 : 0);
  return r;
}
Row message(std::int64_t at, std::string text = "hi", std::string direction = "in") {
  Row r;
  r.set("direction", direction);
  r.set("plaintext", text);
  r.set("written_at", at);
  return r;
}
}  // namespace

class PreviewsTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    auto& s = fakes();
    s.currentSession = [this] { return session; };
    s.sessionContacts = [this](SessionToken) { return rt::ready(rows); };
    s.lastMessages = [this](SessionToken) { return rt::ready(last); };
    s.loadGroups = [this](SessionToken) { return rt::ready(groupRows); };
    s.groupMemberCount = [](SessionToken, std::string) { return rt::ready(std::int64_t(3)); };
  }
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (auto& c : app->contacts) out.push_back(c.id);
    return out;
  }
  SessionToken session = std::make_shared<int>(1);
  Rows rows, groupRows;
  std::map<std::string, Row> last;
};

TEST_F(PreviewsTest, PinnedFirstThenTheLaterMessageFirst) {
  rows = {contact("a", 0, true), contact("b", 0, true), contact("c"), contact("d", 50)};
  last["a"] = message(100);
  last["b"] = message(200);
  last["c"] = message(900);
  finish(app->refreshContacts());
  EXPECT_EQ(ids(), (std::vector<std::string>{"b", "a", "c", "d"}));
  EXPECT_EQ(app->contacts[3].lastAt, 50);  // no messages: placed by last_seen
  EXPECT_FALSE(app->contacts[3].lastLine);
}

TEST_F(PreviewsTest, LastLineRules) {
  auto photoOut = message(1, "", "out");
  photoOut.set("media_path", "/m/p.jpg");
  auto voiceIn = message(2, "");
  voiceIn.set("file_name", "voice.ogg");
  auto stickerWithText = message(3, "words");
  stickerWithText.set("sticker", "s1");
  auto file = message(4, "");
  file.set("file_name", "report.pdf");
  auto empty = message(5, "");
  auto burning = message(8, "gone soon");
  burning.set("burn_secs", 30);
  auto sentOnly = message(0, "x");
  sentOnly.erase("written_at");
  sentOnly.set("sent_at", 77);
  struct Case {
    Row row;
    std::optional<std::string> line;
    std::optional<std::int64_t> at;
  };
  const std::vector<Case> cases = {
      {photoOut, "You: Photo", 1},     {voiceIn, "Voice message", 2}, {stickerWithText, "Sticker", 3},
      {file, "report.pdf", 4},         {empty, std::nullopt, 5},      {sentOnly, "x", 77},
      {message(6, "text", "out"), "You: text", 6}, {burning, "Timed message", 8},
  };
  for (const auto& c : cases) {
    const LastLine l = AppState::_lastLine(c.row);
    EXPECT_EQ(l.line, c.line);
    EXPECT_EQ(l.at, c.at);
  }
  EXPECT_FALSE(AppState::_lastLine(std::nullopt).line);
  Row text = message(0, "");
  text.set("written_at", "not a number");
  text.set("plaintext", "p");
  EXPECT_FALSE(AppState::_lastLine(text).at);
}

TEST_F(PreviewsTest, ABlockingScreenshotRuleHidesTheLineButKeepsTheTime) {
  auto r = contact("a");
  r.set("shots_on", 1);
  r.set("shots_can", 1);
  rows = {r, contact("b")};
  last["a"] = message(300, "secret words");
  last["b"] = message(200, "plain");
  finish(app->refreshContacts());
  ASSERT_EQ(app->contacts.size(), 2u);
  EXPECT_TRUE(app->contacts[0].shotsBlocked);
  EXPECT_EQ(app->contacts[0].lastLine, std::optional<std::string>("New message"));
  EXPECT_EQ(app->contacts[0].lastAt, 300);
  EXPECT_EQ(app->contacts[1].lastLine, std::optional<std::string>("plain"));
}

TEST_F(PreviewsTest, DeveloperAndSupportRowsAreNoChatListRows) {
  rows = {contact("dev:1"), contact("support-7"), contact("a")};
  app->devMode = true;
  fakes().supportIds = [] { return rt::ready(std::set<std::string>{"support-7"}); };
  fakes().supportWaiting = [] { return rt::ready(std::int64_t(4)); };
  fakes().devChatLoad = [] { return rt::ready(std::optional<DevChatRow>(DevChatRow{"dev:1"})); };
  std::optional<Row> devContact;
  fakes().devRowOf = [&](const std::optional<DevChatRow>& chat, const std::optional<Row>& c, bool devMode,
                         std::optional<std::string> line, std::optional<std::int64_t>) {
    devContact = c;
    EXPECT_TRUE(devMode);
    DevRow r;
    r.chatId = chat ? chat->chatId : "";
    r.lastLine = line;
    return std::optional<DevRow>(r);
  };
  last["dev:1"] = message(5, "hello dev");
  finish(app->refreshContacts());
  EXPECT_EQ(ids(), (std::vector<std::string>{"a"}));
  ASSERT_TRUE(app->devRow);
  EXPECT_EQ(app->devRow->chatId, "dev:1");
  EXPECT_EQ(app->devRow->lastLine, std::optional<std::string>("hello dev"));
  ASSERT_TRUE(devContact);
  EXPECT_EQ((*devContact)["wrem_id"].text(), "dev:1");
  EXPECT_EQ(app->supportWaiting, 4);
}

TEST_F(PreviewsTest, AFailingDeveloperRowIsNone) {
  rows = {contact("a")};
  fakes().devChatLoad = [] { return rt::failedWith<std::optional<DevChatRow>>(std::runtime_error("db")); };
  finish(app->refreshContacts());
  EXPECT_FALSE(app->devRow);
  EXPECT_EQ(app->contacts.size(), 1u);
}

TEST_F(PreviewsTest, ARefreshThatFindsTheSessionSwitchedDropsItsResult) {
  rt::Completer<Rows> slow;
  fakes().sessionContacts = [&](SessionToken) { return slow.task(); };
  app->contacts = {ContactPreview{"old"}};
  int notified = 0;
  auto h = rt::listen(*app, [&] { ++notified; });
  auto t = app->refreshContacts();
  session = std::make_shared<int>(2);  // the vault opened meanwhile
  slow.complete({contact("new")});
  finish(t);
  EXPECT_EQ(ids(), (std::vector<std::string>{"old"}));
  EXPECT_EQ(notified, 0);
}

TEST_F(PreviewsTest, AFailingReadReachesTheCallerAndKeepsThePreviews) {
  app->contacts = {ContactPreview{"old"}};
  fakes().sessionContacts = [](SessionToken) { return rt::failedWith<Rows>(std::runtime_error("db gone")); };
  auto t = app->refreshContacts();
  settle();
  EXPECT_TRUE(t.failed());
  EXPECT_EQ(ids(), (std::vector<std::string>{"old"}));
}

TEST_F(PreviewsTest, GroupsEndedAndLeaving) {
  Row ended;
  ended.set("group_id", "g1");
  ended.set("name", "Ended");
  ended.set("ended_at", 5);
  Row room;
  room.set("group_id", "r1");
  room.set("room_pub", "pub");
  room.set("expires_at", 99);
  Row leaving;
  leaving.set("group_id", "r2");
  Row rule;
  rule.set("group_id", "g2");
  rule.set("shots_on", 1);
  rule.set("shots_all", 1);
  groupRows = {ended, room, leaving, rule};
  app->leavingRooms = {"r2"};
  finish(app->refreshGroups());
  ASSERT_EQ(app->groups.size(), 3u);
  EXPECT_EQ(app->groups[0].memberCount, 0);
  EXPECT_EQ(app->groups[0].endedBy, std::optional<std::string>(""));
  EXPECT_FALSE(app->groups[0].shotsBlocked);
  EXPECT_EQ(app->groups[1].memberCount, 3);
  EXPECT_TRUE(app->groups[1].shotsBlocked);
  EXPECT_EQ(app->groups[1].expiresAt, std::optional<std::int64_t>(99));
  EXPECT_FALSE(app->groups[1].endedBy);
  EXPECT_TRUE(app->groups[2].shotsBlocked);
  EXPECT_TRUE(app->groups[2].shotsForAll);
  // Leaving failed: the room is back at the next refresh.
  app->leavingRooms.clear();
  finish(app->refreshGroups());
  EXPECT_EQ(app->groups.size(), 4u);
  const GroupSummary sum = summaryOf(app->groups[1]);
  EXPECT_EQ(sum.groupId, "r1");
  EXPECT_EQ(sum.memberCount, 3);
}

TEST_F(PreviewsTest, TheBadgeIsSharedOnlyWhenChosenAndHeld) {
  fakes().loadShareBadge = [] { return rt::ready(true); };
  fakes().loadSupporterTier = [] { return rt::ready(std::optional<std::string>("patron")); };
  EXPECT_EQ(finish(app->sharedBadge()), std::optional<std::string>("patron"));
  fakes().loadShareBadge = [] { return rt::ready(false); };
  EXPECT_FALSE(finish(app->sharedBadge()));
}

}  // namespace coretest
