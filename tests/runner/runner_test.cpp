// The runner's own behaviour under Xvfb with a private session bus: single
// instance and the launch link, hidden start, tray forms and closing to the
// tray, Quit, the portal's background request and the clipboard.
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/window_driver.h"

using nlohmann::json;
using velmo::testing::WindowDriver;
namespace fs = std::filesystem;

extern char** environ;

namespace {

long long nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool waitUntil(const std::function<bool()>& ok, int timeoutMs = 5000) {
  const long long end = nowMs() + timeoutMs;
  for (;;) {
    if (ok()) return true;
    if (nowMs() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int waitPid(pid_t pid, int timeoutMs) {
  const long long end = nowMs() + timeoutMs;
  for (;;) {
    int st = 0;
    const pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    if (r < 0 || nowMs() > end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A helper process with pipes on its stdin and stdout. It ends when its stdin
// closes (or at SIGTERM).
class Helper {
 public:
  explicit Helper(const std::vector<std::string>& argv) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~Helper() {
    if (in_ >= 0) ::close(in_);
    if (pid_ > 0 && waitPid(pid_, 3000) < 0) {
      ::kill(pid_, SIGTERM);
      if (waitPid(pid_, 2000) < 0) {
        ::kill(pid_, SIGKILL);
        waitPid(pid_, 2000);
      }
    }
    if (out_ >= 0) ::close(out_);
  }
  // The next line of its output, or "" when none came in time.
  std::string readLine(int timeoutMs = 10000) {
    const long long end = nowMs() + timeoutMs;
    for (;;) {
      auto nl = buf_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return line;
      }
      const long long left = end - nowMs();
      if (left <= 0 || out_ < 0) return "";
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) return "";
      char b[512];
      const ssize_t n = ::read(out_, b, sizeof(b));
      if (n <= 0) return "";
      buf_.append(b, static_cast<std::size_t>(n));
    }
  }
  bool ready() { return pid_ > 0 && readLine() == "ready"; }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buf_;
};

bool nameHasOwner(const char* name) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                            "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
                                            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  g_object_unref(bus);
  if (!r) return false;
  gboolean owned = FALSE;
  g_variant_get(r, "(b)", &owned);
  g_variant_unref(r);
  return owned;
}

std::vector<json> jsonLines(const std::string& path) {
  std::vector<json> out;
  std::ifstream f(path);
  std::string line;
  while (std::getline(f, line)) {
    if (!line.empty()) out.push_back(json::parse(line));
  }
  return out;
}

std::vector<json> callsOf(const json& log, const std::string& method) {
  std::vector<json> out;
  for (auto& c : log) {
    if (c.value("method", "") == method) out.push_back(c);
  }
  return out;
}

std::string b64(const std::string& bytes) {
  gchar* s = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(s);
  g_free(s);
  return out;
}

std::string unb64(const std::string& text) {
  gsize n = 0;
  guchar* d = g_base64_decode(text.c_str(), &n);
  std::string out(reinterpret_cast<char*>(d), n);
  g_free(d);
  return out;
}

// A small PNG of w by h pixels.
std::string makePng(int w, int h) {
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
  gdk_pixbuf_fill(pb, 0x3366ccff);
  gchar* buf = nullptr;
  gsize len = 0;
  gdk_pixbuf_save_to_buffer(pb, &buf, &len, "png", nullptr, nullptr);
  g_object_unref(pb);
  std::string out(buf, len);
  g_free(buf);
  return out;
}

// Width and height of a PNG, or {-1, -1}.
std::pair<int, int> pngSize(const std::string& bytes) {
  GdkPixbufLoader* l = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_write(l, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  gdk_pixbuf_loader_close(l, nullptr);
  GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(l);
  std::pair<int, int> size{-1, -1};
  if (pb) size = {gdk_pixbuf_get_width(pb), gdk_pixbuf_get_height(pb)};
  g_object_unref(l);
  return size;
}

class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts its own first copy: the previous one must have let go of
    // the application's name on the bus.
    ASSERT_TRUE(waitUntil([] { return !nameHasOwner("app.velmo.Velmo"); }, 5000));
    char tmpl[] = "/tmp/velmo-runner-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    stopMocks();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::unique_ptr<WindowDriver> start(std::vector<std::string> args = {},
                                      std::map<std::string, std::string> env = {}) {
    WindowDriver::Options o;
    o.args = std::move(args);
    o.env = std::move(env);
    o.env["VELMO_TEST_DESKTOP_LOG"] = "1";
    // The runner's own behaviour, over the development start of test builds.
    o.env["VELMO_TEST_START"] = "dev";
    auto app = std::make_unique<WindowDriver>(o);
    if (!app->connect()) return nullptr;
    return app;
  }

  // Stand-ins on the session bus; any may be left out.
  bool startMocks(bool watcher, bool notifications, bool portal) {
    std::vector<std::string> argv{"/usr/bin/python3", MOCK_BUS};
    if (watcher) argv.push_back("--watcher");
    if (notifications) argv.insert(argv.end(), {"--notifications", notifyLog()});
    if (portal) {
      setScenario({{"mode", "respond"}, {"code", 0}, {"autostart", true}});
      argv.insert(argv.end(), {"--portal", portalLog(), scenarioFile()});
    }
    mocks_ = std::make_unique<Helper>(argv);
    return mocks_->ready();
  }
  void stopMocks() {
    if (!mocks_) return;
    mocks_.reset();
    waitUntil([] {
      return !nameHasOwner("org.kde.StatusNotifierWatcher") && !nameHasOwner("org.freedesktop.Notifications") &&
             !nameHasOwner("org.freedesktop.portal.Desktop");
    });
  }
  void setScenario(const json& s) { std::ofstream(scenarioFile()) << s.dump(); }
  std::string notifyLog() const { return dir_ + "/notify.log"; }
  std::string portalLog() const { return dir_ + "/portal.log"; }
  std::string scenarioFile() const { return dir_ + "/scenario.json"; }

  static json probe(WindowDriver& app) { return app.hostCall("test.probe").value("value", json::object()); }
  static json value(WindowDriver& app, const std::string& method, const json& args = nullptr, int ms = 10000) {
    json r = app.hostCall(method, args, ms);
    EXPECT_EQ(r.value("kind", ""), "ok") << method << ": " << r.dump();
    return r.value("value", json());
  }
  static bool visible(WindowDriver& app) { return probe(app).value("visible", false); }

  std::string dir_;
  std::unique_ptr<Helper> mocks_;
};

// --- window, simple methods ------------------------------------------------

TEST_F(RunnerTest, AnswersTheSimpleMethodsAndKeepsTheMinimumSize) {
  auto app = start();
  ASSERT_TRUE(app);
  ASSERT_TRUE(waitUntil([&] { return visible(*app); }));
  json p = probe(*app);
  EXPECT_EQ(p["title"], "Velmo");
  EXPECT_FALSE(p["headerBar"]) << "no GNOME Shell on this display: the plain title";
  EXPECT_EQ(p["arguments"], json::array());
  EXPECT_EQ(value(*app, "startHidden"), false);
  EXPECT_EQ(value(*app, "trayState"), false);
  EXPECT_EQ(value(*app, "show"), nullptr);
  EXPECT_EQ(app->hostCall("nudge")["kind"], "notImplemented");
  EXPECT_EQ(app->hostCall("sessionLock", true)["kind"], "notImplemented");

  value(*app, "test.resize", {{"w", 100}, {"h", 100}});
  ASSERT_TRUE(waitUntil([&] { return probe(*app).value("width", 0) < 1280; }));
  p = probe(*app);
  EXPECT_GE(p["width"].get<int>(), 380);
  EXPECT_GE(p["height"].get<int>(), 560);

  // No tray: closing the window ends the runner, without asking the application.
  value(*app, "test.close");
  EXPECT_EQ(app->waitExit(), 0);
}

TEST_F(RunnerTest, UnderGnomeShellTheWindowGetsAHeaderBar) {
  Helper wm({RUNNER_HELPER, "wm", "GNOME Shell"});
  ASSERT_TRUE(wm.ready());
  auto app = start();
  ASSERT_TRUE(app);
  json p = probe(*app);
  EXPECT_TRUE(p["headerBar"]);
  EXPECT_EQ(p["title"], "Velmo");
  app->quit();
  EXPECT_EQ(app->waitExit(), 0);
}

// --- single instance and the launch link --------------------------------

TEST_F(RunnerTest, HiddenIsDroppedWhereverItStandsAndASecondStartHandsOverItsLink) {
  auto app = start({"--hidden", "first", "--hidden", "velmo://first", "--hidden"}, {{"VELMO_TEST_HIDDEN_MS", "60000"}});
  ASSERT_TRUE(app);
  json p = probe(*app);
  EXPECT_TRUE(p["startHidden"]);
  EXPECT_EQ(p["arguments"], json::array({"first", "velmo://first"}));
  EXPECT_FALSE(p["visible"]);
  EXPECT_TRUE(p["hiddenTimer"]);
  EXPECT_EQ(value(*app, "startHidden"), true);

  // The second copy raises the first, cancels its hidden start and hands over
  // the link (the scheme is matched in any case and passed on as written).
  EXPECT_EQ(app->runSecondCopy({"--hidden", "--other", "VELMO://Share?v=4&i=x", "velmo://later"}), 0);
  ASSERT_TRUE(waitUntil([&] { return visible(*app); }));
  EXPECT_FALSE(probe(*app)["hiddenTimer"]);
  ASSERT_TRUE(waitUntil([&] { return callsOf(app->desktopLog(), "launchLink").size() == 1; }));
  EXPECT_EQ(callsOf(app->desktopLog(), "launchLink")[0]["args"], "VELMO://Share?v=4&i=x");

  // Starts without a link, or with one over 8,192 characters, hand nothing over.
  EXPECT_EQ(app->runSecondCopy({"plain"}), 0);
  EXPECT_EQ(app->runSecondCopy({"velmo://" + std::string(8190, 'a')}), 0);
  // Nor does another program of the session that activates the action with
  // something that is no launch link.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  GVariantBuilder params;
  g_variant_builder_init(&params, G_VARIANT_TYPE("av"));
  g_variant_builder_add(&params, "v", g_variant_new_string("https://example.com/"));
  GVariant* r = g_dbus_connection_call_sync(
      bus, "app.velmo.Velmo", "/app/velmo/Velmo", "org.freedesktop.Application", "ActivateAction",
      g_variant_new("(sava{sv})", "launch-link", &params, nullptr), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      nullptr);
  if (r) g_variant_unref(r);
  g_object_unref(bus);
  // A last start with a link shows that the earlier ones have all been handled.
  EXPECT_EQ(app->runSecondCopy({"velmo://last"}), 0);
  ASSERT_TRUE(waitUntil([&] { return callsOf(app->desktopLog(), "launchLink").size() >= 2; }));
  auto links = callsOf(app->desktopLog(), "launchLink");
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[1]["args"], "velmo://last");
  app->quit();
  EXPECT_EQ(app->waitExit(), 0);
}

// --- hidden start ------------------------------------------------------------

TEST_F(RunnerTest, AHiddenStartShowsTheWindowAfterTheDelayWhenNoTrayIsVisible) {
  auto app = start({"--hidden"}, {{"VELMO_TEST_HIDDEN_MS", "2500"}});
  ASSERT_TRUE(app);
  // A status icon that no tray embeds is no visible tray.
  value(*app, "tray", {{"open", "Open"}, {"quit", "Quit"}, {"tip", "Velmo"}});
  json p = probe(*app);
  EXPECT_EQ(p["tray"], "status");
  EXPECT_FALSE(p["trayVisible"]);
  EXPECT_FALSE(p["visible"]) << "a hidden start shows nothing before the delay";
  EXPECT_TRUE(p["hiddenTimer"]);
  ASSERT_TRUE(waitUntil([&] { return visible(*app); }, 8000));
  EXPECT_FALSE(probe(*app)["hiddenTimer"]);
  app->quit();
  EXPECT_EQ(app->waitExit(), 0);
}

TEST_F(RunnerTest, AHiddenStartStaysHiddenWhileTheTrayIsVisibleUntilNoTray) {
  ASSERT_TRUE(startMocks(true, false, false));
  auto app = start({"--hidden"}, {{"VELMO_TEST_HIDDEN_MS", "2500"}});
  ASSERT_TRUE(app);
  value(*app, "tray", {{"open", "Open"}, {"quit", "Quit"}, {"tip", "Velmo"}});
  json p = probe(*app);
  EXPECT_EQ(p["tray"], "indicator");
  EXPECT_EQ(value(*app, "trayState"), true);
  ASSERT_TRUE(waitUntil([&] { return !probe(*app).value("hiddenTimer", true); }, 8000));
  EXPECT_FALSE(visible(*app)) << "the delay has passed with a visible tray";

  // Without a tray a hidden window could not be reached: "noTray" shows it.
  EXPECT_EQ(value(*app, "noTray"), nullptr);
  p = probe(*app);
  EXPECT_TRUE(p["visible"]);
  EXPECT_EQ(p["tray"], "none");
  EXPECT_EQ(p["menu"], nullptr);
  EXPECT_EQ(value(*app, "trayState"), false);
  app->quit();
  EXPECT_EQ(app->waitExit(), 0);
}

// --- tray --------------------------------------------------------------------

TEST_F(RunnerTest, ASecondTrayReplacesTheMenuAndKeepsTheStatusIconForm) {
  auto app = start({"--hidden"}, {{"VELMO_TEST_HIDDEN_MS", "60000"}});
  ASSERT_TRUE(app);
  // Without a StatusNotifier watcher: a status icon.
  EXPECT_EQ(value(*app, "tray"), nullptr);
  json p = probe(*app);
  EXPECT_EQ(p["tray"], "status");
  EXPECT_EQ(p["menu"], json::array({"", ""}));
  EXPECT_EQ(p["tooltip"], nullptr);
  EXPECT_EQ(p["iconTitle"], "Velmo");
  EXPECT_EQ(p["hint"], nullptr);

  value(*app, "tray", {{"open", "Open Velmo"}, {"quit", "Quit"}, {"tip", "Velmo is here"}, {"hint", "Still here"}});
  p = probe(*app);
  EXPECT_EQ(p["menu"], json::array({"Open Velmo", "Quit"}));
  EXPECT_EQ(p["tooltip"], "Velmo is here");
  EXPECT_EQ(p["hint"], "Still here");
  EXPECT_EQ(p["iconsMade"], 1);
  EXPECT_EQ(p["menusMade"], 2);
  EXPECT_EQ(p["menusAlive"], 1) << "the previous menu is destroyed";

  // Values of another type count as missing; a hint not given again is dropped.
  value(*app, "tray", {{"open", "Open"}, {"quit", 7}, {"tip", false}});
  p = probe(*app);
  EXPECT_EQ(p["menu"], json::array({"Open", ""}));
  EXPECT_EQ(p["tooltip"], nullptr);
  EXPECT_EQ(p["hint"], nullptr);

  // Once a status icon exists it stays, even when a watcher comes up.
  ASSERT_TRUE(startMocks(true, false, false));
  value(*app, "tray", {{"open", "Open"}, {"quit", "Quit"}});
  p = probe(*app);
  EXPECT_EQ(p["tray"], "status");
  EXPECT_EQ(p["iconsMade"], 1);
  EXPECT_EQ(p["menusAlive"], 1);
  EXPECT_EQ(value(*app, "trayState"), false) << "no tray embeds the icon on this display";

  // The menu's Open shows the hidden window and ends the hidden start.
  EXPECT_EQ(value(*app, "test.press", {{"item", "open"}}), true);
  p = probe(*app);
  EXPECT_TRUE(p["visible"]);
  EXPECT_FALSE(p["hiddenTimer"]);

  // The icon is not in a tray: closing the window ends the runner.
  value(*app, "test.close");
  EXPECT_EQ(app->waitExit(), 0);
}

TEST_F(RunnerTest, ClosingWithAVisibleTrayHidesAndSendsTheHintOnce) {
  ASSERT_TRUE(startMocks(true, true, false));
  auto app = start();
  ASSERT_TRUE(app);
  ASSERT_TRUE(waitUntil([&] { return visible(*app); }));
  value(*app, "tray", {{"open", "Open"}, {"quit", "Quit"}, {"tip", "Velmo"}, {"hint", "Velmo keeps running here"}});
  ASSERT_EQ(value(*app, "trayState"), true);

  value(*app, "test.close");
  ASSERT_TRUE(waitUntil([&] { return !visible(*app); }));
  ASSERT_TRUE(waitUntil([&] { return jsonLines(notifyLog()).size() == 1; }));
  json n = jsonLines(notifyLog())[0];
  EXPECT_EQ(n["summary"], "Velmo");
  EXPECT_EQ(n["body"], "Velmo keeps running here");
  ASSERT_TRUE(waitUntil([&] { return callsOf(app->desktopLog(), "hinted").size() == 1; }));
  EXPECT_EQ(probe(*app)["hint"], nullptr);

  // Shown again and closed again: hidden, no second hint.
  value(*app, "show");
  ASSERT_TRUE(visible(*app));
  value(*app, "test.close");
  ASSERT_TRUE(waitUntil([&] { return !visible(*app); }));

  // A hint given once and then not again is dropped.
  value(*app, "test.press", {{"item", "open"}});
  ASSERT_TRUE(visible(*app));
  value(*app, "tray", {{"open", "Open"}, {"quit", "Quit"}, {"hint", "Another hint"}});
  value(*app, "tray", {{"open", "Open"}, {"quit", "Quit"}});
  value(*app, "test.close");
  ASSERT_TRUE(waitUntil([&] { return !visible(*app); }));
  // A later hint is the marker: notifications and channel calls keep their
  // order, so a hint sent for the close above would come before this one.
  value(*app, "test.press", {{"item", "open"}});
  ASSERT_TRUE(visible(*app));
  value(*app, "tray", {{"open", "Open"}, {"quit", "Quit"}, {"hint", "A later hint"}});
  value(*app, "test.close");
  ASSERT_TRUE(waitUntil([&] { return !visible(*app); }));
  ASSERT_TRUE(waitUntil([&] { return jsonLines(notifyLog()).size() >= 2; }));
  auto notes = jsonLines(notifyLog());
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[1]["body"], "A later hint");
  ASSERT_TRUE(waitUntil([&] { return callsOf(app->desktopLog(), "hinted").size() >= 2; }));
  EXPECT_EQ(callsOf(app->desktopLog(), "hinted").size(), 2u);
  EXPECT_TRUE(callsOf(app->desktopLog(), "quit").empty()) << "closing never asks the application to quit";

  // "noTray" brings the hidden window back; closing it then ends the runner.
  value(*app, "noTray");
  ASSERT_TRUE(visible(*app));
  value(*app, "test.close");
  EXPECT_EQ(app->waitExit(), 0);
}

// The desktop start's life state follows the real window: hidden until it is
// shown, then in front; hidden again when it is closed to the tray, and back
// when the tray shows it.
TEST_F(RunnerTest, TheWindowsStateReachesTheApplicationsLifeStateThroughTheTray) {
  ASSERT_TRUE(startMocks(true, true, false));
  WindowDriver::Options o;
  o.env["VELMO_TRACE"] = "1";
  auto app = std::make_unique<WindowDriver>(o);
  ASSERT_TRUE(app->connect(30000));
  ASSERT_TRUE(app->find("Lock Velmo on this computer", 30000).has_value());
  const std::string tracePath = app->home() + "/data/velmo/trace.txt";
  auto lifeLines = [&] {
    std::vector<std::string> out;
    std::ifstream in(tracePath);
    for (std::string l; std::getline(in, l);) {
      const auto at = l.find(" life ");
      if (at != std::string::npos) out.push_back(l.substr(at + 6));
    }
    return out;
  };
  auto lastLife = [&] {
    auto all = lifeLines();
    return all.empty() ? std::string("none") : all.back();
  };
  auto inFront = [&] {
    const std::string l = lastLife();
    return l == "resumed" || l == "inactive";
  };
  ASSERT_TRUE(waitUntil(inFront, 20000)) << lastLife();
  EXPECT_EQ(lifeLines().front(), "hidden") << "the window is made before it is shown";

  value(*app, "tray", {{"open", "Open"}, {"quit", "Quit"}, {"tip", "Velmo"}});
  ASSERT_EQ(value(*app, "trayState"), true);
  value(*app, "test.close");
  ASSERT_TRUE(waitUntil([&] { return !visible(*app); }));
  EXPECT_TRUE(waitUntil([&] { return lastLife() == "hidden"; }, 10000)) << lastLife();

  value(*app, "test.press", {{"item", "open"}});
  ASSERT_TRUE(visible(*app));
  EXPECT_TRUE(waitUntil(inFront, 10000)) << lastLife();
  ASSERT_EQ(::kill(app->pid(), SIGTERM), 0);
  EXPECT_EQ(app->waitExit(20000), 0);
}

// --- Quit ----------------------------------------------------------------------

TEST_F(RunnerTest, TwoQuitPressesSendOneQuitAndTheAnswerEndsTheRunner) {
  auto app = start();
  ASSERT_TRUE(app);
  value(*app, "tray", {{"open", "Open"}, {"quit", "Quit"}});
  ASSERT_TRUE(app->desktopHold("quit", true));
  EXPECT_EQ(value(*app, "test.press", {{"item", "quit"}}), true);
  EXPECT_EQ(value(*app, "test.press", {{"item", "quit"}}), true);
  EXPECT_EQ(callsOf(app->desktopLog(), "quit").size(), 1u);
  EXPECT_TRUE(probe(*app)["quitPending"]);
  EXPECT_EQ(app->waitExit(300), -1) << "the runner waits for the application's answer";
  app->desktopHold("quit", false);
  EXPECT_EQ(app->waitExit(5000), 0);
}

TEST_F(RunnerTest, QuitEndsTheRunnerAfterTheLimitWhenTheApplicationDoesNotAnswer) {
  auto app = start({}, {{"VELMO_TEST_QUIT_MS", "400"}});
  ASSERT_TRUE(app);
  value(*app, "tray", {{"open", "Open"}, {"quit", "Quit"}});
  ASSERT_TRUE(app->desktopHold("quit", true));
  value(*app, "test.press", {{"item", "quit"}});
  EXPECT_EQ(app->waitExit(5000), 0);
}

// --- portal ----------------------------------------------------------------------

TEST_F(RunnerTest, AutostartAnswersFollowThePortal) {
  ASSERT_TRUE(startMocks(false, false, true));
  auto app = start({}, {{"VELMO_TEST_PORTAL_MS", "8000"}});
  ASSERT_TRUE(app);

  struct Case {
    const char* what;
    json scenario;
    bool on;
    json expected;
  };
  const std::vector<Case> cases = {
      {"granted as asked", {{"mode", "respond"}, {"code", 0}, {"autostart", true}}, true, true},
      {"code 0 but autostart false while on was asked", {{"mode", "respond"}, {"code", 0}, {"autostart", false}}, true,
       false},
      {"code 0, autostart missing, off asked", {{"mode", "respond"}, {"code", 0}}, false, true},
      {"cancelled by the user", {{"mode", "respond"}, {"code", 1}, {"autostart", true}}, true, false},
      {"ended otherwise", {{"mode", "respond"}, {"code", 2}, {"autostart", true}}, true, false},
      {"request object other than predicted", {{"mode", "respond"}, {"code", 0}, {"autostart", true}, {"path", "other"}},
       true, true},
      {"request object other than predicted, answered at once",
       {{"mode", "respond"}, {"code", 0}, {"autostart", true}, {"path", "other"}, {"delayMs", 0}}, true, true},
      {"response before the reply", {{"mode", "early"}, {"code", 0}, {"autostart", true}}, true, true},
      {"the call fails", {{"mode", "fail"}}, true, nullptr},
      {"no response within the limit", {{"mode", "silent"}}, true, nullptr},
  };
  for (const auto& c : cases) {
    setScenario(c.scenario);
    json r = app->hostCall("autostart", {{"on", c.on}, {"reason", "Start Velmo with the computer"}}, 10000);
    EXPECT_EQ(r.value("kind", ""), "ok") << c.what;
    EXPECT_EQ(r["value"], c.expected) << c.what;
  }

  // What the portal was asked, in the order of the options.
  auto calls = jsonLines(portalLog());
  ASSERT_EQ(calls.size(), cases.size());
  const json& first = calls[0];
  EXPECT_EQ(first["parent"], "");
  EXPECT_EQ(first["order"], json::array({"handle_token", "reason", "autostart", "commandline", "dbus-activatable"}));
  const json& o = first["options"];
  EXPECT_TRUE(std::regex_match(o["handle_token"].get<std::string>(), std::regex("velmo[0-9]+")));
  EXPECT_EQ(o["reason"], "Start Velmo with the computer");
  EXPECT_EQ(o["autostart"], true);
  EXPECT_EQ(o["commandline"], json::array({"velmo", "--hidden"}));
  EXPECT_EQ(o["dbus-activatable"], false);
  EXPECT_EQ(calls[2]["options"]["autostart"], false);

  // Arguments that are no map: off, with an empty reason. Two requests at once
  // each get their own answer.
  setScenario({{"mode", "respond"}, {"code", 0}, {"autostart", false}, {"delayMs", 200}});
  const int a = app->hostCallStart("autostart", "yes");
  const int b = app->hostCallStart("autostart", {{"on", 1}});
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  EXPECT_EQ(app->hostAnswer(a)["value"], true);
  EXPECT_EQ(app->hostAnswer(b)["value"], true);
  calls = jsonLines(portalLog());
  ASSERT_EQ(calls.size(), cases.size() + 2);
  EXPECT_EQ(calls.back()["options"]["reason"], "");
  EXPECT_EQ(calls.back()["options"]["autostart"], false);
  app->quit();
  EXPECT_EQ(app->waitExit(), 0);
}

TEST_F(RunnerTest, AutostartWithoutASessionBusAnswersNull) {
  auto app = start({}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir_ + "/no-bus"}});
  ASSERT_TRUE(app);
  json r = app->hostCall("autostart", {{"on", true}, {"reason", "r"}});
  EXPECT_EQ(r.value("kind", ""), "ok");
  EXPECT_EQ(r["value"], nullptr);
  EXPECT_EQ(value(*app, "trayState"), false);
  app->quit();
  EXPECT_EQ(app->waitExit(), 0);
}

// --- clipboard -------------------------------------------------------------------

TEST_F(RunnerTest, ClipboardFilesAndPictures) {
  auto app = start();
  ASSERT_TRUE(app);
  const std::string png = makePng(7, 5);
  const std::string pngFile = dir_ + "/p.png";
  std::ofstream(pngFile, std::ios::binary) << png;

  struct Case {
    const char* what;
    std::vector<std::string> clip;  // runner_helper clip options
    json files;                     // the "clipFiles" answer
    json picture;                   // the "clipPicture" answer: null, "png", or {"text": link}
  };
  const std::string longLink = "https://example.com/" + std::string(8193 - 20, 'a');
  const std::vector<Case> cases = {
      {"nothing on the clipboard", {}, json::array(), nullptr},
      {"copied files",
       {"--files",
        "copy\nfile:///tmp/a%20b.txt\nfile://host.example/srv/data\nfile:///frag#x\nfile:///a%2Fb\n"
        "  file:///trimmed  \r\nhttp://example.com/x\nfile:/\n"},
       json::array({"/tmp/a b.txt", "/srv/data", "/trimmed"}),
       nullptr},
      {"a URI list with a comment", {"--uris", "# from a browser\r\nfile:///home/u/%C3%A9t%C3%A9.png\r\n"},
       json::array({"/home/u/été.png"}), nullptr},
      {"copied files win over a URI list", {"--files", "cut\nfile:///one", "--uris", "file:///two"},
       json::array({"/one"}), nullptr},
      {"a picture with copied files", {"--png", pngFile, "--files", "copy\nfile:///tmp/p.png"},
       json::array({"/tmp/p.png"}), nullptr},
      {"a picture alone", {"--png", pngFile}, json::array(), "png"},
      {"a picture with a lone https link", {"--png", pngFile, "--text", "  https://example.com/a?b=1 \n"},
       json::array(), {{"text", "https://example.com/a?b=1"}}},
      {"a picture with a lone http link", {"--png", pngFile, "--text", "http://example.com/"}, json::array(),
       {{"text", "http://example.com/"}}},
      {"a picture with a word before the link", {"--png", pngFile, "--text", "see https://example.com"}, json::array(),
       nullptr},
      {"a picture with a link of another scheme", {"--png", pngFile, "--text", "ftp://example.com/x"}, json::array(),
       nullptr},
      {"a picture with a link over 8,192 bytes", {"--png", pngFile, "--text", longLink}, json::array(), nullptr},
      {"a picture with an empty text", {"--png", pngFile, "--text", " \t "}, json::array(), nullptr},
      {"text without a picture", {"--text", "https://example.com/"}, json::array(), nullptr},
  };
  for (const auto& c : cases) {
    std::unique_ptr<Helper> owner;
    if (!c.clip.empty()) {
      std::vector<std::string> argv{RUNNER_HELPER, "clip"};
      argv.insert(argv.end(), c.clip.begin(), c.clip.end());
      owner = std::make_unique<Helper>(argv);
      ASSERT_TRUE(owner->ready()) << c.what;
    }
    EXPECT_EQ(value(*app, "clipFiles"), c.files) << c.what;
    json pic = value(*app, "clipPicture");
    if (c.picture.is_null()) {
      EXPECT_EQ(pic, nullptr) << c.what;
    } else {
      ASSERT_TRUE(pic.is_object()) << c.what << ": " << pic.dump();
      EXPECT_EQ(pic["kind"], "png") << c.what;
      EXPECT_EQ(unb64(pic["bytes"].value("$bytes", "")), png) << c.what;
      if (c.picture.is_object()) {
        EXPECT_EQ(pic["text"], c.picture["text"]) << c.what;
      } else {
        EXPECT_FALSE(pic.contains("text")) << c.what;
      }
    }
  }

  // Putting a picture on the clipboard: only a byte list that decodes as PNG.
  EXPECT_EQ(value(*app, "setClipPicture", {{"png", {{"$bytes", b64(png)}}}}), true);
  auto readImage = [] {
    Helper reader({RUNNER_HELPER, "readimage"});
    return reader.readLine();
  };
  EXPECT_EQ(readImage(), "7x5") << "other programs get the picture";
  json back = value(*app, "clipPicture");
  ASSERT_TRUE(back.is_object());
  EXPECT_EQ(pngSize(unb64(back["bytes"].value("$bytes", ""))), std::make_pair(7, 5));
  EXPECT_FALSE(back.contains("text"));

  const std::vector<json> refused = {nullptr,
                                     "not a map",
                                     {{"png", "not bytes"}},
                                     {{"png", {{"$bytes", ""}}}},
                                     {{"png", {{"$bytes", b64("not a picture at all")}}}},
                                     {{"png", {{"$bytes", b64(png.substr(0, png.size() / 2))}}}}};
  for (const auto& args : refused) EXPECT_EQ(value(*app, "setClipPicture", args), false) << args.dump();
  EXPECT_EQ(readImage(), "7x5") << "a refused picture leaves the clipboard as it was";
  app->quit();
  EXPECT_EQ(app->waitExit(), 0);
}

}  // namespace
