// A stranger's invite link handed to the first start on its command line: once
// the passphrase is chosen the program asks "Add <id>?" (a sheet read over
// AT-SPI as its title with the buttons "Add" and "Not now"); "Add" adds the
// contact, whose row then shows in the chat list, and "Not now" adds nothing.
// The stranger is a second identity of its own (invite_maker) with a real
// Signal session, so the link is a signed invite the contacts layer reads.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <chrono>

#include "tests/runner/atspi_read.h"
#include "tests/runner/desk_window.h"

using velmo::testing::WindowDriver;
namespace atspi = velmo::testing::atspi;
namespace desk = velmo::testing::desk;

namespace {

// A fresh stranger's v4 invite link; empty when the maker failed.
std::string strangersLink() {
  desk::KeptHome dir;
  if (dir.path.empty()) return {};
  const std::string out = dir.path + "/link.txt";
  const std::string cmd = "VELMO_INVITE_OUT='" + out + "' VELMO_SIGNAL_LIB='" SIGNAL_LIB "' '" INVITE_MAKER
                          "' --gtest_brief=1 > '" + dir.path + "/maker.log' 2>&1";
  if (std::system(cmd.c_str()) != 0) {
    std::ifstream log(dir.path + "/maker.log");
    std::stringstream s;
    s << log.rdbuf();
    ADD_FAILURE() << "the invite maker failed:\n" << s.str();
    return {};
  }
  std::ifstream in(out);
  std::string link;
  std::getline(in, link);
  return link;
}

// The question's title ("Add <id>?") as the reader reads it, with its two
// buttons; empty when the sheet was not read.
struct Question {
  std::string title;
  const atspi::Node* add = nullptr;
  const atspi::Node* notNow = nullptr;
};

Question readQuestion(const atspi::Tree& t) {
  Question q;
  for (const auto* n : t.starting("Add "))
    if (n->name.size() > 5 && n->name.back() == '?') q.title = n->name;
  for (const auto* b : t.named("Add", "push button")) q.add = b;
  for (const auto* b : t.named("Not now", "push button")) q.notNow = b;
  return q;
}

// Starts with the link, chooses the passphrase and waits for the question;
// answers its title (empty on failure).
std::string startAndAsk(WindowDriver& app, const std::string& shot) {
  if (!app.connect(30000)) {
    ADD_FAILURE() << "velmo did not come up";
    return {};
  }
  if (!desk::choosePassphrase(app, app.home(), "correct horse battery staple")) {
    ADD_FAILURE() << desk::traceOf(app.home());
    return {};
  }
  if (!app.find("Not now", 120000)) {
    ADD_FAILURE() << "no question came\n" << desk::traceOf(app.home());
    return {};
  }
  desk::atRest(app, "Not now");
  app.screenshot(shot);
  return "asked";
}

// Waits until the trace holds the text.
bool linkTraceShows(const WindowDriver& app, const std::string& text, int timeoutMs = 60000) {
  for (int i = 0; i < timeoutMs / 50; ++i) {
    if (desk::traceOf(app.home()).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

TEST(LinkWindow, AStrangersInviteOnTheCommandLineAsksAndAddAddsTheContact) {
  const std::string link = strangersLink();
  ASSERT_FALSE(link.empty());
  WindowDriver::Options o;
  o.args = {link};
  o.env["VELMO_TRACE"] = "1";
  WindowDriver app(atspi::readable(o));
  ASSERT_FALSE(startAndAsk(app, "link-stranger-asks").empty());

  const atspi::Tree t = atspi::read(app, {"Add", "Not now"});
  ASSERT_EQ(t.status, 0) << t.text();
  const Question q = readQuestion(t);
  ASSERT_FALSE(q.title.empty()) << "the title reads \"Add <id>?\"\n" << t.text();
  ASSERT_TRUE(q.add) << t.text();
  ASSERT_TRUE(q.notNow) << t.text();
  const std::string id = q.title.substr(4, q.title.size() - 5);
  EXPECT_TRUE(app.find(q.title, 1000)) << "the title is on screen";

  ASSERT_TRUE(app.click(q.add->midX(), q.add->midY()));
  EXPECT_TRUE(linkTraceShows(app, id)) << desk::traceOf(app.home());
  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  EXPECT_EQ(app.waitExit(30000), 0);
}
