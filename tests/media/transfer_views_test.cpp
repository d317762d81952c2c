// What the views and the notice decide from the progress tables: the strip's
// texts and actions, the bubble label, the totals, and the notice's posts on
// virtual time (coalesced within a second, refreshed every 15 s, ended when
// quiet or when nothing runs).
#include <gtest/gtest.h>

#include "l10n/l10n.h"
#include "media/transfer_progress.h"
#include "media/transfer_views.h"
#include "runtime/clock.h"

namespace velmo::media {
namespace {

using Kind = TransferStripFacts::Kind;

class TransferViews : public ::testing::Test {
 protected:
  void SetUp() override {
    resetTransfersForTest();
    TransferNote::instance().resetForTest();
  }
  void TearDown() override {
    TransferNote::instance().resetForTest();
    resetTransfersForTest();
  }
  TransferStripFacts strip(const std::string& key = "c|p") { return transferStripFor(l, key); }
  rt::ScopedVirtualClock clock;
  const loc::AppLocalizations& l = loc::l10n();
};

TEST_F(TransferViews, SendingStripTexts) {
  EXPECT_EQ(strip().kind, Kind::none);
  mediaProgressStart("m", 0, "c|p", false);  // no size known
  mediaPreparingSet("m", true);
  EXPECT_EQ(strip().text, "Preparing · keep the app open");
  mediaPreparingSet("m", false);
  mediaProgressUpdate("m", 0.42);
  const auto s = strip();
  EXPECT_EQ(s.kind, Kind::sending);
  EXPECT_EQ(s.text, "Sending · 42% · keep the app open");
  EXPECT_EQ(s.actionLabel, "Cancel");
  EXPECT_EQ(s.actionSpoken, "Cancel sending");
  EXPECT_EQ(s.mediaId, "m");
  EXPECT_EQ(strip("c|other").kind, Kind::none) << "another chat's send";

  mediaProgressEnd("m");
  mediaProgressStart("sized", 4 * 1'048'576, "c|p", false);
  mediaProgressUpdate("sized", 0.5);
  EXPECT_EQ(strip().text, "Sending · 2.0 MB of 4.0 MB");
}

TEST_F(TransferViews, QuietSendsShowNothing) {
  mediaProgressStart("voice", 100'000, "c|p", true);
  mediaProgressUpdate("voice", 0.5);
  EXPECT_EQ(strip().kind, Kind::none);
  EXPECT_FALSE(sendProgressLabelFor("voice"));
  EXPECT_EQ(transfersNow().sends, 0);
  mediaProgressStart("pic", 0, "c|p", false);
  mediaProgressUpdate("pic", 0.25);
  EXPECT_EQ(sendProgressLabelFor("pic"), "25%");
  EXPECT_FALSE(sendProgressLabelFor("nothing"));
}

TEST_F(TransferViews, ReceivingStripAndItsPause) {
  incomingMediaUpdate("c|p", 3, 10, std::nullopt, std::string("fetch1"));
  auto s = strip();
  EXPECT_EQ(s.kind, Kind::receiving);
  EXPECT_EQ(s.text, "Receiving · 36 KB of 120 KB");
  EXPECT_EQ(s.actionLabel, "Pause");
  EXPECT_EQ(s.actionSpoken, "Pause the download");
  EXPECT_EQ(s.fetchId, "fetch1");

  // Silent past 75 s: the sweeper's next tick marks it; the pause goes.
  clock->advance(90'000);
  s = strip();
  EXPECT_TRUE(s.stalled);
  EXPECT_EQ(s.text, "Paused · 3 of 10 · waiting for the rest");
  EXPECT_TRUE(s.actionLabel.empty());
  EXPECT_TRUE(s.fetchId.empty());

  // Slices bring no fetch id: no pause either.
  incomingMediaUpdate("c|p", 4, 10);
  s = strip();
  EXPECT_FALSE(s.stalled);
  EXPECT_TRUE(s.actionLabel.empty());

  // A sending strip of the same chat goes first.
  mediaProgressStart("m", 0, "c|p", false);
  EXPECT_EQ(strip().kind, Kind::sending);
}

TEST_F(TransferViews, TheRingIsClamped) {
  incomingMediaUpdate("c|p", 0, 100);
  EXPECT_DOUBLE_EQ(strip().fraction, 0.05);
  incomingMediaUpdate("c|p", 100, 100);
  EXPECT_DOUBLE_EQ(strip().fraction, 1.0);
}

TEST_F(TransferViews, TotalsAndNotice) {
  mediaProgressStart("s", 10'240, "c|a", false);
  mediaProgressUpdate("s", 0.5);
  mediaProgressStart("q", 99'999, "c|a", true);  // quiet: not counted
  incomingMediaUpdate("c|b", 1, 2, 20'480);
  const std::vector<ComingFile> coming = {{4'096, 0.5, rt::appClock().nowMs() - 1'000},
                                          {8'192, 0.5, rt::appClock().nowMs() - 80'000}};  // silent: not counted
  const TransferTotals t = transfersNow(coming);
  EXPECT_EQ(t, (TransferTotals{5'120 + 10'240 + 2'048, 2, 1, 10'240 + 20'480 + 4'096}));

  auto n = transferNoteOf(l, t, false, false);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->title, "File transfer");
  EXPECT_EQ(n->text, "Sending and receiving · 17 KB of 34 KB");
  EXPECT_EQ(n->done, 17);
  EXPECT_EQ(n->total, 34);
  auto hidden = transferNoteOf(l, t, true, false);
  EXPECT_EQ(hidden->title, "File transfer");
  EXPECT_TRUE(hidden->text.empty());
  auto plain = transferNoteOf(l, t, false, true);
  EXPECT_TRUE(plain->title.empty());
  EXPECT_TRUE(plain->text.empty());
  EXPECT_FALSE(transferNoteOf(l, TransferTotals{}, false, false));
  EXPECT_EQ(transferNoteOf(l, TransferTotals{0, 1, 0, 100}, false, false)->text, "Receiving · 0 B of 100 B");
}

struct Posts {
  std::vector<std::pair<std::string, codec::Value>> calls;
  int shows() const {
    int n = 0;
    for (auto& c : calls) n += c.first == "show";
    return n;
  }
};

TEST_F(TransferViews, TheNoticeCoalescesBurstsAndFollowsTheTransfers) {
  Posts posts;
  bool quiet = false;
  TransferNote::Host host;
  host.call = [&](std::string method, codec::Value args) {
    posts.calls.emplace_back(method, std::move(args));
    return rt::ready(codec::Value(nullptr));
  };
  host.quietNow = [&] { return rt::ready(bool(quiet)); };
  auto& note = TransferNote::instance();
  note.setHost(host);
  note.start();
  ASSERT_EQ(posts.calls.size(), 1u);
  EXPECT_EQ(posts.calls[0].first, "end") << "a leftover notice is ended at start";

  // A burst of changes within a second gives one post.
  mediaProgressStart("m", 100'000, "c|p", false);
  for (int i = 1; i <= 30; ++i) {
    mediaProgressUpdate("m", i / 100.0);
    clock->advance(20);
  }
  clock->advance(1'000);
  EXPECT_EQ(posts.shows(), 1);
  EXPECT_TRUE(note.shown());
  // More changes: at most one more post a second.
  for (int i = 31; i <= 80; ++i) {
    mediaProgressUpdate("m", i / 100.0);
    clock->advance(100);
  }
  EXPECT_LE(posts.shows(), 1 + 6);
  EXPECT_GE(posts.shows(), 1 + 4);
  // Without changes, refreshed every 15 s while shown.
  const int before = posts.shows();
  clock->advance(30'000);
  EXPECT_EQ(posts.shows(), before + 2);

  // The lock turns quiet: the notice ends.
  quiet = true;
  note.refresh();
  clock->flush();
  EXPECT_EQ(posts.calls.back().first, "end");
  EXPECT_FALSE(note.shown());
  quiet = false;
  note.refresh();
  clock->flush();
  EXPECT_TRUE(note.shown());
  // The send ends: the notice ends.
  mediaProgressEnd("m");
  clock->advance(1'000);
  EXPECT_EQ(posts.calls.back().first, "end");
  EXPECT_FALSE(note.shown());
}

TEST_F(TransferViews, ShowCarriesTheNoticeAndItsChannel) {
  Posts posts;
  TransferNote::Host host;
  host.call = [&](std::string method, codec::Value args) {
    posts.calls.emplace_back(method, std::move(args));
    return rt::ready(codec::Value(nullptr));
  };
  host.plainNotifications = [] { return true; };
  host.deliveryAlways = [] { return true; };
  auto& note = TransferNote::instance();
  note.setHost(host);
  note.start();
  incomingMediaUpdate("c|p", 1, 4);
  clock->advance(1'000);
  ASSERT_EQ(posts.shows(), 1);
  const codec::Value& args = posts.calls.back().second;
  EXPECT_EQ(args.text("channel"), l.notifPlainChannel());
  EXPECT_EQ(args.text("channelLine", "?"), "");
  EXPECT_EQ(args.text("title", "?"), "");
  EXPECT_EQ(args.text("text", "?"), "");
  ASSERT_TRUE(args.get("plain") && args.get("hold") && args.get("total"));
  EXPECT_EQ(args.get("plain")->asBool(), true);
  EXPECT_EQ(args.get("hold")->asBool(), false);
  EXPECT_EQ(args.get("total")->asInt(), 48);
}

TEST_F(TransferViews, WithoutAHandlerNothingIsShown) {
  // The desktop: no host answers the channel.
  auto& note = TransferNote::instance();
  note.start();
  mediaProgressStart("m", 100'000, "c|p", false);
  clock->advance(1'000);
  clock->flush();
  EXPECT_FALSE(note.shown());
}

}  // namespace
}  // namespace velmo::media
