// The requests and archived pages in the real program (development start)
// over the chats fixture (36 requests, 25 archived chats): the requests pin
// opens the cards in the pane and a card's Decline takes one away; the
// archived pin opens the numbered list and "Unarchive" brings one chat back
// to the chat list.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/window_driver.h"

using velmo::testing::WindowDriver;

namespace {

WindowDriver::Options pagesStart() {
  WindowDriver::Options o;
  o.env["VELMO_TEST_START"] = "dev";
  o.env["VELMO_TEST_FIXTURE"] = "chats";
  return o;
}

bool pagesClick(WindowDriver& app, const std::string& name, int timeoutMs = 10000) {
  auto r = app.find(name, timeoutMs);
  return r && app.click(r->x + r->w / 2, r->y + r->h / 2);
}

}  // namespace

TEST(RequestsWindow, ThePinsOpenTheRequestsAndTheArchivedChatsInThePane) {
  WindowDriver app(pagesStart());
  ASSERT_TRUE(app.connect()) << "velmo did not come up";
  // The fixture takes a while to write; the pins come with the home.
  ASSERT_TRUE(app.find("Groups", 240000)) << "the fixture's home";
  ASSERT_TRUE(app.find("36 people want to reach you", 10000)) << "the requests pin";

  ASSERT_TRUE(pagesClick(app, "Requests"));
  ASSERT_TRUE(app.find("Accept", 10000)) << "the cards in the pane";
  EXPECT_TRUE(app.find("Decline", 1000));
  EXPECT_TRUE(app.find("Block", 1000));
  app.screenshot("requests-page");
  ASSERT_TRUE(pagesClick(app, "Decline"));
  EXPECT_TRUE(app.find("35 people want to reach you", 10000)) << "declined: one request fewer";
  app.screenshot("requests-declined");

  ASSERT_TRUE(app.find("25 chats", 10000)) << "the archived pin";
  ASSERT_TRUE(pagesClick(app, "Archived"));
  ASSERT_TRUE(app.find("25  Chats resting here. They stay quiet until someone writes, then come back to the top.", 10000))
      << "the count line of the archived page";
  app.screenshot("archived-page");
  ASSERT_TRUE(pagesClick(app, "Unarchive"));
  EXPECT_TRUE(app.find("24 chats", 10000)) << "one chat back in the chat list";
  EXPECT_TRUE(app.find("24  Chats resting here. They stay quiet until someone writes, then come back to the top.", 10000));
  app.screenshot("archived-unarchived");
  app.quit();
  EXPECT_EQ(app.waitExit(), 0);
}
