// The messaging pipeline's stand-ins for neighbours not built yet refuse
// wherever their answer decides safety, and say which ports they stand for.
#include <gtest/gtest.h>

#include "messaging/not_yet_ports.h"
#include "runtime/not_yet.h"
#include "tests/messaging/outbox_kit.h"

namespace velmo::messaging::test {
namespace {

TEST(MessagingStandIns, RefuseWhereTheyDecideSafety) {
  MessagingPorts p;
  fillNotYet(p);
  EXPECT_FALSE(p.route->linkUp()) << "an unknown route counts as down";
  EXPECT_TRUE(p.core->wipeBegun()) << "an unknown wipe state sends nothing";
  EXPECT_TRUE(p.containers->everydayQuiet()) << "an unknown lock holds the everyday identity";
  EXPECT_TRUE(run(p.containers->pinTableKept()));
  EXPECT_TRUE(run(p.containers->routerBlocks("peer")));
  EXPECT_FALSE(run(p.containers->seal("id", Unsealed{}))) << "nothing is confirmed as sealed";
  EXPECT_TRUE(run(p.reach->blockedAnywhere("peer"))) << "an unknown block counts as blocked";
  EXPECT_EQ(run(p.reach->reach("peer")), std::nullopt);
  EXPECT_TRUE(run(p.groups->rosterPairWaits("peer", nullptr)));
  EXPECT_FALSE(p.devices->linkedRole());
  EXPECT_EQ(run(p.media->sendChunked(MediaSend{})), "error: not yet");
  auto sealing = p.sessions->seal("peer", "wrem/1:{}");
  rt::pumpUntil([&] { return sealing.done(); }, std::chrono::seconds(5));
  ASSERT_TRUE(sealing.failed());
  EXPECT_THROW(std::rethrow_exception(sealing.error()), rt::NotYetError);
}

TEST(MessagingStandIns, AreListedUntilReplaced) {
  MessagingPorts p;
  p.route = std::make_shared<FakeRoute>();
  fillNotYet(p);
  std::vector<std::string> names;
  listNotYet(p, names);
  EXPECT_EQ(std::count(names.begin(), names.end(), "messaging.route"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "messaging.media"), 1);
  // The nine stand-ins of the pipeline's own ports, and the receiving side's, not given.
  EXPECT_EQ(std::count(names.begin(), names.end(), "messaging.inbound"), 1);
  EXPECT_EQ(names.size(), 10u);
}

}  // namespace
}  // namespace velmo::messaging::test
