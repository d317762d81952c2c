// The pages behind the home and the address page in the real program
// (development start), read over AT-SPI: the "Me" tab's profile page, whose
// copy of the own id is cleared from the clipboard 60 s later (virtual
// clock); the address page's in-person card with its compact pair-code panel;
// the pairing-code page with its two sides, answering a short code in place;
// and the public handle page's claim form.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>

#include "tests/runner/atspi_read.h"
#include "tests/runner/desk_window.h"

using velmo::testing::WindowDriver;
namespace atspi = velmo::testing::atspi;
namespace desk = velmo::testing::desk;

namespace {

WindowDriver::Options devStart(bool virtualClock = false) {
  WindowDriver::Options o;
  o.env["VELMO_TEST_START"] = "dev";
  o.env["VELMO_TRACE"] = "1";
  o.virtualClock = virtualClock;
  return atspi::readable(o);
}

// The clipboard's text as another X client reads it ("none" when it holds none).
std::string clipboardText() {
  FILE* p = ::popen((std::string(RUNNER_HELPER) + " readtext 2>/dev/null").c_str(), "r");
  if (!p) return "none";
  std::string out;
  std::array<char, 512> buf{};
  while (std::fgets(buf.data(), int(buf.size()), p)) out += buf.data();
  ::pclose(p);
  return out.rfind("text:", 0) == 0 ? out.substr(5) : "none";
}

// Waits in real time for the clipboard to hold something else than `text`.
bool clipboardLeaves(const std::string& text, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (clipboardText() != text) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// On a virtual clock: moves it in steps until the name is there.
bool advanceTo(WindowDriver& app, const std::string& name, int steps = 60, int stepMs = 500) {
  for (int i = 0; i < steps; ++i) {
    if (app.find(name, 300)) return true;
    if (!app.advance(stepMs)) return false;
  }
  return app.find(name, 300).has_value();
}

// Clicks the named element's middle and lets a virtual clock move past the press and its page move.
bool pressMoving(WindowDriver& app, const std::string& name) {
  auto r = app.find(name, 5000);
  if (!r || !app.click(r->x + r->w / 2, r->y + r->h / 2)) return false;
  for (int i = 0; i < 8; ++i) app.advance(100);
  return true;
}

const atspi::Node* firstOf(const std::vector<const atspi::Node*>& nodes) { return nodes.empty() ? nullptr : nodes[0]; }

constexpr const char* kEveryWay = "Every way to add someone, Show your code, send a link, claim a handle";
constexpr const char* kHere = "They're here with me, They scan this code with their phone. Nothing goes through a server.";

}  // namespace

TEST(PagesWindow, TheProfilesCopyOfTheIdIsClearedFromTheClipboardSixtySecondsLater) {
  WindowDriver app(devStart(true));
  ASSERT_TRUE(app.connect()) << "velmo did not come up";
  ASSERT_TRUE(advanceTo(app, "Select a chat", 120)) << desk::traceOf(app.home());
  ASSERT_TRUE(pressMoving(app, "Me"));
  ASSERT_TRUE(advanceTo(app, "Your name", 20, 200)) << "the profile page";
  for (int i = 0; i < 10; ++i) app.advance(100);  // its sections' entrance

  const atspi::Tree t = atspi::read(app, {"Profile", "Identity", "Your name", "Support Velmo", "Keep Velmo independent"});
  ASSERT_EQ(t.status, 0) << t.text();
  const atspi::Node* row = firstOf(t.named("Your name"));
  ASSERT_NE(row, nullptr) << t.text();
  const std::string id = row->description;
  EXPECT_TRUE(std::regex_match(id, std::regex("[a-z]+-[a-z]+-[a-z]+"))) << "the row reads the id after its name: " << id;
  EXPECT_TRUE(row->clickable()) << t.text();
  EXPECT_FALSE(t.named("Share & connect").empty()) << "not a linked computer";
  app.screenshot("pages-profile");

  ASSERT_TRUE(pressMoving(app, "Your name"));
  EXPECT_TRUE(app.find("Your name copied", 3000)) << "the copy's toast";
  std::string held;
  for (int i = 0; i < 50 && held != id; ++i) {
    held = clipboardText();
    if (held != id) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(held, id) << "the id is on the clipboard";

  // Fifty-nine seconds on it is still there; past sixty it is gone.
  ASSERT_TRUE(app.advance(59000));
  EXPECT_FALSE(clipboardLeaves(id, 1500)) << "cleared too early";
  ASSERT_TRUE(app.advance(1500));
  EXPECT_TRUE(clipboardLeaves(id, 10000)) << "still on the clipboard after 60 s";
  EXPECT_NE(clipboardText(), id);

  app.quit();
  EXPECT_EQ(app.waitExit(30000), 0);
}

TEST(PagesWindow, TheAddressPagesPairCodeAndHandlePages) {
  WindowDriver app(devStart());
  ASSERT_TRUE(app.connect()) << "velmo did not come up";
  ASSERT_TRUE(app.find("Select a chat", 60000)) << desk::traceOf(app.home());
  ASSERT_TRUE(desk::press(app, "Add a contact"));
  ASSERT_TRUE(desk::press(app, kEveryWay));
  ASSERT_TRUE(app.find("Velmo doesn't scan your contacts, that's the point.", 10000)) << "the address page";

  // The in-person card: the code, then the compact panel and the way to type theirs.
  ASSERT_TRUE(desk::press(app, kHere));
  ASSERT_TRUE(desk::atRest(app, "Or make a code to read out", 10000)) << "the compact panel";
  {
    const atspi::Tree t = atspi::read(app, {"Or make a code to read out", "They read you a code"});
    ASSERT_EQ(t.status, 0) << t.text();
    const atspi::Node* make = firstOf(t.named("Or make a code to read out"));
    ASSERT_NE(make, nullptr);
    EXPECT_EQ(make->role, "push button") << t.text();
    EXPECT_TRUE(t.named("Read eight digits out loud and you add each other. Nothing else needs to change hands.").empty())
        << "the compact panel has no lead";
  }
  app.screenshot("pages-address-pair-panel");
  ASSERT_TRUE(desk::press(app, "Or make a code to read out"));
  // Without the relays' network here the run either shows a code or says why not.
  const std::regex code("[0-9]{2} [0-9]{3} [0-9]{3}");
  bool answered = false;
  std::string seen;
  for (int i = 0; i < 60 && !answered; ++i) {
    const atspi::Tree t = atspi::read(app, {"They read you a code"}, 5);
    for (const auto& n : t.nodes) {
      if (std::regex_match(n.name, code) || n.name == "Couldn't reach the relays. Try again in a moment." ||
          n.name == "That didn't work. Try again." || n.name == "Your invite is not ready yet" ||
          n.name.rfind("Tor", 0) == 0) {
        answered = true;
        seen = n.name;
      }
    }
    if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  EXPECT_TRUE(answered) << "the panel showed neither a code nor a line\n" << desk::traceOf(app.home());
  std::cerr << "the compact panel answered: " << seen << "\n";
  app.screenshot("pages-address-pair-answer");

  // "They read you a code" (below the window's edge until the page is
  // scrolled): the pairing-code page on its joining side.
  if (auto title = app.find("Add someone", 2000)) {
    for (int i = 0; i < 20; ++i) app.send({{"cmd", "scroll"}, {"x", title->x + 300}, {"y", 400}, {"dx", 0}, {"dy", 100}});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  ASSERT_TRUE(desk::press(app, "They read you a code"));
  const bool paged = desk::atRest(app, "Pairing code", 10000).has_value();
  app.screenshot("pages-pair-code-open");
  ASSERT_TRUE(paged) << "the pairing-code page";
  {
    const atspi::Tree t = atspi::read(app, {"Pairing code", "Show a code", "Enter one", "Add them"});
    ASSERT_EQ(t.status, 0) << t.text();
    const atspi::Node* enter = firstOf(t.named("Enter one"));
    const atspi::Node* show = firstOf(t.named("Show a code"));
    ASSERT_TRUE(enter && show) << t.text();
    EXPECT_TRUE(enter->has("selected")) << "opened on the joining side\n" << t.text();
    EXPECT_FALSE(show->has("selected")) << t.text();
    const atspi::Node* field = firstOf(t.named("Type the eight digits they read out.", "entry"));
    EXPECT_NE(field, nullptr) << "the code field is read by its lead\n" << t.text();
  }
  ASSERT_TRUE(desk::typeInto(app, "Type the eight digits they read out.", "1234567"));
  ASSERT_TRUE(desk::press(app, "Add them"));
  EXPECT_TRUE(app.find("Eight digits", 5000)) << "a short code is answered in place";
  std::this_thread::sleep_for(std::chrono::milliseconds(800));  // the shake and the line's rise
  app.screenshot("pages-pair-code-join");
  ASSERT_TRUE(desk::press(app, "Show a code"));
  EXPECT_TRUE(app.find("Read eight digits out loud and you add each other. Nothing else needs to change hands.", 5000))
      << "the sharing side with its lead";
  std::this_thread::sleep_for(std::chrono::milliseconds(800));  // the sides' cross-fade
  app.screenshot("pages-pair-code-show");
  ASSERT_TRUE(desk::backFromPage(app, "Pairing code"));

  // The handle card opens the public handle page on its claim form.
  ASSERT_TRUE(app.find("Velmo doesn't scan your contacts, that's the point.", 10000));
  ASSERT_TRUE(desk::press(app, "A public handle"));
  ASSERT_TRUE(desk::atRest(app, "Public handle", 10000)) << "the handle page";
  {
    const atspi::Tree t = atspi::read(app, {"Public handle", "Claim this handle", "What a handle does"});
    ASSERT_EQ(t.status, 0) << t.text();
    EXPECT_FALSE(t.named("name", "entry").empty()) << "the name field\n" << t.text();
    EXPECT_FALSE(t.named("Claim this handle", "push button").empty()) << t.text();
  }
  app.screenshot("pages-handle-claim");
  // A typed name is looked up (here the registry is out of reach, so the line says so).
  ASSERT_TRUE(desk::typeInto(app, "name", "ann_pages"));
  bool line = false;
  for (int i = 0; i < 100 && !line; ++i) {
    line = app.find("Checking\u2026", 100) || app.find("Couldn't reach the registry.\nTry again in a minute.", 100) ||
           app.find("Still reaching the registry.\nOver Tor this can take a while.", 100) || app.find("\u2713 Available", 100);
  }
  EXPECT_TRUE(line) << "the availability line under the name\n" << desk::traceOf(app.home());
  app.screenshot("pages-handle-typed");

  app.quit();
  EXPECT_EQ(app.waitExit(30000), 0);
}
