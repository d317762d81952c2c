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

class WindowDriver {
 public:
  struct Options {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    bool virtualClock = false;
    std::string home;  // a fresh temporary folder when empty
  };
  explicit WindowDriver(Options o);
  ~WindowDriver();

  // Waits for the control socket; false when the program did not come up.
  bool connect(int timeoutMs = 20000);
  nlohmann::json send(const nlohmann::json& cmd);

  std::optional<Rect> find(const std::string& name, int timeoutMs = 10000);
  bool click(int x, int y);
  bool type(const std::string& text);
  bool advance(long long ms);
  // Writes a PNG of the window; answers its path (under the screenshot folder).
  std::string screenshot(const std::string& name);
  void quit();
  // Waits for the process to end; answers its exit status, or -1 after the limit.
  int waitExit(int timeoutMs = 10000);

  pid_t pid() const { return pid_; }
  const std::string& home() const { return home_; }
  // Starts another copy with the same folders; answers its exit status.
  int runSecondCopy(const std::vector<std::string>& args, int timeoutMs = 15000);

  static std::string program();
  static std::string screenshotDir();

 private:
  std::vector<std::string> environment() const;
  Options opts_;
  std::string home_;
  std::string socket_;
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string buffer_;
  bool ownHome_ = false;
};

}  // namespace velmo::testing
