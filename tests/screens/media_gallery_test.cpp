// The shared-pictures gallery: its columns, the empty view with the count
// line, and a tap opening the viewer secret only for a protected picture.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "controls/photo_viewer.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "screens/media_gallery_screen.h"
#include "tests/controls/viewer_fakes.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/navigator.h"
#include "ui/screen.h"

namespace media_gallery_test {

using namespace velmo;
using namespace velmo::screens;
using namespace velmo::ui;

TEST(GalleryGridRule, DesktopFitsTilesOfAtMost160AndElsewhereThree) {
  struct Case {
    double width;
    bool desktop;
    int columns;
    double side;
  };
  for (const Case& c : std::vector<Case>{{800, true, 5, 157.6}, {164, true, 1, 160}, {166, true, 2, 80},
                                         {400, false, 3, 392.0 / 3}, {1280, true, 8, 157.75}}) {
    const GalleryGrid g = galleryGrid(c.width, c.desktop);
    EXPECT_EQ(g.columns, c.columns) << c.width;
    EXPECT_NEAR(g.side, c.side, 1e-9) << c.width;
    EXPECT_LE(g.side, 160) << c.width;
  }
}

struct Gallery {
  Gallery() : wasDesktop(Platform::isDesktop()) { Platform::setDesktop(false); }
  ~Gallery() { Platform::setDesktop(wasDesktop); }
  bool wasDesktop;
  rt::ScopedVirtualClock clock;
  viewerfake::ViewerRig rig;
  HeadlessHost host{{400, 600}};
  void show(MediaGalleryScreen::Props p) {
    El page = make<MediaGalleryScreen>(std::move(p));
    host.setRoot(make<Navigator>({.initialRoutes = {pageRoute([page](BuildContext&) { return page; })}}));
    host.settle();
  }
};

TEST(MediaGallery, NoPicturesShowsTheEmptyViewAndTheCountLine) {
  Gallery g;
  g.show({.paths = {}, .protectedPaths = {}, .name = "Ada"});
  EXPECT_TRUE(g.host.rectOfLabel("Shared photos"));
  EXPECT_TRUE(g.host.rectOfLabel("0 photos · Ada"));
  EXPECT_TRUE(g.host.rectOfLabel("No photos in this chat yet"));
}

TEST(MediaGallery, ATapOpensTheViewerSecretOnlyForAProtectedPicture) {
  Gallery g;
  g.show({.paths = {"/media/a.jpg", "/media/b.jpg"}, .protectedPaths = {"/media/b.jpg"}, .name = "Ada"});
  EXPECT_TRUE(g.host.rectOfLabel("2 photos · Ada"));
  // Three columns of (400 - 2 - 2 - 4) / 3 wide.
  const double side = 392.0 / 3;
  auto* nav = [&]() -> NavigatorState* {
    NavigatorState* found = nullptr;
    std::function<void(Node&)> walk = [&](Node& n) {
      if (auto* sn = dynamic_cast<StatefulNode*>(&n); sn && !found) found = dynamic_cast<NavigatorState*>(sn->state());
      if (!found) n.visitChildNodes(walk);
    };
    walk(*g.host.view().rootNode());
    return found;
  }();
  ASSERT_TRUE(nav);
  auto countLine = g.host.rectOfLabel("2 photos · Ada");
  ASSERT_TRUE(countLine);
  for (const int column : {0, 1}) {
    SCOPED_TRACE(column);
    // The first row sits right under the bar; its middle is well inside the tiles.
    const Offset at{2 + side / 2 + column * (side + 2), countLine->bottom + 10 + side / 2};
    g.host.tap(at);
    rt::drainPosted();
    g.host.settle();
    EXPECT_EQ(nav->history().size(), 2u);
    EXPECT_EQ(g.rig.host->secure, column == 1 ? 1 : 0);
    nav->pop();
    g.host.settle();
    EXPECT_EQ(g.rig.host->secure, 0);
  }
}

}  // namespace media_gallery_test
