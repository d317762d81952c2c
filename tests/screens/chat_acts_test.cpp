// Acting on one message: reactions (one per message, the same one removes it),
// the reply quote, edits and unsending, each stored and told to the peer; a
// change that storage refuses is taken back by reading the rows again.
#include "tests/screens/chat_kit.h"

namespace velmo::screens::chat::test {
namespace {

class ChatActs : public ChatTest {
 protected:
  void SetUp() override {
    ChatTest::SetUp();
    store("in", "theirs", "t1", now() - 5000);
    store("out", "mine", "m1", now() - 4000);
    open();
    run(model->loadMessages());
  }
  std::map<std::string, std::string> storedReactions(const std::string& uid) {
    std::map<std::string, std::string> out;
    auto all = run(n.s->loadReactionsFor({uid}));
    for (const auto& r : all[uid]) out[r.reactor] = r.emoji;
    return out;
  }
  void until(const std::function<bool()>& done) {
    rt::pumpUntil(done, std::chrono::seconds(10));
    ASSERT_TRUE(done());
  }
};

TEST_F(ChatActs, OneReactionPerMessage) {
  const std::string heart = ChatModel::quickReactions()[0], up = ChatModel::quickReactions()[1];
  EXPECT_EQ(ChatModel::quickReactions().size(), 6u);
  const MsgPtr r = row("t1");
  struct Step {
    std::string emoji;
    std::optional<std::string> own;
    std::string frame;
  };
  for (const Step& s : {Step{heart, heart, "react t1 " + heart}, Step{up, up, "react t1 " + up},
                        Step{up, std::nullopt, "react t1 "}}) {
    SCOPED_TRACE(s.emoji);
    run(model->toggleReaction(r, s.emoji));
    const auto it = r->reactions.find("");
    EXPECT_EQ(it == r->reactions.end() ? std::nullopt : std::optional(it->second), s.own);
    const auto stored = storedReactions("t1");
    EXPECT_EQ(stored.count("") ? std::optional(stored.at("")) : std::nullopt, s.own);
    EXPECT_EQ(n.frames.back(), s.frame) << "the same emoji removes the reaction";
  }
  // A reload brings the stored reactions back into the rows.
  run(model->toggleReaction(r, heart));
  run(model->loadMessages());
  EXPECT_EQ(row("t1")->reactions.at(""), heart);
  // Toward a peer blocked anywhere nothing changes, here or on the wire.
  n.blockedAny = true;
  const auto frames = n.frames.size();
  run(model->toggleReaction(row("t1"), up));
  EXPECT_EQ(row("t1")->reactions.at(""), heart);
  EXPECT_EQ(n.frames.size(), frames);
}

TEST_F(ChatActs, AReactionOrEditThatDoesNotStoreIsTakenBack) {
  exec("CREATE TRIGGER no_reactions BEFORE INSERT ON reactions BEGIN SELECT RAISE(ABORT, 'no room'); END");
  exec("CREATE TRIGGER no_edits BEFORE UPDATE OF plaintext ON messages BEGIN SELECT RAISE(ABORT, 'no room'); END");
  run(model->toggleReaction(row("t1"), ChatModel::quickReactions()[2]));
  until([&] { return model->fullLoads() == 2 && !model->loading; });
  EXPECT_TRUE(row("t1")->reactions.empty()) << "the rows read again show what storage holds";
  run(model->editMessage(row("m1"), "changed"));
  until([&] { return model->fullLoads() == 3 && !model->loading; });
  EXPECT_EQ(row("m1")->text, "mine");
  EXPECT_FALSE(row("m1")->edited);
  EXPECT_TRUE(n.frames.empty()) << "nothing was told to the peer";
  ASSERT_FALSE(n.traces.empty());
  EXPECT_EQ(n.traces.back(), "chat: edit not stored (DbError)");
}

TEST_F(ChatActs, EditsAreTrimmedStoredAndTold) {
  const MsgPtr mine = row("m1");
  for (const char* same : {"   ", "mine", "  mine  "}) {
    run(model->editMessage(mine, same));
    EXPECT_FALSE(mine->edited) << "blank or unchanged: nothing";
  }
  run(model->editMessage(mine, "  new words "));
  EXPECT_EQ(mine->text, "new words");
  EXPECT_TRUE(mine->edited);
  const db::Row st = *run(dbp->messageIn(kPeer, "m1"));
  EXPECT_EQ(st["plaintext"].text(), "new words");
  EXPECT_EQ(st["edited"].intOr(0), 1);
  EXPECT_EQ(n.frames, std::vector<std::string>{"edit m1 new words"});
  run(model->editMessage(row("t1"), "not mine"));
  EXPECT_EQ(row("t1")->text, "theirs") << "only own rows are edited";
}

TEST_F(ChatActs, UnsendFadesDeletesAndTellsThePeer) {
  const MsgPtr mine = row("m1");
  auto t = model->unsendMessage(mine);
  EXPECT_TRUE(mine->leaving);
  clock_->advance(799);
  EXPECT_FALSE(t.done());
  clock_->advance(1);
  run(t);
  EXPECT_EQ(row("m1"), nullptr);
  EXPECT_FALSE(run(n.s->messageExists("m1")));
  EXPECT_EQ(n.frames, std::vector<std::string>{"unsend m1"});
  EXPECT_EQ(n.dropsBack, std::vector<std::string>{"m1"});
  // Their rows and rows without uid are never unsent.
  run(model->unsendMessage(row("t1")));
  EXPECT_FALSE(row("t1")->leaving);
  // Stopping an upload cancels the media send first.
  store("out", "", "p1", now(), {.mediaPath = "/p/1.jpg", .sent = 0});
  run(model->loadMessages());
  auto stop = model->stopSending(row("p1"));
  EXPECT_EQ(n.cancelled, std::vector<std::string>{"p1"});
  clock_->advance(800);
  run(stop);
  EXPECT_EQ(row("p1"), nullptr);
}

// A menu or sheet holds the row it was opened on; when the rows were read
// again meanwhile (something stored behind the page), the act lands on the
// row shown now.
TEST_F(ChatActs, AnActOnARowReadAgainSinceLandsOnTheRowShownNow) {
  const std::string up = ChatModel::quickReactions()[1];
  const MsgPtr theirs = row("t1"), mine = row("m1");
  run(model->loadMessages());
  ASSERT_NE(row("t1"), theirs) << "the rows were read again";
  run(model->toggleReaction(theirs, up));
  ASSERT_TRUE(row("t1")->reactions.count(""));
  EXPECT_EQ(row("t1")->reactions.at(""), up);
  run(model->editMessage(mine, "new words"));
  EXPECT_EQ(row("m1")->text, "new words");
  EXPECT_TRUE(row("m1")->edited);

  // Read again while the row fades out: the one read in leaves with it.
  auto t = model->unsendMessage(row("m1"));
  clock_->advance(400);
  run(model->loadMessages());
  clock_->advance(400);
  run(t);
  EXPECT_EQ(row("m1"), nullptr);
  EXPECT_EQ(n.frames.back(), "unsend m1");
}

TEST_F(ChatActs, ReplyTakesTheQuoteIntoTheNextSend) {
  model->replyWith(row("t1"));
  ASSERT_EQ(model->quote, row("t1"));
  run(model->sendBody("answer"));
  EXPECT_EQ(model->quote, nullptr);
  const MsgPtr sent = model->messages.back();
  EXPECT_EQ(sent->replyTo, "t1");
  EXPECT_EQ((*run(dbp->messageIn(kPeer, *sent->msgUid)))["reply_to"].text(), "t1");
}

}  // namespace
}  // namespace velmo::screens::chat::test
