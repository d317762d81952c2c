#include "native/wrem/net/bridges.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "native/wrem/net/net_core.h"

namespace velmo::wrem::net {

namespace {

using Steady = std::chrono::steady_clock;
constexpr std::size_t kMaxLine = 1000;
constexpr std::size_t kMaxLines = 64;
constexpr int kDirectMs = 45000;
constexpr int kBridgeMs = 75000;
constexpr int kMoatMs = 5000;

std::string lowerWord(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}
std::string upper(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

bool isHex(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

bool portOk(const std::string& p) {
  if (p.empty() || p.size() > 5 || !std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  int v = std::atoi(p.c_str());
  return v > 0 && v <= 65535;
}

// "1.2.3.4:443" or "[2001:db8::1]:443".
bool addressOk(const std::string& a) {
  if (!a.empty() && a[0] == '[') {
    auto close = a.find(']');
    if (close == std::string::npos || close + 1 >= a.size() || a[close + 1] != ':') return false;
    std::string h = a.substr(1, close - 1);
    if (h.empty() || !std::all_of(h.begin(), h.end(), [](char c) {
          return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
        }))
      return false;
    return portOk(a.substr(close + 2));
  }
  auto colon = a.rfind(':');
  if (colon == std::string::npos) return false;
  std::string h = a.substr(0, colon);
  int parts = 0;
  std::size_t start = 0;
  while (start <= h.size()) {
    auto dot = h.find('.', start);
    std::string p = h.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (p.empty() || p.size() > 3 || !std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        std::atoi(p.c_str()) > 255)
      return false;
    ++parts;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts == 4 && portOk(a.substr(colon + 1));
}

bool programOnPath(const std::string& name, std::string* found) {
  const char* path = std::getenv("PATH");
  std::string p = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= p.size()) {
    auto colon = p.find(':', start);
    std::string dir = p.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!dir.empty()) {
      std::string f = dir + "/" + name;
      if (::access(f.c_str(), X_OK) == 0) {
        if (found) *found = f;
        return true;
      }
    }
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return false;
}

bool haveTransport(const std::string& t) { return t == "vanilla" || !transportProgram(t).empty(); }

struct Way {
  std::string kind;    // "direct", "bridges", "moat", "snowflake"
  std::string source;  // "own", "moat", "builtin", "cache"
  std::vector<BridgeLineVerdict> lines;
  int budgetMs = kBridgeMs;
};

struct Check {
  int index = -1;
  std::string state, why;
};

struct BridgeCore {
  std::mutex mu;
  std::string mode;
  std::string consent = "no";
  bool skipDirect = false;
  bool setCalled = false, restoreUsed = false;
  std::vector<Way> ways;
  std::size_t way = 0;
  Steady::time_point wayStart = Steady::now();
  Steady::duration wayRan{};  // time the way has had with Tor running
  Steady::time_point lastTick = Steady::now();
  bool exhausted = false, askConsent = false, blocked = false, limited = false;
  std::string errorCode, snowflake;
  int bestPercent = 0;
  std::vector<Check> checks;
  std::string cache = "{}", memory = "{}";
  bool online = true;
  // What Tor is told.
  bool useBridges = false;
  std::vector<BridgeLineVerdict> applied;
  std::string appliedSource;
  bool connected = false;
  std::string lastJson = "{}";
  Steady::time_point lastEval{};
};

BridgeCore& core() {
  static BridgeCore* c = new BridgeCore();  // lives as long as the process
  return *c;
}

std::string configLinesOf(bool useBridges, const std::vector<BridgeLineVerdict>& lines) {
  if (!useBridges || lines.empty()) return {};
  std::string rc = "UseBridges 1\n";
  std::vector<std::string> kinds;
  for (auto& l : lines) {
    rc += "Bridge " + l.line + "\n";
    if (l.transport != "vanilla" && std::find(kinds.begin(), kinds.end(), l.transport) == kinds.end())
      kinds.push_back(l.transport);
  }
  for (auto& k : kinds) {
    std::string prog = transportProgram(k);
    if (!prog.empty()) rc += "ClientTransportPlugin " + k + " exec " + prog + "\n";
  }
  return rc;
}

// Tells the running Tor (none running: the next start reads the torrc lines).
bool applyToTor(bool useBridges, const std::vector<BridgeLineVerdict>& lines) {
  auto& tor = NetCore::get().tor();
  if (!tor.running()) return true;
  std::string cmd;
  if (useBridges && !lines.empty()) {
    cmd = "SETCONF UseBridges=1";
    std::vector<std::string> kinds;
    for (auto& l : lines) {
      cmd += " Bridge=\"" + l.line + "\"";
      if (l.transport != "vanilla" && std::find(kinds.begin(), kinds.end(), l.transport) == kinds.end())
        kinds.push_back(l.transport);
    }
    for (auto& k : kinds) {
      std::string prog = transportProgram(k);
      if (!prog.empty()) cmd += " ClientTransportPlugin=\"" + k + " exec " + prog + "\"";
    }
  } else {
    cmd = "SETCONF UseBridges=0";
  }
  auto r = tor.control(cmd, 5000);
  if (!r.ok()) return false;
  if (!useBridges) tor.control("RESETCONF Bridge", 5000);
  tor.control("SIGNAL NEWNYM", 5000);
  return true;
}

std::vector<std::string> builtinLines(const std::string& kind) {
  std::string path;
#ifdef VELMO_TEST_HOOKS
  if (const char* p = std::getenv("VELMO_BUILTIN_BRIDGES"); p && *p) path = p;
#endif
  if (path.empty()) {
    // The program's data folder beside the library's folder: <out>/lib/libwrem.so -> <out>/data/bridges.txt.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&builtinBridgesJson), &info) && info.dli_fname) {
      std::string lib = info.dli_fname;
      auto slash = lib.rfind('/');
      std::string dir = slash == std::string::npos ? "." : lib.substr(0, slash);
      path = dir + "/../data/bridges.txt";
    }
  }
  std::vector<std::string> out;
  std::ifstream f(path);
  std::string line;
  while (out.size() < kMaxLines && std::getline(f, line)) {
    auto v = checkBridgeLine(line, nullptr);
    if (v.ok && v.transport == kind) out.push_back(v.line);
  }
  return out;
}

std::vector<BridgeLineVerdict> verdictsOf(const nlohmann::json& list, std::vector<Check>* checks) {
  std::vector<BridgeLineVerdict> ok;
  if (!list.is_array()) return ok;
  int i = 0;
  for (auto& item : list) {
    if (i >= static_cast<int>(kMaxLines)) break;
    BridgeLineVerdict v;
    if (item.is_string()) v = checkBridgeLine(item.get<std::string>(), haveTransport);
    else v.why = "not a bridge line";
    if (checks) checks->push_back({i, v.ok ? "ok" : "broken", v.ok ? "" : v.why});
    if (v.ok) ok.push_back(v);
    ++i;
  }
  return ok;
}

void startWay(BridgeCore& c) {
  c.wayStart = Steady::now();
  c.wayRan = {};
  c.lastTick = Steady::now();
  c.errorCode.clear();
  c.connected = false;
  if (c.way >= c.ways.size()) {
    c.exhausted = !c.ways.empty();
    return;
  }
  Way& w = c.ways[c.way];
  if (w.kind == "direct") {
    c.useBridges = false;
    c.applied.clear();
    c.appliedSource.clear();
  } else if (w.kind == "bridges" || w.kind == "snowflake") {
    c.useBridges = true;
    c.applied = w.lines;
    c.appliedSource = w.source;
  } else if (w.kind == "moat") {
    c.errorCode = "moat_unreachable";
    return;  // nothing changes in Tor: the Tor Project is not asked from here
  }
  if (!applyToTor(c.useBridges, c.applied)) c.errorCode = "not_applied";
}

// The ways of automatic mode, in order.
std::vector<Way> autoWays(BridgeCore& c, const nlohmann::json& cfg) {
  std::vector<Way> ways;
  if (!c.skipDirect) ways.push_back({"direct", "", {}, kDirectMs});
  auto cached = nlohmann::json::parse(c.cache, nullptr, false);
  if (cached.is_object() && cached.contains("lines")) {
    auto v = verdictsOf(cached["lines"], nullptr);
    std::string src = cached.contains("source") && cached["source"].is_string() ? cached["source"].get<std::string>()
                                                                                 : "moat";
    if (src != "own" && src != "moat" && src != "builtin") src = "moat";
    if (!v.empty()) ways.push_back({"bridges", src, v, kBridgeMs});
  }
  nlohmann::json builtin = builtinLines("obfs4");
  auto b = verdictsOf(builtin, nullptr);
  if (!b.empty()) ways.push_back({"bridges", "builtin", b, kBridgeMs});
  if (cfg.contains("webtunnel")) {
    auto w = verdictsOf(cfg["webtunnel"], nullptr);
    if (!w.empty()) ways.push_back({"bridges", "own", w, kBridgeMs});
  }
  if (c.consent == "yes") ways.push_back({"moat", "moat", {}, kMoatMs});
  nlohmann::json snow = builtinLines("snowflake");
  auto s = verdictsOf(snow, nullptr);
  if (!s.empty()) ways.push_back({"snowflake", "builtin", s, kBridgeMs});
  // The remembered way that worked goes first.
  auto mem = nlohmann::json::parse(c.memory, nullptr, false);
  if (mem.is_object() && mem.contains("last") && mem["last"].is_string()) {
    std::string last = mem["last"].get<std::string>();
    auto it = std::find_if(ways.begin(), ways.end(), [&](const Way& w) { return w.kind + ":" + w.source == last; });
    if (it != ways.end()) std::rotate(ways.begin(), it, it + 1);
  }
  return ways;
}

std::string applyMode(const std::string& mode, const std::string& json) {
  auto cfg = json.empty() ? nlohmann::json::object() : nlohmann::json::parse(json, nullptr, false);
  if (!cfg.is_object()) return "error: bad bridge setup";
  auto& c = core();
  std::lock_guard<std::mutex> l(c.mu);
  std::vector<Check> checks;
  std::vector<Way> ways;
  std::string consent = c.consent;
  bool skip = false;
  if (mode == "direct") {
    ways.push_back({"direct", "", {}, kDirectMs});
  } else if (mode == "own" || mode == "moat") {
    if (!cfg.contains("lines") || !cfg["lines"].is_array() || cfg["lines"].empty())
      return "error: no bridge lines";
    auto v = verdictsOf(cfg["lines"], &checks);
    c.checks = checks;
    if (v.empty()) return "error: no usable bridge line";
    // Lines handed over as "moat" may be the built-in ones.
    std::string source = mode;
    if (mode == "moat") {
      auto builtin = builtinLines("obfs4");
      bool all = std::all_of(v.begin(), v.end(), [&](const BridgeLineVerdict& x) {
        return std::find(builtin.begin(), builtin.end(), x.line) != builtin.end();
      });
      if (all && !builtin.empty()) source = "builtin";
    }
    ways.push_back({"bridges", source, v, kBridgeMs});
  } else if (mode == "snowflake") {
    auto v = verdictsOf(builtinLines("snowflake"), nullptr);
    ways.push_back({"snowflake", "builtin", v, kBridgeMs});
  } else if (mode == "auto") {
    consent = cfg.contains("consent") && cfg["consent"].is_string() ? cfg["consent"].get<std::string>() : "ask";
    if (consent != "ask" && consent != "yes" && consent != "no") return "error: bad bridge setup";
    skip = cfg.contains("skip_direct") && cfg["skip_direct"] == true;
  } else {
    return "error: unknown mode";
  }
  c.mode = mode;
  c.consent = consent;
  c.skipDirect = skip;
  if (mode != "own" && mode != "moat") c.checks.clear();
  if (mode == "auto") ways = autoWays(c, cfg);
  c.ways = std::move(ways);
  c.way = 0;
  c.exhausted = false;
  c.askConsent = mode == "auto" && consent == "ask";
  c.blocked = c.limited = false;
  c.bestPercent = 0;
  c.snowflake.clear();
  startWay(c);
  if (!c.ways.empty() && c.ways[0].kind == "snowflake" && (c.applied.empty() || transportProgram("snowflake").empty())) {
    // No Snowflake client or no Snowflake bridge on this computer: it cannot start.
    c.errorCode = "pt_failed";
    c.snowflake = "looking";
  }
  c.lastEval = {};
  return c.errorCode == "not_applied" ? "error: not applied" : "ok";
}

struct TorFacts {
  bool running = false;
  int percent = 0;
  bool established = false;
  bool ptProblem = false;
  std::vector<std::string> firstHops;  // upper-case fingerprints of built circuits
};

TorFacts torFacts() {
  TorFacts f;
  auto& tor = NetCore::get().tor();
  if (!tor.running()) return f;
  f.running = true;
  auto b = tor.control("GETINFO status/bootstrap-phase", 1500);
  if (b.ok() && !b.lines.empty()) {
    const std::string& ln = b.lines.front();
    auto p = ln.find("PROGRESS=");
    if (p != std::string::npos) f.percent = std::atoi(ln.c_str() + p + 9);
    if (ln.find("WARN") != std::string::npos &&
        (ln.find("TAG=conn_pt") != std::string::npos || ln.find("PT_MISSING") != std::string::npos ||
         ln.find("REASON=PT") != std::string::npos))
      f.ptProblem = true;
  }
  auto e = tor.control("GETINFO status/circuit-established", 1500);
  if (e.ok() && !e.lines.empty()) f.established = e.lines.front().find("=1") != std::string::npos;
  auto cs = tor.control("GETINFO circuit-status", 1500);
  if (cs.ok()) {
    for (auto& block : cs.lines) {
      std::istringstream in(block);
      std::string ln;
      while (std::getline(in, ln)) {
        auto w = words(ln);
        // "<id> BUILT $FPR~name,$FPR~name ..." (the first line carries "circuit-status=")
        std::size_t at = 0;
        if (!w.empty() && w[0].rfind("circuit-status=", 0) == 0) {
          w[0] = w[0].substr(15);
          if (w[0].empty()) w.erase(w.begin());
        }
        if (w.size() < 3 || w[at + 1] != "BUILT") continue;
        std::string hop = w[at + 2].substr(0, w[at + 2].find(','));
        if (!hop.empty() && hop[0] == '$') hop = hop.substr(1);
        hop = upper(hop.substr(0, hop.find_first_of("~=")));
        if (hop.size() == 40) f.firstHops.push_back(hop);
      }
    }
  }
  return f;
}

std::string evaluate() {
  auto& c = core();
  {
    std::lock_guard<std::mutex> l(c.mu);
    if (c.lastEval != Steady::time_point{} && Steady::now() - c.lastEval < std::chrono::milliseconds(900))
      return c.lastJson;
  }
  TorFacts f = torFacts();  // control calls outside the lock
  bool paused = NetCore::get().torPaused() != 0;
  std::lock_guard<std::mutex> l(c.mu);
  auto now = Steady::now();
  if (f.running) c.wayRan += now - c.lastTick;
  c.lastTick = now;
  bool onBridge = false;
  if (c.useBridges && !f.firstHops.empty()) {
    onBridge = true;
    for (auto& h : f.firstHops) {
      bool known = false;
      for (auto& b : c.applied)
        if (!b.fingerprint.empty() && b.fingerprint == h) known = true;
      if (!known) onBridge = false;
    }
  }
  bool connected = f.running && f.established && f.percent >= 100 && (!c.useBridges || onBridge);
  c.bestPercent = std::max(c.bestPercent, f.percent);
  if (f.ptProblem && c.useBridges) c.errorCode = "pt_failed";
  std::string wayKind = c.way < c.ways.size() ? c.ways[c.way].kind : "";
  if (connected && !c.connected && c.mode == "auto" && c.way < c.ways.size()) {
    // Remember what worked, and the lines that did.
    const Way& w = c.ways[c.way];
    c.memory = nlohmann::json{{"last", w.kind + ":" + w.source}}.dump();
    if (w.kind == "bridges") {
      nlohmann::json lines = nlohmann::json::array();
      for (auto& b : w.lines) lines.push_back(b.line);
      c.cache = nlohmann::json{{"lines", lines}, {"source", w.source}}.dump();
    }
  }
  c.connected = connected;
  if (connected) c.errorCode.clear();
  // Automatic mode moves on when a way has had its time with Tor running.
  if (c.mode == "auto" && !connected && !c.exhausted && c.way < c.ways.size() &&
      c.wayRan > std::chrono::milliseconds(c.ways[c.way].budgetMs)) {
    if (c.ways[c.way].kind == "direct") {
      if (c.bestPercent >= 10) c.limited = true;
      else c.blocked = true;
    }
    ++c.way;
    c.bestPercent = 0;
    startWay(c);
  }
  if (c.mode == "auto" && c.ways.empty()) c.exhausted = true;

  std::string phase;
  if (paused) phase = "paused";
  else if (!c.online) phase = "no_internet";
  else if (connected) phase = "connected";
  else if (c.exhausted) phase = "exhausted";
  else if (wayKind == "moat") phase = "asking";
  else phase = "trying";
  std::string method;
  if (connected || f.running) {
    if (!c.useBridges) method = connected ? "direct" : "";
    else if (!c.applied.empty()) method = c.applied.front().transport;
  }
  bool anotherWay = c.mode == "auto" && c.way > 0;
  nlohmann::json j = {
      {"mode", c.mode},
      {"phase", phase},
      {"method", method},
      {"source", c.useBridges ? c.appliedSource : ""},
      {"progress", f.running ? f.percent : 0},
      {"attempt", c.mode == "auto" ? static_cast<int>(std::min(c.way + 1, c.ways.size())) : 0},
      {"attempts", c.mode == "auto" ? static_cast<int>(c.ways.size()) : 0},
      {"since_ms", std::chrono::duration_cast<std::chrono::milliseconds>(now - c.wayStart).count()},
      {"can_send", connected},
      {"blocked", c.blocked},
      {"limited", c.limited},
      {"snowflake", c.snowflake},
      {"error_code", c.errorCode},
      {"ask_consent", c.askConsent && !connected && (c.blocked || c.limited || anotherWay || c.exhausted)},
      {"on_bridge", onBridge},
  };
  c.lastJson = j.dump();
  c.lastEval = now;
  return c.lastJson;
}

}  // namespace

std::string transportProgram(const std::string& transport) {
  std::string found;
  if (transport == "obfs4") {
    if (programOnPath("obfs4proxy", &found) || programOnPath("lyrebird", &found)) return found;
  } else if (transport == "webtunnel") {
    if (programOnPath("webtunnel-client", &found)) return found;
  } else if (transport == "snowflake") {
    if (programOnPath("snowflake-client", &found)) return found;
  }
  return {};
}

BridgeLineVerdict checkBridgeLine(const std::string& raw, bool (*haveProgram)(const std::string&)) {
  BridgeLineVerdict v;
  std::string line = raw;
  auto b = line.find_first_not_of(" \t\r\n");
  auto e = line.find_last_not_of(" \t\r\n");
  line = b == std::string::npos ? std::string() : line.substr(b, e - b + 1);
  if (line.size() > kMaxLine) {
    v.why = "too long";
    return v;
  }
  if (line.empty()) {
    v.why = "empty";
    return v;
  }
  // What may reach Tor's configuration: no quotes, escapes or line breaks.
  for (char ch : line) {
    bool good = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                std::string_view(" .:/[]=+_,;-").find(ch) != std::string_view::npos;
    if (!good) {
      v.why = "bad characters";
      return v;
    }
  }
  auto w = words(line);
  if (!w.empty() && lowerWord(w[0]) == "bridge") w.erase(w.begin());
  if (w.empty()) {
    v.why = "not a bridge line";
    return v;
  }
  std::string first = lowerWord(w[0]);
  std::size_t at = 0;
  if (first == "obfs4" || first == "webtunnel" || first == "snowflake") {
    v.transport = first;
    at = 1;
  } else if (addressOk(w[0])) {
    v.transport = "vanilla";
  } else {
    v.why = "not a bridge line";
    return v;
  }
  if (w.size() <= at || !addressOk(w[at])) {
    v.why = "bad address";
    return v;
  }
  std::vector<std::string> params;
  if (w.size() > at + 1 && w[at + 1].size() == 40 && isHex(w[at + 1]) && w[at + 1].find('=') == std::string::npos) {
    v.fingerprint = upper(w[at + 1]);
    params.assign(w.begin() + static_cast<long>(at) + 2, w.end());
  } else {
    params.assign(w.begin() + static_cast<long>(at) + 1, w.end());
  }
  auto param = [&](const std::string& key) -> std::optional<std::string> {
    for (auto& p : params)
      if (p.rfind(key + "=", 0) == 0) return p.substr(key.size() + 1);
    return std::nullopt;
  };
  for (auto& p : params) {
    if (p.find('=') == std::string::npos || p.front() == '=') {
      v.why = "bad option";
      return v;
    }
  }
  if (v.transport == "vanilla" && !params.empty()) {
    v.why = "bad option";
    return v;
  }
  if (v.transport != "vanilla" && v.fingerprint.empty()) {
    v.why = "no fingerprint";
    return v;
  }
  if (v.transport == "obfs4") {
    auto cert = param("cert");
    auto iat = param("iat-mode");
    if (!cert || cert->size() < 20) {
      v.why = "no cert";
      return v;
    }
    if (!iat || (*iat != "0" && *iat != "1" && *iat != "2")) {
      v.why = "no iat-mode";
      return v;
    }
  }
  if (v.transport == "webtunnel") {
    auto url = param("url");
    if (!url || url->rfind("https://", 0) != 0 || url->size() < 12) {
      v.why = "no url";
      return v;
    }
  }
  if (haveProgram && !haveProgram(v.transport)) {
    v.why = "no " + v.transport + " transport on this computer";
    return v;
  }
  // The line as Tor reads it: the transport word in lower case, the rest as given.
  std::string out = v.transport == "vanilla" ? std::string() : v.transport + " ";
  out += w[at];
  if (!v.fingerprint.empty()) out += " " + v.fingerprint;
  for (auto& p : params) out += " " + p;
  v.line = out;
  v.ok = true;
  return v;
}

void installBridgeConfig() {
  static std::once_flag once;
  std::call_once(once, [] {
    setTorConfigLines([] {
      auto& c = core();
      std::lock_guard<std::mutex> l(c.mu);
      return configLinesOf(c.useBridges, c.applied);
    });
  });
}

void bridgeNoteOnline(bool online) {
  auto& c = core();
  std::lock_guard<std::mutex> l(c.mu);
  c.online = online;
  c.lastEval = {};
}

std::string bridgeSetMode(const std::string& mode, const std::string& json) {
  installBridgeConfig();
  std::string r = applyMode(mode, json);
  if (r == "ok") {
    auto& c = core();
    std::lock_guard<std::mutex> l(c.mu);
    c.setCalled = true;
  }
  return r;
}

std::string bridgeRestoreMode(const std::string& mode, const std::string& json) {
  installBridgeConfig();
  {
    auto& c = core();
    std::lock_guard<std::mutex> l(c.mu);
    if (c.setCalled) return "error: mode already set";
    if (c.restoreUsed) return "error: restore used";
    c.restoreUsed = true;
  }
  return applyMode(mode, json);
}

std::string bridgeStatusJson() { return evaluate(); }

std::string bridgeRetry() {
  auto& c = core();
  {
    std::lock_guard<std::mutex> l(c.mu);
    if (c.mode.empty()) return "error: no mode";
    c.way = 0;
    c.exhausted = false;
    c.blocked = c.limited = false;
    c.bestPercent = 0;
    startWay(c);
    c.lastEval = {};
  }
  NetCore::get().kick();
  return "ok";
}

std::string bridgeLineChecksJson() {
  auto& c = core();
  std::lock_guard<std::mutex> l(c.mu);
  nlohmann::json out = nlohmann::json::array();
  for (auto& ch : c.checks) out.push_back({{"i", ch.index}, {"state", ch.state}, {"why", ch.why}});
  return out.dump();
}

std::string builtinBridgesJson(const std::string& kind) {
  std::string k = kind.empty() ? "obfs4" : kind;
  if (k != "obfs4" && k != "snowflake") return R"({"lines":[]})";
  return nlohmann::json{{"lines", builtinLines(k)}}.dump();
}

std::string bridgeCacheGet() {
  auto& c = core();
  std::lock_guard<std::mutex> l(c.mu);
  return c.cache;
}

std::string bridgeCacheSet(const std::string& json) {
  auto j = nlohmann::json::parse(json, nullptr, false);
  if (!j.is_object()) return "error: not json";
  auto& c = core();
  std::lock_guard<std::mutex> l(c.mu);
  c.cache = j.dump();
  return "ok";
}

std::string autoMemoryGet() {
  auto& c = core();
  std::lock_guard<std::mutex> l(c.mu);
  return c.memory;
}

std::string autoMemorySet(const std::string& json) {
  auto j = nlohmann::json::parse(json, nullptr, false);
  if (!j.is_object()) return "error: not json";
  auto& c = core();
  std::lock_guard<std::mutex> l(c.mu);
  c.memory = j.dump();
  return "ok";
}

}  // namespace velmo::wrem::net
