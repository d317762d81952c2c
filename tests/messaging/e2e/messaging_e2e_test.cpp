// The messaging road end to end, between two core peers on the e2e label's
// private Tor network and relay: A's text, sent as the chat screen sends it,
// reaches B's core, which opens it, files it once into A's chat as a row "in"
// with A's uid, posts one notification (hidden content by default: "Velmo"
// and no name or text; with content shown: A's name and the text) and sends
// its receipt, which turns A's row delivered, with the delivery heartbeat
// recording the beats on both sides. By the relay alone while A's row says
// back-paired, by the onion service raced against the relay while it does
// not. A kill of A between saving and sending, and a kill of B while A's
// frames wait at the relay, lose nothing and file nothing twice.
#include "two_peers.h"

namespace velmo::e2e {
namespace {

TEST_F(TwoCorePeers, ABackPairedTextGoesByTheRelayAloneAndIsFiledNotifiedAndDelivered) {
  ASSERT_NO_FATAL_FAILURE(setBackPaired(true));
  const std::size_t before = notices().posted().size();
  const std::int64_t sentAfter = wallMs();
  const std::string text = "by the relay \xc3\xa9 \xf0\x9f\x92\x86";
  const std::string uid = sendFromA(text);
  ASSERT_NO_FATAL_FAILURE(expectFiledOnceAtB(uid, text, kFileLimit));
  // Nothing came by the onion service.
  for (const auto& batch : b().takeEvents("arrived")) EXPECT_EQ(batch.value("route", ""), "relay") << batch.dump();

  // Hidden content by default: the product's name, and neither A's name nor the text.
  const std::vector<json> posted = newNotices(before);
  ASSERT_EQ(posted.size(), 1u) << json(posted).dump() << b().traceTail();
  EXPECT_EQ(posted[0].value("summary", ""), "Velmo") << posted[0].dump();
  EXPECT_FALSE(mentions(posted[0], kNameA)) << posted[0].dump();
  EXPECT_FALSE(mentions(posted[0], "by the relay")) << posted[0].dump();

  expectDeliveredAtA(uid, kFileLimit);

  // The heartbeat kept the run on both sides: the delivery beat of the boot
  // (mode always), the beats of the relay poll passes, and at B the pass that
  // drained A's text.
  const std::int64_t now = wallMs();
  for (CorePeer* peer : {&a(), &b()}) {
    const json beats = heartbeatOf(*peer);
    const std::int64_t deliveryBeat = beats.value("deliveryBeat", std::int64_t(0));
    const std::int64_t listen = beats.value("listen", std::int64_t(0));
    EXPECT_GE(deliveryBeat, g_pair->startedAtMs) << peer->name() << ": " << beats.dump();
    EXPECT_LE(deliveryBeat, now) << peer->name() << ": " << beats.dump();
    EXPECT_GE(listen, g_pair->startedAtMs) << peer->name() << ": " << beats.dump();
    EXPECT_LE(listen, now) << peer->name() << ": " << beats.dump();
  }
  const json beatsB = heartbeatOf(b());
  EXPECT_GE(beatsB.value("drain", std::int64_t(0)), sentAfter) << beatsB.dump();
}

TEST_F(TwoCorePeers, ATextNotBackPairedRacesTheOnionAgainstTheRelayAndIsFiledOnce) {
  ASSERT_NO_FATAL_FAILURE(setBackPaired(false));
  const std::size_t before = notices().posted().size();
  const std::string text = "raced over the onion and the relay";
  const std::string uid = sendFromA(text);
  ASSERT_NO_FATAL_FAILURE(expectFiledOnceAtB(uid, text, kFileLimit));
  // Both copies arrived, one by each way.
  std::set<std::string> routes;
  const auto until = std::chrono::steady_clock::now() + kSendLimit;
  while (routes.size() < 2 && std::chrono::steady_clock::now() < until) {
    for (const auto& batch : b().takeEvents("arrived")) routes.insert(batch.value("route", ""));
    if (routes.size() < 2) b().readFor(500ms);
  }
  EXPECT_EQ(routes, (std::set<std::string>{"onion", "relay"}));
  EXPECT_EQ(newNotices(before).size(), 1u) << "the second copy raised a notification";
  expectDeliveredAtA(uid, kFileLimit);
}

TEST_F(TwoCorePeers, WithContentShownTheNotificationCarriesTheNameAndTheText) {
  ASSERT_NO_FATAL_FAILURE(setBackPaired(true));
  b().tell({{"do", "showContent"}, {"on", true}});
  ASSERT_EQ(b().awaitKey("showContent", kCallLimit).value("showContent", false), true);
  const std::size_t before = notices().posted().size();
  const std::string text = "shown in the notification";
  const std::string uid = sendFromA(text);
  ASSERT_NO_FATAL_FAILURE(expectFiledOnceAtB(uid, text, kFileLimit));
  const std::vector<json> posted = newNotices(before);
  ASSERT_EQ(posted.size(), 1u) << json(posted).dump() << b().traceTail();
  EXPECT_TRUE(mentions(posted[0], kNameA)) << posted[0].dump();
  EXPECT_TRUE(mentions(posted[0], text)) << posted[0].dump();

  b().tell({{"do", "showContent"}, {"on", false}});
  ASSERT_EQ(b().awaitKey("showContent", kCallLimit).value("showContent", true), false);
}

TEST_F(TwoCorePeers, ARowSavedBeforeAKillOfAIsSentAfterTheRestartAndFiledOnce) {
  ASSERT_NO_FATAL_FAILURE(setBackPaired(true));
  a().tell({{"do", "pause"}, {"at", "saved"}});
  ASSERT_EQ(a().awaitKey("pause", kCallLimit).value("pause", ""), "saved");
  const std::string text = "saved, then killed";
  a().tell({{"do", "send"}, {"peer", idB()}, {"text", text}});
  const std::string uid = a().awaitEvent("saved", kCallLimit).value("uid", "");
  ASSERT_EQ(uid.size(), 14u);
  a().kill9();
  EXPECT_TRUE(rowsOf(b(), idA(), uid).empty()) << "nothing went before the kill";

  // The same data folder and passphrase: the same identity, and the outbox sends the row.
  openPeer(g_pair->a, "a", kPassA);
  const json again = awaitReady(a());
  ASSERT_TRUE(again.is_object());
  EXPECT_EQ(idOf(again), idA());
  EXPECT_EQ(again.value("onion", ""), g_pair->readyA.value("onion", ""));
  ASSERT_NO_FATAL_FAILURE(expectFiledOnceAtB(uid, text, kDrainLimit));
  expectDeliveredAtA(uid, kFileLimit);
}

TEST_F(TwoCorePeers, FramesWaitingAtTheRelayWhileBIsKilledAreFiledOnceAfterItsRestart) {
  ASSERT_NO_FATAL_FAILURE(setBackPaired(true));
  b().kill9();
  const std::vector<std::string> texts = {"while you were away", "and a second one"};
  std::vector<std::string> uids;
  for (const auto& text : texts) uids.push_back(sendFromA(text));

  openPeer(g_pair->b, "b", kPassB);
  const json again = awaitReady(b());
  ASSERT_TRUE(again.is_object());
  EXPECT_EQ(idOf(again), idB());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ASSERT_NO_FATAL_FAILURE(expectFiledOnceAtB(uids[i], texts[i], kDrainLimit));
    expectDeliveredAtA(uids[i], kFileLimit);
  }
}

}  // namespace
}  // namespace velmo::e2e
