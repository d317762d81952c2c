#include "desktop/platform_answers.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "desktop/desk_dialogs.h"
#include "desktop/desk_save.h"
#include "desktop/desk_wait.h"
#include "desktop/desk_wipe.h"
#include "desktop/paths.h"
#include "desktop/trace.h"
#include "runtime/clock.h"
#include "runtime/files.h"
#include "runtime/worker.h"

extern char** environ;

namespace velmo::desktop {

namespace {

// Starts the program detached (its own session), with VELMO_LINK_NEXT set to value.
void spawnDetached(const std::string& program, const std::string& linkNext) {
  if (program.empty()) return;
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    if (std::string_view(*e).starts_with("VELMO_LINK_NEXT=")) continue;
    env.emplace_back(*e);
  }
  env.push_back("VELMO_LINK_NEXT=" + linkNext);
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string arg0 = program;
  char* argv[] = {arg0.data(), nullptr};
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, &attr, argv, envp.data()) == 0) {
    // The child is reaped by nobody here; it leaves when this process ends.
  }
  posix_spawnattr_destroy(&attr);
}

std::string textArg(const codec::Value& args, const char* key) {
  const auto* v = args.get(key);
  if (!v) return {};
  if (const auto* s = v->asString()) return *s;
  if (v->isNull()) return {};
  if (auto b = v->asBool()) return *b ? "true" : "false";
  if (auto i = v->asInt()) return std::to_string(*i);
  return {};
}

using Opt = std::optional<codec::Value>;

Opt some(codec::Value v) { return Opt(std::move(v)); }

}  // namespace

// ---- the host ------------------------------------------------------------------------

DesktopHost::DesktopHost(std::string dataDir) : dataDir_(std::move(dataDir)), madeAtMs_(rt::appClock().monoMs()) {
  exit = [](int status) {
    trace("exit " + std::to_string(status));
    std::_Exit(status);
  };
  relaunch = []() -> rt::Task<void> {
    trace("reopen asked");
    const auto program = rt::ownProgramPath();
    if (!program.empty()) execSelf(program);
    spawnDetached(program, "");
    co_return;
  };
  relaunchLink = []() -> rt::Task<void> {
    setEnvHere();
    const auto program = rt::ownProgramPath();
    if (!program.empty()) execSelf(program);
    spawnDetached(program, "1");
    co_return;
  };
  clearData = [](const std::string& dir) { return clearDataDir(dir); };
}

std::optional<std::int64_t> dfAvailableBytes(const std::string& output) {
  std::string text = output;
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  const auto cut = text.find_last_of('\n');
  const std::string last = cut == std::string::npos ? text : text.substr(cut + 1);
  std::istringstream fields(last);
  std::vector<std::string> parts;
  for (std::string f; fields >> f;) parts.push_back(f);
  if (parts.size() < 4) return std::nullopt;
  const auto& avail = parts[3];
  if (avail.empty() || avail.size() > 15) return std::nullopt;
  for (char c : avail) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return std::stoll(avail) * 1024;
}

std::optional<std::int64_t> uptimeMsOf(const std::string& text) {
  const std::string first = text.substr(0, text.find(' '));
  if (first.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double secs = std::strtod(first.c_str(), &end);
  if (errno != 0 || end == first.c_str() || !std::isfinite(secs) || secs < 0 || secs > 1e12) return std::nullopt;
  return static_cast<std::int64_t>(std::llround(secs * 1000.0));
}

std::string runProgramOutput(const std::string& program, const std::vector<std::string>& args) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (rc != 0) {
    ::close(pipeFds[0]);
    throw std::runtime_error("cannot start " + program);
  }
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
    if (n > 0) {
      if (out.size() < (1u << 20)) out.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(program + " failed");
  return out;
}

rt::Task<std::optional<std::int64_t>> DesktopHost::freeBytes() const {
  const std::string program = dfProgram, dir = dataDir_;
  try {
    auto run = rt::onWorker([program, dir] { return runProgramOutput(program, {"-Pk", dir}); });
    const std::string out = co_await run;
    co_return dfAvailableBytes(out);
  } catch (...) {
    co_return std::nullopt;
  }
}

std::int64_t DesktopHost::uptimeMs() const {
  try {
    const std::string text = rt::file(uptimeFile)->readAsString();
    return uptimeMsOf(text.substr(0, text.find('\n'))).value_or(0);
  } catch (...) {
    return 0;
  }
}

std::int64_t DesktopHost::processUptimeMs() const { return rt::appClock().monoMs() - madeAtMs_; }

rt::Task<void> DesktopHost::wipe(bool link) {
  if (onWipeSecrets) {
    try {
      onWipeSecrets();
    } catch (...) {
      traceError("wipe secrets", std::current_exception());
    }
  }
  auto guarded = [](const Pending& step) -> rt::Task<void> {
    try {
      return step();
    } catch (...) {
      return rt::ready();
    }
  };
  if (onWipeKeyring) {
    auto step = waitWithin(guarded(onWipeKeyring), 5000);
    co_await step;
  }
  if (onWipeAutostart) {
    auto step = waitWithin(guarded(onWipeAutostart), 3000);
    co_await step;
  }
  if (onWipeDatabases) {
    auto step = waitWithin(guarded(onWipeDatabases), 3000);
    co_await step;
  }
  if (onWipeEngine) {
    try {
      onWipeEngine();
    } catch (...) {
      traceError("wipe engine", std::current_exception());
    }
  }
  // The clear retries for up to 2 s: it runs on a worker, and the interface
  // thread goes on turning meanwhile.
  if (clearData) {
    try {
      auto clearing = rt::onWorker([clear = clearData, dir = dataDir_] { clear(dir); });
      co_await clearing;
    } catch (...) {
      traceError("wipe data", std::current_exception());
    }
  }
  if (link && relaunchLink) {
    try {
      auto again = relaunchLink();
      co_await again;
    } catch (...) {
      traceError("relaunch", std::current_exception());
    }
  }
  trace("exit after wipe");
  exit(0);
}

// ---- picking ---------------------------------------------------------------------------

std::optional<codec::Value> pickedAt(const std::string& path) {
  if (path.empty()) return std::nullopt;
  rt::FileStat st;
  try {
    st = rt::file(path)->stat();
  } catch (const rt::FileSystemError&) {
    return std::nullopt;  // gone or unreadable since it was chosen
  }
  if (st.type != rt::EntityType::file) return std::nullopt;
  return codec::Value(codec::mapOf({{"uri", path},
                                    {"name", rt::baseName(path)},
                                    {"size", st.size},
                                    {"inPlace", true}}));
}

// ---- the table ---------------------------------------------------------------------------

namespace {

rt::Task<Opt> platformAnswer(AnswerParts parts, codec::MethodCall call) {
  auto& host = *parts.host;
  auto& saver = parts.saver ? *parts.saver : deskSaver();
  const auto& m = call.method;
  const auto& args = call.arguments;
  if (m == "reopen") {
    if (host.onDetach) {
      try {
        host.onDetach();
      } catch (...) {
        traceError("detach", std::current_exception());
      }
    }
    try {
      auto again = host.relaunch();
      co_await again;
    } catch (...) {
      traceError("relaunch", std::current_exception());
    }
    host.exit(0);
    co_return some(nullptr);
  }
  if (m == "wipe") {
    const auto* link = args.get("link");
    const bool toLink = link && link->asBool() == std::optional<bool>(true);
    auto wiping = host.wipe(toLink);
    co_await wiping;
    co_return some(nullptr);
  }
  if (m == "saveDocument") {
    auto saving = saver.save(textArg(args, "path"), textArg(args, "name"));
    codec::Value saved = co_await saving;
    co_return some(std::move(saved));
  }
  if (m == "saveDocumentState") co_return some(saver.state());
  if (m == "saveDocumentCancel") {
    saver.cancel();
    co_return some(nullptr);
  }
  if (m == "saveToPictures") {
    const auto* list = args.get("bytes");
    std::vector<std::uint8_t> bytes;
    bool fine = false;
    if (list) {
      if (const auto* b = list->asBytes()) {
        bytes = *b;
        fine = true;
      } else if (const auto* l = list->asList()) {
        fine = true;
        bytes.reserve(l->size());
        for (const auto& v : *l) {
          auto i = v.asInt();
          if (!i || *i < 0 || *i > 255) {
            fine = false;
            break;
          }
          bytes.push_back(static_cast<std::uint8_t>(*i));
        }
      }
    }
    if (!fine) co_return some(false);
    auto saving = saver.saveBytes(std::move(bytes), textArg(args, "name"));
    const std::string said = co_await saving;
    co_return some(said == "saved");
  }
  if (m == "openFile") co_return some(std::string("refused"));
  if (m == "askNotifications" || m == "lastExit") co_return some(nullptr);
  if (m == "notificationsEnabled" || m == "isBatteryExempt" || m == "applyDeliveryMode") co_return some(true);
  if (m == "photoPickerReady" || m == "setSecure" || m == "setRecentsHidden" || m == "appIconSet" ||
      m == "openNotificationSettings" || m == "openWifiSettings" || m == "openAutostartSettings")
    co_return some(false);
  if (m == "uptimeMs") co_return some(host.uptimeMs());
  if (m == "bootCount") co_return some(std::int64_t(-1));
  if (m == "bootedAtMs") co_return some(rt::appClock().nowMs() - host.uptimeMs());
  if (m == "processUptimeMs") co_return some(host.processUptimeMs());
  co_return std::nullopt;
}

rt::Task<Opt> toolsAnswer(AnswerParts parts, codec::MethodCall call) {
  auto& saver = parts.saver ? *parts.saver : deskSaver();
  const auto& m = call.method;
  const auto& args = call.arguments;
  if (m == "takeShared" || m == "takeSharedText" || m == "seenSharedText" || m == "dropSharedText" || m == "sweep" ||
      m == "cancelCopy")
    co_return some(nullptr);
  if (m == "freeBytes") {
    auto asking = parts.host->freeBytes();
    const auto free = co_await asking;
    co_return some(free.value_or(-1));
  }
  if (m == "saveToFiles" || m == "saveToGallery") {
    auto saving = saver.saveAs(textArg(args, "path"), textArg(args, "name"));
    std::string said = co_await saving;
    co_return some(std::move(said));
  }
  if (m == "pick") {
    auto dialog = parts.openDialog ? parts.openDialog : OpenDialog([](std::string k) { return openDialog(std::move(k)); });
    auto asking = dialog(textArg(args, "kind"));
    const auto chosen = co_await asking;
    if (!chosen) co_return some(nullptr);
    auto picked = pickedAt(*chosen);
    co_return some(picked ? std::move(*picked) : codec::Value(nullptr));
  }
  if (m == "copyIn") {
    const std::string uri = textArg(args, "uri");
    if (!uri.empty() && rt::typeOf(uri) == rt::EntityType::file) co_return some(uri);
    throw rt::PlatformError("read");
  }
  co_return std::nullopt;
}

rt::Task<Opt> notHere(codec::MethodCall) { co_return std::nullopt; }

rt::Task<Opt> dbAnswer(DbAnswer db, codec::MethodCall call) {
  if (!db) co_return std::nullopt;
  auto running = db(call.method, call.arguments);
  codec::Value answer = co_await running;
  co_return some(std::move(answer));
}

rt::Task<Opt> secureAnswer(codec::MethodCall) {
  throw rt::PlatformError("desktop", std::string("secrets live in the vault on desktop"));
  co_return std::nullopt;
}

rt::Task<rt::Reply> answerMessage(AnswerOp op, rt::Bytes message) {
  codec::MethodCall call;
  try {
    call = codec::decodeMethodCall(message);
  } catch (...) {
    co_return std::nullopt;
  }
  try {
    auto running = op(call);
    auto result = co_await running;
    if (!result) co_return std::nullopt;
    co_return codec::encodeSuccess(*result);
  } catch (const rt::NotImplemented&) {
    co_return std::nullopt;
  } catch (const rt::PlatformError& e) {
    co_return codec::encodeError(e.code(), e.message(), e.details());
  } catch (const std::exception& e) {
    co_return codec::encodeError("desktop", std::string(e.what()), nullptr);
  } catch (...) {
    co_return codec::encodeError("desktop", std::string("unknown error"), nullptr);
  }
}

}  // namespace

AnswerTable desktopAnswers(AnswerParts parts) {
  AnswerTable t;
  t["wrem/platform"] = [parts](const codec::MethodCall& c) { return platformAnswer(parts, c); };
  t["wrem/tools"] = [parts](const codec::MethodCall& c) { return toolsAnswer(parts, c); };
  for (const char* ch : {"wrem/restart", "wrem/helper", "wrem/gpush", "velmo/app_icon", "velmo/net", "velmo/phone",
                         "velmo/video", "velmo/transfers"}) {
    t[ch] = [](const codec::MethodCall& c) { return notHere(c); };
  }
  t[kDatabaseChannel] = [db = parts.db](const codec::MethodCall& c) { return dbAnswer(db, c); };
  t[kSecureStorageChannel] = [](const codec::MethodCall& c) { return secureAnswer(c); };
  return t;
}

rt::MessageHandler answerHandler(AnswerOp op) {
  return [op = std::move(op)](rt::Bytes message) { return answerMessage(op, std::move(message)); };
}

void installAnswers(const AnswerTable& table, rt::Messenger* messenger) {
  auto& m = messenger ? *messenger : rt::messenger();
  for (const auto& [channel, op] : table) m.setAnswer(channel, answerHandler(op));
}

}  // namespace velmo::desktop
