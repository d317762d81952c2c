#include "tests/support/window_driver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace velmo::testing {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {
long long nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

pid_t spawn(const std::string& prog, const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& stderrPath = {}) {
  std::vector<char*> argv{const_cast<char*>(prog.c_str())};
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!stderrPath.empty())
    posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  const int rc = posix_spawn(&pid, prog.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  return pid;
}

int waitPid(pid_t pid, int timeoutMs) {
  const long long end = nowMs() + timeoutMs;
  for (;;) {
    int st = 0;
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    if (r < 0) return -1;
    if (nowMs() > end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}
}  // namespace

std::string WindowDriver::program() {
  const char* out = std::getenv("VELMO_OUT");
  return std::string(out ? out : ".") + "/velmo";
}

std::string WindowDriver::screenshotDir() {
  const char* out = std::getenv("VELMO_OUT");
  fs::path dir = fs::path(out ? out : ".").parent_path() / "tests" / "screenshots";
  fs::create_directories(dir);
  return dir.string();
}

WindowDriver::WindowDriver(Options o) : opts_(std::move(o)) {
  home_ = opts_.home;
  if (home_.empty()) {
    char tmpl[] = "/tmp/velmo-window-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    home_ = tmpl;
    ownHome_ = true;
  }
  // The runtime folder is the program's memory-backed one, made here and removed
  // with the driver; without it the program would make its own in /dev/shm and
  // leave it there.
  char runTmpl[] = "/dev/shm/velmo-window-run-XXXXXX";
  if (fs::is_directory("/dev/shm") && ::mkdtemp(runTmpl)) {
    run_ = runTmpl;
  } else {
    run_ = home_ + "/run";
    fs::create_directories(run_);
  }
  chmod(run_.c_str(), 0700);
  socket_ = home_ + "/control.sock";
  ::unlink(socket_.c_str());
  pid_ = spawn(program(), opts_.args, environment(), opts_.stderrPath);
  if (pid_ < 0) throw std::runtime_error("cannot start " + program());
}

WindowDriver::~WindowDriver() {
  if (fd_ >= 0) ::close(fd_);
  if (pid_ > 0 && waitPid(pid_, 0) < 0) {
    ::kill(pid_, SIGTERM);
    if (waitPid(pid_, 3000) < 0) {
      ::kill(pid_, SIGKILL);
      waitPid(pid_, 3000);
    }
  }
  std::error_code ec;
  if (run_.rfind("/dev/shm/", 0) == 0) fs::remove_all(run_, ec);
  if (ownHome_) fs::remove_all(home_, ec);
}

std::vector<std::string> WindowDriver::environment() const {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv(*e);
    auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  env["HOME"] = home_;
  env["XDG_DATA_HOME"] = home_ + "/data";
  env["XDG_CONFIG_HOME"] = home_ + "/config";
  env["XDG_CACHE_HOME"] = home_ + "/cache";
  env["XDG_RUNTIME_DIR"] = run_;
  env["VELMO_TEST_CONTROL"] = socket_;
  if (opts_.virtualClock) env["VELMO_TEST_CLOCK"] = "virtual";
  for (auto& [k, v] : opts_.env) env[k] = v;
  std::vector<std::string> out;
  for (auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

bool WindowDriver::connect(int timeoutMs) {
  const long long end = nowMs() + timeoutMs;
  while (nowMs() < end) {
    if (waitPid(pid_, 0) >= 0) {
      pid_ = -1;
      return false;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket_.c_str(), sizeof(addr.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
      fd_ = fd;
      return send({{"cmd", "ping"}}).value("ok", false);
    }
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

json WindowDriver::send(const json& cmd) {
  if (fd_ < 0) return {{"ok", false}, {"error", "not connected"}};
  std::string line = cmd.dump() + "\n";
  if (::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return {{"ok", false}};
  const long long end = nowMs() + 30000;
  for (;;) {
    auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string one = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return json::parse(one);
    }
    pollfd p{fd_, POLLIN, 0};
    if (nowMs() > end || ::poll(&p, 1, 200) < 0) return {{"ok", false}, {"error", "no answer"}};
    if (p.revents & POLLIN) {
      char buf[4096];
      ssize_t n = ::read(fd_, buf, sizeof(buf));
      if (n <= 0) return {{"ok", false}, {"error", "closed"}};
      buffer_.append(buf, static_cast<std::size_t>(n));
    }
  }
}

std::optional<Rect> WindowDriver::find(const std::string& name, int timeoutMs) {
  const long long end = nowMs() + timeoutMs;
  do {
    json r = send({{"cmd", "find"}, {"name", name}});
    if (r.value("ok", false) && r.value("w", 0) > 0) return Rect{r["x"], r["y"], r["w"], r["h"]};
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (nowMs() < end);
  return std::nullopt;
}

std::optional<Rect> WindowDriver::findSettled(const std::string& name, int timeoutMs) {
  // Settled: the same place for three reads in a row, 300 ms. A loaded
  // machine draws a frame only every few hundred ms, so two reads close
  // together can agree on a control that is still moving in.
  const long long end = nowMs() + timeoutMs;
  std::optional<Rect> last;
  int still = 0;
  do {
    auto r = find(name, 100);
    const bool same = r && last && r->x == last->x && r->y == last->y && r->w == last->w && r->h == last->h;
    still = same ? still + 1 : 0;
    if (still >= 3) return r;
    last = r;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (nowMs() < end);
  return last;
}

std::vector<Named> WindowDriver::named(const std::string& prefix) {
  std::vector<Named> out;
  json r = send({{"cmd", "labels"}, {"prefix", prefix}});
  if (!r.value("ok", false) || !r["labels"].is_array()) return out;
  for (const auto& l : r["labels"]) {
    out.push_back({l.value("label", ""), Rect{l.value("x", 0), l.value("y", 0), l.value("w", 0), l.value("h", 0)}});
  }
  return out;
}

std::optional<Named> WindowDriver::findStarting(const std::string& prefix, int timeoutMs) {
  const long long end = nowMs() + timeoutMs;
  do {
    for (auto& n : named(prefix))
      if (n.at.w > 0) return n;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (nowMs() < end);
  return std::nullopt;
}

bool WindowDriver::rightClick(int x, int y) {
  return send({{"cmd", "rightClick"}, {"x", x}, {"y", y}}).value("ok", false);
}

bool WindowDriver::key(const std::string& name) {
  return send({{"cmd", "key"}, {"name", name}}).value("ok", false);
}

json WindowDriver::ownInvite(int timeoutMs) {
  const long long end = nowMs() + timeoutMs;
  for (;;) {
    json r = send({{"cmd", "ownInvite"}});
    if (r.value("ok", false) && r.value("done", false)) return {{"link", r.value("link", "")}, {"id", r.value("id", "")}};
    if (nowMs() > end) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
}

bool WindowDriver::click(int x, int y) { return send({{"cmd", "click"}, {"x", x}, {"y", y}}).value("ok", false); }
bool WindowDriver::type(const std::string& text) { return send({{"cmd", "type"}, {"text", text}}).value("ok", false); }
bool WindowDriver::advance(long long ms) { return send({{"cmd", "advance"}, {"ms", ms}}).value("ok", false); }

std::string WindowDriver::screenshot(const std::string& name) {
  std::string path = screenshotDir() + "/" + name + ".png";
  json r = send({{"cmd", "screenshot"}, {"path", path}});
  return r.value("ok", false) ? path : std::string();
}

void WindowDriver::quit() { send({{"cmd", "quit"}}); }

int WindowDriver::hostCallStart(const std::string& method, const json& args) {
  json r = send({{"cmd", "hostCall"}, {"method", method}, {"args", args}});
  return r.value("ok", false) ? r.value("id", 0) : 0;
}

json WindowDriver::hostAnswer(int id, int timeoutMs) {
  const long long end = nowMs() + timeoutMs;
  for (;;) {
    json r = send({{"cmd", "hostAnswer"}, {"id", id}});
    if (!r.value("ok", false)) return {{"kind", "failed"}, {"error", r.value("error", "")}};
    if (r.value("done", false)) return r["answer"];
    if (nowMs() > end) return {{"kind", "timeout"}};
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

json WindowDriver::hostCall(const std::string& method, const json& args, int timeoutMs) {
  json r = send({{"cmd", "hostCall"}, {"method", method}, {"args", args}});
  if (!r.value("ok", false)) return {{"kind", "failed"}, {"error", r.value("error", "")}};
  if (r.value("done", false)) return r["answer"];
  return hostAnswer(r.value("id", 0), timeoutMs);
}

json WindowDriver::desktopLog() {
  json r = send({{"cmd", "desktopLog"}});
  return r.value("ok", false) ? r["calls"] : json::array();
}

bool WindowDriver::desktopHold(const std::string& method, bool hold) {
  return send({{"cmd", "desktopHold"}, {"method", method}, {"hold", hold}}).value("ok", false);
}

int WindowDriver::waitExit(int timeoutMs) {
  if (pid_ < 0) return -1;
  int st = waitPid(pid_, timeoutMs);
  if (st >= 0) pid_ = -1;
  return st;
}

int WindowDriver::runSecondCopy(const std::vector<std::string>& args, int timeoutMs) {
  auto env = environment();
  for (auto& e : env) {
    if (e.rfind("VELMO_TEST_CONTROL=", 0) == 0) e = "VELMO_TEST_CONTROL=" + home_ + "/second.sock";
  }
  pid_t p = spawn(program(), args, env);
  if (p < 0) return -1;
  int st = waitPid(p, timeoutMs);
  if (st < 0) {
    ::kill(p, SIGKILL);
    waitPid(p, 2000);
  }
  return st;
}

}  // namespace velmo::testing
