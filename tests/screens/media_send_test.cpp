// The review screen of picked media: the cap and its toast, the title and the
// strip, removing, reordering, adding, sending once, the caption, the
// protection's one secrecy count and the videos handed back; then the screen
// itself, headless: its names for screen readers, a long-press drag in the
// strip and the send.
#include <gtest/gtest.h>

#include <any>
#include <optional>
#include <string>
#include <vector>

#include "controls/media_send_theme.h"
#include "controls/motion.h"
#include "l10n/desk_words.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "screens/media_send_screen.h"
#include "tests/controls/viewer_fakes.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/navigator.h"

namespace media_send_test {

using namespace velmo;
using namespace velmo::screens;

PickedMedia photo(std::uint8_t n) { return PickedMedia{.bytes = std::vector<std::uint8_t>{n}, .path = std::nullopt}; }
PickedMedia video(const std::string& name) { return PickedMedia{.bytes = std::nullopt, .path = "/tmp/picks/" + name}; }

std::vector<PickedMedia> photos(int n) {
  std::vector<PickedMedia> out;
  for (int i = 0; i < n; ++i) out.push_back(photo(static_cast<std::uint8_t>(i)));
  return out;
}

// What the model told its screen.
struct Review {
  explicit Review(MediaSendAsk ask) {
    ask.onDiscard = [this](std::vector<std::string> files) {
      ++discards;
      discarded.insert(discarded.end(), files.begin(), files.end());
    };
    MediaSendModel::Face face;
    face.close = [this](std::optional<MediaSendResult> r) {
      ++closes;
      result = std::move(r);
    };
    face.toast = [this](std::string t) { toasts.push_back(std::move(t)); };
    face.movePage = [this](int page, bool) { moves.push_back(page); };
    face.still = [this] { return still; };
    face.caption = [this] { return caption; };
    model = std::make_unique<MediaSendModel>(std::move(ask), std::move(face));
    model->start();
  }
  ~Review() { model->end(); }
  // The bytes (photos) or file names (videos) of the live entries, in order.
  std::vector<std::string> order() const {
    std::vector<std::string> out;
    for (int i = 0; i < model->liveCount(); ++i) {
      const auto& m = model->liveAt(i)->media;
      out.push_back(m.bytes ? std::to_string((*m.bytes)[0]) : m.path->substr(m.path->rfind('/') + 1));
    }
    return out;
  }
  std::string selected() const { return order().at(static_cast<std::size_t>(model->index())); }

  rt::ScopedVirtualClock clock;
  viewerfake::ViewerRig rig;
  std::unique_ptr<MediaSendModel> model;
  int closes = 0, discards = 0;
  std::optional<MediaSendResult> result;
  std::vector<std::string> toasts, discarded;
  std::vector<int> moves;
  std::string caption;
  bool still = false;
};

TEST(MediaSendModel, TheCapKeepsOneToThirtyAndTellsOfWhatWasLeftOutAfterTheFirstFrame) {
  struct Case {
    int maxCount, picked, max, shown;
    bool toast;
  };
  for (const Case& c : std::vector<Case>{{0, 3, 1, 1, true}, {-4, 1, 1, 1, false}, {31, 35, 30, 30, true},
                                         {12, 12, 12, 12, false}, {30, 35, 30, 30, true}}) {
    SCOPED_TRACE(testing::Message() << "max " << c.maxCount << ", picked " << c.picked);
    Review r({.picked = photos(c.picked), .maxCount = c.maxCount});
    EXPECT_EQ(r.model->max(), c.max);
    EXPECT_EQ(r.model->liveCount(), c.shown);
    EXPECT_TRUE(r.toasts.empty()) << "nothing before the first frame";
    r.model->firstFrame();
    if (c.toast) {
      EXPECT_EQ(r.toasts, std::vector<std::string>{"Up to " + std::to_string(c.max) + " at a time"});
    } else {
      EXPECT_TRUE(r.toasts.empty());
    }
  }
}

TEST(MediaSendModel, TheTitleAndTheStripFollowTheLiveEntries) {
  struct Case {
    const char* what;
    std::vector<PickedMedia> picked;
    bool more;
    std::string title;
    bool strip;
  };
  const std::vector<Case> cases{
      {"one photo, no adding", {photo(1)}, false, "Send photo", false},
      {"one video, no adding", {video("a.mp4")}, false, "Send video", false},
      {"one photo with adding", {photo(1)}, true, "Send photo", true},
      {"three", {photo(1), video("a.mp4"), photo(2)}, false, "1 of 3", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MediaSendAsk ask{.picked = c.picked};
    if (c.more) ask.onMore = [] { return rt::ready(std::vector<PickedMedia>{}); };
    Review r(std::move(ask));
    EXPECT_EQ(r.model->title(), c.title);
    EXPECT_EQ(r.model->stripShown(), c.strip);
    EXPECT_EQ(r.model->addShown(), c.more);
  }
  Review r({.picked = {photo(1), video("a.mp4"), photo(2)}});
  r.model->show(1);
  EXPECT_EQ(r.model->title(), "2 of 3");
  EXPECT_EQ(r.model->thumbLabel(1), "Video, 2 of 3");
  EXPECT_EQ(r.model->thumbLabel(2), "Photo, 3 of 3");
}

TEST(MediaSendModel, RemovingSelectsTheNextOrTheNewLastAndTheEntryShrinksOutFirst) {
  {
    SCOPED_TRACE("the middle one");
    Review r({.picked = photos(3)});
    r.model->show(1);
    r.model->remove(1);
    EXPECT_EQ(r.order(), (std::vector<std::string>{"0", "2"}));
    EXPECT_EQ(r.selected(), "2") << "the one that followed";
    EXPECT_EQ(r.model->items().size(), 3U) << "still shrinking out";
    EXPECT_TRUE(r.model->items()[1].removed);
    r.clock->advance(299);
    EXPECT_EQ(r.model->items().size(), 3U);
    r.clock->advance(1);
    EXPECT_EQ(r.model->items().size(), 2U);
    EXPECT_EQ(r.closes, 0);
  }
  {
    SCOPED_TRACE("the last one, under reduced motion");
    Review r({.picked = photos(3)});
    r.still = true;
    r.model->show(2);
    r.model->remove(2);
    EXPECT_EQ(r.selected(), "1") << "the new last";
    EXPECT_EQ(r.model->items().size(), 2U) << "gone at once";
    r.model->remove(5);
    r.model->remove(-1);
    EXPECT_EQ(r.model->liveCount(), 2) << "outside the live range: nothing";
  }
  {
    SCOPED_TRACE("the only one");
    Review r({.picked = {video("a.mp4")}});
    r.model->remove(0);
    EXPECT_EQ(r.closes, 1);
    EXPECT_FALSE(r.result) << "closed without a result";
    r.model->end();
    EXPECT_EQ(r.discarded, std::vector<std::string>{"/tmp/picks/a.mp4"});
  }
}

TEST(MediaSendModel, AReorderKeepsTheSelectionOnItsEntryAndCountsEntriesShrinkingOut) {
  Review r({.picked = photos(3)});
  r.model->reorder(0, 3);  // the first dropped behind the third
  EXPECT_EQ(r.order(), (std::vector<std::string>{"1", "2", "0"}));
  EXPECT_EQ(r.model->index(), 2);
  EXPECT_EQ(r.selected(), "0");
  EXPECT_EQ(r.moves.back(), 2) << "the page view follows";

  r.model->remove(0);  // "1" shrinks out but still has its strip position
  ASSERT_EQ(r.model->items().size(), 3U);
  r.model->reorder(2, 1);  // "0" before "2", counting the one shrinking out
  EXPECT_EQ(r.order(), (std::vector<std::string>{"0", "2"}));
  EXPECT_EQ(r.selected(), "0");
  r.model->reorder(7, 0);
  EXPECT_EQ(r.order(), (std::vector<std::string>{"0", "2"})) << "a position outside the strip: nothing";
}

TEST(MediaSendModel, AddingKeepsToTheRoomTellsOfTheCutAndSelectsTheFirstAdded) {
  int asked = 0;
  Review r({.picked = {photo(0)},
            .onMore = [&asked]() -> rt::Task<std::vector<PickedMedia>> {
              ++asked;
              co_return std::vector<PickedMedia>{photo(10), video("b.mp4"), video("c.mp4"), photo(11)};
            },
            .maxCount = 3});
  rt::detach(r.model->more(), "test more");
  r.clock->flush();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(r.order(), (std::vector<std::string>{"0", "10", "b.mp4"}));
  EXPECT_EQ(r.toasts, std::vector<std::string>{"Up to 3 at a time"});
  EXPECT_EQ(r.selected(), "10");
  EXPECT_TRUE(r.model->items()[1].fresh);
  EXPECT_FALSE(r.model->items()[0].fresh);
  EXPECT_FALSE(r.model->addShown()) << "full: no add tile";
  EXPECT_FALSE(r.model->picking());
  // The video that did not fit is handed back too.
  r.model->end();
  EXPECT_EQ(r.discarded, (std::vector<std::string>{"/tmp/picks/b.mp4", "/tmp/picks/c.mp4"}));
}

TEST(MediaSendModel, AFailingPickLeavesTheScreenAsItWasAndAddingWorksAgain) {
  bool fail = true;
  Review r({.picked = {photo(0)}, .onMore = [&fail]() -> rt::Task<std::vector<PickedMedia>> {
              if (fail) throw std::runtime_error("picker gone");
              co_return std::vector<PickedMedia>{photo(1)};
            }});
  auto first = r.model->more();
  r.clock->flush();
  EXPECT_TRUE(first.failed()) << "the failure passes on";
  EXPECT_FALSE(r.model->picking());
  EXPECT_EQ(r.model->liveCount(), 1);
  fail = false;
  rt::detach(r.model->more(), "test more");
  r.clock->flush();
  EXPECT_EQ(r.model->liveCount(), 2);
}

TEST(MediaSendModel, SendingClosesOnceWithTheTrimmedCaptionAfterTheCheck) {
  {
    SCOPED_TRACE("a double send; a blank caption");
    Review r({.picked = photos(2)});
    r.caption = "  \n\t ";
    rt::detach(r.model->send(), "send 1");
    rt::detach(r.model->send(), "send 2");
    r.model->cancel();
    r.clock->flush();
    EXPECT_EQ(r.closes, 1);
    ASSERT_TRUE(r.result);
    EXPECT_EQ(r.result->caption, "");
    EXPECT_EQ(r.result->items.size(), 2U);
    EXPECT_FALSE(r.result->secure);
  }
  {
    SCOPED_TRACE("the check says no, then yes");
    std::vector<bool> answers{false, true};
    std::size_t asked = 0;
    Review r({.picked = photos(2), .confirmSend = [&](std::vector<PickedMedia> items) -> rt::Task<bool> {
                EXPECT_EQ(items.size(), 2U);
                co_return answers.at(asked++);
              }});
    r.caption = "  hello there ";
    rt::detach(r.model->send(), "send no");
    r.clock->flush();
    EXPECT_EQ(r.closes, 0) << "stays open";
    EXPECT_FALSE(r.model->leaving());
    rt::detach(r.model->send(), "send yes");
    r.clock->flush();
    EXPECT_EQ(r.closes, 1);
    ASSERT_TRUE(r.result);
    EXPECT_EQ(r.result->caption, "hello there");
  }
}

TEST(MediaSendModel, TheProtectionHoldsExactlyOneSecrecyCountWhileOn) {
  {
    Review r({.picked = photos(2), .startProtected = true});
    EXPECT_EQ(r.rig.host->secure, 1);
    r.model->toggleSecure();
    EXPECT_EQ(r.rig.host->secure, 0);
    EXPECT_EQ(r.toasts.back(), "Photo protection off");
    r.model->toggleSecure();
    r.model->start();  // applying the same state again takes no second count
    EXPECT_EQ(r.rig.host->secure, 1);
    EXPECT_EQ(r.toasts.back(), "Protected · screenshots are blocked");
    rt::detach(r.model->send(), "send");
    r.clock->flush();
    ASSERT_TRUE(r.result);
    EXPECT_TRUE(r.result->secure);
    r.model->end();
    EXPECT_EQ(r.rig.host->secure, 0) << "given back at the end";
  }
  {
    Review r({.picked = photos(1)});
    EXPECT_FALSE(r.model->toggleShown());
    r.model->toggleSecure();
    EXPECT_EQ(r.rig.host->secure, 0);
    rt::detach(r.model->send(), "send");
    r.clock->flush();
    ASSERT_TRUE(r.result);
    EXPECT_FALSE(r.result->secure);
  }
}

TEST(MediaSendModel, EveryVideoNotSentIsHandedBackOnCancelAndOnSend) {
  std::vector<PickedMedia> picked{video("a.mp4"), photo(1), video("b.mp4")};
  picked.push_back(video("beyond.mp4"));  // beyond the cap of 3
  {
    SCOPED_TRACE("cancel");
    Review r({.picked = picked, .maxCount = 3});
    r.model->cancel();
    r.model->end();
    EXPECT_EQ(r.discarded,
              (std::vector<std::string>{"/tmp/picks/a.mp4", "/tmp/picks/b.mp4", "/tmp/picks/beyond.mp4"}));
  }
  {
    SCOPED_TRACE("send with one video removed");
    Review r({.picked = picked, .maxCount = 3});
    r.model->remove(0);
    rt::detach(r.model->send(), "send");
    r.clock->flush();
    ASSERT_TRUE(r.result);
    ASSERT_EQ(r.result->items.size(), 2U);
    EXPECT_EQ(r.result->items[1].path, "/tmp/picks/b.mp4");
    r.model->end();
    EXPECT_EQ(r.discarded, (std::vector<std::string>{"/tmp/picks/a.mp4", "/tmp/picks/beyond.mp4"}))
        << "the removed one and the one beyond the cap, not the one sent";
    EXPECT_EQ(r.discards, 1);
  }
  {
    SCOPED_TRACE("send of pictures only: nothing to hand back");
    Review r({.picked = photos(2)});
    rt::detach(r.model->send(), "send");
    r.clock->flush();
    r.model->end();
    EXPECT_EQ(r.discards, 0);
  }
}

// ---- the screen, headless ------------------------------------------------------------------------------------------

struct Screen {
  explicit Screen(MediaSendAsk ask) {
    loc::setDesktopFlag(true);
    route = controls::wremRoute(ui::make<MediaSendScreen>(std::move(ask)));
    answer = route->popped();
    host.setRoot(ui::make<ui::Navigator>(
        {.initialRoutes = {ui::pageRoute([](ui::BuildContext&) { return ui::coloredBox(ui::Color(0xFF000000)); }),
                           route}}));
    host.settle();
  }
  ~Screen() {
    host.setRoot(nullptr);
    clock->flush();
    loc::setDesktopFlag(false);
  }
  ui::Offset middleOf(const std::string& label) {
    auto r = host.rectOfLabel(label);
    EXPECT_TRUE(r) << label;
    return r ? r->center() : ui::Offset();
  }
  rt::ScopedVirtualClock clock;
  viewerfake::ViewerRig rig;
  ui::HeadlessHost host{{1280, 720}};
  ui::RoutePtr route;
  rt::Task<std::any> answer;
};

TEST(MediaSendScreen, NamesItsThumbsWithTheirRemoveActionTheCaptionAndSend) {
  Screen s({.picked = {photo(1), photo(2), photo(3), video("d.mp4")}});
  for (const char* name : {"Photo, 1 of 4", "Photo, 2 of 4", "Photo, 3 of 4", "Video, 4 of 4", "Remove",
                           "Add a caption…", "Send", "Back", "1 of 4"}) {
    EXPECT_TRUE(s.host.rectOfLabel(name)) << name;
  }
  EXPECT_FALSE(s.host.rectOfLabel("Protect from screenshots")) << "not offered by the caller";
  EXPECT_FALSE(s.host.rectOfLabel("Add more"));
  s.host.tap(s.middleOf("Photo, 3 of 4"));
  s.host.settle();
  EXPECT_TRUE(s.host.rectOfLabel("3 of 4"));
}

TEST(MediaSendScreen, MoreThanTheCapShowsTheFirstThirtyAndTheToast) {
  Screen s({.picked = photos(35), .onMore = [] { return rt::ready(std::vector<PickedMedia>{}); }});
  EXPECT_TRUE(s.host.rectOfLabel("1 of 30"));
  EXPECT_TRUE(s.host.rectOfLabel("Up to 30 at a time"));
  EXPECT_FALSE(s.host.rectOfLabel("Add more")) << "full by the cap";
}

TEST(MediaSendScreen, ALongPressDragInTheStripReordersAndSendHandsTheOrderBack) {
  Screen s({.picked = {photo(1), photo(2), photo(3)}});
  const ui::Offset from = s.middleOf("Photo, 1 of 3");
  s.host.pointerDown(from, 1, ui::PointerDevice::touch);
  s.host.advance(600);
  const double slot = controls::MediaSendMetrics::thumb + controls::MediaSendMetrics::thumbGap;
  for (int i = 1; i <= 8; ++i) {
    s.host.pointerMove(from + ui::Offset(2 * slot * i / 8, 0), 1, ui::PointerDevice::touch);
    s.host.advance(16);
  }
  s.host.pointerUp(from + ui::Offset(2 * slot, 0), 1, ui::PointerDevice::touch);
  s.host.settle();
  EXPECT_TRUE(s.host.rectOfLabel("3 of 3")) << "the selection followed its entry to the end";
  s.host.tap(s.middleOf("Send"));
  s.host.settle();
  s.clock->flush();
  ASSERT_TRUE(s.answer.done());
  std::any got = s.answer.get();
  auto* r = std::any_cast<std::optional<MediaSendResult>>(&got);
  ASSERT_TRUE(r && *r);
  ASSERT_EQ((*r)->items.size(), 3U);
  EXPECT_EQ((*(*r)->items[0].bytes)[0], 2);
  EXPECT_EQ((*(*r)->items[1].bytes)[0], 3);
  EXPECT_EQ((*(*r)->items[2].bytes)[0], 1);
}

}  // namespace media_send_test
