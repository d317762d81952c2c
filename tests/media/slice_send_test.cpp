// The slice sender against a fake sealer and fake routes on a virtual clock:
// the envelopes it writes, how many slices are out at once, the attempt and
// pass schedule, the stall, the resume, cancels at every stage and the
// results table.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "media/slice_send.h"
#include "media/transfer_progress.h"
#include "runtime/clock.h"
#include "slice_kit.h"

namespace velmo::media {
namespace {

using testing::Answer;
using testing::FakeSlicePorts;
using testing::runOn;
using testing::SliceFiles;
using json = nlohmann::json;

class SliceSend : public ::testing::Test {
 protected:
  void SetUp() override {
    resetSliceTablesForTest();
    resetTransfersForTest();
    ports.onion = "";
  }
  void TearDown() override {
    resetSliceTablesForTest();
    resetTransfersForTest();
  }

  ChunkedSend fileSend(const std::string& path, const std::string& id = "m1") {
    ChunkedSend s;
    s.caption = "hi";
    s.fileName = "report.pdf";
    s.mediaId = id;
    s.path = path;
    s.peer = "peer";
    s.onion = "peeronion.onion";
    s.xpub = "ab";
    s.chatKey = "c|peer";
    s.writtenAt = 1234;
    s.blocked = [] { return rt::ready(true); };
    return s;
  }
  ChunkedSend pictureSend(const std::string& path, const std::string& id = "p1") {
    ChunkedSend s = fileSend(path, id);
    s.fileName.reset();
    return s;
  }
  std::string send(ChunkedSend s, std::int64_t limitMs = 3'600'000) {
    return runOn(clock.get(), sendChunkedMediaTo(ports, std::move(s)), limitMs);
  }

  struct Ports : FakeSlicePorts {
    std::string onion;
  } ports;
  rt::ScopedVirtualClock clock;
  SliceFiles files;
};

TEST_F(SliceSend, GoldenEnvelopes) {
  // Exactly one slice: no media id, index, count or may-ask mark; no progress.
  EXPECT_EQ(send(fileSend(files.make("one.pdf", 12'288))), "ok");
  ASSERT_EQ(ports.envelopes.size(), 1u);
  json one = testing::envelopeJson(ports.envelopes[0]);
  for (const char* k : {"mid", "ci", "ct", "cr", "gf", "i"}) EXPECT_FALSE(one.contains(k)) << k;
  EXPECT_EQ(one["u"], "m1");
  EXPECT_EQ(one["m"], "hi");
  EXPECT_EQ(one["w"], 1234);
  EXPECT_EQ(one["fn"], "report.pdf");
  EXPECT_EQ(one["f"].get<std::string>().size(), 16'384u) << "12,288 bytes of standard base64";
  EXPECT_EQ(one["f"], mediaSlice(files.path("one.pdf"), 0));

  // One byte more: two slices, both with mid, ci, ct and cr; the last slice is short and padded.
  ports.envelopes.clear();
  EXPECT_EQ(send(fileSend(files.make("two.pdf", 12'289), "m2")), "ok");
  ASSERT_EQ(ports.envelopes.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    json e = testing::envelopeJson(ports.envelopes[static_cast<std::size_t>(i)]);
    EXPECT_EQ(e["mid"], "m2");
    EXPECT_EQ(e["ci"], i);
    EXPECT_EQ(e["ct"], 2);
    EXPECT_EQ(e["cr"], 1);
  }
  EXPECT_EQ(testing::envelopeJson(ports.envelopes[1])["f"], "MA==") << "the 12,289th byte alone, with its padding";

  // A picture whose path ends in ".GIF" is quiet and carries its data as picture data.
  ports.envelopes.clear();
  EXPECT_EQ(send(pictureSend(files.make("anim.GIF", 100))), "ok");
  ASSERT_EQ(ports.envelopes.size(), 1u);
  json gif = testing::envelopeJson(ports.envelopes[0]);
  EXPECT_EQ(gif["gf"], 1);
  EXPECT_TRUE(gif.contains("i"));
  EXPECT_FALSE(gif.contains("f"));
  EXPECT_FALSE(gif.contains("fn"));
}

TEST_F(SliceSend, ProofOfWorkAndFieldsGoIntoEverySlice) {
  ChunkedSend s = fileSend(files.make("pow.pdf", 3 * 12'288));
  s.pow = true;
  s.burnSecs = 30;
  s.secure = true;
  s.replyTo = "q1";
  EXPECT_EQ(send(std::move(s)), "ok");
  ASSERT_EQ(ports.envelopes.size(), 3u);
  for (const auto& text : ports.envelopes) {
    json e = testing::envelopeJson(text);
    EXPECT_EQ(e["pw"], 777);
    EXPECT_EQ(e["pb"], 20);
    EXPECT_EQ(e["b"], 30);
    EXPECT_EQ(e["sc"], 1);
    EXPECT_EQ(e["q"], "q1");
  }
}

TEST_F(SliceSend, NeverMoreThanFiveInFlight) {
  ports.script = [](const std::string&, std::int64_t i) { return Answer{"ok", 300 + (i % 3) * 170}; };
  EXPECT_EQ(send(fileSend(files.make("many.pdf", 40 * 12'288))), "ok");
  EXPECT_EQ(ports.maxInFlight, 5);
  EXPECT_EQ(ports.sentIndexes.size(), 40u);
  EXPECT_TRUE(chunkDone().empty()) << "an ok full send forgets its done set";
}

TEST_F(SliceSend, ThreeAttemptsTimesFourPasses) {
  ChunkedSend s = fileSend(files.make("fail.pdf", 100));
  s.onion = "";  // the relays only
  ports.script = [](const std::string&, std::int64_t) { return Answer{"error: net", 0}; };
  EXPECT_EQ(send(std::move(s)), "error: net");
  ASSERT_EQ(ports.calls.size(), 12u);
  // 600 ms after each failed attempt, then 2, 4 and 6 s between the passes.
  std::vector<std::int64_t> at;
  for (auto& c : ports.calls) at.push_back(c.second - ports.calls[0].second);
  const std::vector<std::int64_t> want = {0,    600,  1200,  3800,  4400,  5000,
                                          9600, 10200, 10800, 17400, 18000, 18600};
  // The clock steps by 100 ms, so each call lands within one step of its time.
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(at[i], want[i], 100) << "call " << i;
}

TEST_F(SliceSend, NoRouteAnswersNoTransport) {
  ChunkedSend s = fileSend(files.make("lonely.pdf", 100));
  s.onion = "";
  s.xpub = "";
  EXPECT_EQ(send(std::move(s)), "error: no transport");
  EXPECT_TRUE(ports.calls.empty());
}

TEST_F(SliceSend, StallAfter240SecondsStartsAnOutboxPass) {
  ports.script = [](const std::string&, std::int64_t i) { return i < 3 ? Answer{"ok", 0} : Answer{"", -1}; };
  const std::string path = files.make("stall.pdf", 10 * 12'288);
  auto t = sendChunkedMediaTo(ports, fileSend(path));
  clock->advance(239'000);
  EXPECT_FALSE(t.done()) << "no stall before 240 s";
  EXPECT_EQ(runOn(clock.get(), t, 20'000), "error: stalled");
  EXPECT_EQ(ports.drains, 1);
  EXPECT_FALSE(mediaInflight().count("m1"));
  EXPECT_EQ(chunkDone()["m1"], (std::set<std::int64_t>{0, 1, 2}));
  // The slices still out when the send stalled land late: they do not count.
  for (auto& c : ports.never) c.complete("ok");
  ports.never.clear();
  clock->advance(1'000);
  EXPECT_EQ(chunkDone()["m1"], (std::set<std::int64_t>{0, 1, 2}));

  // However late the redelivery comes, it sends only what did not land.
  clock->advance(1'000'000);
  ports.script = [](const std::string&, std::int64_t) { return Answer{}; };
  ports.sentIndexes.clear();
  EXPECT_EQ(send(fileSend(path)), "ok");
  EXPECT_EQ(ports.sentIndexes.size(), 7u);
  for (auto i : ports.sentIndexes) EXPECT_GE(i, 3);
}

TEST_F(SliceSend, ResumeDependsOnTheAgeOfTheLastLandedSlice) {
  struct Case {
    std::int64_t gapMs;
    std::size_t resent;
  };
  for (const Case c : {Case{200'000, 6u}, Case{241'000, 8u}}) {
    SCOPED_TRACE(c.gapMs);
    resetSliceTablesForTest();
    const std::string path = files.make("resume.pdf", 8 * 12'288);
    // Slices 0 and 1 land, the others fail every pass on the relays.
    ports.script = [](const std::string&, std::int64_t i) { return i < 2 ? Answer{} : Answer{"error: net", 0}; };
    ChunkedSend first = fileSend(path);
    first.onion = "";
    EXPECT_EQ(send(std::move(first)), "error: net");
    clock->advance(c.gapMs);
    ports.script = [](const std::string&, std::int64_t) { return Answer{}; };
    ports.sentIndexes.clear();
    ChunkedSend again = fileSend(path);
    again.onion = "";
    EXPECT_EQ(send(std::move(again)), "ok");
    EXPECT_EQ(ports.sentIndexes.size(), c.resent);
  }
}

TEST_F(SliceSend, ASecondCallIsBusyAndChangesNothing) {
  ports.script = [](const std::string&, std::int64_t) { return Answer{"ok", 1'000}; };
  const std::string path = files.make("busy.pdf", 3 * 12'288);
  auto first = sendChunkedMediaTo(ports, fileSend(path));
  clock->advance(100);
  EXPECT_TRUE(mediaInflight().count("m1"));
  auto second = sendChunkedMediaTo(ports, fileSend(path));
  ASSERT_TRUE(second.done());
  EXPECT_EQ(second.get(), "busy");
  EXPECT_TRUE(mediaInflight().count("m1"));
  bool freed = false;
  whenMediaFree("m1").onDone([&] { freed = true; });
  EXPECT_EQ(runOn(clock.get(), first), "ok");
  EXPECT_TRUE(freed);
  EXPECT_EQ(ports.sentIndexes.size(), 3u);
}

TEST_F(SliceSend, ACancelAtEveryStage) {
  const std::string file = files.make("cancel.pdf", 6 * 12'288);
  const std::string picture = files.make("cancel.jpg", 6 * 12'288);
  struct Stage {
    const char* name;
    std::function<void()> arrange;
    bool picture;
    std::int64_t cancelAfterMs;
  };
  const std::vector<Stage> stages = {
      {"before the start", [] {}, false, -1},
      {"during the Tor wait", [this] { ports.privateRoute = true, ports.tor = false; }, false, 2'000},
      {"during the cleaning", [this] { ports.cleanDelayMs = 5'000; }, true, 1'000},
      {"while sending", [this] { ports.script = [](const std::string&, std::int64_t) { return Answer{"ok", 4'000}; }; },
       false, 2'000},
  };
  int n = 0;
  for (const auto& st : stages) {
    SCOPED_TRACE(st.name);
    ports = Ports();
    st.arrange();
    const std::string id = "c" + std::to_string(++n);
    if (st.cancelAfterMs < 0) cancelMediaSend(id);
    auto t = sendChunkedMediaTo(ports, st.picture ? pictureSend(picture, id) : fileSend(file, id));
    if (st.cancelAfterMs >= 0) {
      clock->advance(st.cancelAfterMs);
      EXPECT_FALSE(t.done());
      cancelMediaSend(id);
    }
    EXPECT_EQ(runOn(clock.get(), t), "cancelled");
    EXPECT_FALSE(chunkDone().count(id));
    EXPECT_FALSE(mediaInflight().count(id));
    EXPECT_FALSE(mediaSendFraction(id)) << "progress ended";
  }
  EXPECT_LT(ports.sentIndexes.size(), 6u) << "a cancel while sending stops before the last slice";
}

TEST_F(SliceSend, ACancelledIdStaysCancelledUntilItsRowIsGone) {
  // However many other sends are stopped meanwhile.
  cancelMediaSend("kept");
  for (int i = 0; i < 600; ++i) cancelMediaSend("other" + std::to_string(i));
  const std::string path = files.make("kept.pdf", 100);
  EXPECT_EQ(send(fileSend(path, "kept")), "cancelled");
  cancelledRowGone("kept");
  EXPECT_EQ(send(fileSend(path, "kept")), "ok");

  // The row of a send still in flight goes (a deleted message): the running
  // send keeps its stop, and the id is forgotten once the send is released.
  ports.script = [](const std::string&, std::int64_t) { return Answer{"ok", 4'000}; };
  const std::string big = files.make("big.pdf", 20 * 12'288);
  auto running = sendChunkedMediaTo(ports, fileSend(big, "going"));
  clock->advance(1'000);
  ASSERT_FALSE(running.done());
  cancelMediaSend("going");
  cancelledRowGone("going");
  EXPECT_TRUE(mediaCancelled("going")) << "still stopped while in flight";
  EXPECT_EQ(runOn(clock.get(), running), "cancelled");
  EXPECT_FALSE(mediaCancelled("going")) << "forgotten once released";
  // An id that was never stopped is not stopped by its row going.
  cancelledRowGone("never");
  EXPECT_FALSE(mediaCancelled("never"));
}

TEST_F(SliceSend, AnOnlySendAfterTheCleaningChangedThePicture) {
  const std::string path = files.make("changed.jpg", 4 * 12'288);
  chunkDone()["p1"] = {0, 1};
  ports.cleanAnswer = true;
  ChunkedSend s = pictureSend(path);
  s.only = std::set<std::int64_t>{2, 3};
  EXPECT_EQ(send(std::move(s)), "error: changed");
  EXPECT_FALSE(chunkDone().count("p1")) << "the peer's earlier slices no longer fit";
  EXPECT_TRUE(ports.envelopes.empty());

  // Unchanged: only the asked slices go, without progress.
  ports.cleanAnswer = false;
  ChunkedSend again = pictureSend(path);
  again.only = std::set<std::int64_t>{1, 3};
  EXPECT_EQ(send(std::move(again)), "ok");
  EXPECT_EQ(ports.sentIndexes, (std::vector<std::int64_t>{1, 3}));
}

TEST_F(SliceSend, ThePictureAndFileLimitsFollowTheReceiver) {
  const std::string big = files.make("big.bin", 1'301 * 12'288);
  const std::string edge = files.make("edge.bin", 1'300 * 12'288);
  struct Case {
    const char* name;
    std::optional<std::string> fileName;
    bool voice;
    std::string path;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"file of 1,301 slices", "a.bin", false, big, "error: big"},
      {"picture of 1,301 slices", std::nullopt, false, big, "error: big"},
      {"file of 1,300 slices", "a.bin", false, edge, "ok"},
      {"voice note of 1,301 slices", "voice.ogg", true, big, "ok"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChunkedSend s = fileSend(c.path, "L" + std::to_string(++n));
    s.fileName = c.fileName;
    s.voice = c.voice;
    EXPECT_EQ(send(std::move(s)), c.answer);
  }
}

TEST_F(SliceSend, TheResultsTable) {
  const std::string file = files.make("r.pdf", 3 * 12'288);
  const std::string empty = files.make("empty.pdf", 0);
  const std::string picture = files.make("r.jpg", 100);
  struct Row {
    const char* name;
    std::function<void(Ports&, ChunkedSend&)> arrange;
    std::string answer;
  };
  auto asPicture = [&](ChunkedSend& s) {
    s.fileName.reset();
    s.path = picture;
  };
  const std::vector<Row> rows = {
      {"tor never ready", [](Ports& p, ChunkedSend&) { p.privateRoute = true, p.tor = false, p.torReadyNow = false; },
       "error: tor not ready"},
      {"not clean", [&](Ports& p, ChunkedSend& s) { asPicture(s), p.cleanAnswer.reset(); }, "error: not clean"},
      {"empty", [&](Ports&, ChunkedSend& s) { s.path = empty; }, "error: empty"},
      {"unreadable", [&](Ports&, ChunkedSend& s) { s.path = files.path("missing.pdf"); }, "error: read"},
      {"blocked here", [](Ports& p, ChunkedSend&) { p.blockedSomewhere = true; }, "blocked"},
      {"blocked elsewhere",
       [](Ports& p, ChunkedSend& s) { p.blockedSomewhere = true, s.blocked = [] { return rt::ready(false); }; },
       "parked"},
      {"identity held", [](Ports& p, ChunkedSend&) { p.held = true; }, "parked"},
      {"key held", [](Ports& p, ChunkedSend&) { p.sealFault = SealFault::keyHeld; }, "parked"},
      {"sent from the device", [](Ports& p, ChunkedSend&) { p.sealFault = SealFault::deviceSent; }, "ok"},
      {"device cannot reach", [](Ports& p, ChunkedSend&) { p.sealFault = SealFault::deviceCannotReach; },
       "error: not from this device"},
      {"dev key", [](Ports& p, ChunkedSend&) { p.sealFault = SealFault::devKey; }, "error: dev key"},
      {"seal failed", [](Ports& p, ChunkedSend&) { p.sealFault = SealFault::other; }, "error: encrypt"},
      {"parked at the pair address",
       [](Ports& p, ChunkedSend& s) { s.onion = "", p.pairReads = false; }, "parked"},
      {"onion fails, first contact lands",
       [](Ports& p, ChunkedSend&) {
         p.fcAddress = "fc";
         p.script = [](const std::string& r, std::int64_t) { return r == "onion" ? Answer{"error: tor"} : Answer{}; };
       },
       "ok"},
      {"drop made", [](Ports& p, ChunkedSend&) { p.drops = true, p.dropAnswer = {true, "", "{}", 3 * 12'288}; }, "ok"},
      {"drop cancelled", [](Ports& p, ChunkedSend&) { p.drops = true, p.dropAnswer = {false, "error: cancelled"}; },
       "cancelled"},
      {"drop refused", [](Ports& p, ChunkedSend&) { p.drops = true, p.dropAnswer = {false, "error: token"}; },
       "error: drop token"},
      {"drop falls back", [](Ports& p, ChunkedSend&) { p.drops = true, p.dropAnswer = {false, "error: full"}; }, "ok"},
  };
  int n = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ports = Ports();
    ChunkedSend s = fileSend(file, "R" + std::to_string(++n));
    r.arrange(ports, s);
    EXPECT_EQ(send(std::move(s)), r.answer);
  }
}

TEST_F(SliceSend, ADropThatFallsBackOnlyUpTo15MiB) {
  ports.drops = true;
  ports.dropAnswer = {false, "error: full"};
  EXPECT_EQ(send(fileSend(files.make("over.bin", 15'728'641), "d1")), "error: drop full");
  ports.envelopes.clear();
  EXPECT_EQ(send(fileSend(files.make("at.bin", 15'728'640), "d2")), "ok");
  EXPECT_EQ(ports.envelopes.size(), 1'280u) << "as slices";
}

TEST_F(SliceSend, ProgressFollowsTheLandedSlices) {
  std::vector<double> seen;
  auto id = mediaProgressTick().addListener([&] {
    if (auto f = mediaSendFraction("m1")) seen.push_back(*f);
  });
  EXPECT_EQ(send(fileSend(files.make("prog.pdf", 4 * 12'288))), "ok");
  mediaProgressTick().removeListener(id);
  ASSERT_FALSE(seen.empty());
  EXPECT_DOUBLE_EQ(seen.front(), 0.0);
  EXPECT_DOUBLE_EQ(seen.back(), 1.0);
  EXPECT_FALSE(mediaSendFraction("m1")) << "ended with the send";
}

TEST(SliceReader, RangesAndCounts) {
  SliceFiles files;
  const std::string path = files.make("r.bin", 2 * 12'288 + 5);
  EXPECT_EQ(mediaSliceCount(path), 3);
  EXPECT_EQ(sliceCountOfLength(0), 0);
  EXPECT_EQ(sliceCountOfLength(1), 1);
  EXPECT_EQ(sliceCountOfLength(12'288), 1);
  EXPECT_EQ(sliceCountOfLength(12'289), 2);
  EXPECT_EQ(mediaSlice(path, 2).size(), 8u) << "5 bytes with their padding";
  EXPECT_THROW(mediaSlice(path, 3), std::exception);
  EXPECT_THROW(mediaSlice(files.path("none"), 0), std::exception);
  EXPECT_THROW(mediaSliceCount(files.path("none")), std::exception);
}

}  // namespace
}  // namespace velmo::media
