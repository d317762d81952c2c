// Drops, the sending half: the send job and the reading of the core's answer,
// the day budget, progress and cancel while the core prepares the offer, the
// group members' tokens in the compact envelope, which chats take drops, and
// taking a sent file back.
#include <gtest/gtest.h>

#include "media/slice_send.h"
#include "tests/media/drop_kit.h"

namespace velmo::media::testing {
namespace {

const std::string kId = std::string(32, 'a');
const std::string kKey = std::string(64, 'b');
const std::string kSum = std::string(64, 'c');
const std::string kTok = std::string(64, 'd');

// The core's answer to a send job.
json answerFor(std::int64_t size, std::int64_t chunks, json tokens = json{{"alice", kTok}}) {
  return json{{"id", kId}, {"key", kKey}, {"size", size}, {"chunks", chunks}, {"sum", kSum}, {"tokens", tokens}};
}

TEST(DropOfferReading, TheSendJobAndTheCoresAnswer) {
  EXPECT_EQ(dropSendJob({"a", "own:d1"}, "/m/f", "u1"),
            R"({"path":"/m/f","uid":"u1","members":["a","own:d1"],"host":"f1"})");

  app::MessagingDropWire wire;
  auto good = dropSentOf(answerFor(70'000, 2).dump(), wire);
  ASSERT_TRUE(good);
  EXPECT_EQ(good->frame.id, kId);
  EXPECT_EQ(good->frame.size, 70'000);
  EXPECT_FALSE(good->frame.token);
  EXPECT_TRUE(good->sent);
  EXPECT_EQ(good->frameFor("alice").token, kTok);
  EXPECT_FALSE(good->frameFor("bob").token);

  json notSent = answerFor(70'000, 2);
  notSent["sent"] = false;
  ASSERT_TRUE(dropSentOf(notSent.dump(), wire));
  EXPECT_FALSE(dropSentOf(notSent.dump(), wire)->sent);

  json badTokens = answerFor(70'000, 2, json{{"a", kTok}, {"b", std::string(64, 'D')}, {"c", 7}, {"e", "short"}});
  EXPECT_EQ(dropSentOf(badTokens.dump(), wire)->tokens, (std::map<std::string, std::string>{{"a", kTok}}));

  struct Bad {
    const char* name;
    std::string text;
  };
  json upper = answerFor(70'000, 2);
  upper["id"] = std::string(32, 'A');
  json unpadded = answerFor(52'428'800, 800);  // 800 chunks are offered as 832
  json noTokens = answerFor(70'000, 2);
  noTokens.erase("tokens");
  for (const Bad& b : {Bad{"an error", "error: full"}, Bad{"not json", "{nope"}, Bad{"a list", "[1]"},
                       Bad{"upper-case id", upper.dump()}, Bad{"chunks not padded", unpadded.dump()},
                       Bad{"no tokens", noTokens.dump()}}) {
    SCOPED_TRACE(b.name);
    EXPECT_FALSE(dropSentOf(b.text, wire));
  }
  EXPECT_TRUE(dropSentOf(answerFor(52'428'800, 832).dump(), wire));
}

TEST(DropOfferReading, AGroupMembersTokenTakesThePlaceholdersPlaceInTheCompactEnvelope) {
  const std::string placeholder = "tok0123456789abcd";
  messaging::DropFrame frame;
  frame.host = "f1";
  frame.id = kId;
  frame.key = kKey;
  frame.size = 70'000;
  frame.chunks = 2;
  frame.sum = kSum;
  frame.token = placeholder;
  messaging::WrapArgs a;
  a.msgUid = "u1";
  a.drop = frame;
  a.fileName = std::string("a.pdf");
  const std::string envelope = messaging::wrapMessage("look", a);
  // The envelope writer's compact form is what the substitution looks for.
  ASSERT_NE(envelope.find(",\"t\":\"" + placeholder + "\""), std::string::npos) << envelope;

  auto mine = withMemberToken(envelope, placeholder, kTok);
  ASSERT_TRUE(mine);
  auto read = messaging::unwrapMessage(*mine);
  ASSERT_TRUE(read.drop);
  EXPECT_EQ(read.drop->token, kTok);
  EXPECT_EQ(read.fileName, std::optional<std::string>("a.pdf"));

  for (const std::string& bad : {std::string("short"), std::string(64, 'D'), std::string()}) {
    SCOPED_TRACE(bad);
    auto without = withMemberToken(envelope, placeholder, bad);
    ASSERT_TRUE(without);
    EXPECT_EQ(without->find(placeholder), std::string::npos);
    const json body = json::parse(without->substr(without->find('{')), nullptr, false);
    ASSERT_TRUE(body.is_object()) << "still an envelope: " << *without;
    EXPECT_FALSE(body["bl"].contains("t"));
    EXPECT_EQ(body["bl"]["i"], kId);
  }
  EXPECT_FALSE(withMemberToken(envelope, "tokelsewhere0000", kTok)) << "a copy never carries the placeholder";
  std::string spaced = envelope;
  spaced.replace(spaced.find("\"t\":\""), 5, "\"t\": \"");
  EXPECT_FALSE(withMemberToken(spaced, placeholder, kTok));
}

class DropOffers : public DropTest {
 protected:
  void SetUp() override {
    DropTest::SetUp();
    core->sendScript = [this](const json&) { return answer.dump(); };
  }
  void TearDown() override {
    cancelledRowGone("u1");
    DropTest::TearDown();
  }
  std::string file(const std::string& name, std::int64_t length) {
    const std::string p = path(name);
    FakeDropCore::write(p, std::string(static_cast<std::size_t>(length), 'x'));
    return p;
  }
  DropOffered send(const std::string& f, const std::string& uid = "u1") {
    return run(drops->sendDrop({"alice"}, f, uid));
  }
  std::string& day() { return drops->dropDays()[db::WremContainer::everyday().id]; }
  std::string today() { return utcDayOf(now()); }

  json answer = answerFor(20'000, 1);
};

TEST_F(DropOffers, TheDayBudgetCountsSentOffersOfTheUtcDay) {
  const std::string f = file("f.bin", 20'000);
  day() = today() + " 0 299";
  EXPECT_EQ(send(f).answer, "ok") << "the 300th drop of the day";
  EXPECT_EQ(day(), today() + " 20000 300");
  EXPECT_EQ(send(f).answer, "error: limit") << "the 301st";
  EXPECT_EQ(core->sendJobs.size(), 1u);

  day() = today() + " " + std::to_string(kDropDayBytes - 20'000) + " 0";
  EXPECT_EQ(send(f).answer, "ok") << "exactly 1 GiB";
  day() = today() + " " + std::to_string(kDropDayBytes - 19'999) + " 0";
  EXPECT_EQ(send(f).answer, "error: limit") << "one byte more";

  for (const std::string& old : {utcDayOf(now() - 86'400'000) + " 1073741824 300", today() + " 1073741824",
                                 today() + " x y z"}) {
    SCOPED_TRACE(old);
    day() = old;
    EXPECT_EQ(send(f).answer, "ok");
    EXPECT_EQ(day(), today() + " 20000 1");
  }

  answer["sent"] = false;
  day() = today() + " 5 5";
  const DropOffered unsent = send(f);
  ASSERT_TRUE(unsent.sent);
  EXPECT_FALSE(unsent.sent->sent);
  EXPECT_EQ(day(), today() + " 5 5") << "an offer not sent is not counted";

  EXPECT_EQ(send(path("missing.bin")).answer, "error: read");
  answer = json{{"id", "x"}};
  EXPECT_EQ(send(f).answer, answer.dump()) << "an answer that does not read stands as it is";
}

TEST_F(DropOffers, ProgressStaysBelow97AndACancelTakesALateOfferBack) {
  const std::string f = file("f.bin", 20'000);
  core->sendHeldAnswer = "";
  mediaProgressStart("u1", 20'000, "chat", false);
  auto sending = drops->sendDrop({"alice"}, f, "u1");
  ASSERT_TRUE(rt::pumpUntil([&] { return core->heldSends.size() == 1; }, std::chrono::seconds(30)));
  EXPECT_EQ(core->sendJobs[0]["path"], f);
  EXPECT_EQ(core->sendJobs[0]["members"], json::array({"alice"}));

  core->progress["s:u1"] = DropProgress{20'000, true, 20'000};
  clock_->advance(kOfferTickMs);
  EXPECT_DOUBLE_EQ(*mediaSendFraction("u1"), 0.97);
  EXPECT_TRUE(transferTables().preparing.count("u1"));
  EXPECT_TRUE(core->cancels.empty());

  cancelMediaSend("u1");
  clock_->advance(kOfferTickMs);
  EXPECT_EQ(core->cancels, std::vector<std::string>{"s:u1"});
  core->heldSends[0].complete(answer.dump());  // the offer came all the same
  const DropOffered out = run(sending);
  EXPECT_EQ(out.answer, "error: cancelled");
  EXPECT_FALSE(out.sent);
  rt::pumpUntil([&] { return !core->takeBacks.empty(); }, std::chrono::seconds(30));
  ASSERT_EQ(core->takeBacks.size(), 1u);
  EXPECT_EQ(core->takeBacks[0], json::parse(dropSendJob({"-"}, f, "u1")));
  EXPECT_FALSE(transferTables().preparing.count("u1"));
  const std::size_t ticks = core->cancels.size();
  clock_->advance(10 * kOfferTickMs);
  EXPECT_EQ(core->cancels.size(), ticks) << "the timer stopped";
  mediaProgressEnd("u1");
}

TEST_F(DropOffers, WhichChatsTakeDropsAndTheLimitTheyShow) {
  run(everyday_->upsertContact("bob", "bo", "bx", 1, false));
  auto d = run(everyday_->open());
  run(d->execute("UPDATE contacts SET caps = 'ty,fb,pp' WHERE wrem_id = 'alice'"));
  run(d->execute("UPDATE contacts SET caps = 'ty,gs' WHERE wrem_id = 'bob'"));
  run(everyday_->createGroup("g1", "One", {"me", "alice"}, std::string_view("me"), true));
  run(everyday_->createGroup("g2", "Two", {"me", "alice", "bob"}, std::string_view("me"), true));
  run(everyday_->createGroup("g3", "Me", {"me"}, std::string_view("me"), true));
  struct Chat {
    const char* id;
    bool group;
    bool takes;
  };
  for (const Chat& c : {Chat{"alice", false, true}, Chat{"bob", false, false}, Chat{"nobody", false, false},
                        Chat{"dev:velmo", false, false}, Chat{"g1", true, true}, Chat{"g2", true, false},
                        Chat{"g3", true, false}}) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(run(c.group ? drops->dropsForGroup(c.id) : drops->dropsFor(c.id)), c.takes);
    EXPECT_EQ(run(c.group ? drops->fileLimitForGroup(c.id) : drops->fileLimitFor(c.id)),
              c.takes ? kDropMaxBytes : kDropFallbackMaxBytes);
  }
  world->privateRoute = false;
  world->services = false;
  EXPECT_EQ(run(drops->fileLimitFor("alice")), kDropFallbackMaxBytes) << "Tor not ready";
  world->services = true;
  EXPECT_EQ(run(drops->fileLimitFor("alice")), kDropMaxBytes);
}

TEST_F(DropOffers, ASentFileIsTakenBackByItsValues) {
  auto d = run(everyday_->open());
  auto put = [&](const std::string& uid, const std::string& direction, std::int64_t length) {
    const std::string f = file(uid + ".bin", length);
    db::Args a{direction, uid, f};
    run(d->execute("INSERT INTO messages (peer_id, direction, plaintext, sent_at, msg_uid, file_path) "
                   "VALUES ('alice', ?, '', 1, ?, ?)",
                   a));
    return f;
  };
  const std::string sent = put("s1", "out", 12'289);
  put("s2", "out", 12'288);
  put("s3", "in", 20'000);
  core->valuesAnswer = json{{"id", kId}, {"own", kKey}}.dump();
  for (const char* uid : {"s2", "s3", "none"}) run(drops->takeDropBackOf(uid));
  EXPECT_TRUE(core->valuesJobs.empty()) << "too small, not sent here, or no such message";
  run(drops->takeDropBackOf("s1"));
  ASSERT_EQ(core->valuesJobs.size(), 1u);
  EXPECT_EQ(core->valuesJobs[0], json::parse(dropSendJob({"-"}, sent, "s1")));
  rt::pumpUntil([&] { return !core->takeBacks.empty(); }, std::chrono::seconds(30));
  ASSERT_EQ(core->takeBacks.size(), 1u);
  EXPECT_EQ(core->takeBacks[0], (json{{"host", "f1"}, {"id", kId}, {"own", kKey}}));
}

}  // namespace
}  // namespace velmo::media::testing
