#pragma once
// Pieces of the window tests of the desktop start: a home folder that outlives
// one run, the trace, clicks and typing into the lock screen, stand-in services
// on the private session bus, and the checksums of a data folder's files.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/window_driver.h"

extern char** environ;

namespace velmo::testing::desk {

// The data folder's trace, for the failure messages.
inline std::string traceOf(const std::string& home) {
  std::ifstream in(home + "/data/velmo/trace.txt");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The element with the accessible name where it comes to rest (the driver's
// settled find), so that a control still moving in (a sheet sliding up, a
// menu's reactions popping in one after another) is met where it stops.
inline std::optional<Rect> atRest(WindowDriver& app, const std::string& name, int timeoutMs = 30000) {
  if (!app.find(name, timeoutMs)) return std::nullopt;
  return app.findSettled(name, 6000);
}

// Clicks the middle of the element with the accessible name; false when it is not there.
inline bool press(WindowDriver& app, const std::string& name, int timeoutMs = 30000) {
  auto r = atRest(app, name, timeoutMs);
  return r && app.click(r->x + r->w / 2, r->y + r->h / 2);
}

// Opens the chat whose row of the fixture's chat list starts with the name.
inline bool openFixtureChat(WindowDriver& app, const std::string& name) {
  if (!app.find("Groups", 240000)) return false;
  auto row = app.findStarting(name + ", ", 30000);
  return row && app.click(row->at.x + row->at.w / 2, row->at.y + row->at.h / 2);
}

// Waits until no element has the name any more.
inline bool vanished(WindowDriver& app, const std::string& name, int timeoutMs = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (!app.find(name, 100)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// The first run's walk-through, step by step up to the invite step (its last
// step is left to the caller): welcome, identity, name, route, desktop run.
inline const std::vector<std::string>& onboardingToInvite() {
  static const std::vector<std::string> steps = {"Begin", "Use this name \u2192", "Skip for now \u2192",
                                                 "Continue \u2192", "Got it \u2192"};
  return steps;
}
inline bool walkToInvite(WindowDriver& app, int timeoutMs = 30000) {
  for (const auto& step : onboardingToInvite()) {
    if (!press(app, step, timeoutMs)) return false;
  }
  return app.find("Invite someone \u2192", timeoutMs).has_value();
}
// The whole walk-through, ending with "Not now · add people later".
inline bool finishOnboarding(WindowDriver& app, int timeoutMs = 30000) {
  return walkToInvite(app, timeoutMs) && press(app, "Not now \u00B7 add people later", timeoutMs);
}

// Types into the secret field of that label: the label above the box is not
// read out, so the entry itself is found by its name and clicked in its middle.
inline bool typeInto(WindowDriver& app, const std::string& label, const std::string& text) {
  auto r = atRest(app, label);
  return r && app.click(r->x + r->w / 2, r->y + r->h / 2) && app.type(text);
}

// The first run's lock choice: waits for it, picks a passphrase and locks with
// it. With a working keyring the choice comes first, without one the
// passphrase fields; the lock screen's trace line tells which once the keyring
// has answered (or its time limit has passed), so a slow keyring on a busy
// machine is waited for rather than guessed at.
inline bool choosePassphrase(WindowDriver& app, const std::string& home, const std::string& passphrase) {
  if (!app.find("Lock Velmo on this computer", 30000)) return false;
  std::optional<bool> keyring;
  for (int i = 0; i < 600 && !keyring; ++i) {
    const std::string trace = traceOf(home);
    if (trace.find("lock keyring works") != std::string::npos) keyring = true;
    else if (trace.find("lock keyring none") != std::string::npos) keyring = false;
    else std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const bool choice = keyring ? *keyring : app.find("Add a passphrase", 3000).has_value();
  if (choice && !press(app, "Add a passphrase")) return false;
  if (!typeInto(app, "Passphrase", passphrase) || !typeInto(app, "The same passphrase again", passphrase) ||
      !press(app, "Lock with this passphrase")) {
    return false;
  }
  // The press is taken once the lock starts making the vault; a click or a
  // keystroke that went astray shows here rather than as a missing splash.
  for (int i = 0; i < 200; ++i) {
    if (traceOf(home).find("lock create") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ADD_FAILURE() << "the lock did not take the passphrase\n" << traceOf(home);
  return false;
}

// The page bar's back chevron, just before the page's title (a page below may
// have a "Back" of its own): false when the title is not there.
inline bool backFromPage(WindowDriver& app, const std::string& title) {
  const auto at = atRest(app, title, 10000);
  return at && app.click(at->x - 12, at->y + at->h / 2);
}

// What zbarimg reads in the picture ("" when it reads no code).
inline std::string qrTextIn(const std::string& png) {
  const std::string cmd = "zbarimg --quiet --raw '" + png + "' 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return {};
  std::string out;
  std::array<char, 512> buf{};
  while (std::fgets(buf.data(), int(buf.size()), p)) out += buf.data();
  ::pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// A fresh first start up to the welcome: the program comes up and the
// passphrase is chosen; false with a failure said when a step does not come.
inline bool firstStartToWelcome(WindowDriver& app, const std::string& home) {
  if (!app.connect(30000)) {
    ADD_FAILURE() << "velmo did not come up";
    return false;
  }
  if (!choosePassphrase(app, home, "correct horse battery staple") || !app.find("Begin", 60000)) {
    ADD_FAILURE() << "no welcome after the passphrase\n" << traceOf(home);
    return false;
  }
  return true;
}

// A temporary folder that outlives one run of the program.
struct KeptHome {
  KeptHome() {
    char tmpl[] = "/tmp/velmo-desk-XXXXXX";
    if (mkdtemp(tmpl)) path = tmpl;
  }
  ~KeptHome() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  KeptHome(const KeptHome&) = delete;
  KeptHome& operator=(const KeptHome&) = delete;
  std::string data() const { return path + "/data/velmo"; }
  std::string path;
};

// Stand-in services of tests/runner/mock_bus.py on the session bus; gone when
// this goes (its standard input closes).
class MockBus {
 public:
  explicit MockBus(const std::vector<std::string>& flags) {
    std::vector<std::string> argv{"/usr/bin/python3", MOCK_BUS};
    argv.insert(argv.end(), flags.begin(), flags.end());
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
  ~MockBus() {
    if (in_ >= 0) ::close(in_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int st = 0;
      ::waitpid(pid_, &st, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  MockBus(const MockBus&) = delete;
  MockBus& operator=(const MockBus&) = delete;
  // Waits for its "ready" line.
  bool ready(int timeoutMs = 10000) {
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c = 0;
      if (::read(out_, &c, 1) != 1) return false;
      if (c == '\n') return line == "ready";
      line.push_back(c);
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
};

// Every file under the folder (relative path → a checksum of its bytes).
inline std::map<std::string, std::uint64_t> fileSums(const std::string& folder) {
  std::map<std::string, std::uint64_t> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (char c; in.get(c);) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    out[std::filesystem::relative(it->path(), folder).string()] = h;
  }
  return out;
}

// Writes a file with the bytes, making its folders.
inline void putFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace velmo::testing::desk
