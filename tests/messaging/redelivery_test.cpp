// Redelivery: envelopes rebuilt from stored rows, whether a resend needs a
// fresh proof of work, the openers sent again on their schedule, and the one
// answer to a peer whose session turned out new.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "messaging/outbox/outbox.h"
#include "messaging/wire/pow.h"
#include "tests/messaging/outbox_kit.h"

using namespace velmo;
using namespace velmo::messaging;

namespace redelivery_test {

// The sticker and poll readers of their own layers, answering fixed wire forms.
struct WireReaders final : GroupLanes, MediaSender {
  std::vector<std::string> stickersAsked, pollsAsked;
  Task<bool> rosterPairWaits(std::string, DbPtr) override { co_return false; }
  Task<void> drainGroupCtl() override { co_return; }
  Task<void> drainGroupOwed() override { co_return; }
  Task<void> drainGroupMedia(Row, std::string, std::string, std::string, bool, DbPtr) override { co_return; }
  std::optional<nlohmann::json> pollWire(const std::string& stored) override {
    pollsAsked.push_back(stored);
    if (stored != "poll-row") return std::nullopt;
    return nlohmann::json{{"q", "Lunch?"}, {"o", nlohmann::json::array({"soup", "rice"})}};
  }
  Task<std::string> sendChunked(MediaSend) override { co_return std::string("error: not here"); }
  bool inFlight(const std::string&) override { return false; }
  Task<void> fetchDrops() override { co_return; }
  void refreshTransferNote() override {}
  bool isVoiceName(const std::string&) override { return false; }
  void incomingDone(const std::string&) override {}
  std::optional<std::string> stickerWire(const std::string& stored) override {
    stickersAsked.push_back(stored);
    if (stored != "sticker-row") return std::nullopt;
    return std::string("cats:7:2");
  }
};

db::Row rowOf(std::initializer_list<std::pair<const char*, db::Value>> cols) {
  db::Row r;
  for (const auto& [c, v] : cols) r.set(c, v);
  return r;
}

SenderInfo me() {
  SenderInfo s;
  s.wremId = "me";
  s.onion = "me.onion";
  s.xPub = "aa";
  return s;
}

std::string wrapped(const db::Row& row, std::optional<std::string> badge, WireReaders& readers) {
  auto t = wrapRedelivery(row, std::move(badge), me(), readers, readers);
  EXPECT_TRUE(t.done());
  return t.get();
}

TEST(WrapRedelivery, GoldenEnvelopeFromAFullRow) {
  WireReaders readers;
  const db::Row row = rowOf({{"plaintext", "hi \"you\""},
                             {"msg_uid", "abcdefghij0123"},
                             {"reply_to", "q0"},
                             {"preview", R"({"url":"https://x.example","n":3,"ok":true,"z":null,"m":{"a":[1]}})"},
                             {"group_id", db::Value()},
                             {"burn_secs", 30},
                             {"pow_nonce", 42},
                             {"sticker", "sticker-row"},
                             {"poll", "poll-row"},
                             {"sent_at", std::int64_t{1700000000123}},
                             {"secure", 1}});
  EXPECT_EQ(
      wrapped(row, "gold", readers),
      R"(wrem/1:{"m":"hi \"you\"","w":1700000000123,"op":1,"st":"cats:7:2","pl":{"o":["soup","rice"],"q":"Lunch?"},)"
      R"("u":"abcdefghij0123","q":"q0","pv":{"m":"{\"a\":[1]}","n":"3","ok":"true","url":"https://x.example","z":"null"},)"
      R"("pw":42,"pb":20,"bg":"gold","sc":1,"h":"me","e":null,"o":"me.onion","x":"aa","b":30})");
  EXPECT_EQ(readers.stickersAsked, std::vector<std::string>{"sticker-row"});
  EXPECT_EQ(readers.pollsAsked, std::vector<std::string>{"poll-row"});
}

TEST(WrapRedelivery, AbsentAndUnreadableColumnsAreLeftOut) {
  WireReaders readers;
  struct Case {
    const char* what;
    db::Row row;
    std::string envelope;
  };
  const std::vector<Case> cases = {
      {"bare row", rowOf({{"plaintext", "x"}, {"sent_at", 5}}),
       R"(wrem/1:{"m":"x","w":5,"op":1,"h":"me","e":null,"o":"me.onion","x":"aa"})"},
      {"preview not JSON, not an object, empty text; sticker and poll that do not parse; secure 0",
       rowOf({{"plaintext", "x"},
              {"sent_at", 5},
              {"preview", "{not json"},
              {"sticker", "junk"},
              {"poll", "junk"},
              {"secure", 0}}),
       R"(wrem/1:{"m":"x","w":5,"op":1,"h":"me","e":null,"o":"me.onion","x":"aa"})"},
      {"preview an array", rowOf({{"plaintext", "x"}, {"sent_at", 5}, {"preview", "[1,2]"}}),
       R"(wrem/1:{"m":"x","w":5,"op":1,"h":"me","e":null,"o":"me.onion","x":"aa"})"},
      {"empty preview and empty group", rowOf({{"plaintext", "x"}, {"sent_at", 5}, {"preview", ""}, {"group_id", ""}}),
       R"(wrem/1:{"m":"x","w":5,"op":1,"h":"me","e":null,"o":"me.onion","x":"aa"})"},
      {"nonce 0 still carries its bits", rowOf({{"plaintext", "x"}, {"sent_at", 5}, {"pow_nonce", 0}}),
       R"(wrem/1:{"m":"x","w":5,"op":1,"pw":0,"pb":20,"h":"me","e":null,"o":"me.onion","x":"aa"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(wrapped(c.row, std::nullopt, readers), c.envelope) << c.what;
  // A group row names its group, with the group capabilities right after it.
  const std::string g = wrapped(rowOf({{"plaintext", "x"}, {"sent_at", 5}, {"group_id", "g1"}}), std::nullopt, readers);
  EXPECT_NE(g.find(R"("g":"g1","cp":[)"), std::string::npos) << g;
}

TEST(RedeliveryNeedsPow, OnlyStrangersWithoutAProofThatHolds) {
  const std::string text = "hello there";
  const std::int64_t good = grindPow(text);
  std::int64_t bad = 0;
  while (verifyPow(text, bad)) ++bad;
  std::int64_t emptyGood = grindPow("");
  struct Case {
    const char* what;
    db::Row row;
    bool backPaired;
    bool needs;
  };
  const std::vector<Case> cases = {
      {"back-paired", rowOf({{"plaintext", text}}), true, false},
      {"group row", rowOf({{"plaintext", text}, {"group_id", "g1"}}), false, false},
      {"no nonce", rowOf({{"plaintext", text}}), false, true},
      {"nonce holds", rowOf({{"plaintext", text}, {"pow_nonce", good}}), false, false},
      {"nonce does not hold (text edited)", rowOf({{"plaintext", text + "!"}, {"pow_nonce", good}}), false, true},
      {"nonce wrong", rowOf({{"plaintext", text}, {"pow_nonce", bad}}), false, true},
      {"null text is the empty text", rowOf({{"plaintext", db::Value()}, {"pow_nonce", emptyGood}}), false, false},
      {"empty group is one-to-one", rowOf({{"plaintext", text}, {"group_id", ""}}), false, true},
  };
  for (const auto& c : cases) EXPECT_EQ(redeliveryNeedsPow(c.row, c.backPaired), c.needs) << c.what;
}

using velmo::messaging::test::OutboxTest;
using velmo::messaging::test::RouteSend;
using velmo::messaging::test::run;

constexpr std::int64_t kMin = 60'000;
constexpr std::int64_t kHour = 60 * kMin;
constexpr std::int64_t kDay = 24 * kHour;

class OpenersTest : public OutboxTest {
 protected:
  void SetUp() override {
    OutboxTest::SetUp();
    conn = run(everyday->open());
  }
  // A contact that has not written back, reached through its first-contact
  // address (so a pair-only send shows as a relay copy instead).
  void stranger(const std::string& peer) {
    run(everyday->upsertContact(peer, "", "x-" + peer, 1));
    contact(peer, false);
    reach->fcFor[peer] = "fc-" + peer;
  }
  // A sent, undelivered text to the peer.
  void sentText(const std::string& peer, const std::string& uid, std::int64_t sentAt, const std::string& text = "hi",
                db::Value nonce = db::Value()) {
    run(conn->execute(
        "INSERT INTO messages (peer_id, direction, plaintext, sent_at, msg_uid, sent, delivered, pow_nonce) "
        "VALUES (?, 'out', ?, ?, ?, 1, 0, ?)",
        {peer, text, sentAt, uid, nonce}));
  }
  void opener(const std::string& uid, std::int64_t tries, std::int64_t lastAt, bool both = false) {
    std::map<std::string, db::Value> v{{"tries", tries}, {"last_at", lastAt}, {"both_went", both ? 1 : 0}};
    run(everyday->openerRow(uid, v));
  }
  void pass() { run(outbox().sendOpenersAgain()); }
  // The sends made since the last look, as route>address.
  std::vector<std::string> takeSends() {
    std::vector<std::string> out;
    for (const RouteSend& s : io->sent) out.push_back(s.route + ">" + s.to);
    io->sent.clear();
    return out;
  }
  std::int64_t triesOf(const std::string& uid) {
    auto o = run(everyday->openerAgain(uid));
    return o ? o->tries : -1;
  }
  db::Db conn;
};

TEST_F(OpenersTest, ScheduleOfTenMinutesAnHourSixHoursAndADay) {
  stranger("ann");
  const std::int64_t t0 = now();
  sentText("ann", "m1", t0);
  const std::vector<std::string> fc{"firstcontact>fc-ann"};
  const std::vector<std::string> none;
  const std::vector<std::string> pairOnly{"nostr>x-ann"};

  advance(9 * kMin);
  pass();
  EXPECT_EQ(takeSends(), none) << "at 9 minutes";
  EXPECT_EQ(triesOf("m1"), -1);
  advance(kMin);
  pass();
  EXPECT_EQ(takeSends(), fc) << "at 10 minutes";
  EXPECT_EQ(triesOf("m1"), 1);
  EXPECT_EQ(run(everyday->openerAgain("m1"))->lastAt, now());
  // The message itself stays sent and undelivered.
  EXPECT_EQ(run(conn->query("SELECT sent, delivered FROM messages WHERE msg_uid = 'm1'", {}))[0]["delivered"].intOr(-1),
            0);

  struct Step {
    std::int64_t wait;
    std::vector<std::string> sends;
    std::int64_t tries;
  };
  const std::vector<Step> steps = {
      {kHour - 1, none, 1},     {1, fc, 2},            // an hour after the first resend
      {6 * kHour - 1, none, 2}, {1, fc, 3},            // six hours after the second
      {kDay - 1, none, 3},      {1, pairOnly, 4},      // the fourth goes pair-only, a day later
      {kDay, none, 4},          {10 * kDay, none, 4},  // there is no fifth
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    advance(steps[i].wait);
    pass();
    EXPECT_EQ(takeSends(), steps[i].sends) << "step " << i;
    EXPECT_EQ(triesOf("m1"), steps[i].tries) << "step " << i;
  }
  // Fourteen days after its last try the record itself is gone.
  advance(14 * kDay);
  pass();
  EXPECT_EQ(triesOf("m1"), -1);
  EXPECT_EQ(takeSends(), none);  // and the message, older than 14 days, is not sent again
}

TEST_F(OpenersTest, WhichMessagesAndPeersAreLeftAlone) {
  const std::int64_t t = now();
  struct Case {
    const char* what;
    std::function<void()> arrange;
    bool sends;
  };
  const std::vector<Case> cases = {
      {"due", [&] { sentText("p", "u", t - 11 * kMin); }, true},
      {"older than 14 days", [&] { sentText("p", "u", t - 14 * kDay); }, false},
      {"just under 14 days, the fourth try would fall after them",
       [&] {
         sentText("p", "u", t - 14 * kDay + 1);
         opener("u", 3, t - 14 * kDay + 1 + 13 * kDay + 12 * kHour);
       },
       false},
      {"just under 14 days, the fourth try falls within them",
       [&] {
         sentText("p", "u", t - 14 * kDay + 1);
         opener("u", 3, t - 14 * kDay + 1 + 12 * kDay);
       },
       true},
      {"fourth try due within 14 days",
       [&] {
         sentText("p", "u", t - 13 * kDay);
         opener("u", 3, t - 13 * kDay + 11 * kDay);
       },
       true},
      {"tries below 0",
       [&] {
         sentText("p", "u", t - 11 * kMin);
         opener("u", -1, t - 11 * kMin);
       },
       false},
      {"claimed by another send",
       [&] {
         sentText("p", "u", t - 11 * kMin);
         outbox().claimSend("u");
       },
       false},
      {"delivered",
       [&] {
         sentText("p", "u", t - 11 * kMin);
         run(conn->execute("UPDATE messages SET delivered = 1", {}));
       },
       false},
      {"peer wrote back",
       [&] {
         sentText("p", "u", t - 11 * kMin);
         run(everyday->markBackPaired("p"));
       },
       false},
      {"peer blocked",
       [&] {
         sentText("p", "u", t - 11 * kMin);
         reach->blocked.insert("p");
       },
       false},
      {"route down",
       [&] {
         sentText("p", "u", t - 11 * kMin);
         route->up = false;
       },
       false},
      {"wipe begun",
       [&] {
         sentText("p", "u", t - 11 * kMin);
         core->wiping = true;
       },
       false},
      {"decoy shown",
       [&] {
         sentText("p", "u", t - 11 * kMin);
         containers->quiet = true;
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    run(conn->execute("DELETE FROM messages", {}));
    run(conn->execute("DELETE FROM opener_again", {}));
    run(conn->execute("DELETE FROM contacts", {}));
    outbox().releaseSend("u");
    reach->blocked.clear();
    route->up = true;
    core->wiping = false;
    containers->quiet = false;
    stranger("p");
    c.arrange();
    pass();
    EXPECT_EQ(takeSends().size(), c.sends ? 1u : 0u);
  }
  // The developers chat is never sent openers again.
  run(conn->execute("DELETE FROM messages", {}));
  run(everyday->upsertContact("dev:team", "", "x-dev", 1));
  contact("dev:team", false);
  sentText("dev:team", "d1", t - 11 * kMin);
  pass();
  EXPECT_TRUE(takeSends().empty());
}

TEST_F(OpenersTest, BothRoutesWentSendsOnlyTheOldestAgain) {
  stranger("bo");
  const std::int64_t t = now();
  sentText("bo", "old", t - 30 * kMin);
  sentText("bo", "new", t - 20 * kMin);
  opener("old", 0, t - 30 * kMin, true);
  opener("new", 0, t - 20 * kMin, true);
  pass();
  ASSERT_EQ(sessions->sealedFor.size(), 1u);
  EXPECT_NE(sessions->sealedFor[0].second.find(R"("u":"old")"), std::string::npos);
  EXPECT_EQ(triesOf("new"), 0);
  // Without the both-routes mark every due message goes.
  opener("new", 0, t - 20 * kMin, false);
  run(everyday->openerRow("new", {{"both_went", 0}}));
  pass();
  ASSERT_EQ(sessions->sealedFor.size(), 2u);
  EXPECT_NE(sessions->sealedFor[1].second.find(R"("u":"new")"), std::string::npos);
}

TEST_F(OpenersTest, StoredWireGoesAsStoredElseAFreshProof) {
  stranger("cy");
  const std::int64_t t = now();
  sentText("cy", "w1", t - 11 * kMin, "stored one");
  run(everyday->keepOpenerWire("w1", "wrem/1:{\"m\":\"as first sent\"}"));
  std::int64_t bad = 0;
  while (verifyPow("edited text", bad)) ++bad;
  sentText("cy", "w2", t - 11 * kMin + 1, "edited text", bad);
  pass();
  ASSERT_EQ(sessions->sealedFor.size(), 2u);
  EXPECT_EQ(sessions->sealedFor[0].second, "wrem/1:{\"m\":\"as first sent\"}");
  // The rebuilt one carries a proof that holds for its text, kept with the row.
  const std::int64_t good = grindPow("edited text");
  const std::string rebuilt = sessions->sealedFor[1].second;
  EXPECT_NE(rebuilt.find(R"("m":"edited text")"), std::string::npos) << rebuilt;
  EXPECT_NE(rebuilt.find(R"("pw":)" + std::to_string(good) + R"(,"pb":20)"), std::string::npos) << rebuilt;
  EXPECT_NE(rebuilt.find(R"("h":"mywremid")"), std::string::npos) << rebuilt;
  EXPECT_EQ(run(everyday->powNonceOf("w2")), good);
}

TEST_F(OpenersTest, OnePassAtATime) {
  stranger("di");
  sentText("di", "x1", now() - 11 * kMin);
  io->held = {"firstcontact"};
  auto first = outbox().sendOpenersAgain();
  rt::pumpUntil([&] { return !io->waiting["firstcontact"].empty(); }, std::chrono::seconds(10));
  ASSERT_FALSE(first.done());
  auto second = outbox().sendOpenersAgain();
  EXPECT_FALSE(second.done());
  io->release("firstcontact", "ok");
  run(first);
  EXPECT_TRUE(second.done());
  EXPECT_EQ(takeSends().size(), 1u);
  EXPECT_FALSE(outbox().openersPass.has_value());
  // A failed resend leaves its try counted: the next step of the schedule applies.
  io->held.clear();
  io->answer["firstcontact"] = "error: relay timeout";
  advance(kHour);
  pass();
  EXPECT_EQ(takeSends().size(), 1u);
  EXPECT_EQ(triesOf("x1"), 2);
  EXPECT_TRUE(outbox().sendClaims.empty());
}

TEST_F(OpenersTest, ANewSessionIsAnsweredOnceInThirtySeconds) {
  run(everyday->upsertContact("eli", "", "x-eli", 1));
  contact("eli", true);
  run(outbox()._answerNewSession("eli"));
  ASSERT_EQ(io->sent.size(), 1u);
  const std::string env = sessions->sealedFor.at(0).second;
  EXPECT_NE(env.find(R"({"m":"",)"), std::string::npos) << env;
  EXPECT_NE(env.find(R"("h":"mywremid","e":"ed","o":"myonion.onion","x":"aa")"), std::string::npos) << env;
  advance(10'000);
  run(outbox()._answerNewSession("eli"));
  EXPECT_EQ(io->sent.size(), 1u);
  advance(19'999);
  run(outbox()._answerNewSession("eli"));
  EXPECT_EQ(io->sent.size(), 1u);
  advance(1);  // 30 s after the answer (the report 10 s later did not move its time)
  run(outbox()._answerNewSession("eli"));
  EXPECT_EQ(io->sent.size(), 2u);

  // A clock set back a day does not keep the next answer away for that day.
  clock_->setWallMs(now() - kDay);
  run(outbox()._answerNewSession("eli"));
  EXPECT_EQ(io->sent.size(), 3u);

  // Not for a peer that has not written back, one not accepted, or the developers chat.
  run(everyday->upsertContact("fox", "", "x-fox", 1));
  contact("fox", false);
  run(everyday->upsertContact("gil", "", "x-gil", 0));
  contact("gil", true);
  contact("dev:team", true);
  for (const char* p : {"fox", "gil", "dev:team", "nobody"}) run(outbox()._answerNewSession(p));
  EXPECT_EQ(io->sent.size(), 3u);

  // Past 500 entries the map forgets those older than five minutes.
  auto& at = outbox().newSessionAnsweredAt;
  for (int i = 0; i < 500; ++i) at["old" + std::to_string(i)] = now() - 300'001;
  at["recent"] = now() - 300'000;
  run(outbox()._answerNewSession("one-more"));
  EXPECT_EQ(at.count("old0"), 0u);
  EXPECT_EQ(at.count("recent"), 1u);
  EXPECT_EQ(at.count("one-more"), 1u);
}

}  // namespace redelivery_test
