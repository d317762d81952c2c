// The chat page's banners and bars in the real program (development start)
// over the standing fixture, in the light and the dark palette: a new
// contact's chat shows the say-hi card with its Wave; a blocked contact's the
// blocked bar with Unblock; a contact whose security code changed the
// changed-code banner with OK and Verify and the lost acknowledgement with
// "Try again"; a stranger's request, opened from the requests page, the
// accept bar with Block, Decline and Accept. Each is looked at in a
// screenshot and read over AT-SPI: the buttons as push buttons by their
// names, the banners' titles as headings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/runner/atspi_read.h"
#include "tests/support/window_driver.h"

using velmo::testing::WindowDriver;
namespace atspi = velmo::testing::atspi;

namespace {

WindowDriver::Options standingStart(bool light) {
  WindowDriver::Options o;
  o.env["VELMO_TEST_START"] = "dev";
  o.env["VELMO_TEST_FIXTURE"] = "standing";
  o.env["VELMO_TEST_DEV_STORE"] = light ? "theme_light=true" : "theme_light=false";
  return atspi::readable(o);
}

bool standingClick(WindowDriver& app, const std::string& name, int timeoutMs = 10000) {
  auto r = app.findSettled(name, timeoutMs);
  return r && app.click(r->x + r->w / 2, r->y + r->h / 2);
}

// Clicks the push button whose name starts with `name` (a chat list row, a
// request card), once `shown` is read.
::testing::AssertionResult openRow(WindowDriver& app, const std::string& name, const std::string& shown = "Chats") {
  const atspi::Tree t = atspi::read(app, {shown});
  if (t.status != 0) return ::testing::AssertionFailure() << "the list was not read\n" << t.text();
  for (const auto* n : t.starting(name, "push button")) {
    if (n->w <= 0 || n->h <= 0) continue;
    if (app.click(n->midX(), n->midY())) return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "no row of " << name << "\n" << t.text();
}

// Every name is read as an object of the role.
::testing::AssertionResult readAs(const atspi::Tree& t, const std::vector<std::string>& names, const std::string& role) {
  for (const auto& n : names)
    if (t.named(n, role).empty()) return ::testing::AssertionFailure() << "\"" << n << "\" as " << role << "\n" << t.text();
  return ::testing::AssertionSuccess();
}

}  // namespace

TEST(ChatStandingWindow, EachStandingShowsItsBannerOrBarInBothPalettes) {
  for (bool light : {true, false}) {
    SCOPED_TRACE(light ? "light" : "dark");
    const std::string palette = light ? "-light" : "-dark";
    WindowDriver app(standingStart(light));
    ASSERT_TRUE(app.connect()) << "velmo did not come up";
    ASSERT_TRUE(app.find("Chats", 120000)) << "the home with the fixture's chats";

    // A new contact: the say-hi card over the empty chat, the composer below.
    ASSERT_TRUE(openRow(app, "Nia Holm"));
    ASSERT_TRUE(app.find("Say hi so they see you", 15000)) << "the say-hi card";
    ASSERT_TRUE(app.findSettled("Wave", 5000));
    app.screenshot("chat-say-hi" + palette);
    {
      const atspi::Tree t = atspi::read(app, {"Wave", "Message"});
      ASSERT_EQ(t.status, 0) << t.text();
      EXPECT_TRUE(readAs(t, {"Wave", "Send"}, "push button"));
      EXPECT_TRUE(readAs(t, {"Say hi so they see you"}, "heading"));
      EXPECT_FALSE(t.named("They won't know you added them until your first message arrives.").empty()) << t.text();
    }

    // A blocked contact: the blocked bar in the composer's place.
    ASSERT_TRUE(openRow(app, "Bo Lind"));
    ASSERT_TRUE(app.find("You blocked this contact", 15000)) << "the blocked bar";
    ASSERT_TRUE(app.findSettled("Unblock", 5000));
    EXPECT_FALSE(app.find("Message", 300)) << "no composer under the bar";
    app.screenshot("chat-blocked" + palette);
    {
      const atspi::Tree t = atspi::read(app, {"Unblock", "You blocked this contact"});
      ASSERT_EQ(t.status, 0) << t.text();
      EXPECT_TRUE(readAs(t, {"Unblock"}, "push button"));
    }

    // A changed security code, and an acceptance they may not know of.
    ASSERT_TRUE(openRow(app, "Kai Moreau"));
    ASSERT_TRUE(app.find("Security code changed", 15000)) << "the changed-code banner";
    ASSERT_TRUE(app.find("They may not know you accepted", 5000)) << "the lost acknowledgement";
    ASSERT_TRUE(app.findSettled("Verify", 5000));
    app.screenshot("chat-key-changed" + palette);
    {
      const atspi::Tree t = atspi::read(app, {"Verify", "OK", "Try again"});
      ASSERT_EQ(t.status, 0) << t.text();
      EXPECT_TRUE(readAs(t, {"Verify", "OK", "Try again", "Record a voice note"}, "push button"));
      EXPECT_TRUE(readAs(t, {"Security code changed"}, "heading"));
      EXPECT_FALSE(t.starting("Kai Moreau may have reinstalled").empty()) << t.text();
    }

    // A stranger's request, opened from the requests page: the accept bar.
    ASSERT_TRUE(standingClick(app, "Requests"));
    ASSERT_TRUE(app.findSettled("Decline", 15000)) << "the requests page";
    ASSERT_TRUE(openRow(app, "request-rita", "Decline")) << "the request's card";
    ASSERT_TRUE(app.find("Accept to reply. Until you do, they can send one more message.", 15000)) << "the accept bar";
    ASSERT_TRUE(app.findSettled("Accept", 5000));
    app.screenshot("chat-request" + palette);
    {
      const atspi::Tree t = atspi::read(app, {"Accept to reply. Until you do, they can send one more message."});
      ASSERT_EQ(t.status, 0) << t.text();
      // The chat's own bar: the three answers below the line, in one row.
      const auto line = t.named("Accept to reply. Until you do, they can send one more message.");
      ASSERT_FALSE(line.empty());
      std::vector<const atspi::Node*> answers;
      for (const char* name : {"Block", "Decline", "Accept"})
        for (const auto* n : t.named(name, "push button"))
          if (n->y > line.back()->y) answers.push_back(n);
      ASSERT_EQ(answers.size(), 3u) << t.text();
      EXPECT_LT(answers[0]->x, answers[1]->x) << "Block, then Decline";
      EXPECT_LT(answers[1]->x, answers[2]->x) << "then Accept";
      EXPECT_EQ(answers[0]->y, answers[2]->y) << "one row";
      EXPECT_TRUE(t.named("Message").empty()) << "no composer";
    }
    app.quit();
    EXPECT_EQ(app.waitExit(), 0);
  }
}
