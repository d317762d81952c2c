// The real program read by a screen reader: the whole accessibility tree is
// walked over AT-SPI again and again while the screens change (the splash
// making way for Home, the desktop's lock screen), and the program's console
// stays free of GLib, GTK and ATK complaints (a table changed while it was
// gone through, an object that is not what the bridge asks of it).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/window_driver.h"

using velmo::testing::WindowDriver;

namespace {

struct ConsoleFile {
  ConsoleFile() {
    char tmpl[] = "/tmp/velmo-console-XXXXXX";
    const int fd = ::mkstemp(tmpl);
    if (fd >= 0) {
      ::close(fd);
      path = tmpl;
    }
  }
  ~ConsoleFile() {
    if (!path.empty()) std::remove(path.c_str());
  }
  std::string text() const {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string path;
};

// The lines in which GLib, GObject, GTK or ATK complain.
std::string complaints(const std::string& console) {
  std::istringstream in(console);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.find("-CRITICAL") != std::string::npos || line.find("-WARNING") != std::string::npos ||
        line.find("assertion") != std::string::npos)
      out += line + "\n";
  }
  return out;
}

// Walks the tree of the running program until `name` shows and `passes` more walks ran.
int walk(const WindowDriver& app, const std::string& name, int passes) {
  const std::string cmd = "timeout 150 " VELMO_PYTHON3 " " VELMO_A11Y_WALK " " + std::to_string(app.pid()) + " '" +
                          name + "' " + std::to_string(passes) + " 120";
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
}

// The home's names over AT-SPI (home_names.py): its exit status.
int homeNames(const WindowDriver& app, const std::string& current, int width) {
  const std::string cmd = "timeout 90 " VELMO_PYTHON3 " " VELMO_HOME_NAMES " " + std::to_string(app.pid()) + " '" +
                          current + "' " + std::to_string(width) + " 60";
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
}

// The search page's names over AT-SPI (search_names.py): its exit status.
int searchNames(const WindowDriver& app, const std::string& chosen) {
  const std::string cmd = "timeout 90 " VELMO_PYTHON3 " " VELMO_SEARCH_NAMES " " + std::to_string(app.pid()) + " '" +
                          chosen + "' 60";
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
}

WindowDriver::Options readable(const std::string& console) {
  WindowDriver::Options o;
  o.stderrPath = console;
  // GTK loads its AT-SPI bridge unless told not to; the session bus starts the accessibility bus on demand.
  o.env["NO_AT_BRIDGE"] = "0";
  return o;
}

}  // namespace

TEST(RunnerAccessibility, AReaderWalksTheSplashAndHomeAndTheConsoleStaysClean) {
  ConsoleFile console;
  ASSERT_FALSE(console.path.empty());
  auto o = readable(console.path);
  o.env["VELMO_TEST_START"] = "dev";
  WindowDriver app(o);
  ASSERT_TRUE(app.connect()) << "velmo did not come up\n" << console.text();
  // From the splash on: the walk meets the page that makes way for Home.
  EXPECT_EQ(walk(app, "Select a chat", 5), 0) << console.text();
  app.quit();
  EXPECT_EQ(app.waitExit(), 0);
  EXPECT_EQ(complaints(console.text()), "");
}

TEST(RunnerAccessibility, AReaderFindsTheHomeTabsTheListWidthSliderAndTheEmptyPane) {
  ConsoleFile console;
  ASSERT_FALSE(console.path.empty());
  auto o = readable(console.path);
  o.env["VELMO_TEST_START"] = "dev";
  WindowDriver app(o);
  ASSERT_TRUE(app.connect()) << "velmo did not come up\n" << console.text();
  ASSERT_TRUE(app.find("Select a chat", 30000).has_value());
  EXPECT_EQ(homeNames(app, "Chats", 460), 0) << console.text();
  app.quit();
  EXPECT_EQ(app.waitExit(), 0);
  EXPECT_EQ(complaints(console.text()), "");
}

TEST(RunnerAccessibility, AReaderFindsTheSearchFieldAndTheChipsWithTheChosenOneSelected) {
  ConsoleFile console;
  ASSERT_FALSE(console.path.empty());
  auto o = readable(console.path);
  o.env["VELMO_TEST_START"] = "dev";
  WindowDriver app(o);
  ASSERT_TRUE(app.connect()) << "velmo did not come up\n" << console.text();
  ASSERT_TRUE(app.find("Select a chat", 30000).has_value());
  ASSERT_TRUE(app.send({{"cmd", "key"}, {"key", 'f'}, {"modifiers", 2}}).value("ok", false)) << "Ctrl+F";
  ASSERT_TRUE(app.find("Search chats and messages", 5000).has_value());
  EXPECT_EQ(searchNames(app, "All"), 0) << console.text();
  auto photos = app.find("Photos", 2000);
  ASSERT_TRUE(photos);
  app.click(photos->x + photos->w / 2, photos->y + photos->h / 2);
  EXPECT_EQ(searchNames(app, "Photos"), 0) << console.text();
  app.quit();
  EXPECT_EQ(app.waitExit(), 0);
  EXPECT_EQ(complaints(console.text()), "");
}

TEST(RunnerAccessibility, AReaderWalksTheLockScreenWhileItIsTypedIntoAndTheConsoleStaysClean) {
  ConsoleFile console;
  ASSERT_FALSE(console.path.empty());
  WindowDriver app(readable(console.path));
  ASSERT_TRUE(app.connect()) << "velmo did not come up\n" << console.text();
  ASSERT_TRUE(app.find("Lock Velmo on this computer", 30000).has_value()) << console.text();
  int walked = -1;
  std::thread reader([&] { walked = walk(app, "Lock with this passphrase", 8); });
  // With a working keyring the choice comes first; without one the passphrase fields.
  if (auto choice = app.find("Add a passphrase", 3000)) app.click(choice->x + choice->w / 2, choice->y + choice->h / 2);
  if (auto field = app.find("Passphrase", 30000)) {
    app.click(field->x + field->w / 2, field->y + field->h + 28);
    for (char c : std::string("a passphrase typed while it is read")) app.type(std::string(1, c));
  }
  reader.join();
  EXPECT_EQ(walked, 0) << console.text();
  app.quit();
  EXPECT_EQ(app.waitExit(), 0);
  EXPECT_EQ(complaints(console.text()), "");
}
