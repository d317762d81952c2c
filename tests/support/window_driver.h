#pragma once
// Drives a running `velmo` from a window test: starts it with private folders
// and a control socket, finds elements by accessible name, clicks, types, moves
// its virtual clock and takes screenshots.
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmo::testing {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

// An element of the program's own toolkit with its accessible name.
struct Named {
  std::string name;
  Rect at;
};

class WindowDriver {
 public:
  struct Options {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    bool virtualClock = false;
    std::string home;  // a fresh temporary folder when empty
    std::string stderrPath;  // where the program's standard error goes (inherited when empty)
  };
  explicit WindowDriver(Options o);
  ~WindowDriver();

  // Waits for the control socket; false when the program ended first or did
  // not come up in time. A sanitizer build spends seconds in the loader, and
  // far more on a loaded machine, so the wait is generous; a program that
  // exits ends it at once.
  bool connect(int timeoutMs = 90000);
  nlohmann::json send(const nlohmann::json& cmd);

  std::optional<Rect> find(const std::string& name, int timeoutMs = 10000);
  // Like find, but waits until the element has stood still for two reads in
  // a row, so that a click does not land where a page or sheet still in its
  // entrance will have moved on from; one still moving at the limit answers
  // where it was last seen.
  std::optional<Rect> findSettled(const std::string& name, int timeoutMs = 10000);
  // Every element of the toolkit whose name starts with the prefix, in paint order.
  std::vector<Named> named(const std::string& prefix);
  // The first element whose name starts with the prefix, once there is one.
  std::optional<Named> findStarting(const std::string& prefix, int timeoutMs = 10000);
  bool click(int x, int y);
  // A secondary (right) click at a window point, the pointer coming over it first.
  bool rightClick(int x, int y);
  bool type(const std::string& text);
  // A key pressed and released, named as GDK names it with modifiers before it:
  // "Return", "Escape", "Menu", "Shift+F10", "Ctrl+a".
  bool key(const std::string& name);
  bool advance(long long ms);
  // Writes a PNG of the window; answers its path (under the screenshot folder).
  std::string screenshot(const std::string& name);
  void quit();

  // Channel calls (see the test control's "hostCall"): the application calls a
  // method of the runner on "velmo/desktop" and the answer comes back decoded as
  // {"kind": "ok", "value": ...}, {"kind": "error", "code": ...} or
  // {"kind": "notImplemented"}; {"kind": "timeout"} when none came in time.
  // Byte lists travel as {"$bytes": base64}.
  nlohmann::json hostCall(const std::string& method, const nlohmann::json& args = nullptr, int timeoutMs = 10000);
  // Starts a call without waiting; answers its id, 0 when it could not start.
  int hostCallStart(const std::string& method, const nlohmann::json& args = nullptr);
  nlohmann::json hostAnswer(int id, int timeoutMs = 10000);
  // The runner's calls the application received, in order (started with
  // VELMO_TEST_DESKTOP_LOG=1): [{"method": ..., "args": ...}, ...].
  nlohmann::json desktopLog();
  // Keeps the application's answers to one method back, or releases them.
  bool desktopHold(const std::string& method, bool hold);
  // The program's own main invite link and id ({"link", "id"}), once it keeps
  // one; null when none came within the limit.
  nlohmann::json ownInvite(int timeoutMs = 120000);
  // Waits for the process to end; answers its exit status, or -1 after the limit.
  int waitExit(int timeoutMs = 30000);

  pid_t pid() const { return pid_; }
  const std::string& home() const { return home_; }
  // Starts another copy with the same folders; answers its exit status.
  int runSecondCopy(const std::vector<std::string>& args, int timeoutMs = 60000);

  static std::string program();
  static std::string screenshotDir();

 private:
  std::vector<std::string> environment() const;
  Options opts_;
  std::string home_;
  std::string run_;  // XDG_RUNTIME_DIR of the program
  std::string socket_;
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string buffer_;
  bool ownHome_ = false;
};

}  // namespace velmo::testing
