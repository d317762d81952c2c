// File drags: the URI list of a drag turned into local paths, and drop
// targets driven through a view's drag session without a display.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support.h"
#include "ui/drops.h"

namespace {

using namespace velmo::ui;

TEST(DropUris, FileUrisBecomeLocalPathsAndEverythingElseIsRefused) {
  struct Case {
    const char* uri;
    std::optional<std::string> path;
  };
  const std::vector<Case> cases = {
      {"file:///home/me/a.txt", "/home/me/a.txt"},
      {"file://localhost/home/me/a.txt", "/home/me/a.txt"},
      {"FILE://LocalHost/x", "/x"},
      {"file:/home/me/a.txt", "/home/me/a.txt"},
      {"file:///tmp/a%20b%2b.txt", "/tmp/a b+.txt"},
      {"file:///home/u/%C3%A9t%C3%A9.png", "/home/u/\xC3\xA9t\xC3\xA9.png"},
      {"file:///", "/"},
      // Another computer's file is no local path.
      {"file://host.example/srv/data", std::nullopt},
      {"file://127.0.0.1/etc/passwd", std::nullopt},
      {"file://localhost", std::nullopt},
      // Escapes: a NUL would cut the name, an escaped slash would move it, broken escapes are no URI.
      {"file:///etc/passwd%00.png", std::nullopt},
      {"file:///a%2Fb", std::nullopt},
      {"file:///a%2", std::nullopt},
      {"file:///a%zz", std::nullopt},
      {"file:///a%", std::nullopt},
      {"file:///bad%FF%FE", std::nullopt},  // not UTF-8
      {"file:///frag#x", std::nullopt},
      {"file:///q?x=1", std::nullopt},
      {"file:///tab\there", std::nullopt},
      {"file:relative/path", std::nullopt},
      {"file:", std::nullopt},
      {"http://example.com/a.png", std::nullopt},
      {"smb://server/share/a", std::nullopt},
      {"/home/me/a.txt", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pathFromFileUri(c.uri), c.path) << c.uri;
  }
  // A NUL byte in the text itself.
  EXPECT_EQ(pathFromFileUri(std::string_view("file:///a\0b", 11)), std::nullopt);
}

TEST(DropUris, AListKeepsItsOrderSkipsCommentsAndCountsWhatItRefused) {
  const auto got = pathsFromUriList(
      "# dragged from a browser\r\n"
      "file:///one.png\r\n"
      "\r\n"
      "  file:///two%20words.txt  \r\n"
      "https://example.com/three\n"
      "file://elsewhere/four\n"
      "file:///five");
  EXPECT_EQ(got.paths, (std::vector<std::string>{"/one.png", "/two words.txt", "/five"}));
  EXPECT_EQ(got.refused, 2u);

  EXPECT_TRUE(pathsFromUriList("").paths.empty());
  EXPECT_EQ(pathsFromUriList("\n\n# nothing\n").refused, 0u);
  const auto junk = pathsFromUriList(std::string("\x01\x02\xff\n%%%\nfile://", 15));
  EXPECT_TRUE(junk.paths.empty());
  EXPECT_EQ(junk.refused, 3u);
}

// What one target was told, in order.
struct DropLog {
  std::vector<std::string> lines;
  bool takes = true;
  DropTarget::Props props(const std::string& name, El child, bool enabled = true) {
    DropTarget::Props p;
    p.child = std::move(child);
    p.enabled = enabled;
    p.onEnter = [this, name](const DropOffer& o) {
      lines.push_back(name + " enter " + std::to_string(int(o.localPosition.dx)) + "," +
                      std::to_string(int(o.localPosition.dy)));
      return takes;
    };
    p.onOver = [this, name](const DropOffer& o) {
      lines.push_back(name + " over " + std::to_string(int(o.localPosition.dx)) + "," +
                      std::to_string(int(o.localPosition.dy)));
    };
    p.onLeave = [this, name] { lines.push_back(name + " leave"); };
    p.onDrop = [this, name](const DropOffer& o) {
      std::string l = name + " drop";
      for (const auto& path : o.paths) l += " " + path;
      lines.push_back(l);
    };
    return p;
  }
  std::vector<std::string> take() { return std::exchange(lines, {}); }
};

using Lines = std::vector<std::string>;
const std::vector<std::string> kPaths = {"/tmp/a.png", "/tmp/b.txt"};

class DropSessionTest : public ::testing::Test {
 protected:
  // Two targets side by side, A at 0..100 and B at 100..200, over the top 100 pixels.
  void showPair(bool bEnabled = true) {
    host.setRoot(align(Alignment::topStart,
                       Row({.crossAxisAlignment = CrossAxisAlignment::start,
                            .children = {make<DropTarget>(a.props("A", sizedBox(100, 100))),
                                         make<DropTarget>(b.props("B", sizedBox(100, 100), bEnabled))}})));
    host.settle();
  }
  // An outer target O (200 × 200) holding an inner one I at 50..150.
  void showNested() {
    El inner = make<DropTarget>(b.props("I", sizedBox(100, 100)));
    El outer = make<DropTarget>(a.props("O", sizedBox(200, 200, padding(EdgeInsets::all(50), inner))));
    host.setRoot(align(Alignment::topStart, outer));
    host.settle();
  }
  HeadlessHost host{Size{300, 300}};
  DropSession session{host.view()};
  DropLog a, b;
};

TEST_F(DropSessionTest, ADragEntersMovesAndLeavesTheTargetsUnderIt) {
  showPair();
  EXPECT_TRUE(session.over({10, 20}, kPaths));
  EXPECT_TRUE(session.over({30, 40}, kPaths));
  EXPECT_TRUE(session.held());
  EXPECT_EQ(a.take(), (Lines{"A enter 10,20", "A over 30,40"}));

  // Across to B: positions are B's own; A is let go.
  EXPECT_TRUE(session.over({150, 50}, kPaths));
  EXPECT_EQ(a.take(), (Lines{"A leave"}));
  EXPECT_EQ(b.take(), (Lines{"B enter 50,50"}));

  // Off both targets, then out of the window.
  EXPECT_FALSE(session.over({250, 50}, kPaths));
  EXPECT_FALSE(session.held());
  EXPECT_EQ(b.take(), (Lines{"B leave"}));
  session.leave();
  EXPECT_TRUE(a.take().empty());
  EXPECT_TRUE(b.take().empty());

  // A drag that offers no local file is taken by no one.
  EXPECT_FALSE(session.over({10, 10}, {}));
  EXPECT_TRUE(a.take().empty());
}

TEST_F(DropSessionTest, TheDropGoesToTheTargetHoldingItAfterItIsLetGo) {
  showPair();
  ASSERT_TRUE(session.over({10, 10}, kPaths));
  EXPECT_TRUE(session.drop({20, 30}, kPaths));
  EXPECT_EQ(a.take(), (Lines{"A enter 10,10", "A over 20,30", "A leave", "A drop /tmp/a.png /tmp/b.txt"}));
  EXPECT_FALSE(session.held());

  // A drop straight away (no motion first) still enters; one outside every target is not taken.
  EXPECT_TRUE(session.drop({150, 10}, {"/x"}));
  EXPECT_EQ(b.take(), (Lines{"B enter 50,10", "B leave", "B drop /x"}));
  EXPECT_FALSE(session.drop({250, 10}, {"/x"}));
  EXPECT_FALSE(session.drop({10, 10}, {}));
  EXPECT_TRUE(a.take().empty());
  EXPECT_TRUE(b.take().empty());
}

TEST_F(DropSessionTest, ARefusingTargetIsAskedAgainOnlyAfterThePointerLeftIt) {
  a.takes = false;
  showPair();
  EXPECT_FALSE(session.over({10, 10}, kPaths));
  EXPECT_FALSE(session.over({20, 10}, kPaths));
  EXPECT_EQ(a.take(), (Lines{"A enter 10,10"}));

  a.takes = true;
  ASSERT_FALSE(session.over({30, 10}, kPaths));
  EXPECT_TRUE(a.take().empty());
  ASSERT_TRUE(session.over({150, 10}, kPaths));  // over B now
  ASSERT_TRUE(session.over({40, 10}, kPaths));   // back on A: asked again, and it takes the drag
  EXPECT_EQ(a.take(), (Lines{"A enter 40,10"}));
  EXPECT_EQ(b.take(), (Lines{"B enter 50,10", "B leave"}));

  // A drop on a refusing target is not taken; the next drag asks it afresh.
  session.leave();
  a.takes = false;
  EXPECT_FALSE(session.drop({30, 10}, kPaths));
  EXPECT_FALSE(session.over({30, 10}, kPaths));
  EXPECT_EQ(a.take(), (Lines{"A leave", "A enter 30,10", "A enter 30,10"}));
}

TEST_F(DropSessionTest, TheDeepestTakingTargetHoldsTheDragAndARefusalFallsToTheOuterOne) {
  showNested();
  ASSERT_TRUE(session.over({10, 10}, kPaths));
  ASSERT_TRUE(session.over({60, 70}, kPaths));
  EXPECT_EQ(a.take(), (Lines{"O enter 10,10", "O leave"}));
  EXPECT_EQ(b.take(), (Lines{"I enter 10,20"}));
  ASSERT_TRUE(session.over({20, 20}, kPaths));
  EXPECT_EQ(b.take(), (Lines{"I leave"}));
  EXPECT_EQ(a.take(), (Lines{"O enter 20,20"}));
  session.leave();
  a.take();

  b.takes = false;
  ASSERT_TRUE(session.over({100, 100}, kPaths));
  EXPECT_EQ(b.take(), (Lines{"I enter 50,50"}));
  EXPECT_EQ(a.take(), (Lines{"O enter 100,100"}));
  ASSERT_TRUE(session.drop({110, 100}, kPaths));
  EXPECT_TRUE(b.take().empty());
  EXPECT_EQ(a.take(), (Lines{"O over 110,100", "O leave", "O drop /tmp/a.png /tmp/b.txt"}));
}

TEST_F(DropSessionTest, DisabledOrRemovedTargetsSeeNothingFurther) {
  showPair(/*bEnabled=*/false);
  EXPECT_FALSE(session.over({150, 10}, kPaths));
  EXPECT_FALSE(session.drop({150, 10}, kPaths));
  EXPECT_TRUE(b.take().empty());

  // A target disabled while it holds the drag is let go at the next motion.
  showPair(true);
  ASSERT_TRUE(session.over({150, 10}, kPaths));
  showPair(false);
  EXPECT_FALSE(session.over({151, 10}, kPaths));
  EXPECT_EQ(b.take(), (Lines{"B enter 50,10", "B leave"}));

  // A target that went away is forgotten without a call.
  ASSERT_TRUE(session.over({10, 10}, kPaths));
  host.setRoot(sizedBox(10, 10));
  host.settle();
  EXPECT_FALSE(session.held());
  EXPECT_FALSE(session.drop({10, 10}, kPaths));
  session.leave();
  EXPECT_EQ(a.take(), (Lines{"A enter 10,10"}));
}

TEST_F(DropSessionTest, PointerInputPassesThroughATarget) {
  int taps = 0;
  host.setRoot(align(Alignment::topStart,
                     make<DropTarget>(a.props("A", make<GestureDetector>({.onTap = [&] { ++taps; },
                                                                          .child = coloredBox(Color(0xFF00FF00),
                                                                                              sizedBox(100, 100))})))));
  host.settle();
  host.tap({50, 50});
  host.settle();
  EXPECT_EQ(taps, 1);
  EXPECT_TRUE(a.take().empty());
}

}  // namespace
