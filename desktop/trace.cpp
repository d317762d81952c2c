#include "desktop/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>

#include "app/db/common.h"
#include "runtime/error_type.h"
#include "runtime/files.h"
#include "runtime/loop.h"
#include "runtime/task.h"

namespace velmo::desktop {

namespace {
std::mutex g_mu;
std::optional<std::string>& traceFile() {
  static auto* f = new std::optional<std::string>();
  return *f;
}

// The application's own source folders; the runtime, the toolkit and the native
// libraries stand in for the platform and are left out of error lines.
const char* const kOwnFolders[] = {"app/", "desktop/", "l10n/", "vault/", "engine/", "signal_ffi/", "signal/",
                                   "messaging/", "contacts/", "controls/", "screens/", "wide/", "groups/",
                                   "media/", "voice/", "meta/", "devices/", "backup/", "notes/", "devchat/",
                                   "translate/", "stickers/", "gifs/", "tools/", "runner/"};

bool ownFrame(std::string_view line) {
  for (const char* f : kOwnFolders) {
    const std::string_view folder(f);
    for (std::size_t at = line.find(folder); at != std::string_view::npos; at = line.find(folder, at + 1)) {
      const char before = at == 0 ? ' ' : line[at - 1];
      if (before == '/' || before == ' ' || before == '(' || before == '\t') return true;
    }
  }
  return false;
}

void appendLine(const std::string& path, const std::string& line) {
  try {
    auto out = rt::file(path)->open(rt::FileMode::writeOnlyAppend);
    out->write(reinterpret_cast<const std::uint8_t*>(line.data()), static_cast<std::int64_t>(line.size()));
    out->flush();
    out->close();
  } catch (...) {
    // A trace line that cannot be written is dropped (the trace cannot trace itself).
  }
}
}  // namespace

std::string traceTime(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto us = duration_cast<microseconds>(t.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(us / 1000000);
  long frac = static_cast<long>(us % 1000000);
  if (frac < 0) {
    frac += 1000000;
    secs -= 1;
  }
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03ld", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, frac / 1000);
  std::string out(buf);
  if (frac % 1000 != 0) {
    char more[8];
    std::snprintf(more, sizeof more, "%03ld", frac % 1000);
    out += more;
  }
  return out;
}

bool traceOn() {
  std::lock_guard<std::mutex> lock(g_mu);
  return traceFile().has_value();
}

void startTrace(const std::string& dataDir) {
  const char* v = std::getenv("VELMO_TRACE");
  if (v && std::string_view(v) == "1") traceTo(rt::joinPath(dataDir, "trace.txt"));
}

void traceTo(const std::string& file) {
  {
    std::lock_guard<std::mutex> lock(g_mu);
    if (traceFile()) return;
    traceFile() = file;
  }
  trace("start linux");
  traceUncaught();
}

void trace(std::string_view message) {
  std::optional<std::string> file;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    file = traceFile();
  }
  if (!file || !rt::onInterfaceThread()) return;
  std::string line = traceTime(std::chrono::system_clock::now());
  line += ' ';
  line.append(message);
  line += '\n';
  appendLine(*file, line);
}

std::vector<std::string> ownFrames(std::string_view stack) {
  std::vector<std::string> out;
  while (!stack.empty() && out.size() < 6) {
    const auto nl = stack.find('\n');
    std::string_view line = stack.substr(0, nl);
    stack = nl == std::string_view::npos ? std::string_view() : stack.substr(nl + 1);
    if (!ownFrame(line)) continue;
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i < line.size() && line[i] == '#') {
      ++i;
      while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    }
    std::string_view rest = line.substr(i);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r')) rest.remove_suffix(1);
    out.emplace_back(rest);
  }
  return out;
}

void traceError(std::string_view area, std::exception_ptr error, std::string_view stack) {
  if (!traceOn()) return;
  std::string line(area);
  line += " failed: ";
  line += rt::errorTypeName(error);
  line += " at ";
  const auto frames = ownFrames(stack);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (i) line += " | ";
    line += frames[i];
  }
  trace(line);
}

void traceUncaught() {
  auto previous = rt::errorReporter();
  rt::setErrorReporter([previous](const char* label, std::exception_ptr e) {
    traceError("uncaught", e, {});
    if (previous) previous(label, e);
  });
}

bool engineLogWanted() {
  const char* v = std::getenv("VELMO_TRACE");
  return v && std::string_view(v) == "1";
}

std::optional<std::string> traceDir() {
  std::lock_guard<std::mutex> lock(g_mu);
  if (!traceFile()) return std::nullopt;
  return rt::dirName(*traceFile());
}

std::string arrivalTraceLine(bool accepted, bool file, bool group, bool media, bool poll, bool quiet, bool onScreen,
                             bool sticker, bool text) {
  const char* kind = sticker ? "sticker" : poll ? "poll" : media ? "media" : file ? "file" : text ? "text" : "empty";
  const char* sender = group ? "group" : accepted ? "accepted" : "request";
  const char* shown = onScreen ? "chat on screen" : quiet ? "no toast" : "toast";
  return std::string("message in: ") + kind + ", " + sender + ", " + shown;
}

void noteToStandardError() {
#ifndef NDEBUG
  if (db::hasNoteSink()) return;
  db::setNoteSink([](const std::string& line) { std::fprintf(stderr, "note: %s\n", line.c_str()); });
#endif
}

void resetTraceForTesting() {
  std::lock_guard<std::mutex> lock(g_mu);
  traceFile().reset();
}

}  // namespace velmo::desktop
