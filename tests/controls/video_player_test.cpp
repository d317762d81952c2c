// The video players' life cycle against a fake "velmo/video" host on virtual
// time: open, play, the poll, the end and a replay; leaving the front; the
// lock; pictures shut and opened again; a stale open; the clip's autoplay
// under reduced motion; which can't-play is final; no host at all; and the
// sealed file's key, which reaches the host and nothing else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/video_channel.h"
#include "controls/video_player.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "tests/controls/viewer_fakes.h"
#include "vault/pictures.h"

namespace video_player_test {

using namespace velmo;
using namespace velmo::controls;
using viewerfake::FakeVideo;
using viewerfake::ViewerRig;

class Players : public testing::Test {
 protected:
  void SetUp() override { vault::picturesShut().setValue(false); }
  void TearDown() override {
    vault::picturesShut().setValue(false);
    clock->flush();
  }
  std::unique_ptr<VideoPlayer> player(VideoPlayerKind kind, std::function<void(VideoPlayer::Parts&)> more = {}) {
    VideoPlayer::Parts p;
    p.kind = kind;
    p.path = "/media/clip.mp4";
    p.changed = [this] { ++changes; };
    if (more) more(p);
    return std::make_unique<VideoPlayer>(std::move(p));
  }
  rt::ScopedVirtualClock clock;
  ViewerRig rig;
  int changes = 0;
};

TEST_F(Players, OpenPlayPollEndAndReplay) {
  FakeVideo host;
  auto p = player(VideoPlayerKind::viewer);
  p->start();
  clock->flush();
  EXPECT_EQ(host.methods(), (std::vector<std::string>{"open", "play"}));
  ASSERT_TRUE(p->playerId);
  EXPECT_EQ(*p->playerId, 7);
  EXPECT_TRUE(p->playing);
  EXPECT_TRUE(p->started);
  EXPECT_EQ(p->lengthMs, 10'000);
  EXPECT_NEAR(p->aspect, 16.0 / 9.0, 1e-9);

  host.ms = 1'200;
  clock->advance(200);
  EXPECT_EQ(host.count("state"), 1);
  EXPECT_EQ(p->positionMs, 1'200);
  // The controls hide 2.6 s after the play.
  EXPECT_TRUE(p->chromeShown);
  clock->advance(2'400);
  EXPECT_FALSE(p->chromeShown);

  host.done = true;
  host.playing = false;
  clock->advance(200);
  EXPECT_TRUE(p->ended);
  EXPECT_FALSE(p->playing);
  EXPECT_EQ(p->positionMs, p->lengthMs);
  EXPECT_TRUE(p->chromeShown) << "the end shows the controls";
  const int polls = host.count("state");
  clock->advance(1'000);
  EXPECT_EQ(host.count("state"), polls) << "no poll after the end";

  p->toggle();  // play again
  clock->flush();
  EXPECT_EQ(host.count("play"), 2);
  EXPECT_TRUE(p->playing);
  EXPECT_FALSE(p->ended);
  clock->advance(200);
  EXPECT_GT(host.count("state"), polls) << "the poll runs again";
  p->end();
  clock->flush();
  EXPECT_EQ(host.methods().back(), "close");
}

TEST_F(Players, LeavingTheFrontPausesAndComingBackDoesNotResume) {
  FakeVideo host;
  auto p = player(VideoPlayerKind::viewer);
  p->start();
  clock->flush();
  ASSERT_TRUE(p->playing);
  rig.host->life.add(false);
  clock->flush();
  EXPECT_EQ(host.count("pause"), 1);
  EXPECT_FALSE(p->playing);
  rig.host->life.add(true);
  clock->advance(1'000);
  EXPECT_EQ(host.count("play"), 1) << "no resume on return";
  EXPECT_FALSE(p->playing);
}

TEST_F(Players, TheLockPausesAndAPlayWhileLockedIsRefused) {
  FakeVideo host;
  auto p = player(VideoPlayerKind::page);
  p->start();
  clock->flush();
  ASSERT_TRUE(p->playing);
  rig.signals->lock(true);
  clock->flush();
  EXPECT_EQ(host.count("pause"), 1);
  EXPECT_FALSE(p->playing);
  p->toggle();
  clock->flush();
  EXPECT_EQ(host.count("play"), 1) << "no play behind the lock";
}

TEST_F(Players, PicturesShutCloseThePlayerAndOpeningThemReopensPausedAtTheKeptPlace) {
  FakeVideo host;
  auto p = player(VideoPlayerKind::viewer);
  p->start();
  clock->flush();
  host.ms = 4'000;
  clock->advance(200);
  ASSERT_EQ(p->positionMs, 4'000);

  vault::picturesShut().setValue(true);
  clock->flush();
  EXPECT_EQ(host.methods().back(), "close");
  EXPECT_FALSE(p->playerId);
  EXPECT_FALSE(p->started) << "the frame (the poster) shows again";
  EXPECT_FALSE(p->playing);
  const int polls = host.count("state");
  clock->advance(1'000);
  EXPECT_EQ(host.count("state"), polls);

  vault::picturesShut().setValue(false);
  clock->flush();
  ASSERT_TRUE(p->playerId);
  EXPECT_EQ(*p->playerId, 8);
  EXPECT_EQ(host.count("play"), 1) << "reopened paused";
  ASSERT_TRUE(host.last("seek"));
  EXPECT_EQ(host.last("seek")->args.get("ms")->asInt(), 4'000);
}

TEST_F(Players, AVideoThatHadEndedReopensAtTheStart) {
  FakeVideo host;
  auto p = player(VideoPlayerKind::viewer);
  p->start();
  clock->flush();
  host.done = true;
  clock->advance(200);
  ASSERT_TRUE(p->ended);
  vault::picturesShut().setValue(true);
  clock->flush();
  vault::picturesShut().setValue(false);
  clock->flush();
  EXPECT_TRUE(p->playerId);
  EXPECT_EQ(host.count("seek"), 0);
}

TEST_F(Players, AnOpenMadeStaleByARestIsClosedAndIgnored) {
  FakeVideo host;
  host.holdOpen = true;
  auto p = player(VideoPlayerKind::viewer);
  p->start();
  clock->flush();
  ASSERT_EQ(host.count("open"), 1);
  p->rest();
  host.answerHeld(21);
  clock->flush();
  EXPECT_FALSE(p->playerId);
  ASSERT_TRUE(host.last("close"));
  EXPECT_EQ(host.last("close")->args.get("id")->asInt(), 21);
  EXPECT_EQ(host.count("play"), 0);

  // An answer that lands after the view went is closed too.
  auto q = player(VideoPlayerKind::viewer);
  q->start();
  clock->flush();
  q->end();
  host.answerHeld(22);
  clock->flush();
  EXPECT_EQ(host.last("close")->args.get("id")->asInt(), 22);
}

TEST_F(Players, TheClipPlaysByItselfOnlyWhenMotionIsNotReduced) {
  for (const bool still : {true, false}) {
    SCOPED_TRACE(still ? "reduced motion" : "motion");
    FakeVideo host;
    auto p = player(VideoPlayerKind::clip, [still](VideoPlayer::Parts& parts) {
      parts.autoplay = true;
      parts.still = [still] { return still; };
    });
    p->start();
    clock->flush();
    EXPECT_TRUE(p->playerId);
    EXPECT_EQ(host.count("play"), still ? 0 : 1);
    p->end();
    clock->flush();
  }
}

TEST_F(Players, ThePagesCannotPlayIsFinalAndTheViewersIsNot) {
  FakeVideo host;
  host.plays = false;
  auto page = player(VideoPlayerKind::page);
  page->start();
  clock->flush();
  EXPECT_TRUE(page->cannotPlay);
  host.plays = true;
  rt::detach(page->open(true), "test open");
  page->currentChanged(false, true);
  page->currentChanged(true, false);
  clock->flush();
  EXPECT_EQ(host.count("open"), 1) << "the page does not ask again";
  EXPECT_TRUE(page->cannotPlay);

  host.plays = false;
  auto viewer = player(VideoPlayerKind::viewer);
  viewer->start();
  clock->flush();
  EXPECT_TRUE(viewer->cannotPlay);
  host.plays = true;
  vault::picturesShut().setValue(true);
  clock->flush();
  vault::picturesShut().setValue(false);
  clock->flush();
  EXPECT_FALSE(viewer->cannotPlay) << "the viewer tries again at the next wake";
  EXPECT_TRUE(viewer->playerId);
}

TEST_F(Players, WithoutAHostEveryViewCannotPlayAndNothingMoreIsAsked) {
  // The desktop: nothing answers the channel.
  rt::Messenger alone;
  int sent = 0;
  alone.setHost([&](const std::string& channel, codec::Bytes) -> rt::Task<rt::Reply> {
    if (channel == kVideoChannel) ++sent;
    co_return std::nullopt;
  });
  controls::videoChannel() = std::make_shared<VideoChannel>(
      [](const std::string&, codec::Value args) { return args; }, &alone);
  for (const auto kind : {VideoPlayerKind::viewer, VideoPlayerKind::page, VideoPlayerKind::clip}) {
    auto p = player(kind);
    p->start();
    clock->flush();
    EXPECT_TRUE(p->cannotPlay);
    p->toggle();
    p->tap();
    p->scrubStart(0.5);
    p->scrubEnd();
    rt::detach(p->read(), "test read");
    clock->advance(1'000);
    p->end();
    clock->flush();
  }
  EXPECT_EQ(sent, 3) << "one open each, nothing after it";
}

TEST_F(Players, TheFilesKeyReachesTheHostAndNoErrorReport) {
  const codec::Bytes key = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18};
  const std::string keyText = "a1b2c3d4";
  controls::videoChannel() = std::make_shared<VideoChannel>([key](const std::string&, codec::Value args) {
    if (auto* m = std::get_if<codec::Map>(&args.v)) m->push_back({codec::Value("key"), codec::Value(key)});
    return args;
  });
  std::vector<std::string> reported;
  const rt::ErrorReporter before = rt::errorReporter();
  rt::setErrorReporter([&](const char* label, std::exception_ptr e) {
    reported.push_back(std::string(label) + ": " + rt::errorText(e));
  });
  FakeVideo host;
  codec::Bytes heard;
  host.onOpen = [&](const codec::MethodCall& c) {
    if (const auto* k = c.arguments.get("key"); k && k->asBytes()) heard = *k->asBytes();
  };
  // A host that fails with the key it was given in its error.
  host.plays = false;
  host.failText = "cannot open {path: /media/clip.mp4, key: " + keyText + "...}";
  auto p = player(VideoPlayerKind::viewer);
  p->start();
  clock->flush();
  rt::setErrorReporter(before);
  EXPECT_EQ(heard, key) << "the host gets the key";
  EXPECT_TRUE(p->cannotPlay);
  for (const std::string& r : reported) EXPECT_EQ(r.find(keyText), std::string::npos) << r;
  EXPECT_TRUE(reported.empty()) << "a failed open reports nothing";
}

}  // namespace video_player_test
