// The one-to-one chat page in the real program (development start) over the
// chats fixture: a row of the chat list opens the page in the pane with its
// rows and the composer; the composer and "Send" are found by their names, a
// typed text sent with Enter shows as an own row.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "tests/support/window_driver.h"

using velmo::testing::WindowDriver;

namespace {

constexpr unsigned kChatEnter = 0xff0d;

}  // namespace

TEST(ChatWindow, AChatOpensFromTheListAndSendsWithEnter) {
  WindowDriver::Options o;
  o.env["VELMO_TEST_START"] = "dev";
  o.env["VELMO_TEST_FIXTURE"] = "chats";
  WindowDriver app(o);
  ASSERT_TRUE(app.connect()) << "velmo did not come up";
  // A row of the fixture's list opens its chat in the pane. Rows are named
  // by their whole line, so the first one is found below the list's heading.
  auto groups = app.find("Groups", 240000);
  ASSERT_TRUE(groups) << "the fixture's chat list";
  ASSERT_TRUE(app.find("Select a chat", 5000)) << "the empty pane beside the list";
  ASSERT_TRUE(app.click(groups->x + 120, groups->y + 110));
  auto field = app.find("Message", 15000);
  ASSERT_TRUE(field) << "the composer";
  // An empty composer offers the voice note; words turn it into Send.
  ASSERT_TRUE(app.find("Record a voice note", 2000)) << "the microphone";
  app.screenshot("chat-open");
  ASSERT_TRUE(app.click(field->x + field->w / 2, field->y + field->h / 2));
  ASSERT_TRUE(app.type("hello from the window"));
  ASSERT_TRUE(app.find("Send", 5000)) << "the Send button";
  ASSERT_TRUE(app.send({{"cmd", "key"}, {"key", kChatEnter}, {"modifiers", 0}}).value("ok", false));
  // The own row is named by its text, its time and its delivery words
  // (this program has no network, so the send may wait or fail).
  auto hm = [](std::time_t t) {
    char b[8];
    std::tm tm{};
    localtime_r(&t, &tm);
    std::strftime(b, sizeof b, "%H:%M", &tm);
    return std::string(b);
  };
  const std::vector<std::string> words = {"", " \xC2\xB7 \xE2\x9C\x93", " \xC2\xB7 Waiting to send",
                                          " \xC2\xB7 Failed \xC2\xB7 click to retry"};
  bool sent = false;
  for (int round = 0; round < 40 && !sent; ++round) {
    const std::time_t now = std::time(nullptr);
    for (std::time_t t : {now, now - 60})
      for (const auto& w : words)
        if (!sent && app.find("hello from the window, " + hm(t) + w, 50)) sent = true;
  }
  EXPECT_TRUE(sent) << "the sent text shows as a row";
  app.screenshot("chat-sent");
  app.quit();
  EXPECT_EQ(app.waitExit(), 0);
}
