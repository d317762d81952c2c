#include "desktop/desk_run.h"

#include <unistd.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "desktop/sealed_format.h"
#include "desktop/sealed_io.h"
#include "desktop/trace.h"
#include "l10n/l10n.h"
#include "runtime/clock.h"
#include "runtime/files.h"

extern char** environ;

namespace velmo::desktop {

// ---- the channel ---------------------------------------------------------------------------

rt::Task<std::optional<codec::Value>> DeskChannel::call(std::string method, codec::Value args) const {
  try {
    rt::MethodChannel ch("velmo/desktop", m_);
    auto asking = ch.invokeMethod(method, std::move(args));
    codec::Value answer = co_await asking;
    co_return answer;
  } catch (...) {
    co_return std::nullopt;
  }
}

rt::Task<std::optional<bool>> ChannelPortal::autostart(bool on) const {
  codec::Value args(codec::mapOf({{"on", on}, {"reason", loc::l10n().desktopStartHint()}}));
  auto asking = ch_.call("autostart", std::move(args));
  auto answer = co_await asking;
  if (!answer) co_return std::nullopt;
  co_return answer->asBool();
}

codec::Value trayWords(bool hint, bool locked) {
  const auto& l = loc::l10n();
  codec::Map m = codec::mapOf({{"open", l.desktopLockOpen()},
                               {"quit", l.desktopTrayQuit()},
                               {"tip", locked ? l.desktopTrayLockedTip() : l.desktopTrayTip()}});
  if (hint) m.push_back({codec::Value("hint"), codec::Value(l.desktopTrayStillRunning())});
  return codec::Value(std::move(m));
}

rt::Task<void> sayTrayWords(bool locked, DeskChannel ch) {
  const bool hint = !locked && deskRun() && !deskRun()->trayHinted();
  auto saying = ch.call("tray", trayWords(hint, locked));
  co_await saying;
}

rt::Task<void> ChannelTray::show() const {
  auto saying = sayTrayWords(false, ch_);
  co_await saying;
}

rt::Task<void> ChannelTray::hide() const {
  auto saying = ch_.call("noTray");
  co_await saying;
}

rt::Task<std::optional<bool>> ChannelTray::shown() const {
  auto asking = ch_.call("trayState");
  auto answer = co_await asking;
  if (!answer) co_return std::nullopt;
  co_return answer->asBool();
}

rt::Task<std::optional<bool>> startedHidden(DeskChannel ch) {
  auto asking = ch.call("startHidden");
  auto answer = co_await asking;
  if (!answer) co_return std::nullopt;
  co_return answer->asBool();
}

rt::Task<bool> trayBeforeOpen(DeskChannel ch) {
  auto asking = startedHidden(ch);
  auto hidden = co_await asking;
  if (hidden != std::optional<bool>(true)) co_return false;
  auto saying = sayTrayWords(true, ch);
  co_await saying;
  co_return true;
}

rt::Task<void> showWindow(DeskChannel ch) {
  auto asking = ch.call("show");
  co_await asking;
}

// ---- the run record -----------------------------------------------------------------------

namespace {

nlohmann::json keptJson(const VaultReader& read) {
  try {
    auto text = read ? read("velmo.run") : std::nullopt;
    if (!text) return nlohmann::json::object();
    auto j = nlohmann::json::parse(*text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return nlohmann::json::object();
    return j;
  } catch (...) {
    return nlohmann::json::object();
  }
}

bool isFalse(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() && !it->get<bool>();
}
bool isTrue(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

std::unique_ptr<DesktopRun>& runSlot() {
  static auto* r = new std::unique_ptr<DesktopRun>();
  return *r;
}

}  // namespace

DesktopRun* deskRun() { return runSlot().get(); }
void setDeskRun(std::unique_ptr<DesktopRun> run) { runSlot() = std::move(run); }

DesktopRun::DesktopRun(std::unique_ptr<StartPlace> place, VaultReader readVault, VaultWriter writeVault,
                       ChannelTray tray)
    : tray_(tray), place_(std::move(place)), readVault_(std::move(readVault)), writeVault_(std::move(writeVault)) {}

bool DesktopRun::trayOn() const { return !isFalse(keptJson(readVault_), "tray"); }
bool DesktopRun::trayHinted() const { return isTrue(keptJson(readVault_), "hinted"); }

rt::Task<void> DesktopRun::keep(std::string key, bool value) {
  auto j = keptJson(readVault_);
  j[key] = value;
  auto writing = writeVault_("velmo.run", j.dump());
  co_await writing;
}

rt::Task<void> DesktopRun::markHinted() {
  try {
    auto keeping = keep("hinted", true);
    co_await keeping;
  } catch (...) {
    traceError("run hint", std::current_exception());
  }
}

rt::Task<std::optional<bool>> DesktopRun::settled() {
  auto first = tray_.shown();
  auto answer = co_await first;
  if (answer != std::optional<bool>(false)) co_return answer;
  auto waiting = rt::sleepMs(settleDelayMs);
  co_await waiting;
  if (!trayOn()) co_return std::nullopt;
  auto again = tray_.shown();
  co_return co_await again;
}

rt::Task<void> DesktopRun::setTray(bool on) {
  if (on == trayOn()) co_return;
  auto keeping = keep("tray", on);
  co_await keeping;
  notifyListeners();
  if (on) {
    auto showing = tray_.show();
    co_await showing;
    auto settling = settled();
    trayShown = co_await settling;
  } else {
    auto hiding = tray_.hide();
    co_await hiding;
    trayShown.reset();
  }
  notifyListeners();
}

rt::Task<StartAnswer> DesktopRun::setStart(bool on) {
  if (!place_) co_return StartAnswer::refused;
  StartAnswer answer = StartAnswer::refused;
  try {
    auto setting = place_->set(on);
    answer = co_await setting;
  } catch (...) {
    answer = StartAnswer::refused;
  }
  startRefused = answer == StartAnswer::refused;
  if (startRefused) {
    try {
      auto reading = place_->read();
      startAnswer = co_await reading;
    } catch (...) {
      startAnswer = StartAnswer::off;
    }
  } else {
    startAnswer = answer;
  }
  notifyListeners();
  co_return answer;
}

rt::Task<void> DesktopRun::refresh() {
  std::optional<bool> shown;
  if (trayOn()) {
    auto asking = tray_.shown();
    shown = co_await asking;
  }
  std::optional<StartAnswer> start;
  if (place_) {
    try {
      auto reading = place_->read();
      start = co_await reading;
    } catch (...) {
      start = StartAnswer::off;
    }
  }
  trayShown = shown;
  startAnswer = start;
  notifyListeners();
}

rt::Task<void> DesktopRun::begin() {
  if (place_) {
    try {
      auto mending = place_->mend();
      co_await mending;
    } catch (...) {
      traceError("run place", std::current_exception());
    }
  }
  if (!trayOn()) {
    auto refreshing = refresh();
    co_await refreshing;
    co_return;
  }
  auto showing = tray_.show();
  co_await showing;
  auto refreshing = refresh();
  co_await refreshing;
  if (trayShown == std::optional<bool>(false)) {
    auto settling = settled();
    trayShown = co_await settling;
    notifyListeners();
  }
}

// ---- autostart entry ----------------------------------------------------------------------

std::optional<std::string> desktopExec(const std::string& path) {
  if (path.empty()) return std::nullopt;
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7F) return std::nullopt;
  }
  std::string inner;
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') inner += '\\';
    inner += c;
  }
  const std::string quoted = "\"" + inner + "\"";
  std::string escaped;
  for (char c : quoted) {
    escaped += c;
    if (c == '\\') escaped += '\\';
  }
  std::string out;
  for (char c : escaped) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

std::string autostartEntry(const std::string& exec) {
  return "[Desktop Entry]\nType=Application\nName=Velmo\nExec=" + exec +
         " --hidden\nIcon=app.velmo.Velmo\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

namespace {
std::vector<std::string> entryLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r') {
      lines.push_back(cur);
      cur.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

std::string trimmed(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}
}  // namespace

bool entrySaysOff(const std::string& text) {
  static const std::regex autostartKey("^X-[A-Za-z0-9-]+-Autostart-enabled$");
  bool inEntry = true;
  for (const auto& raw : entryLines(text)) {
    const std::string line = trimmed(raw);
    if (line.starts_with("[")) {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry || line.starts_with("#")) continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = trimmed(line.substr(0, eq)), value = trimmed(line.substr(eq + 1));
    if (key == "Hidden" && value == "true") return true;
    if (value == "false" && std::regex_match(key, autostartKey)) return true;
  }
  return false;
}

std::string linuxStartFile(const std::string& path, const Environment& env) {
  auto image = env.find("APPIMAGE"), dir = env.find("APPDIR");
  if (image != env.end() && dir != env.end() && image->second.starts_with("/") && dir->second.starts_with("/")) {
    const std::string root = rt::normalizePath(dir->second);
    if (rt::isWithin(root, rt::normalizePath(path))) return image->second;
  }
  return path;
}

Environment processEnvironment() {
  Environment env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view s(*e);
    const auto eq = s.find('=');
    if (eq == std::string_view::npos) continue;
    env.emplace(std::string(s.substr(0, eq)), std::string(s.substr(eq + 1)));
  }
  return env;
}

// ---- LinuxStart -----------------------------------------------------------------------------

StartAnswer LinuxStart::readNow() const {
  auto f = rt::file(file());
  if (!f->exists()) return StartAnswer::off;
  return entrySaysOff(f->readAsString()) ? StartAnswer::off : StartAnswer::on;
}

StartAnswer LinuxStart::setNow(bool on) const {
  try {
    if (on) {
      auto exec = desktopExec(program_);
      if (!exec) return StartAnswer::refused;
      rt::directory(folder_)->create(true);
      const std::string tmp = folder_ + "/.app.velmo.Velmo.desktop.new";
      rt::file(tmp)->writeAsString(autostartEntry(*exec), rt::FileMode::write, true);
      rt::file(tmp)->rename(file());
      return readNow() == StartAnswer::on ? StartAnswer::on : StartAnswer::refused;
    }
    auto f = rt::file(file());
    if (f->exists()) f->remove();
    return rt::file(file())->exists() ? StartAnswer::refused : StartAnswer::off;
  } catch (...) {
    if (isFileLayerError(std::current_exception())) return StartAnswer::refused;
    throw;
  }
}

rt::Task<StartAnswer> LinuxStart::read() {
  try {
    co_return readNow();
  } catch (...) {
    if (isFileLayerError(std::current_exception())) co_return StartAnswer::off;
    throw;
  }
}

rt::Task<StartAnswer> LinuxStart::set(bool on) { co_return setNow(on); }

rt::Task<void> LinuxStart::mend() {
  if (!rt::file(file())->exists() || readNow() != StartAnswer::on) co_return;
  auto exec = desktopExec(program_);
  if (!exec) co_return;
  const std::string want = "Exec=" + *exec + " --hidden";
  for (const auto& line : entryLines(rt::file(file())->readAsString())) {
    if (line == want) co_return;
  }
  setNow(true);
}

// ---- PortalStart ----------------------------------------------------------------------------

rt::Task<StartAnswer> PortalStart::read() {
  co_return isTrue(keptJson(read_), "portalStart") ? StartAnswer::on : StartAnswer::off;
}

rt::Task<StartAnswer> PortalStart::set(bool on) {
  auto asking = portal_.autostart(on);
  auto answer = co_await asking;
  if (answer != std::optional<bool>(true)) co_return StartAnswer::refused;
  auto j = keptJson(read_);
  j["portalStart"] = on;
  if (write_) {
    auto writing = write_("velmo.run", j.dump());
    co_await writing;
  }
  co_return on ? StartAnswer::on : StartAnswer::off;
}

// ---- choosing the place ---------------------------------------------------------------------

std::unique_ptr<StartPlace> startPlaceHere(VaultReader read, VaultWriter write, const Environment& env,
                                           const std::string& program, bool flatpakInfo, DeskChannel ch) {
  if (env.count("FLATPAK_ID") || flatpakInfo) {
    return std::make_unique<PortalStart>(ChannelPortal(ch), std::move(read), std::move(write));
  }
  std::string config;
  if (auto x = env.find("XDG_CONFIG_HOME"); x != env.end() && x->second.starts_with("/")) {
    config = x->second;
  } else if (auto h = env.find("HOME"); h != env.end()) {
    config = rt::joinPath(h->second, ".config");
  } else {
    return nullptr;
  }
  return std::make_unique<LinuxStart>(rt::joinPath(config, "autostart"), linuxStartFile(program, env));
}

std::unique_ptr<StartPlace> startPlaceHere(VaultReader read, VaultWriter write) {
  const bool info = rt::typeOf("/.flatpak-info") != rt::EntityType::notFound;
  return startPlaceHere(std::move(read), std::move(write), processEnvironment(), rt::ownProgramPath(), info);
}

rt::Task<void> startOffHere() {
  auto place = startPlaceHere([](const std::string&) { return std::optional<std::string>(); },
                              [](const std::string&, const std::string&) { return rt::ready(); });
  if (!place) co_return;
  if (place->portal() && deskRun() && deskRun()->startAnswer == std::optional<StartAnswer>(StartAnswer::off)) co_return;
  auto setting = place->set(false);
  co_await setting;
}

}  // namespace velmo::desktop
