// Transfer progress on virtual time: the pace and the time left, the texts,
// and the stall sweeper of incoming transfers.
#include <gtest/gtest.h>

#include "l10n/l10n.h"
#include "media/transfer_progress.h"
#include "runtime/clock.h"

namespace velmo::media {
namespace {

class TransferProgress : public ::testing::Test {
 protected:
  void SetUp() override { resetTransfersForTest(); }
  void TearDown() override { resetTransfersForTest(); }
  rt::ScopedVirtualClock clock;
  const loc::AppLocalizations& l = loc::l10n();
};

TEST_F(TransferProgress, PaceAndTimeLeft) {
  TransferPace p;
  EXPECT_FALSE(p.secondsLeft()) << "no samples";
  p.add(0, 0.25);
  EXPECT_FALSE(p.secondsLeft()) << "one sample";
  p.add(2'999, 0.3);
  EXPECT_FALSE(p.secondsLeft()) << "under the 3 s minimum span";
  p.add(4'000, 0.5);
  // 0.25 in 4 s: 0.5 left takes 8 s.
  EXPECT_EQ(p.secondsLeft(), 8);
  p.add(5'000, 1.0);
  EXPECT_EQ(p.secondsLeft(), 0);

  // Progress that goes back restarts the pace: no time left for the next 3 s.
  TransferPace back;
  back.add(0, 0.2);
  back.add(10'000, 0.6);
  ASSERT_TRUE(back.secondsLeft());
  back.add(11'000, 0.125);
  back.add(13'000, 0.25);
  EXPECT_FALSE(back.secondsLeft());
  back.add(14'000, 0.5);
  EXPECT_EQ(back.secondsLeft(), 4) << "0.375 in 3 s, 0.5 left";

  // No gain: unknown.
  TransferPace flat;
  flat.add(0, 0.5);
  flat.add(5'000, 0.5);
  EXPECT_FALSE(flat.secondsLeft());
}

TEST_F(TransferProgress, PaceKeepsTwelveSeconds) {
  TransferPace p;
  // Fast at first, then slow: only the last 12 s count.
  p.add(0, 0.0);
  for (std::int64_t t = 1'000; t <= 20'000; t += 1'000) p.add(t, 0.25 + static_cast<double>(t / 1'000) / 128.0);
  // Over the window (8 s to 20 s) 0.09375 in 12 s; 0.59375 left takes 76 s
  // (over all 20 s it would read 30 s).
  ASSERT_TRUE(p.secondsLeft());
  EXPECT_EQ(*p.secondsLeft(), 76);
}

TEST_F(TransferProgress, LeftTextEdges) {
  struct Case {
    std::int64_t seconds;
    std::string text;
  };
  for (const Case& c : {Case{0, "less than a minute left"}, Case{59, "less than a minute left"},
                        Case{60, "about 1 min left"}, Case{61, "about 2 min left"}, Case{90 * 60, "about 90 min left"},
                        Case{91 * 60, "about 2 h left"}, Case{150 * 60 + 1, "about 3 h left"}}) {
    EXPECT_EQ(leftText(l, c.seconds), c.text) << c.seconds;
  }
}

TEST_F(TransferProgress, SizesAndDetail) {
  EXPECT_EQ(humanFileSize(l, 1'023), "1,023 B");
  EXPECT_EQ(humanFileSize(l, 1'536), "2 KB");
  EXPECT_EQ(humanFileSize(l, 1'048'575), "1,024 KB");
  EXPECT_EQ(humanFileSize(l, 5 * 1'048'576 / 2), "2.5 MB");
  EXPECT_EQ(doneOfText(l, 10 * 1'048'576, 0.25), "2.5 MB of 10.0 MB");
  EXPECT_EQ(doneOfText(l, 2'048, 1.7), "2 KB of 2 KB") << "the fraction is clamped";

  EXPECT_FALSE(transferDetail(l, "unknown", 0.5)) << "bytes unknown";
  mediaProgressStart("m", 10 * 1'048'576, "c|p", false);
  mediaProgressUpdate("m", 0.1);
  EXPECT_EQ(transferDetail(l, "m", 0.1), "1.0 MB of 10.0 MB") << "no pace yet";
  clock->advance(4'000);
  mediaProgressUpdate("m", 0.3);
  EXPECT_EQ(transferDetail(l, "m", 0.3), "3.0 MB of 10.0 MB · less than a minute left");
}

TEST_F(TransferProgress, SendTablesAndTicks) {
  int ticks = 0;
  auto id = mediaProgressTick().addListener([&] { ++ticks; });
  mediaProgressStart("v", 0, "c|p", true);
  EXPECT_TRUE(mediaQuiet("v"));
  EXPECT_EQ(mediaSendFraction("v"), 0.0);
  mediaPreparingSet("v", true);
  mediaPreparingSet("v", true);  // no change, no tick
  EXPECT_EQ(ticks, 2);
  mediaProgressEnd("v");
  EXPECT_EQ(ticks, 3);
  mediaProgressEnd("v");  // nothing to end: no tick
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(mediaQuiet("v"));
  EXPECT_TRUE(transferTables().preparing.empty());
  mediaProgressTick().removeListener(id);

  EXPECT_TRUE(quietMedia("/m/a.wav", std::string("voice.wav"), true));
  EXPECT_FALSE(quietMedia("/m/a.gif", std::string("a.gif"), false));
  EXPECT_TRUE(quietMedia("/m/A.GiF", std::nullopt, false));
  EXPECT_FALSE(quietMedia("/m/a.jpg", std::nullopt, false));
}

TEST_F(TransferProgress, IncomingStallsAndClears) {
  incomingMediaUpdate("c|p", 0, 0);
  EXPECT_TRUE(transferTables().incomingProgress.empty()) << "a count of 0 is nothing";
  incomingMediaUpdate("c|p", 2, 8, std::nullopt, std::string("f1"));
  auto& t = transferTables();
  EXPECT_DOUBLE_EQ(t.incomingProgress["c|p"], 0.25);
  EXPECT_EQ(t.bytes["c|p"], 8 * 12'288);
  EXPECT_EQ(t.fetchUid["c|p"], "f1");
  // The mark comes with the first sweeper tick after 75 s of silence.
  clock->advance(75'000);
  EXPECT_FALSE(t.incomingStalled.count("c|p")) << "75 s is not yet more than 75 s";
  clock->advance(15'000);
  EXPECT_TRUE(t.incomingStalled.count("c|p"));
  // The next update clears it.
  incomingMediaUpdate("c|p", 3, 8, 1'000'000);
  EXPECT_FALSE(t.incomingStalled.count("c|p"));
  EXPECT_EQ(t.bytes["c|p"], 1'000'000);
  EXPECT_FALSE(t.fetchUid.count("c|p")) << "no fetch id given: forgotten";
  // A day without news forgets the transfer.
  clock->advance(86'400'000 + 15'000);
  EXPECT_FALSE(t.incomingProgress.count("c|p"));
  EXPECT_FALSE(t.incomingTouch.count("c|p"));
  incomingMediaUpdate("c|q", 1, 2);
  incomingMediaDone("c|q");
  EXPECT_TRUE(t.incomingProgress.empty());
  EXPECT_TRUE(t.pace.empty());
}

}  // namespace
}  // namespace velmo::media
