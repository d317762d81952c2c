// Filing and the message path together over a fresh everyday database: a
// text becomes one row, a reaction ahead of its message lands with it, an
// unsend ahead of its message keeps it out.
#include "messaging/filing/message_path.h"
#include "tests/messaging/filing/filing_kit.h"

namespace velmo::messaging::test {
namespace {

class FilingFlow : public FilingTest {
 protected:
  void TearDown() override {
    rows_.reset();
    FilingTest::TearDown();
  }
  // Filing with the real message path bound.
  Filing& flow() {
    Filing& f = filing();
    if (!rows_) {
      MessageFilingPorts p;
      p.core = core;
      rows_ = std::make_unique<MessageFiling>(state, f, *early_, takenBack, *io, outbox(), make().openChats(), frames(),
                                              p);
      f.bind(*rows_, *early_);
    }
    return f;
  }
  RouteTo file(Incoming in) { return run(flow().applyIncomingPayload(std::move(in))); }
  std::int64_t rowsOf(const std::string& uid) {
    db::Db d = run(everyday->open());
    return run(d->query("SELECT 1 FROM messages WHERE msg_uid = ?", db::Args{uid})).size();
  }
  static Incoming text(const std::string& peer, const std::string& body, const std::string& uid) {
    return arrival(peer, body, WrapArgs{.msgUid = uid, .writtenAt = rt::appClock().nowMs()});
  }

  std::unique_ptr<MessageFiling> rows_;
};

TEST_F(FilingFlow, TextsFramesAndUnsendsMeetTheirMessages) {
  accepted("alice");
  EXPECT_EQ(file(text("alice", "hello there", "r1")), RouteTo::everyday);
  auto r1 = row("r1");
  ASSERT_TRUE(r1);
  EXPECT_EQ((*r1)["direction"].text(), "in");
  EXPECT_EQ((*r1)["peer_id"].text(), "alice");
  EXPECT_EQ((*r1)["plaintext"].text(), "hello there");
  file(text("alice", "hello there", "r1"));
  EXPECT_EQ(rowsOf("r1"), 1) << "the same message is filed once";

  file(arrival("alice", "", WrapArgs{.reaction = ReactionFrame{"r2", "ok"}}));
  EXPECT_EQ(early_->parked().size(), 1u);
  file(text("alice", "second", "r2"));
  auto rs = reactionsOf("r2");
  ASSERT_EQ(rs.size(), 1u) << "the parked reaction lands with its message";
  EXPECT_EQ(rs[0].emoji, "ok");
  EXPECT_TRUE(early_->parked().empty());

  file(arrival("alice", "", WrapArgs{.unsend = std::string("r3")}));
  file(text("alice", "taken back", "r3"));
  EXPECT_EQ(rowsOf("r3"), 0) << "a message after its unsend is not filed";
  EXPECT_TRUE(state.claimedUids.empty());
  EXPECT_TRUE(state.filingNow.empty());
}

}  // namespace
}  // namespace velmo::messaging::test
