// A stranger's invite link handed to the first start on its command line: once
// the passphrase is chosen the program asks "Add <id>?" (a sheet read over
// AT-SPI as its title with the buttons "Add" and "Not now"); "Add" hands the
// link to the contact intake, which adds the stranger to the chat list, and
// "Not now" closes the sheet and hands nothing on.
// The stranger is a second identity of its own (invite_maker) with a real
// Signal session, so the link is a signed invite the contacts layer reads.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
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

// Starts with a fresh stranger's link, chooses the passphrase and waits for the
// question; reads it over AT-SPI. The link's id is the one in the title.
struct Asked {
  Question q;
  std::string id;
  atspi::Tree tree;
};

bool startAndAsk(WindowDriver& app, Asked& out, const std::string& shot) {
  if (!app.connect(30000)) {
    ADD_FAILURE() << "velmo did not come up";
    return false;
  }
  if (!desk::choosePassphrase(app, app.home(), "correct horse battery staple")) {
    ADD_FAILURE() << desk::traceOf(app.home());
    return false;
  }
  if (!desk::atRest(app, "Not now", 120000)) {
    ADD_FAILURE() << "no question came\n" << desk::traceOf(app.home());
    return false;
  }
  app.screenshot(shot);
  out.tree = atspi::read(app, {"Add", "Not now"});
  if (out.tree.status != 0) {
    ADD_FAILURE() << "the reader did not read the buttons\n" << out.tree.text();
    return false;
  }
  out.q = readQuestion(out.tree);
  if (out.q.title.empty() || !out.q.add || !out.q.notNow) {
    ADD_FAILURE() << "the question reads as \"Add <id>?\" with \"Add\" and \"Not now\"\n" << out.tree.text();
    return false;
  }
  out.id = out.q.title.substr(4, out.q.title.size() - 5);
  return true;
}

// Waits until the trace holds the text (true) or the time runs out.
bool linkTraceShows(const WindowDriver& app, const std::string& text, int timeoutMs = 60000) {
  for (int i = 0; i < timeoutMs / 50; ++i) {
    if (desk::traceOf(app.home()).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Waits until nothing has the name (true) or the time runs out.
bool linkGone(WindowDriver& app, const std::string& name, int timeoutMs = 10000) {
  for (int i = 0; i < timeoutMs / 100; ++i) {
    if (!app.find(name, 100)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

WindowDriver::Options linkStart(const std::string& link) {
  WindowDriver::Options o;
  o.args = {link};
  o.env["VELMO_TRACE"] = "1";
  return atspi::readable(o);
}

constexpr const char* kTaken = "deep link (cold start): ";

// Three lower-case words joined by "-", as an identity is named.
bool threeWords(const std::string& name) {
  int dashes = 0;
  char before = '-';
  for (char c : name) {
    if (c == '-') {
      if (before == '-') return false;
      ++dashes;
    } else if (c < 'a' || c > 'z') {
      return false;
    }
    before = c;
  }
  return dashes == 2 && before != '-';
}

}  // namespace

// The question names the stranger by the three words of their link, its line
// says what the link is, and its two answers are buttons a reader can press,
// in the sheet under the title. "Add" closes the sheet and hands the link on
// to the contact intake, whose answer the boot traces; after the walk-through
// the stranger's row is in the chat list.
TEST(LinkWindow, AStrangersInviteOnTheCommandLineAsksAndAddHandsItToTheIntake) {
  const std::string link = strangersLink();
  ASSERT_FALSE(link.empty());
  WindowDriver app(linkStart(link));
  Asked a;
  ASSERT_TRUE(startAndAsk(app, a, "link-stranger-asks"));
  EXPECT_EQ(std::count(a.id.begin(), a.id.end(), '-'), 2) << a.id << ": three words";
  EXPECT_TRUE(app.find(a.q.title, 1000)) << "the title is on screen";
  EXPECT_TRUE(app.find("This is an invite to talk to " + a.id +
                           ". Add them only if you know where the link came from.",
                       1000))
      << a.tree.text();
  const auto title = std::find_if(a.tree.nodes.begin(), a.tree.nodes.end(),
                                  [&](const atspi::Node& n) { return n.name == a.q.title; });
  ASSERT_NE(title, a.tree.nodes.end());
  for (const atspi::Node* b : {a.q.add, a.q.notNow}) {
    EXPECT_TRUE(b->clickable()) << b->name;
    EXPECT_GT(b->y, title->y) << b->name << " under the title";
  }
  EXPECT_LT(a.q.add->y, a.q.notNow->y) << "\"Add\" first";
  EXPECT_EQ(desk::traceOf(app.home()).find(kTaken), std::string::npos) << "nothing is taken before the answer";

  ASSERT_TRUE(app.click(a.q.add->midX(), a.q.add->midY()));
  EXPECT_TRUE(linkGone(app, a.q.title)) << "the sheet closes";
  EXPECT_TRUE(linkTraceShows(app, kTaken)) << "the intake answers\n" << desk::traceOf(app.home());
  EXPECT_EQ(desk::traceOf(app.home()).find(std::string(kTaken) + "not taken"), std::string::npos)
      << "taken, not declined";
  EXPECT_EQ(desk::traceOf(app.home()).find("Bundle error"), std::string::npos)
      << "the intake read the invite's keys\n" << desk::traceOf(app.home());
  // Added, their chat opens over the welcome, named in its head.
  ASSERT_TRUE(app.find("Message", 30000)) << "the new chat's composer\n" << desk::traceOf(app.home());
  EXPECT_TRUE(app.find(a.id, 2000)) << "the chat's head names " << a.id;
  app.screenshot("link-stranger-added");
  // Back to the welcome, and through the walk-through to the home: the
  // stranger is in the chat list.
  ASSERT_TRUE(desk::press(app, "Back"));
  ASSERT_TRUE(app.find("Begin", 30000)) << "the welcome again";
  if (!desk::finishOnboarding(app)) {
    app.screenshot("link-stranger-walk-stopped");
    FAIL() << "the walk-through did not reach the home\n" << desk::traceOf(app.home());
  }
  ASSERT_TRUE(app.find("Select a chat", 60000)) << desk::traceOf(app.home());
  app.screenshot("link-stranger-in-the-list");
  const atspi::Tree home = atspi::read(app, {"Select a chat"});
  EXPECT_FALSE(home.starting(a.id + ", ", "push button").empty())
      << a.id << "'s row is in the chat list\n" << home.text();
  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  EXPECT_EQ(app.waitExit(30000), 0);
}

// "Not now" closes the sheet and hands nothing to the intake: the link's
// answer is that it was not taken.
TEST(LinkWindow, AStrangersInviteDeclinedWithNotNowAddsNothing) {
  const std::string link = strangersLink();
  ASSERT_FALSE(link.empty());
  WindowDriver app(linkStart(link));
  Asked a;
  ASSERT_TRUE(startAndAsk(app, a, "link-stranger-asks-declined"));
  ASSERT_TRUE(app.click(a.q.notNow->midX(), a.q.notNow->midY()));
  EXPECT_TRUE(linkGone(app, a.q.title)) << "the sheet closes";
  EXPECT_TRUE(linkTraceShows(app, std::string(kTaken) + "not taken")) << desk::traceOf(app.home());
  EXPECT_TRUE(app.find("Begin", 10000)) << "the welcome stays";
  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  EXPECT_EQ(app.waitExit(30000), 0);
}

// The home's add control opens "Add someone"; a stranger's invite pasted into
// its field and "Add them" add the stranger, whose chat opens in the pane and
// whose row is in the chat list.
TEST(LinkWindow, AStrangersInvitePastedIntoTheAddSheetAddsThem) {
  const std::string link = strangersLink();
  ASSERT_FALSE(link.empty());
  WindowDriver::Options o;
  o.env["VELMO_TRACE"] = "1";
  WindowDriver app(atspi::readable(o));
  ASSERT_TRUE(desk::firstStartToWelcome(app, app.home()));
  ASSERT_TRUE(desk::finishOnboarding(app)) << desk::traceOf(app.home());
  ASSERT_TRUE(app.find("Select a chat", 60000)) << desk::traceOf(app.home());

  ASSERT_TRUE(desk::press(app, "Add a contact"));
  ASSERT_TRUE(app.find("Add someone", 10000)) << "the sheet";
  EXPECT_TRUE(app.find("Paste what they gave you: a link, an @handle, or a room link.", 2000));
  EXPECT_FALSE(app.find("Scan their code", 300)) << "no camera on the desktop";
  ASSERT_TRUE(desk::typeInto(app, "A Velmo link, a room link or @name", link));
  ASSERT_TRUE(app.find("Add them", 2000));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the add control's fill
  app.screenshot("add-sheet-pasted");
  ASSERT_TRUE(desk::press(app, "Add them"));
  EXPECT_TRUE(linkGone(app, "Add someone")) << "the sheet closes";

  // The stranger's chat opens in the pane, its head naming them by their
  // three words; their row, named the same, is in the chat list.
  ASSERT_TRUE(app.find("Message", 60000)) << "the new chat's composer\n" << desk::traceOf(app.home());
  app.screenshot("add-sheet-added");
  const atspi::Tree home = atspi::read(app, {"Message"});
  EXPECT_EQ(desk::traceOf(app.home()).find("Bundle error"), std::string::npos) << desk::traceOf(app.home());
  std::string id;
  for (const atspi::Node& n : home.nodes)
    if (threeWords(n.name)) id = n.name;
  ASSERT_FALSE(id.empty()) << "the chat's head names the stranger\n" << home.text();
  EXPECT_FALSE(home.starting(id + ", ", "push button").empty()) << id << "'s row is in the chat list\n" << home.text();
  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  EXPECT_EQ(app.waitExit(30000), 0);
}
