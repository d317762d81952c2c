// The saved messages in the real program (development start): the saved
// tile of the home opens the saved page in the pane beside the list, where an
// account without saved messages shows the empty view with the desktop hint.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/window_driver.h"

using velmo::testing::WindowDriver;

TEST(SavedWindow, TheSavedTileOpensTheSavedPageInThePane) {
  WindowDriver::Options o;
  o.env["VELMO_TEST_START"] = "dev";
  WindowDriver app(o);
  ASSERT_TRUE(app.connect()) << "velmo did not come up";
  ASSERT_TRUE(app.find("Select a chat", 30000)) << "the home's empty pane";
  const auto divider = app.find("Chat list width", 2000);
  ASSERT_TRUE(divider);
  const auto tile = app.find("Saved", 5000);
  ASSERT_TRUE(tile) << "the saved tile";
  EXPECT_LT(tile->x, divider->x) << "on the list side";
  app.click(tile->x + tile->w / 2, tile->y + tile->h / 2);
  const auto empty = app.find("Nothing saved yet", 5000);
  ASSERT_TRUE(empty) << "the saved page's empty view";
  EXPECT_GT(empty->x, divider->x) << "in the pane, right of the list";
  EXPECT_TRUE(app.find("Right-click any message and choose save to keep it here.", 2000)) << "the desktop hint";
  EXPECT_TRUE(app.find("Chat list width", 1000)) << "still two panes";
  app.screenshot("saved-pane-empty");
  app.quit();
  EXPECT_EQ(app.waitExit(), 0);
}
