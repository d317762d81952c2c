#include "native/wrem/net/crash.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>

namespace velmo::wrem::net {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
char g_path[4096];
std::atomic<bool> g_on{false};
std::atomic<bool> g_writing{false};
struct sigaction g_old[sizeof kSignals / sizeof kSignals[0]];
std::terminate_handler g_oldTerminate = nullptr;
alignas(16) char g_altStack[64 * 1024];

// Only async-signal-safe calls from here on.
void putText(int fd, const char* s) {
  std::size_t n = 0;
  while (s[n]) ++n;
  while (n > 0) {
    ssize_t w = ::write(fd, s, n);
    if (w <= 0) return;
    s += w;
    n -= static_cast<std::size_t>(w);
  }
}

void putNumber(int fd, long long v) {
  char buf[32];
  int i = 31;
  buf[i] = 0;
  bool neg = v < 0;
  unsigned long long u = neg ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  do {
    buf[--i] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u && i > 1);
  if (neg) buf[--i] = '-';
  putText(fd, buf + i);
}

void report(const char* what, int sig) {
  if (!g_on.load() || g_writing.exchange(true)) return;
  int fd = ::open(g_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  putText(fd, "engine crash: ");
  putText(fd, what);
  if (sig) {
    putText(fd, " signal ");
    putNumber(fd, sig);
  }
  putText(fd, " at ");
  putNumber(fd, static_cast<long long>(ts.tv_sec));
  putText(fd, "\n");
  void* frames[48];
  int n = ::backtrace(frames, 48);
  // Addresses only (symbol names of the library, never data).
  ::backtrace_symbols_fd(frames, n, fd);
  putText(fd, "\n");
  ::fsync(fd);
  ::close(fd);
}

void onSignal(int sig, siginfo_t*, void*) {
  report("fatal", sig);
  // Let the process end as it would have without us.
  for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
    if (kSignals[i] == sig) ::sigaction(sig, &g_old[i], nullptr);
  ::raise(sig);
}

void onTerminate() {
  report("uncaught exception", 0);
  if (g_oldTerminate) g_oldTerminate();
  std::abort();
}

}  // namespace

std::string traceCrashTo(const std::string& path) {
  if (path.empty() || path[0] != '/' || path.size() >= sizeof g_path) return "error: bad path";
  std::string dir = path.substr(0, path.rfind('/'));
  struct stat st{};
  if (!dir.empty() && (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) return "error: no folder";
  static std::mutex mu;
  std::lock_guard<std::mutex> l(mu);
  g_on = false;
  std::memset(g_path, 0, sizeof g_path);
  std::memcpy(g_path, path.data(), path.size());
  static bool installed = false;
  if (!installed) {
    stack_t ss{};
    ss.ss_sp = g_altStack;
    ss.ss_size = sizeof g_altStack;
    ::sigaltstack(&ss, nullptr);
    struct sigaction sa{};
    sa.sa_sigaction = onSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) ::sigaction(kSignals[i], &sa, &g_old[i]);
    g_oldTerminate = std::set_terminate(onTerminate);
    // backtrace() loads its unwinder on first use; do that now, not in a handler.
    void* warm[1];
    ::backtrace(warm, 1);
    installed = true;
  }
  g_on = true;
  return "ok";
}

}  // namespace velmo::wrem::net
