// The shared-pictures section: its tile side, the "+N" on the fourth tile,
// and its three states drawn headless (waiting, none, some).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/sealed_picture.h"
#include "controls/shared_media.h"
#include "runtime/clock.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/navigator.h"

namespace shared_media_test {

using namespace velmo;
using namespace velmo::controls;
using namespace velmo::ui;

int countSealed(Node* n) {
  if (!n) return 0;
  int count = dynamic_cast<const SealedPicture*>(&n->element()) ? 1 : 0;
  n->visitChildNodes([&](Node& c) { count += countSealed(&c); });
  return count;
}

Node* firstSealed(Node* n) {
  if (!n) return nullptr;
  if (dynamic_cast<const SealedPicture*>(&n->element())) return n;
  Node* found = nullptr;
  n->visitChildNodes([&](Node& c) {
    if (!found) found = firstSealed(&c);
  });
  return found;
}

TEST(SharedMediaRules, TileSideAndTheMoreCount) {
  EXPECT_DOUBLE_EQ(sharedTileSide(418), 100);
  EXPECT_DOUBLE_EQ(sharedTileSide(10), 0);
  struct Case {
    int position;
    std::int64_t count, more;
  };
  for (const Case& c : std::vector<Case>{{3, 5, 2}, {3, 4, 0}, {2, 9, 0}, {3, 1'234, 1'231}, {0, 5, 0}}) {
    EXPECT_EQ(sharedMoreAt(c.position, c.count), c.more) << c.position << " of " << c.count;
  }
}

struct Section {
  rt::ScopedVirtualClock clock;
  HeadlessHost host{{418, 400}};
  int opened = 0;
  void show(std::vector<std::string> paths, std::int64_t count, bool loaded, bool openable = true) {
    std::function<void()> open;
    if (openable) open = [this] { ++opened; };
    El section = make<SharedMediaSection>({.paths = std::move(paths), .count = count, .loaded = loaded, .onOpen = open});
    host.setRoot(make<Navigator>({.initialRoutes = {pageRoute([section](BuildContext&) {
                                    return align(Alignment::topLeft, sizedBox(418, 400, Column({.children = {section}})));
                                  })}}));
    host.settle();
  }
  std::vector<std::string> paths(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("/media/p" + std::to_string(i) + ".jpg");
    return out;
  }
};

TEST(SharedMediaSection, FourTilesWithTheRestCountedOnTheFourth) {
  struct Case {
    int paths;
    std::int64_t count;
    int tiles;
    const char* more;  // none: no overlay
  };
  for (const Case& c : std::vector<Case>{{5, 5, 4, "+2"}, {4, 4, 4, nullptr}, {2, 2, 2, nullptr}, {4, 1'234, 4, "+1,231"}}) {
    SCOPED_TRACE(c.count);
    Section s;
    s.show(s.paths(c.paths), c.count, true);
    EXPECT_EQ(countSealed(s.host.view().rootNode()), c.tiles);
    if (c.more) {
      EXPECT_TRUE(s.host.rectOfLabel(c.more));
    } else {
      for (const char* m : {"+0", "+1", "+2"}) EXPECT_FALSE(s.host.rectOfLabel(m));
    }
    const std::string title = "Shared media · " + std::string(c.count == 1'234 ? "1,234" : std::to_string(c.count));
    EXPECT_TRUE(s.host.rectOfLabel(title));
    Node* tile = firstSealed(s.host.view().rootNode());
    ASSERT_TRUE(tile);
    EXPECT_DOUBLE_EQ(tile->globalRect().width(), 100);
    s.host.tap(tile->globalRect().center());
    s.host.settle();
    EXPECT_EQ(s.opened, 1);
  }
}

TEST(SharedMediaSection, WaitingShowsBlankTilesThatDoNotOpenAndNoneSaysSo) {
  Section s;
  s.show(s.paths(4), 4, false);
  EXPECT_TRUE(s.host.rectOfLabel("Shared media"));
  EXPECT_FALSE(s.host.rectOfLabel("Shared media · 4"));
  EXPECT_EQ(countSealed(s.host.view().rootNode()), 0);
  s.host.tap({50, 80});
  s.host.settle();
  EXPECT_EQ(s.opened, 0);

  Section none;
  none.show({}, 0, true, false);
  EXPECT_TRUE(none.host.rectOfLabel("Nothing shared yet"));
  EXPECT_FALSE(none.host.rectOfLabel("Shared media"));
}

}  // namespace shared_media_test
