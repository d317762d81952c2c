// ThemeRefresh: a theme revision rebuilds every element below it in one
// frame, also those whose inputs did not change, and does nothing once it has
// left the screen.
#include <gtest/gtest.h>

#include "controls/theme_colors.h"
#include "controls/theme_refresh.h"
#include "runtime/notifier.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"

using namespace velmo;
using namespace velmo::controls;
using namespace velmo::ui;

namespace {

// A row that reads its colour when it builds and has no inputs of its own.
class RefreshedRow final : public StatelessElement {
 public:
  explicit RefreshedRow(int* builds) : builds_(builds) {}
  El build(BuildContext&) const override {
    ++*builds_;
    return sizedBox(100, 20, coloredBox(WremColors::surface2()));
  }

 private:
  int* builds_;
};

// A root that rebuilds on the revision itself, handing its children on unchanged.
class RebuildingRoot final : public StatefulElement {
 public:
  RebuildingRoot(rt::Notifier* revision, El child) : revision(revision), child(std::move(child)) {}
  rt::Notifier* revision;
  El child;
  std::unique_ptr<StateBase> createState() const override;
};
class RebuildingRootState final : public State<RebuildingRoot> {
 public:
  void initState() override { handle_ = rt::listen(*element().revision, [this] { setState(); }); }
  void dispose() override { handle_.reset(); }
  El build(BuildContext&) override {
    ++builds;
    return element().child;
  }
  int builds = 0;

 private:
  rt::ListenerHandle handle_;
};
std::unique_ptr<StateBase> RebuildingRoot::createState() const { return std::make_unique<RebuildingRootState>(); }

class ThemeRefreshTest : public ::testing::Test {
 protected:
  void SetUp() override { WremColors::resetForTesting(); }
  void TearDown() override { WremColors::resetForTesting(); }

  El rows() {
    return Column({.children = {create<RefreshedRow>(&builds[0]), create<RefreshedRow>(&builds[1]),
                                create<RefreshedRow>(&builds[2])}});
  }
  void switchToLight() {
    WremColors::setLight(true);
    revision.setValue(revision.value() + 1);
  }

  rt::ValueNotifier<int> revision{0};
  int builds[3] = {0, 0, 0};
  HeadlessHost host{{200, 100}};
};

}  // namespace

TEST_F(ThemeRefreshTest, ARootRebuildAloneLeavesUnchangedRowsInTheOldColours) {
  host.setRoot(create<RebuildingRoot>(&revision, rows()));
  host.pump();
  switchToLight();
  host.pump();
  EXPECT_EQ(builds[1], 1);
  EXPECT_EQ(host.pixel(50, 30), darkPalette().surface2);  // this is what ThemeRefresh is for
}

TEST_F(ThemeRefreshTest, ARevisionRepaintsUnchangedRowsInTheNewPaletteInOneFrame) {
  host.setRoot(create<RebuildingRoot>(&revision, themeRefresh(revision, rows())));
  host.pump();
  EXPECT_EQ(host.pixel(50, 10), darkPalette().surface2);
  EXPECT_EQ(host.pixel(50, 50), darkPalette().surface2);
  switchToLight();
  ASSERT_TRUE(host.frameRequested());
  EXPECT_TRUE(host.pump());
  for (double y : {10.0, 30.0, 50.0}) EXPECT_EQ(host.pixel(50, y), lightPalette().surface2) << y;
  for (int b : builds) EXPECT_EQ(b, 2);  // each row once more, in that one frame
  EXPECT_FALSE(host.frameRequested());
  // The accent alone is a theme change too.
  WremColors::setAccent(WremAccent::blue);
  revision.setValue(revision.value() + 1);
  host.pump();
  for (int b : builds) EXPECT_EQ(b, 3);
}

TEST_F(ThemeRefreshTest, ARevisionAfterItLeftTheScreenDoesNothing) {
  host.setRoot(themeRefresh(revision, rows()));
  host.pump();
  host.setRoot(sizedBox(10, 10));
  host.pump();
  ASSERT_FALSE(host.frameRequested());
  switchToLight();
  EXPECT_FALSE(host.frameRequested());
  EXPECT_FALSE(host.pump());
  for (int b : builds) EXPECT_EQ(b, 1);
}

TEST_F(ThemeRefreshTest, GivenAnotherRevisionItMovesItsListener) {
  rt::ValueNotifier<int> other{0};
  host.setRoot(themeRefresh(revision, rows()));
  host.pump();
  host.setRoot(themeRefresh(other, rows()));
  host.pump();
  const int before = builds[0];
  revision.setValue(7);  // the old holder: nothing
  EXPECT_FALSE(host.pump());
  EXPECT_EQ(builds[0], before);
  other.setValue(1);
  EXPECT_TRUE(host.pump());
  EXPECT_EQ(builds[0], before + 1);
}
