// The full-screen viewers drawn headless on virtual time over a navigator:
// the album's paging, counter, arrows and keys (mirrored in right-to-left
// text), its close distances and speeds, the drag's haptic, zooming (a pinch
// ending at 1.005 is not zoomed; a zoomed picture holds the pages still),
// one opening at a time, window secrecy on every way out, reduced motion,
// the flight back to the cell of the item shown; the video views on a
// desktop without a player; the single-picture viewer's taps and secrecy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/db/container.h"
#include "controls/album_grid.h"
#include "controls/album_viewer.h"
#include "controls/decode_px.h"
#include "controls/media_bubbles.h"
#include "controls/photo_viewer.h"
#include "controls/press_scale.h"
#include "controls/sealed_picture.h"
#include "controls/video_viewer.h"
#include "controls/viewer_parts.h"
#include "l10n/app_localizations.h"
#include "l10n/l10n.h"
#include "media/picture_decode.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "tests/controls/viewer_fakes.h"
#include "ui/basic.h"
#include "ui/flights.h"
#include "ui/focus.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/navigator.h"
#include "ui/screen.h"
#include "vault/pictures.h"

namespace viewers_test {

using namespace velmo;
using namespace velmo::controls;
using namespace velmo::ui;
using namespace std::chrono_literals;
using viewerfake::ViewerRig;

template <class S>
S* findStateBelow(Node* n) {
  if (!n) return nullptr;
  if (auto* sn = dynamic_cast<StatefulNode*>(n)) {
    if (auto* s = dynamic_cast<S*>(sn->state())) return s;
  }
  S* found = nullptr;
  n->visitChildNodes([&](Node& c) {
    if (!found) found = findStateBelow<S>(&c);
  });
  return found;
}

template <class S>
int countStatesBelow(Node* n) {
  if (!n) return 0;
  int count = 0;
  if (auto* sn = dynamic_cast<StatefulNode*>(n); sn && dynamic_cast<S*>(sn->state())) ++count;
  n->visitChildNodes([&](Node& c) { count += countStatesBelow<S>(&c); });
  return count;
}

class Links final : public PictureLinks {
 public:
  rt::ValueNotifier<bool>& shut() override { return vault::picturesShut(); }
  std::optional<PictureBlur> blurNow(const std::string&) override { return std::nullopt; }
  void makeBlurSoon(const std::string&) override {}
  void traceDecode(const std::string&, const std::optional<std::string>&) override {}
  std::optional<db::WremContainer> container() override { return db::WremContainer::everyday(); }
  bool coming(const std::string&) override { return false; }
  rt::Notifier& comingChanged() override { return coming_; }
  El arriving() override { return sizedBox(0, 0); }

 private:
  rt::Notifier coming_;
};

// A route whose push fails.
class FailingRoute final : public ModalRoute {
 public:
  using ModalRoute::ModalRoute;
  void install(NavigatorState&) override { throw std::runtime_error("no room for this page"); }
};

constexpr double kW = 800, kH = 600;

class Viewers : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/velmo-viewers-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    docs = tmpl;
    db::setDocumentsDir(docs);
    media = docs + "/media" + db::WremContainer::everyday().folderSuffix();
    std::filesystem::create_directories(media);
    pictureCodec() = mediaPictureCodec();
    savedLinks = pictureLinks();
    pictureLinks() = std::make_shared<Links>();
    vault::picturesShut().setValue(false);
    imageCache().clear();
    hapticSink() = [this](Haptic h) { haptics.push_back(h); };
    wasDesktop = Platform::isDesktop();
    Platform::setDesktop(true);
  }
  void TearDown() override {
    host.reset();
    clock->flush();
    rt::pumpUntil([] { return imageCache().pendingImages() == 0; }, 20s);
    rt::drainPosted();
    imageCache().clear();
    hapticSink() = nullptr;
    Platform::setDesktop(wasDesktop);
    pictureLinks() = savedLinks;
    pictureCodec() = {};
    std::filesystem::remove_all(docs);
  }

  // Three small pictures in the sealed store.
  std::vector<std::string> pictures(int n = 3, const char* size = "64x48") {
    static const char* colours[] = {"#20C040", "#C04020", "#2040C0", "#C0C020"};
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
      const std::string path = media + "/p" + std::to_string(i) + ".png";
 const std::string cmd = "convert -size " + std::string(size) + " xc:'" + std::string(colours[i % 4]) + "' '" + path + "' >/dev/null 2>&1";
      EXPECT_EQ(std::system(cmd.c_str()), 0) << "ImageMagick";
      out.push_back(path);
    }
    return out;
  }
  static std::vector<AlbumItem> itemsOf(const std::vector<std::string>& paths) {
    std::vector<AlbumItem> items;
    for (const auto& p : paths) items.push_back({p, false});
    return items;
  }

  // The first page: `cells` heroes in a row with the albums' tags (80 wide, 20 apart).
  void show(std::vector<std::string> cells = {}, TextDirection direction = TextDirection::ltr, bool still = false) {
    host = std::make_unique<HeadlessHost>(Size{kW, kH});
    std::vector<El> row;
    for (const auto& path : cells) {
      row.push_back(padding(EdgeInsets::all(10),
                            make<Hero>({.tag = albumHeroTag(path), .child = sizedBox(80, 60, coloredBox(Color(0xFF336699)))})));
    }
    El first = keyed(Key(opener), coloredBox(Color(0xFF101010), align(Alignment::topLeft, Row({.children = row}))));
    ScreenInfo info;
    info.size = {kW, kH};
    info.disableAnimations = still;
    host->setRoot(screenScope(
        info, directionality(direction, heroControllerScope(&heroes, make<Navigator>(Key(nav), {.initialRoutes = {pageRoute(
                                                                                           [first](BuildContext&) { return first; })}})))));
    host->settle();
  }
  BuildContext& ctx() { return *opener.currentContext(); }
  NavigatorState& navigator() { return *nav.currentState<NavigatorState>(); }
  void settleAll() {
    for (int i = 0; i < 3; ++i) {
      rt::pumpUntil([] { return imageCache().pendingImages() == 0; }, 20s);
      rt::drainPosted();
      host->settle();
    }
  }
  AlbumViewerState* album() { return findStateBelow<AlbumViewerState>(host->view().rootNode()); }
  PhotoViewerState* photo() { return findStateBelow<PhotoViewerState>(host->view().rootNode()); }
  bool shows(const std::string& label) { return host->rectOfLabel(label).has_value(); }
  rt::Task<void> openTheAlbum(std::vector<AlbumItem> items, int start, bool secure = false) {
    auto t = openAlbum(ctx(), std::move(items), start, secure);
    settleAll();
    return t;
  }
  int count(Haptic h) const { return static_cast<int>(std::count(haptics.begin(), haptics.end(), h)); }

  rt::ScopedVirtualClock clock;
  ViewerRig rig;
  std::string docs, media;
  std::shared_ptr<PictureLinks> savedLinks;
  std::vector<Haptic> haptics;
  bool wasDesktop = false;
  HeroController heroes;
  GlobalKey nav{"viewers navigator"}, opener{"opener"};
  std::unique_ptr<HeadlessHost> host;
};

// ---- the album ------------------------------------------------------------------------------------------------

TEST_F(Viewers, TheAlbumPagesWithItsKeysAndArrowsAndCountsWhereItIs) {
  const auto paths = pictures();
  show();
  auto closed = openTheAlbum(itemsOf(paths), 0);
  ASSERT_TRUE(album());
  EXPECT_TRUE(shows("1 of 3"));
  EXPECT_TRUE(shows("Close"));
  auto next = host->rectOfLabel("Next");
  ASSERT_TRUE(next);
  EXPECT_GT(next->center().dx, kW / 2) << "Next at the end edge";

  host->key(keys::Right);
  settleAll();
  EXPECT_EQ(album()->at(), 1);
  EXPECT_TRUE(shows("2 of 3"));
  EXPECT_EQ(count(Haptic::selectionClick), 1);

  host->tap(host->rectOfLabel("Next")->center());
  settleAll();
  EXPECT_TRUE(shows("3 of 3"));
  host->key(keys::Right);  // at the end: nothing
  settleAll();
  EXPECT_EQ(album()->at(), 2);
  host->key(keys::Left);
  settleAll();
  EXPECT_TRUE(shows("2 of 3"));
  host->tap(host->rectOfLabel("Previous")->center());
  settleAll();
  EXPECT_EQ(album()->at(), 0);

  host->key(keys::Escape);
  settleAll();
  EXPECT_FALSE(album());
  EXPECT_TRUE(closed.done());
}

TEST_F(Viewers, OneItemHasNoArrowsAndTheKeysDoNothing) {
  const auto paths = pictures(1);
  show();
  auto closed = openTheAlbum(itemsOf(paths), 0);
  EXPECT_TRUE(shows("1 of 1"));
  EXPECT_FALSE(shows("Next"));
  EXPECT_FALSE(shows("Previous"));
  host->key(keys::Right);
  host->key(keys::Left);
  settleAll();
  EXPECT_EQ(album()->at(), 0);
  EXPECT_TRUE(haptics.empty());
}

TEST_F(Viewers, TheCounterGroupsItsDigitsAndTheStartIsClampedToTheList) {
  std::vector<AlbumItem> many;
  for (int i = 0; i < 2000; ++i) many.push_back({media + "/gone" + std::to_string(i) + ".png", false});
  struct Case {
    int start;
    const char* counter;
  };
  for (const Case& c : std::vector<Case>{{1233, "1,234 of 2,000"}, {5000, "2,000 of 2,000"}, {-3, "1 of 2,000"}}) {
    SCOPED_TRACE(c.counter);
    show();
    auto closed = openTheAlbum(many, c.start);
    EXPECT_TRUE(shows(c.counter));
    album()->close();
    settleAll();
    EXPECT_TRUE(closed.done());
  }
}

TEST_F(Viewers, AnEmptyAlbumOpensNothingAndASecondOpeningWhileTheFirstDecodesIsDropped) {
  const auto paths = pictures();
  show();
  auto nothing = openAlbum(ctx(), {}, 0);
  EXPECT_TRUE(nothing.done());
  EXPECT_EQ(navigator().history().size(), 1u);

  auto first = openAlbum(ctx(), itemsOf(paths), 0);
  EXPECT_TRUE(albumOpening()) << "the first is decoding its picture";
  auto second = openAlbum(ctx(), itemsOf(paths), 2);
  EXPECT_TRUE(second.done()) << "dropped at once";
  settleAll();
  EXPECT_FALSE(albumOpening());
  EXPECT_EQ(navigator().history().size(), 2u);
  EXPECT_EQ(countStatesBelow<AlbumViewerState>(host->view().rootNode()), 1);
  EXPECT_TRUE(shows("1 of 3"));
}

TEST_F(Viewers, RightToLeftTheRightKeyGoesBackAndPreviousSitsOnTheRight) {
  const auto paths = pictures();
  show({}, TextDirection::rtl);
  auto closed = openTheAlbum(itemsOf(paths), 1);
  auto previous = host->rectOfLabel("Previous");
  ASSERT_TRUE(previous);
  EXPECT_GT(previous->center().dx, kW / 2);
  host->key(keys::Right);
  settleAll();
  EXPECT_EQ(album()->at(), 0);
  host->key(keys::Left);
  settleAll();
  host->key(keys::Left);
  settleAll();
  EXPECT_EQ(album()->at(), 2);
}

TEST_F(Viewers, ADragClosesBeyondItsDistanceOrSpeedAndOtherwiseSpringsBack) {
  const auto paths = pictures(1);
  struct Case {
    double offset, velocity;
    bool closes;
  };
  for (const Case& c : std::vector<Case>{{111, 0, true},
                                         {100, 1000, true},
                                         {100, 500, false},
                                         {110, 0, false},
                                         {110.5, 0, true},
                                         {100, 900, false},
                                         {-100, -1000, true},
                                         {-111, 0, true}}) {
    SCOPED_TRACE(std::to_string(c.offset) + " at " + std::to_string(c.velocity));
    show();
    auto closed = openTheAlbum(itemsOf(paths), 0);
    AlbumViewerState* a = album();
    ASSERT_TRUE(a);
    a->dragUpdate(c.offset / 2);
    a->dragUpdate(c.offset / 2);
    a->dragEnd(c.velocity);
    settleAll();
    if (c.closes) {
      EXPECT_TRUE(closed.done());
      EXPECT_FALSE(album());
    } else {
      ASSERT_TRUE(album());
      EXPECT_EQ(album()->drag().offset, 0) << "sprung back";
      EXPECT_FALSE(album()->drag().pastThreshold);
      album()->close();
      settleAll();
    }
  }
}

TEST_F(Viewers, ADragOnTheScreenMovesTheAlbumAndEachCrossingOutGivesOneHaptic) {
  const auto paths = pictures(1);
  show();
  auto closed = openTheAlbum(itemsOf(paths), 0);
  AlbumViewerState* a = album();
  a->dragUpdate(60);
  a->dragUpdate(60);  // out past 110
  a->dragUpdate(-30);
  a->dragUpdate(-20);  // back in
  a->dragUpdate(45);   // out again
  EXPECT_EQ(count(Haptic::lightImpact), 2);
  a->dragEnd(0);
  settleAll();
  EXPECT_TRUE(closed.done());

  // A slow touch drag of 150 down closes it as well.
  haptics.clear();
  auto again = openTheAlbum(itemsOf(paths), 0);
  host->drag({kW / 2, 200}, {kW / 2, 350}, 30, 60, PointerDevice::touch);
  settleAll();
  EXPECT_TRUE(again.done());
  EXPECT_EQ(count(Haptic::lightImpact), 1);
}

TEST_F(Viewers, APinchEndingAt1005IsNotZoomedAndAZoomedPictureHoldsThePagesStill) {
  const auto paths = pictures();
  show();
  auto closed = openTheAlbum(itemsOf(paths), 0);
  const Offset mid{kW / 2, kH / 2};
  host->pinch(mid, PinchPhase::begin, 1);
  host->pinch(mid, PinchPhase::update, 1.005);
  host->pinch(mid, PinchPhase::end, 1.005);
  settleAll();
  auto* page = findStateBelow<PhotoPageState>(host->view().rootNode());
  ASSERT_TRUE(page);
  EXPECT_GT(maxAxisScale(page->matrix().value()), 1.004);
  EXPECT_FALSE(page->zoomed());
  EXPECT_FALSE(album()->zoomed());

  host->pinch(mid, PinchPhase::begin, 1);
  host->pinch(mid, PinchPhase::update, 2);
  host->pinch(mid, PinchPhase::end, 2);
  settleAll();
  EXPECT_TRUE(album()->zoomed());
  host->drag({kW - 100, kH / 2}, {100, kH / 2}, 10, 16, PointerDevice::touch);
  settleAll();
  EXPECT_EQ(album()->at(), 0) << "no paging while zoomed";
  host->drag({kW / 2, 150}, {kW / 2, 400}, 10, 16, PointerDevice::touch);
  settleAll();
  EXPECT_EQ(album()->drag().offset, 0) << "no drag to close while zoomed";
  EXPECT_FALSE(closed.done());

  // The hidden arrow takes no tap: the tap reaches the picture, which zooms back.
  host->tap(host->rectOfLabel("Next")->center());
  host->advance(400);
  settleAll();
  EXPECT_EQ(album()->at(), 0);
  EXPECT_FALSE(album()->zoomed());
  host->key(keys::Right);
  settleAll();
  EXPECT_EQ(album()->at(), 1);
}

TEST_F(Viewers, ADoubleTapZoomsTwoAndAHalfTimesAboutThePointAndASecondOneBack) {
  const auto paths = pictures(1, "1600x1200");
  show();
  auto closed = openTheAlbum(itemsOf(paths), 0);
  auto* page = findStateBelow<PhotoPageState>(host->view().rootNode());
  ASSERT_TRUE(page);
  // The picture (1600 x 1200) fills the screen: 800 x 600.
  const Offset at{200, 150};
  host->tap(at, kPrimaryButton, PointerDevice::touch);
  host->advance(40);
  host->tap(at, kPrimaryButton, PointerDevice::touch);
  settleAll();
  EXPECT_TRUE(page->zoomed());
  const Matrix m = page->matrix().value();
  EXPECT_NEAR(maxAxisScale(m), 2.5, 1e-9);
  const Offset kept = m.apply(at);
  EXPECT_NEAR(kept.dx, at.dx, 1e-6);
  EXPECT_NEAR(kept.dy, at.dy, 1e-6);
  EXPECT_EQ(count(Haptic::selectionClick), 1);
  host->tap(at, kPrimaryButton, PointerDevice::touch);
  host->advance(40);
  host->tap(at, kPrimaryButton, PointerDevice::touch);
  settleAll();
  EXPECT_FALSE(page->zoomed());
  EXPECT_NEAR(maxAxisScale(page->matrix().value()), 1, 1e-9);
}

TEST_F(Viewers, AnAlbumWithAVideoIsSecretAndTheCountComesBackOnEveryWayOut) {
  auto paths = pictures(1);
  std::vector<AlbumItem> withVideo = {{paths[0], false}, {media + "/v.mp4", true}};
  show();

  // Closed by its key.
  auto closed = openTheAlbum(withVideo, 0);
  EXPECT_EQ(rig.host->secure, 1) << "a video makes the album secret";
  host->key(keys::Escape);
  settleAll();
  EXPECT_EQ(rig.host->secure, 0);

  // Not secret without a video or the caller's asking.
  auto plain = openTheAlbum(itemsOf(paths), 0);
  EXPECT_EQ(rig.host->secure, 0);
  album()->close();
  settleAll();

  // Taken out under it, and the whole navigator renewed.
  auto removed = openTheAlbum(itemsOf(paths), 0, true);
  EXPECT_EQ(rig.host->secure, 1);
  navigator().removeRoute(navigator().history().back());
  settleAll();
  EXPECT_TRUE(removed.done());
  EXPECT_EQ(rig.host->secure, 0);
  auto renewed = openTheAlbum(withVideo, 1);
  EXPECT_EQ(rig.host->secure, 1);
  navigator().renew({pageRoute([](BuildContext&) { return sizedBox(10, 10); })});
  settleAll();
  EXPECT_TRUE(renewed.done());
  EXPECT_EQ(rig.host->secure, 0);
}

TEST_F(Viewers, AFailedPushTakesTheSecrecyBackAndPassesTheErrorOn) {
  show();
  ModalRoute::Props p;
  p.builder = [](BuildContext&) { return sizedBox(10, 10); };
  auto failing = pushViewer(ctx(), std::make_shared<FailingRoute>(std::move(p)), true);
  settleAll();
  ASSERT_TRUE(failing.done());
  EXPECT_TRUE(failing.failed());
  EXPECT_EQ(rig.host->secure, 0);
}

TEST_F(Viewers, UnderReducedMotionTheAlbumFadesInWithoutAFlight) {
  const auto paths = pictures();
  for (const bool still : {false, true}) {
    SCOPED_TRACE(still ? "reduced motion" : "motion");
    show(paths, TextDirection::ltr, still);
    auto closed = openAlbum(ctx(), itemsOf(paths), 0);
    rt::pumpUntil([] { return imageCache().pendingImages() == 0; }, 20s);
    rt::drainPosted();
    host->advance(100);
    EXPECT_EQ(heroes.flying(albumHeroTag(paths[0])), !still);
    Route* top = navigator().current();
    ASSERT_TRUE(top && top->animation());
    // 200 ms in under reduced motion (a fade), 280 otherwise.
    const double expected = still ? 0.5 : 100.0 / 280.0;
    EXPECT_NEAR(top->animation()->value(), expected, 0.1);
    settleAll();
    album()->close();
    host->advance(90);
    EXPECT_NEAR(top->animation()->value(), still ? 0.5 : 1 - 90.0 / 240.0, 0.1);
    settleAll();
    EXPECT_TRUE(closed.done());
  }
}

TEST_F(Viewers, AfterASwipeClosingFliesBackToTheCellOfTheItemShown) {
  const auto paths = pictures();
  show(paths);
  auto closed = openTheAlbum(itemsOf(paths), 0);
  host->key(keys::Right);
  settleAll();
  ASSERT_EQ(album()->at(), 1);
  album()->close();
  host->advance(60);
  EXPECT_FALSE(heroes.flying(albumHeroTag(paths[0])));
  ASSERT_TRUE(heroes.flying(albumHeroTag(paths[1])));
  for (const auto& f : heroes.flights()) {
    if (f.tag != albumHeroTag(paths[1])) continue;
    EXPECT_EQ(f.direction, HeroFlightDirection::pop);
    // The second cell: 10 + 80 + 10 + 10 in, 10 down, 80 x 60.
    EXPECT_EQ(f.destination, Rect::fromLTWH(110, 10, 80, 60));
  }
  settleAll();
  EXPECT_TRUE(closed.done());
}

// ---- videos on a desktop without a player --------------------------------------------------------------------

TEST_F(Viewers, TheAlbumsVideoPageSaysItCannotPlay) {
  show();
  auto closed = openTheAlbum({{media + "/v.mp4", true}}, 0);
  EXPECT_TRUE(shows(loc::l10n().videoViewerCannotPlayShown()));
  EXPECT_EQ(rig.host->secure, 1);
}

TEST_F(Viewers, TheVideoViewerOffersAnotherAppOrSaysTheChatKeepsItsFiles) {
  for (const bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "kept" : "not kept");
    show();
    auto closed = openVideo(ctx(), "clip.mp4", media + "/v.mp4", kept, media::KeptIn::group);
    settleAll();
    EXPECT_EQ(rig.host->secure, 1);
    EXPECT_TRUE(shows(loc::l10n().videoViewerCannotPlayShown()));
    EXPECT_EQ(shows("Open in another app"), !kept);
    EXPECT_EQ(shows(keptOpenLine(media::KeptIn::group)), kept);
    auto close = host->rectOfLabel("Close");
    ASSERT_TRUE(close);
    host->tap(close->center());
    settleAll();
    EXPECT_TRUE(closed.done());
    EXPECT_EQ(rig.host->secure, 0);
  }
}

// ---- the single picture ---------------------------------------------------------------------------------------

TEST_F(Viewers, APhotoClosesOnATapUnlessZoomedAndOnlyOnce) {
  const auto paths = pictures(1);
  show();
  auto closed = openPhoto(ctx(), paths[0], 12, false, photoHeroTag(paths[0], "chat"));
  EXPECT_TRUE(photoOpening());
  auto dropped = openPhoto(ctx(), paths[0]);
  EXPECT_TRUE(dropped.done());
  settleAll();
  ASSERT_TRUE(photo());
  EXPECT_EQ(navigator().history().size(), 2u);
  EXPECT_EQ(rig.host->secure, 0) << "not asked for";

  photo()->matrix().setValue(Matrix::scaling(2, 2));
  photo()->doubleTap();  // zoomed: back to 1
  settleAll();
  photo()->matrix().setValue(Matrix::scaling(2, 2));
  host->pinch({kW / 2, kH / 2}, PinchPhase::begin, 1);
  host->pinch({kW / 2, kH / 2}, PinchPhase::end, 1);
  settleAll();
  ASSERT_TRUE(photo()->zoomed());
  host->tap({kW / 2, kH / 2});
  host->advance(400);
  settleAll();
  ASSERT_TRUE(photo());
  EXPECT_FALSE(photo()->zoomed()) << "the first tap zooms back";
  host->tap({kW / 2, kH / 2});
  host->advance(400);
  photo()->close();  // a second close during the first
  settleAll();
  EXPECT_TRUE(closed.done());
  EXPECT_EQ(navigator().history().size(), 1u) << "one page popped";
}

TEST_F(Viewers, APhotoAskedSecretIsSecretForExactlyItsPage) {
  const auto paths = pictures(1);
  show();
  auto closed = openPhoto(ctx(), paths[0], 0, true);
  settleAll();
  EXPECT_EQ(rig.host->secure, 1);
  EXPECT_TRUE(navigator().maybePop());  // the system's back
  settleAll();
  EXPECT_TRUE(closed.done());
  EXPECT_EQ(rig.host->secure, 0);
}

TEST_F(Viewers, APhotoDragsToCloseLikeTheAlbum) {
  const auto paths = pictures(1);
  show();
  for (const double velocity : {500.0, 1000.0}) {
    auto closed = openPhoto(ctx(), paths[0]);
    settleAll();
    photo()->dragUpdate(100);
    photo()->dragEnd(velocity);
    settleAll();
    EXPECT_EQ(closed.done(), velocity > 900);
    if (!closed.done()) {
      EXPECT_EQ(photo()->drag().offset, 0);
      photo()->close();
      settleAll();
    }
  }
}

}  // namespace viewers_test
