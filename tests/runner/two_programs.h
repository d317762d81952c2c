#pragma once
// Two real programs on the e2e label's private Tor network and relay (the
// e2e_net fixture of tests/native/wrem_net), each with its own data folder and
// its own private session bus (each is the one instance on its bus), both in
// the test's Xvfb display. B starts first and walks to its home; A starts with
// B's invite link as its launch link and adds B. makeContacts then takes them
// to accepted contacts: A's first text makes a request at B, and B accepts it.
// Or each starts alone to its home (startAlone), to add the other some other
// way. Started readable, each is read over AT-SPI through its own bus (read()).
//
// Every step is a click, a right click or a key on an element found by its
// accessible name. Each wait ends on what it waits for or at a generous limit
// (a cold Tor client, a sanitizer build on a loaded machine); a step that
// fails says which and shows the end of both traces. Screenshots of both
// windows are taken with shoot(); the destructor stops both programs, and
// after a failure keeps both traces beside the screenshots.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/native/wrem_net/e2e_net.h"
#include "tests/runner/atspi_read.h"
#include "tests/runner/desk_window.h"

extern char** environ;

namespace velmo::testing::pair {

// Generous limits: a cold program under the sanitizers on a loaded machine,
// a cold Tor client on the private network, a first contact's proof of work.
inline constexpr int kStartMs = 180000;
inline constexpr int kStepMs = 60000;
inline constexpr int kNetMs = 300000;

// A session bus of its own (dbus-daemon), ended with this.
class PrivateBus {
 public:
  PrivateBus() {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    // Not the test's own output: the services the bus starts inherit it, and
    // if they outlived a test killed at its time limit, the runner would wait
    // on them for its output to end.
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> argv{"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
                                  "--print-address=1"};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    // Its address, one line.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string line;
    while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c = 0;
      if (::read(out[0], &c, 1) != 1) break;
      if (c == '\n') {
        address_ = line;
        break;
      }
      line.push_back(c);
    }
    ::close(out[0]);
  }
  ~PrivateBus() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int st = 0;
    ::waitpid(pid_, &st, 0);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// One of the two programs: its folders, its bus and its driver.
struct Program {
  explicit Program(std::string n) : name(std::move(n)) {}
  std::string name;  // "a" or "b"
  desk::KeptHome home;
  std::unique_ptr<PrivateBus> bus;
  std::unique_ptr<WindowDriver> app;
  std::string id;    // its own id (three words), once read
  std::string link;  // its own main invite link, once read

  WindowDriver& operator*() { return *app; }
  WindowDriver* operator->() { return app.get(); }
  // The end of its trace and of its standard error (the debug notes of the
  // data and messaging layers), for failure messages. Frame timings and
  // stand-in notices are left out of both: they would push out the lines
  // that tell what the program was doing.
  std::string traceTail(std::size_t bytes = 5000) const {
    auto tail = [bytes](const std::string& all) {
      std::string kept;
      std::istringstream in(all);
      for (std::string line; std::getline(in, line);) {
        const std::size_t space = line.find(' ');
        std::string_view said(line);
        if (space != std::string::npos) said.remove_prefix(space + 1);
        if (said.starts_with("frame ") || said.starts_with("not yet: ") ||
            said.starts_with("host call failed: NotImplemented"))
          continue;
        kept += line + "\n";
      }
      if (kept.size() > bytes) kept = kept.substr(kept.size() - bytes);
      return kept;
    };
    std::ostringstream err;
    if (std::ifstream f{home.path + "/stderr.txt"}) err << f.rdbuf();
    return "\n--- the end of " + name + "'s trace ---\n" + tail(desk::traceOf(home.path)) +  //
           "--- the end of " + name + "'s standard error ---\n" + tail(err.str());
  }
};

class TwoPrograms {
 public:
  // `tag` names the screenshots: <tag>-<step>-a.png and <tag>-<step>-b.png.
  // Readable, both programs start with their AT-SPI bridge (read()).
  explicit TwoPrograms(std::string tag, bool readable = false) : tag_(std::move(tag)), readable_(readable) {
    net_ = e2e::readNet();
  }
  ~TwoPrograms() {
    // After a failure both traces are kept beside the screenshots, and what
    // a program wrote to its standard error (a crash's report) if anything.
    if (::testing::Test::HasFailure()) {
      for (Program* p : {&a, &b}) {
        const std::string kept = WindowDriver::screenshotDir() + "/" + tag_;
        std::ofstream(kept + "-trace-" + p->name + ".txt") << desk::traceOf(p->home.path);
        std::ifstream err(p->home.path + "/stderr.txt");
        if (err && err.peek() != std::ifstream::traits_type::eof())
          std::ofstream(kept + "-stderr-" + p->name + ".txt") << err.rdbuf();
      }
    }
    for (Program* p : {&a, &b}) {
      if (p->app && p->app->pid() > 0) {
        ::kill(p->app->pid(), SIGTERM);
        p->app->waitExit(30000);
      }
      p->app.reset();  // kills what did not end
      p->bus.reset();
    }
  }
  TwoPrograms(const TwoPrograms&) = delete;
  TwoPrograms& operator=(const TwoPrograms&) = delete;

  Program a{"a"};
  Program b{"b"};

  // The network's reason for not being there ("" when it is).
  const std::string& netFailure() const { return net_.failure; }

  // Both traces' ends, for a failure's message.
  std::string traces() const { return a.traceTail() + b.traceTail(); }

  // Screenshots of both windows at a step (each that runs).
  void shoot(const std::string& step) {
    for (Program* p : {&a, &b})
      if (p->app && p->app->pid() > 0) p->app->screenshot(tag_ + "-" + step + "-" + p->name);
  }

  // A fails the step: says which, and shows both traces.
  bool failed(const std::string& what) {
    shoot("failed");
    ADD_FAILURE() << what << traces();
    return false;
  }

  // ---- Starting --------------------------------------------------------------------------------------------------

  // B's first start through the lock and the walk-through to its home, and its
  // own main invite read; then A's first start with B's link as its launch
  // link: the question's "Add", back to the welcome, the walk-through, and B's
  // row in A's chat list.
  bool start() { return startB() && startAWithLinkOfB(); }

  bool startB() { return startAlone(b); }

  // A program's first start through the lock and the walk-through to its
  // home, with no link; its own main invite read once it listens.
  bool startAlone(Program& p) {
    if (!net_.failure.empty()) return failed(net_.failure);
    if (!launch(p, {})) return false;
    if (!walkThrough(p) || !p->find("Select a chat", kStepMs)) return failed(p.name + ": no home");
    const auto own = p->ownInvite(kNetMs);
    if (own.is_null() || own.value("link", "").empty()) return failed(p.name + ": no own invite");
    p.link = own["link"];
    p.id = own["id"];
    return true;
  }

  bool startAWithLinkOfB() {
    if (!launch(a, {b.link})) return false;
    const std::string question = "Add " + b.id + "?";
    if (!desk::atRest(*a, question, kNetMs)) return failed("a: no question \"" + question + "\"");
    if (!desk::press(*a, "Add")) return failed("a: no \"Add\"");
    // Added, B's chat opens over the welcome; back to the welcome and on to the home.
    if (!a->find("Message", kNetMs)) return failed("a: B's chat did not open after \"Add\"");
    if (!desk::press(*a, "Back") || !a->find("Begin", kStepMs)) return failed("a: no welcome after B's chat");
    if (!walkThrough(a) || !a->find("Select a chat", kStepMs)) return failed("a: no home");
    if (!a->findStarting(b.id + ", ", kStepMs)) return failed("a: B's row is not in the chat list");
    const auto own = a->ownInvite(kNetMs);
    if (own.is_null()) return failed("a: its own id did not come");
    a.link = own["link"];
    a.id = own["id"];
    return true;
  }

  // Presses the element with the name until what it leads to has come (a
  // press can land while the element is still coming in on a loaded machine).
  static bool pressUntil(Program& p, const std::string& name, const std::function<bool()>& came, int tries = 5) {
    for (int i = 0; i < tries; ++i) {
      auto at = desk::atRest(*p, name, kStepMs);
      if (!at) return came();
      p->click(at->x + at->w / 2, at->y + at->h / 2);
      if (came()) return true;
    }
    return false;
  }

  // The first run's walk-through from the welcome to the home. Each step's
  // button is pressed again while it stays: on a loaded machine a press can
  // land while its page is still coming in.
  bool walkThrough(Program& p) {
    std::vector<std::string> steps = desk::onboardingToInvite();
    steps.push_back("Not now \u00B7 add people later");
    steps.push_back("Select a chat");  // the home's pane: the walk is over
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
      const std::string next = steps[i + 1];
      if (!pressUntil(p, steps[i], [&] { return p->find(next, 5000).has_value(); }) && !p->find(next, kStepMs))
        return failed(p.name + ": the walk-through stopped at \"" + steps[i] + "\"");
    }
    return true;
  }

  // ---- Steps -----------------------------------------------------------------------------------------------------

  // The program's accessible tree as a screen reader reads it (the pair is
  // readable), once every one of the names is read in it.
  static atspi::Tree read(Program& p, const std::vector<std::string>& names) {
    return atspi::read(*p, names, kStepMs / 1000, p.bus->address());
  }

  // One of the program's own test calls: its answer text ("" when it failed
  // or did not answer in time).
  static std::string appCall(Program& p, const std::string& name, const std::string& arg) {
    const auto r = p->send({{"cmd", "appCall"}, {"name", name}, {"arg", arg}});
    if (!r.value("ok", false)) return "";
    const auto answer = r.value("done", false) ? r["answer"] : p->hostAnswer(r.value("id", 0), kStepMs);
    return answer.value("kind", "") == "ok" ? answer.value("value", "") : "";
  }

  // Clicks the middle of the element whose name starts with the prefix.
  static bool pressStarting(Program& p, const std::string& prefix, int timeoutMs = kStepMs) {
    auto n = p->findStarting(prefix, timeoutMs);
    return n && p->click(n->at.x + n->at.w / 2, n->at.y + n->at.h / 2);
  }

  // Opens the chat with the other from the chat list (the row named by its
  // id); true once the chat's head names them.
  bool openChatFromList(Program& p, const Program& with) {
    for (int i = 0; i < 5; ++i) {
      if (!pressStarting(p, with.id + ", ")) return failed(p.name + ": no row of " + with.id + " in the list");
      if (p->find(with.id, 5000)) return true;  // the chat's head names them
    }
    return failed(p.name + ": the chat with " + with.id + " did not open");
  }

  // Types a text into the open chat's composer and sends it with Enter; true
  // once its own row shows.
  bool sendWithEnter(Program& p, const std::string& text) {
    auto field = desk::atRest(*p, "Message", kStepMs);
    if (!field || !p->click(field->x + field->w / 2, field->y + field->h / 2)) return failed(p.name + ": no composer");
    if (!p->type(text) || !p->key("Return")) return failed(p.name + ": the text was not typed");
    if (!bubble(p, text, kStepMs)) return failed(p.name + ": \"" + text + "\" did not show as a row");
    return true;
  }

  // The bubble of a text in the open chat (named "<text>, <time> ..."), once it shows.
  static std::optional<Named> bubble(Program& p, const std::string& text, int timeoutMs = kStepMs) {
    return p->findStarting(text + ", ", timeoutMs);
  }

  // Waits until the bubble of the text is named with the words after it
  // (e.g. "✓ Delivered"); its name then, or none at the limit.
  static std::optional<std::string> bubbleSays(Program& p, const std::string& text, const std::string& words,
                                               int timeoutMs = kNetMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
      for (const auto& n : p->named(text + ", "))
        if (n.name.find(words) != std::string::npos) return n.name;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
  }

  // Waits until nothing is named with the prefix (true) or the limit passes.
  static bool goneStarting(Program& p, const std::string& prefix, int timeoutMs = kNetMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
      if (p->named(prefix).empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }

  // Opens the message menu of a text's bubble with a right click on it; true
  // once the menu shows the item. The click is made again (on the bubble read
  // again) while no menu came: a page just opened may still be moving its
  // rows. A menu that came without the item fails at once.
  bool menuOf(Program& p, const std::string& text, const std::string& item) {
    for (int i = 0; i < 5; ++i) {
      auto at = bubble(p, text);
      if (!at) return failed(p.name + ": no bubble \"" + text + "\"");
      if (!p->rightClick(at->at.x + at->at.w / 2, at->at.y + at->at.h / 2)) return failed(p.name + ": no right click");
      if (desk::atRest(*p, item, 5000)) return true;
      if (p->find("Copy", 0)) return failed(p.name + ": the menu of \"" + text + "\" has no " + item);
    }
    return failed(p.name + ": no menu came on \"" + text + "\"");
  }

  // Chooses an item of the open menu (or sheet) and waits until the menu has
  // gone, told by another of its items (`shownWithIt`), which goes with it.
  bool choose(Program& p, const std::string& item, const std::string& shownWithIt) {
    if (!desk::press(*p, item)) return failed(p.name + ": no \"" + item + "\" to choose");
    if (!gone(p, shownWithIt, kStepMs)) return failed(p.name + ": \"" + shownWithIt + "\" stays after " + item);
    return true;
  }

  // Opens the other's contact page from the open chat, by their name in its
  // head; true once the page shows.
  bool openContactFromChat(Program& p, const Program& with) {
    if (pressUntil(p, with.id, [&] { return p->find("Delete chat", 5000).has_value(); })) return true;
    return failed(p.name + ": the contact page of " + with.id + " did not open from the chat");
  }

  // Waits until nothing has the name (true) or the limit passes.
  static bool gone(Program& p, const std::string& name, int timeoutMs = kNetMs) {
    return desk::vanished(*p, name, timeoutMs);
  }

  // Leaves the page on top with its own back button (the topmost "Back": the
  // page below may have one too); true once the element named with the
  // prefix, which only that page shows, has gone.
  static bool backFromTop(Program& p, const std::string& prefix) {
    std::optional<Rect> at;
    for (auto& n : p->named("Back"))
      if (n.name == "Back" && n.at.w > 0) at = n.at;
    return at && p->click(at->x + at->w / 2, at->y + at->h / 2) && goneStarting(p, prefix, kStepMs);
  }

  // The requests pin and the other's card; with texts, the card's chat first,
  // where each text shows as a bubble (a screenshot of both windows there is
  // "<shot>"), then back to the page; then "Accept" on the card.
  bool acceptRequest(Program& p, const Program& from, const std::vector<std::string>& texts = {},
                     const std::string& shot = "") {
    if (!p->find("Requests", kNetMs)) return failed(p.name + ": no requests pin");
    if (!pressUntil(p, "Requests", [&] { return p->findStarting(from.id, 5000).has_value(); }))
      return failed(p.name + ": no request card of " + from.id);
    if (!texts.empty()) {
      if (!pressStarting(p, from.id, kStepMs)) return failed(p.name + ": the request card did not open");
      for (const auto& t : texts)
        if (!bubble(p, t)) return failed(p.name + ": the request's chat does not show \"" + t + "\"");
      if (!shot.empty()) shoot(shot);
      if (!backFromTop(p, texts.front() + ", ")) return failed(p.name + ": the request's chat did not close");
    }
    if (!desk::press(*p, "Accept", kStepMs)) return failed(p.name + ": no \"Accept\" on the request card");
    return true;
  }

  // A and B as accepted contacts: A opens B's chat and sends a first text; B
  // accepts the request; A's text turns delivered. Both are then at their
  // homes with the chat open at A.
  bool makeContacts(const std::string& hello = "Hello from A") {
    if (!openChatFromList(a, b) || !sendWithEnter(a, hello)) return false;
    if (!acceptRequest(b, a)) return false;
    if (!bubbleSays(a, hello, "Delivered")) return failed("a: the first text never turned delivered");
    return true;
  }

 private:
  // Starts a program with the network, its own bus and its trace, and takes it
  // through the lock's passphrase to the welcome (or, with a launch link, to
  // where the link's question comes).
  bool launch(Program& p, std::vector<std::string> args) {
    p.bus = std::make_unique<PrivateBus>();
    if (p.bus->address().empty()) return failed(p.name + ": no private session bus");
    WindowDriver::Options o;
    o.args = std::move(args);
    o.home = p.home.path;
    o.stderrPath = p.home.path + "/stderr.txt";
    o.env["DBUS_SESSION_BUS_ADDRESS"] = p.bus->address();
    o.env["VELMO_TOR_NETWORK"] = net_.torrc;
    o.env["VELMO_TEST_RELAYS"] = net_.relay;
    o.env["VELMO_RELAY_WEB"] = net_.web;
    o.env["VELMO_TRACE"] = "1";
    o.env["NO_AT_BRIDGE"] = readable_ ? "0" : "1";
    p.app = std::make_unique<WindowDriver>(o);
    if (!p.app->connect(kStartMs)) return failed(p.name + ": velmo did not come up");
    if (!desk::choosePassphrase(*p, p.home.path, "the passphrase of " + p.name + ", long enough"))
      return failed(p.name + ": the lock did not take the passphrase");
    if (o.args.empty() && !p->find("Begin", kStartMs)) return failed(p.name + ": no welcome");
    return true;
  }

  std::string tag_;
  bool readable_ = false;
  e2e::Net net_;
};

}  // namespace velmo::testing::pair
