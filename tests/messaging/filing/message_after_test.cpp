// After a message row is saved: unread and mention marks, the chat being read,
// the notification's title, body, tag and silence, edits that came first,
// album items, kept arrivals, and the trace line.
#include <gtest/gtest.h>

#include <functional>

#include "l10n/l10n.h"
#include "l10n/numbers.h"
#include "tests/messaging/filing/message_kit.h"

namespace velmo::messaging::test {
namespace {

TEST_F(MessageTest, AnOpenChatIsClearedAndNotNotified) {
  acceptedContact("c1", "Ana");
  group("g1", {"c1", core->wremId}, "c1");
  run(conn->execute("UPDATE contacts SET unread = 3 WHERE wrem_id = 'c1'"));
  run(conn->execute("UPDATE groups SET unread = 4 WHERE group_id = 'g1'"));

  make().openChats().claimChat("c1", everyday->container().id);
  EXPECT_EQ(file(arrival("c1", "hello", {.msgUid = "a1"})), "");
  EXPECT_EQ(contactInt("c1", "unread"), 0);
  EXPECT_TRUE(notices->posted.empty());
  EXPECT_EQ(core->traced.back(), "message in: text, accepted, chat on screen");
  // The receipt goes all the same.
  EXPECT_TRUE(outbox().receiptSentAt.count("a1"));

  make().openChats().claimChat("group:g1", everyday->container().id);
  EXPECT_EQ(file(arrival("c1", "to all", {.groupId = "g1", .msgUid = "a2"})), "");
  EXPECT_EQ(groupInt("g1", "unread"), 0);
  EXPECT_TRUE(notices->posted.empty());

  // While locked no chat counts as open.
  app->isLocked = true;
  EXPECT_EQ(file(arrival("c1", "later", {.groupId = "g1", .msgUid = "a3"})), "");
  EXPECT_EQ(groupInt("g1", "unread"), 1);
  EXPECT_EQ(notices->posted.size(), 1u);
}

TEST_F(MessageTest, ChatBeingRead) {
  struct Case {
    const char* name;
    std::optional<std::string> open;
    const db::WremContainer* openIn;
    const db::WremContainer* filedIn;
    bool locked;
    bool reading;
  };
  const auto& everydayC = db::WremContainer::everyday();
  const auto& vaultC = db::WremContainer::vault();
  const auto& quietC = db::WremContainer::quiet();
  const std::vector<Case> cases = {
      {"same chat, same container", "c1", &everydayC, &everydayC, false, true},
      {"the vault extends the everyday container", "c1", &everydayC, &vaultC, false, true},
      {"not the other way round", "c1", &vaultC, &everydayC, false, false},
      {"another container", "c1", &quietC, &everydayC, false, false},
      {"another chat", "c2", &everydayC, &everydayC, false, false},
      {"no chat", std::nullopt, &everydayC, &everydayC, false, false},
      {"locked", "c1", &everydayC, &everydayC, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (make().openChats().openChatId()) make().openChats().releaseChat(*make().openChats().openChatId());
    if (c.open) make().openChats().claimChat(*c.open, c.openIn->id);
    app->isLocked = c.locked;
    EXPECT_EQ(filing().readingIn("c1", *c.filedIn), c.reading);
  }
}

TEST_F(MessageTest, AMentionMarksTheGroup) {
  acceptedContact("c1");
  group("g1", {"c1", core->wremId}, "c1");
  struct Case {
    const char* text;
    bool mentioned;
  };
  int n = 0;
  for (const auto& c : {Case{"hi @oak-fox-suns", false}, Case{"@Oak-fox-sun look", false},
                        Case{"look @oak-fox-sun-too", true}}) {
    SCOPED_TRACE(c.text);
    run(conn->execute("UPDATE groups SET mentioned = 0, unread = 0 WHERE group_id = 'g1'"));
    EXPECT_EQ(file(arrival("c1", c.text, {.groupId = "g1", .msgUid = "m" + std::to_string(++n)})), "");
    EXPECT_EQ(groupInt("g1", "unread"), 1);
    EXPECT_EQ(groupInt("g1", "mentioned"), c.mentioned ? 1 : 0);
  }
  EXPECT_FALSE(mentionsMe("@oak-fox-sun", ""));
  EXPECT_TRUE(mentionsMe("a@b @oak-fox-sun", "oak-fox-sun"));
  EXPECT_FALSE(mentionsMe("@oak-fox", "oak-fox-sun"));
  // A very long run of letters is only a long word.
  EXPECT_FALSE(mentionsMe("@" + std::string(200'000, 'a') + "-b-c", "oak-fox-sun"));
}

TEST_F(MessageTest, TitleBodyAndTag) {
  const auto& words = loc::l10n();
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::string peer;
    std::string text;
    WrapArgs args;
    std::string title;
    std::string body;
    std::string tag;
  };
  const std::vector<Case> cases = {
      {"a request never shows its text or name", [this] {
         stranger("s1");
         run(everyday->setNickname("s1", "Mallory"));
       },
       "s1", "send me the code", {}, words.appNewRequest(), words.appSomeoneYouHaveNot(), "s1"},
      {"a contact", [this] { acceptedContact("c1", "Ana"); }, "c1", "hello", {}, "Ana", "hello", "c1"},
      {"a contact without a name", [this] { acceptedContact("c2"); }, "c2", "hello", {},
       words.notificationsSomeone(), "hello", "c2"},
      {"a contact whose screenshot rule hides content", [this] {
         acceptedContact("c3", "Bo");
         app->shotsOn.insert("c3");
       },
       "c3", "hello", {}, "Velmo", words.notificationsNewMessage(), "c3"},
      {"a sticker", [this] { acceptedContact("c4", "Cy"); }, "c4", "", {.sticker = "cats:12:3"}, "Cy",
       words.stickerLabel(), "c4"},
      {"a picture without text", [this] { acceptedContact("c5", "Di"); }, "c5", "", {.imageB64 = "aGk="}, "Di",
       "Photo", "c5"},
      {"a group", [this] {
         acceptedContact("p6", "Ed");
         group("g1", {"p6", core->wremId}, "p6");
       },
       "p6", "hello", {.groupId = "g1"}, "Team", "Ed: hello", "group:g1"},
      {"a group without a name", [this] {
         acceptedContact("p7", "Fa");
         group("g2", {"p7", core->wremId}, "p7", "");
       },
       "p7", "hello", {.groupId = "g2"}, words.notificationsUnnamedGroup(), "Fa: hello", "group:g2"},
      {"a group with the screenshot rule on", [this] {
         acceptedContact("p8", "Gi");
         group("g3", {"p8", core->wremId}, "p8");
         run(conn->execute("UPDATE groups SET shots_on = 2 WHERE group_id = 'g3'"));
       },
       "p8", "hello", {.groupId = "g3"}, "Velmo", words.notificationsNewMessage(), "group:g3"},
      {"a room", [this] {
         group("g4", {"ab12", core->wremId}, "ab12");
         run(conn->execute("UPDATE groups SET room_pub = 'cd34' WHERE group_id = 'g4'"));
       },
       "ab12", "hello", {.groupId = "g4"}, "Velmo", words.notificationsNewMessage(), "group:g4"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup();
    WrapArgs a = c.args;
    a.msgUid = "t" + std::to_string(++n);
    notices->posted.clear();
    EXPECT_EQ(file(arrival(c.peer, c.text, a)), "");
    ASSERT_EQ(notices->posted.size(), 1u);
    const PostedNotice& p = notices->posted[0];
    EXPECT_EQ(p.title, c.title);
    EXPECT_EQ(p.body, c.body);
    EXPECT_EQ(p.tag, c.tag);
    EXPECT_EQ(p.uid, a.msgUid);
    EXPECT_EQ(p.db, everyday);
  }
}

TEST_F(MessageTest, AnEditThatCameFirstIsTheBody) {
  acceptedContact("c1", "Ana");
  ParkedEarly parked;
  parked.parkedAt = now();
  parked.db = everyday;
  parked.peer = "c1";
  parked.target = "e1";
  parked.wire = wrapMessage("", {.edit = EditFrame{"e1", "see you at six"}, .msgUid = "ed1", .writtenAt = now()});
  early->parkEarly(parked);
  EXPECT_EQ(file(arrival("c1", "see you at five", {.msgUid = "e1"})), "");
  ASSERT_EQ(notices->posted.size(), 1u);
  EXPECT_EQ(notices->posted[0].body, "see you at six");
  EXPECT_TRUE(early->parked().empty());
}

TEST_F(MessageTest, AJoinedAlbumItemIsSilent) {
  acceptedContact("c1", "Ana");
  const db::AlbumTag tag{std::string(16, 'a'), 3, 0};
  EXPECT_EQ(file(arrival("c1", "", {.album = tag, .imageB64 = "aGk=", .msgUid = "al1"})), "");
  db::AlbumTag second = tag;
  second.i = 1;
  EXPECT_EQ(file(arrival("c1", "", {.album = second, .imageB64 = "aGk=", .msgUid = "al2"})), "");
  ASSERT_EQ(notices->posted.size(), 1u);
  EXPECT_EQ(notices->posted[0].body, loc::l10n().albumLabel(loc::whole(3)));
  auto rows = rowsOf("c1");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1]["album_id"].text(), tag.id);
  EXPECT_EQ(rows[1]["album_i"].intOr(-1), 1);
  // An index already held does not join: saved without its album, and shown.
  EXPECT_EQ(file(arrival("c1", "", {.album = second, .imageB64 = "aGk=", .msgUid = "al3"})), "");
  EXPECT_TRUE(rowsOf("c1")[2]["album_id"].isNull());
  EXPECT_EQ(notices->posted.size(), 2u);
}

TEST_F(MessageTest, AKeptArrivalCountsUnreadButRaisesNothing) {
  acceptedContact("c1", "Ana");
  Incoming in = arrival("c1", "from the vault inbox", {.msgUid = "k1"});
  in.arrivedAt = now() - 3'600'000;
  EXPECT_EQ(file(in, {}, RouteTo::vault), "");
  EXPECT_EQ(rowsOf("c1").size(), 1u);
  EXPECT_EQ(contactInt("c1", "unread"), 1);
  EXPECT_TRUE(notices->posted.empty());
  EXPECT_FALSE(outbox().receiptSentAt.count("k1"));
  EXPECT_EQ(app->contactsRefreshed, 0);
  EXPECT_EQ(rowsOf("c1")[0]["sent_at"].intOr(0), now() - 3'600'000);
}

TEST_F(MessageTest, AVaultNotificationIsPostedOnlyWhileItsVaultIsOpen) {
  acceptedContact("c1", "Ana");
  arrivals.vault = nullptr;  // the vault shut while the filing ran
  EXPECT_EQ(file(arrival("c1", "hidden", {.msgUid = "v1"}), {}, RouteTo::vault), "");
  EXPECT_TRUE(notices->posted.empty());
  EXPECT_TRUE(state.vaultTags.empty());

  arrivals.vault = everyday;
  EXPECT_EQ(file(arrival("c1", "hidden", {.msgUid = "v2"}), {}, RouteTo::vault), "");
  EXPECT_EQ(notices->posted.size(), 1u);
  EXPECT_TRUE(state.vaultTags.count("c1"));
}

TEST_F(MessageTest, AMutedContactIsFiledQuietly) {
  acceptedContact("c1", "Ana");
  run(everyday->setMuted("c1", true));
  EXPECT_EQ(file(arrival("c1", "psst", {.msgUid = "q1"})), "");
  EXPECT_TRUE(notices->posted.empty());
  EXPECT_EQ(contactInt("c1", "unread"), 1);
  EXPECT_EQ(core->traced.back(), "message in: text, accepted, no toast");
}

TEST_F(MessageTest, TheSupportInboxRingsInsteadOfPosting) {
  stranger("s1");
  EXPECT_EQ(file(arrival("s1", "help", {.msgUid = "h1"}), {.on = true}), "");
  EXPECT_EQ(file(arrival("s1", "still there?", {.msgUid = "h2"}), {.on = true}), "");
  EXPECT_EQ(file(arrival("s1", "reopened", {.msgUid = "h3"}), {.fresh = true, .on = true}), "");
  acceptedContact("c1", "Ana");
  EXPECT_EQ(file(arrival("c1", "thanks", {.msgUid = "h4"}), {.on = true}), "");
  EXPECT_EQ(developers->calls,
            (std::vector<std::string>{"ring s1 1", "ring s1 0", "ring s1 1", "show c1 thanks Ana"}));
  EXPECT_TRUE(notices->posted.empty());
  // Not while the support list is on screen.
  make().openChats().claimChat("support:", everyday->container().id);
  EXPECT_EQ(file(arrival("s1", "and again", {.msgUid = "h5"}), {.fresh = true, .on = true}), "");
  EXPECT_EQ(developers->calls.size(), 4u);
}

TEST_F(MessageTest, TheSupporterBadgeFollowsTheLastMessage) {
  acceptedContact("c1");
  auto badge = [&] {
    auto rows = run(conn->query("SELECT supporter_badge AS b FROM contacts WHERE wrem_id = 'c1'"));
    return rows[0]["b"].asText();
  };
  EXPECT_EQ(file(arrival("c1", "hi", {.msgUid = "b1", .supporterBadge = "gold"})), "");
  EXPECT_EQ(badge(), "gold");
  EXPECT_EQ(file(arrival("c1", "with a link", {.msgUid = "b2", .preview = StringPairs{{"url", "u"}, {"title", "t"}}})),
            "");
  EXPECT_EQ(badge(), "gold");
  EXPECT_EQ(file(arrival("c1", "plain", {.msgUid = "b3"})), "");
  EXPECT_EQ(badge(), std::nullopt);
}

}  // namespace
}  // namespace velmo::messaging::test
