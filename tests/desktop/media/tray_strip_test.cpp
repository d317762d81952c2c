// The tray strip on a headless screen: nothing outside the desktop program,
// tiles with their labels and thumbnails, the remove button, the line (plain
// alone, rose over files), and the strip shrinking away with its last item;
// each with the strip's own row and with the chat parts' row the desktop
// start sets.
#include <gtest/gtest.h>

#include "desktop/attach_tray.h"
#include "desktop/clipboard.h"
#include "desktop/mode_hooks.h"
#include "desktop/tray_strip.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace velmo::desktop {
namespace {

using namespace ui;

class TrayStripTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    deskMode = true;
    savedRow = trayStripRow();
    if (GetParam()) trayStripRow() = chatPartsTrayRow;
    savedDecode = AttachTray::decodePicture();
    AttachTray::decodePicture() = [](rt::SecureBytes b) { return rt::ready(decodeTrayBytes(b.span())); };
  }
  void TearDown() override {
    deskMode = false;
    AttachTray::decodePicture() = savedDecode;
    trayStripRow() = savedRow;
  }
  // The colour the line is drawn in, none when it is not drawn.
  std::optional<Color> lineColour(const std::string& line) {
    std::optional<Color> found;
    std::function<void(Node&)> walk = [&](Node& n) {
      if (auto* t = dynamic_cast<const Text*>(&n.element()); t && t->props.text == line) found = t->props.style.color;
      n.visitChildNodes(walk);
    };
    walk(*host.view().rootNode());
    return found;
  }
  // The strip at the bottom of a column, as it sits above the composer.
  void show() {
    host.setRoot(Column({MainAxisAlignment::end, MainAxisSize::max, CrossAxisAlignment::stretch, std::nullopt, 0,
                         {Expanded(sizedBox(std::nullopt, std::nullopt)),
                          keyed(Key(stripKey), create<TrayStrip>(tray)), sizedBox(std::nullopt, 40)}}));
    host.settle();
  }
  double stripHeight() {
    auto r = host.rectOf(stripKey);
    return r ? r->height() : -1;
  }
  void picture(const std::string& name) {
    DibPixels px{40, 20, std::vector<std::uint8_t>(40 * 20 * 4, 255)};
    auto png = *pngOfRgba(px);
    rt::waitFor(tray->addPicture(rt::SecureBytes(png.data(), png.size()), [] { return rt::ready<std::int64_t>(1 << 20); },
                                 name));
  }

  rt::ScopedVirtualClock clock;
  std::function<rt::Task<PictureRef>(rt::SecureBytes)> savedDecode;
  TrayRowBuilder savedRow;
  std::shared_ptr<AttachTray> tray = std::make_shared<AttachTray>();
  GlobalKey stripKey{"strip"};
  HeadlessHost host{Size{600, 400}};
};

TEST_P(TrayStripTest, NothingOutsideTheDesktopProgram) {
  deskMode = false;
  picture("a.png");
  show();
  EXPECT_EQ(stripHeight(), 0);
  EXPECT_FALSE(host.rectOfLabel("Remove a.png"));
}

TEST_P(TrayStripTest, TilesTheirRemoveButtonsAndTheLine) {
  show();
  EXPECT_EQ(stripHeight(), 0);
  picture("a.png");
  picture("b.png");
  host.settle();
  EXPECT_GT(stripHeight(), 112);
  EXPECT_TRUE(host.rectOfLabel("a.png, " + trayFileSize()(tray->items()[0]->size)));
  EXPECT_TRUE(host.rectOfLabel("Ready to send: 2"));
  EXPECT_TRUE(tray->items()[0]->thumb);  // decoded for the tile
  auto remove = host.rectOfLabel("Remove a.png");
  ASSERT_TRUE(remove);
  EXPECT_LE(remove->width(), 24);
  host.tap(remove->center());
  host.settle();
  ASSERT_EQ(tray->items().size(), 1u);
  EXPECT_EQ(tray->items()[0]->name, "b.png");
  EXPECT_FALSE(host.rectOfLabel("Remove a.png"));

  tray->say("Up to 10 at a time");
  host.settle();
  EXPECT_TRUE(host.rectOfLabel("Up to 10 at a time"));
  EXPECT_EQ(lineColour("Up to 10 at a time"), controls::WremColors::rose());

  // Removing the last item clears the line, and the strip shrinks away.
  tray->remove(tray->items()[0]);
  host.pump();
  host.advance(100);
  const double halfway = stripHeight();
  EXPECT_GT(halfway, 0);
  host.settle();
  EXPECT_EQ(stripHeight(), 0);
  EXPECT_FALSE(host.rectOfLabel("Up to 10 at a time"));
}

TEST_P(TrayStripTest, ALineAloneShowsTheStripAndReducedMotionIsImmediate) {
  host.view().setMotionStillOverride(true);
  show();
  tray->say("Could not read that file");
  host.pump();
  host.pump();
  EXPECT_GT(stripHeight(), 0);
  EXPECT_TRUE(host.rectOfLabel("Could not read that file"));
  EXPECT_EQ(lineColour("Could not read that file"), controls::WremColors::text());
  EXPECT_FALSE(host.rectOfLabel("Ready to send: 0"));
  tray->clear();
  host.pump();
  host.pump();
  EXPECT_EQ(stripHeight(), 0);
}

TEST_P(TrayStripTest, TenTilesFitWithoutBreakingTheLayout) {
  for (int i = 0; i < 10; ++i) picture("p" + std::to_string(i) + ".png");
  show();
  EXPECT_TRUE(host.rectOfLabel("Ready to send: 10"));
  EXPECT_TRUE(host.rectOfLabel("Remove p0.png"));
  EXPECT_EQ(host.rectOf(stripKey)->width(), 600);
}

INSTANTIATE_TEST_SUITE_P(Rows, TrayStripTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "ChatParts" : "Own"; });

}  // namespace
}  // namespace velmo::desktop
