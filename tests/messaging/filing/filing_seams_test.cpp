// Filing with its neighbours not built yet (what they cannot store is kept
// by failing, a plain message still passes), and the forms an arrival takes
// across the vault's seam.
#include "messaging/filing/filing_not_yet.h"
#include "messaging/filing/vault_arrivals.h"
#include "runtime/not_yet.h"
#include "tests/messaging/filing/filing_kit.h"

namespace velmo::messaging::test {
namespace {

bool failsNotYet(const Task<RouteTo>& t) {
  rt::pumpUntil([&] { return t.done(); }, std::chrono::seconds(10));
  if (!t.failed()) return false;
  try {
    std::rethrow_exception(t.error());
  } catch (const rt::NotYetError&) {
    return true;
  } catch (...) {
    return false;
  }
}

TEST_F(FilingTest, StandInsKeepWhatTheyCannotFileAndLetPlainMessagesThrough) {
  fports = FilingPorts{};
  accepted("alice");
  incoming("alice", "seed");
  hide("hid");

  db::GroupControl leave;
  leave.kind = "leave";
  EXPECT_TRUE(failsNotYet(filing().applyIncomingPayload(
      arrival("alice", "", WrapArgs{.groupControl = leave, .groupId = std::string("g1")}))))
      << "a group control is kept, not lost";
  EXPECT_TRUE(failsNotYet(filing().applyIncomingPayload(arrival("hid", "x", WrapArgs{.msgUid = std::string("h")}))))
      << "nothing is sealed on a guess";
  EXPECT_EQ(apply(arrival("dev:m1", "x", WrapArgs{.msgUid = std::string("d")})), RouteTo::dropped)
      << "the developers lane has no seat";
  EXPECT_EQ(apply(arrival("alice", "plain", WrapArgs{.msgUid = std::string("p")})), RouteTo::everyday);
  ASSERT_EQ(path.filed.size(), 1u);
  EXPECT_EQ(path.filed[0].in.message.text, "plain");
  EXPECT_TRUE(state.claimedUids.empty());
  EXPECT_TRUE(state.filingNow.empty());

  std::vector<std::string> left;
  listNotYet(filing().filingPorts(), left);
  EXPECT_NE(std::find(left.begin(), left.end(), "filing.vault"), left.end());
}

TEST(FilingSeams, SealedRecordsAndArrivalFactsCarryWhatTheOtherSideReads) {
  const std::string wire = wrapMessage("for the vault", WrapArgs{.groupId = std::string("g1"),
                                                                 .msgUid = std::string("u1"),
                                                                 .reaction = ReactionFrame{"t1", "x"}});
  vault::ArrivalFacts f = arrivalFacts(unwrapMessage(wire));
  EXPECT_EQ(f.text, "for the vault");
  EXPECT_EQ(f.msgUid, std::optional<std::string>("u1"));
  EXPECT_EQ(f.groupId, std::optional<std::string>("g1"));
  EXPECT_TRUE(f.reaction);
  EXPECT_FALSE(f.unsend || f.pin || f.edit || f.deliveredUid);

  vault::Unsealed record;
  record.from = "hid";
  record.wire = wire;
  record.backPair = true;
  record.at = 1234;
  record.wrappedAt = 1200;
  record.reached = std::make_pair(std::int64_t{1000}, std::int64_t{1100});
  record.fromDevice = true;
  auto into = std::make_shared<db::WremDb>(db::WremContainer::vault());
  Incoming in = incomingOfSealed(record, into);
  EXPECT_EQ(in.peer, "hid");
  EXPECT_EQ(in.message.msgUid, std::optional<std::string>("u1"));
  EXPECT_TRUE(in.fromBackPair);
  EXPECT_TRUE(in.fromDevice);
  EXPECT_EQ(in.arrivedAt, std::optional<std::int64_t>(1234));
  EXPECT_EQ(in.wrappedAt, std::optional<std::int64_t>(1200));
  EXPECT_EQ(in.reached, (std::optional<Reached>(Reached{1000, 1100})));
  EXPECT_EQ(in.into, into);
}

}  // namespace
}  // namespace velmo::messaging::test
