#include "engine/bridges.h"
#include "engine/decimal.h"

#include <algorithm>
#include <regex>

#include <nlohmann/json.hpp>

#include "engine/ffi_paths.h"
#include "runtime/native_text.h"

namespace velmo::engine {

namespace {

constexpr std::int64_t kApplyDelayMs = 900;
constexpr std::int64_t kOfferAgainMs = 604'800'000;

std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(b, e - b + 1);
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += "\n";
    out += lines[i];
  }
  return out;
}

std::string linesJson(const std::vector<std::string>& lines) {
  nlohmann::ordered_json j;
  j["lines"] = lines;
  return j.dump();
}

bool hasLinesKey(const std::string& json) {
  auto j = nlohmann::json::parse(json, nullptr, false);
  return j.is_object() && j.contains("lines");
}

// No sign: a mark's time is never negative.
std::optional<std::int64_t> bridgeNumber(const std::string& s) {
  if (!s.empty() && s[0] == '-') return std::nullopt;
  return decimalOf(s);
}

template <class F>
std::string direct(WremEngine& e, F call, const char* fallback) {
  try {
    return call();
  } catch (...) {
    return fallback;
  }
}

}  // namespace

const char* bridgeChoiceWord(BridgeChoice c) {
  switch (c) {
    case BridgeChoice::auto_: return "auto";
    case BridgeChoice::direct: return "direct";
    case BridgeChoice::friend_: return "own";
    case BridgeChoice::torProject: return "moat";
    case BridgeChoice::builtin: return "builtin";
    case BridgeChoice::snowflake: return "snowflake";
  }
  return "auto";
}

std::optional<BridgeChoice> parseBridgeChoice(std::string_view word) {
  for (BridgeChoice c : {BridgeChoice::auto_, BridgeChoice::direct, BridgeChoice::friend_, BridgeChoice::torProject,
                         BridgeChoice::builtin, BridgeChoice::snowflake})
    if (word == bridgeChoiceWord(c)) return c;
  return std::nullopt;
}

std::string bridgeChoiceName(BridgeChoice c, const loc::AppLocalizations& l) {
  switch (c) {
    case BridgeChoice::auto_: return l.bridgesAutomatic();
    case BridgeChoice::direct: return l.bridgesDirect();
    case BridgeChoice::friend_: return l.bridgesBridgeFromAFriend();
    case BridgeChoice::torProject: return l.bridgesFromTheTorProject();
    case BridgeChoice::builtin: return l.bridgesBuiltInBridges();
    case BridgeChoice::snowflake: return "Snowflake";
  }
  return {};
}

std::optional<std::pair<std::string, std::string>> BridgeSetup::engineMode(const std::vector<std::string>& builtin) const {
  switch (choice) {
    case BridgeChoice::direct: return std::make_pair(std::string("direct"), std::string("{}"));
    case BridgeChoice::snowflake: return std::make_pair(std::string("snowflake"), std::string("{}"));
    case BridgeChoice::friend_: {
      auto lines = splitBridgeLines(friendLines);
      if (lines.empty()) return std::nullopt;
      return std::make_pair(std::string("own"), linesJson(lines));
    }
    case BridgeChoice::torProject: {
      auto lines = splitBridgeLines(torProjectLines);
      if (lines.empty()) return std::nullopt;
      return std::make_pair(std::string("moat"), linesJson(lines));
    }
    case BridgeChoice::builtin:
      if (builtin.empty()) return std::nullopt;
      return std::make_pair(std::string("moat"), linesJson(builtin));
    case BridgeChoice::auto_: {
      std::vector<std::string> web;
      auto all = splitBridgeLines(torProjectLines);
      auto own = splitBridgeLines(friendLines);
      all.insert(all.end(), own.begin(), own.end());
      for (auto& l : all)
        if (lower(l).rfind("webtunnel ", 0) == 0) web.push_back(l);
      nlohmann::ordered_json j;
      j["consent"] = consent;
      if (skipDirect) j["skip_direct"] = true;
      if (!web.empty()) j["webtunnel"] = web;
      return std::make_pair(std::string("auto"), j.dump());
    }
  }
  return std::nullopt;
}

bool _sameSetup(const BridgeSetup& a, const BridgeSetup& b) {
  return a.choice == b.choice && a.friendLines == b.friendLines && a.torProjectLines == b.torProjectLines &&
         a.consent == b.consent && a.skipDirect == b.skipDirect;
}

std::vector<BridgeLineCheck> BridgeLineCheck::parse(const std::string& json) {
  std::vector<BridgeLineCheck> out;
  auto j = nlohmann::json::parse(json, nullptr, false);
  if (!j.is_array()) return {};
  for (auto& e : j) {
    if (!e.is_object()) continue;
    BridgeLineCheck c;
    if (e.contains("i")) {
      if (!e["i"].is_number()) return {};
      c.index = static_cast<int>(e["i"].get<double>());
    }
    auto textOf = [&](const char* k) -> std::string {
      if (!e.contains(k) || e[k].is_null()) return {};
      return e[k].is_string() ? e[k].get<std::string>() : e[k].dump();
    };
    c.state = textOf("state");
    c.why = textOf("why");
    out.push_back(std::move(c));
  }
  return out;
}

int FriendLines::broken() const {
  if (!applied) return count;
  return static_cast<int>(std::count_if(checks.begin(), checks.end(), [](auto& c) { return c.broken(); }));
}

bool FriendLines::tooLong() const {
  return std::any_of(checks.begin(), checks.end(), [](auto& c) { return c.broken() && c.tooLong(); });
}

std::vector<std::string> splitBridgeLines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto nl = text.find('\n', start);
    std::string piece = trim(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (!piece.empty()) out.push_back(piece);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

std::vector<std::string> bridgeLinesFrom(const std::string& pasted) {
  std::string text = trim(pasted);
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    // A bracketed list: the quoted runs, or the text between the brackets.
    std::vector<std::string> runs;
    std::size_t i = 0;
    while (i < text.size()) {
      char q = text[i];
      if (q != '\'' && q != '"') {
        ++i;
        continue;
      }
      std::size_t j = i + 1;
      while (j < text.size() && text[j] != '\'' && text[j] != '"') ++j;
      if (j < text.size() && j > i + 1) {
        runs.push_back(text.substr(i + 1, j - i - 1));
        i = j + 1;
      } else {
        i = j < text.size() ? j : text.size();
      }
    }
    text = runs.empty() ? text.substr(1, text.size() - 2) : joinLines(runs);
  }
  static const std::regex bridgeWord("^bridge\\s+", std::regex::icase);
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto nl = text.find_first_of("\r\n", start);
    std::string piece = trim(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (!piece.empty()) {
      piece = std::regex_replace(piece, bridgeWord, "", std::regex_constants::format_first_only);
      if (!piece.empty()) out.push_back(piece);
    }
    if (nl == std::string::npos) break;
    start = text.find_first_not_of("\r\n", nl);
    if (start == std::string::npos) break;
  }
  return out;
}

std::optional<std::string> bridgeTransport(const std::string& line) {
  std::string t = trim(line);
  std::string first = lower(t.substr(0, t.find_first_of(" \t")));
  static const std::regex address("^(\\d{1,3}(\\.\\d{1,3}){3}|\\[[0-9a-f.]*:[0-9a-f:.]*\\]):\\d{1,5}$");
  if (std::regex_match(first, address)) return std::string("vanilla");
  if (first == "obfs4" || first == "webtunnel" || first == "snowflake") return first;
  return std::nullopt;
}

bool looksLikeBridges(const std::string& text) {
  for (auto& l : bridgeLinesFrom(text))
    if (bridgeTransport(l)) return true;
  return false;
}

BridgeSetup migrateBridges(const std::string& lines, const std::optional<std::string>& on,
                           const std::optional<std::string>& source, bool migrate) {
  if (!migrate) return BridgeSetup{};
  BridgeSetup s;
  std::string t = trim(lines);
  bool moat = source == "moat";
  if (moat) s.torProjectLines = t;
  else s.friendLines = t;
  s.choice = BridgeChoice::direct;
  s.consent = "no";
  s.skipDirect = false;
  if (on == "1" && !t.empty()) {
    s.choice = moat ? BridgeChoice::torProject : BridgeChoice::friend_;
  } else {
    s.offerAuto = true;
  }
  return s;
}

namespace {

// The core's bridge calls on the engine, each with its fallback when the core
// lacks the export.
class EngineBridgeCalls final : public BridgeCalls {
 public:
  explicit EngineBridgeCalls(WremEngine& e) : e_(e) {}

  std::string setBridgeMode(const std::string& mode, const std::string& json) override {
    return call2(e_._setBridgeMode, mode, json);
  }
  std::string restoreBridgeMode(const std::string& mode, const std::string& json) override {
    return call2(e_._restoreBridgeMode, mode, json);
  }
  std::string bridgeLineChecks() override {
    try {
      return engineTake(e_.bound(e_._lineChecks)());
    } catch (...) {
      return std::string("[]");
    }
  }
  std::vector<std::string> builtinBridges() override {
    std::vector<std::string> out;
    try {
      auto* fn = e_.eachCall<char*(const char*)>("WremBuiltinBridges");
      NativeArgs a({"obfs4"}, false);
      auto j = nlohmann::json::parse(engineTake(fn(a[0])), nullptr, false);
      if (j.is_object() && j.contains("lines") && j["lines"].is_array())
        for (auto& l : j["lines"]) out.push_back(l.is_string() ? l.get<std::string>() : l.dump());
    } catch (...) {
      return std::vector<std::string>{};
    }
    return out;
  }
  std::string autoMemory() override { return get0("WremAutoMemory"); }
  std::string bridgeCache() override { return get0("WremBridgeCache"); }
  std::string setAutoMemory(const std::string& json) override { return set1("WremSetAutoMemory", json); }
  std::string setBridgeCache(const std::string& json) override { return set1("WremSetBridgeCache", json); }
  std::string bridgeStatus() override {
    try {
      return engineTake(e_.bound(e_._bridgeStatus)());
    } catch (...) {
      return std::string("{}");
    }
  }
  void bridgeRetry() override {
    try {
      (void)engineTake(e_.bound(e_._bridgeRetry)());
    } catch (...) {
      // An older core without the export: nothing to retry.
    }
  }

 private:
  std::string call2(LazyBound<char*(const char*, const char*)>& field, const std::string& a, const std::string& b) {
    try {
      auto fn = e_.bound(field);
      NativeArgs args({a, b}, false);
      return engineTake(fn(args[0], args[1]));
    } catch (...) {
      return "error: no engine";
    }
  }
  std::string get0(const char* name) {
    try {
      return engineTake(e_.eachCall<char*()>(name)());
    } catch (...) {
      return R"({"error":"no engine"})";
    }
  }
  std::string set1(const char* name, const std::string& json) {
    try {
      auto* fn = e_.eachCall<char*(const char*)>(name);
      NativeArgs a({json}, false);
      return engineTake(fn(a[0]));
    } catch (...) {
      return "error: no engine";
    }
  }

  WremEngine& e_;
};

}  // namespace

std::shared_ptr<BridgeCalls> engineBridgeCalls(WremEngine& e) { return std::make_shared<EngineBridgeCalls>(e); }

// --- The bridge part of the application state ---

BridgeState::BridgeState(rt::SecureStorage& storage, BridgePorts ports)
    : storage_(storage), ports_(std::move(ports)) {
  fillNotYet(ports_);
}

rt::Task<std::optional<std::string>> BridgeState::read(std::string key) {
  auto t = storage_.read(std::move(key));
  auto v = co_await t;
  if (!v) co_return std::nullopt;
  co_return std::string(v->view());
}

rt::Task<void> BridgeState::write(std::string key, std::string value) {
  std::optional<rt::SecureString> v = rt::SecureString(value);
  auto t = storage_.write(std::move(key), std::move(v));
  co_await t;
}

rt::Task<void> BridgeState::remove(std::string key) {
  auto t = storage_.remove(std::move(key));
  co_await t;
}

std::optional<std::pair<std::string, std::string>> BridgeState::modeOf(const BridgeSetup& s) {
  std::vector<std::string> builtin;
  if (s.choice == BridgeChoice::builtin) builtin = ports_.calls->builtinBridges();
  return s.engineMode(builtin);
}

void BridgeState::refreshChecks(BridgeChoice c) {
  bridgeChecks = BridgeLineCheck::parse(ports_.calls->bridgeLineChecks());
  bridgeChecksFor = c;
}

rt::Task<void> BridgeState::_writeBridgeSetup(BridgeSetup s, bool lines) {
  std::string offer;
  if (s.offerAuto) offer = "1";
  else if (bridgeOfferAgain) offer = "0";
  else if (bridgeOfferMark.rfind("again:", 0) == 0) offer = bridgeOfferMark;
  else offer = "0";
  {
    auto step = write("bridge_moat_lines", s.torProjectLines);
    co_await step;
  }
  {
    auto step = write("bridge_consent", s.consent);
    co_await step;
  }
  {
    auto step = write("bridge_skip_direct", s.skipDirect ? "1" : "0");
    co_await step;
  }
  {
    auto step = write("bridge_offer_auto", offer);
    co_await step;
  }
  if (lines) {
    auto step = write("bridge_lines", s.friendLines);
    co_await step;
  }
  {
    auto step = write("bridge_mode", bridgeChoiceWord(s.choice));
    co_await step;
  }
}

rt::Task<void> BridgeState::_finishBridgeMove(std::optional<std::string> source, BridgeSetup setup) {
  auto onRead = read("bridges_on");
  auto on = co_await onRead;
  if (on) {
    auto step = remove("bridges_on");
    co_await step;
  }
  if (source) {
    if (setup.friendLines.empty()) {
      auto step = remove("bridge_lines");
      co_await step;
    }
    auto step = remove("bridge_source");
    co_await step;
  }
}

rt::Task<BridgeSetup> BridgeState::readBridgeSetup(bool fresh) {
  auto modeRead = read("bridge_mode");
  auto modeText = co_await modeRead;
  auto sourceRead = read("bridge_source");
  auto source = co_await sourceRead;
  std::optional<BridgeChoice> choice;
  if (modeText) choice = parseBridgeChoice(*modeText);
  if (!choice) {
    auto onRead = read("bridges_on");
    auto on = co_await onRead;
    auto linesRead = read("bridge_lines");
    auto lines = co_await linesRead;
    auto freshRead = read("bridge_fresh");
    auto freshMark = co_await freshRead;
    bool migrate = !(freshMark == "1" || (fresh && !on && (!lines || lines->empty())));
    BridgeSetup s = migrateBridges(lines.value_or(""), on, source, migrate);
    if (migrate) {
      auto step = _writeBridgeSetup(s, false);  // the old "bridge_lines" already holds the lines
      co_await step;
      auto moved = _finishBridgeMove(source, s);
      co_await moved;
    } else {
      bridgeFirstRun = true;
      if (freshMark != "1") {
        auto step = write("bridge_fresh", "1");
        co_await step;
      }
    }
    co_return s;
  }
  BridgeSetup s;
  s.choice = *choice;
  auto offerRead = read("bridge_offer_auto");
  auto offer = co_await offerRead;
  bridgeOfferMark = offer.value_or("");
  s.offerAuto = bridgeOfferMark == "1";
  if (bridgeOfferMark.rfind("again:", 0) == 0) {
    auto at = bridgeNumber(bridgeOfferMark.substr(6));
    if (at && s.choice != BridgeChoice::auto_ && rt::appClock().nowMs() >= *at) {
      bridgeOfferAgain = true;
      s.offerAuto = true;
    }
  }
  auto linesRead = read("bridge_lines");
  auto lines = co_await linesRead;
  s.friendLines = source == "moat" ? std::string() : lines.value_or("");
  auto moatRead = read("bridge_moat_lines");
  s.torProjectLines = (co_await moatRead).value_or("");
  auto consentRead = read("bridge_consent");
  s.consent = (co_await consentRead).value_or("no");
  auto skipRead = read("bridge_skip_direct");
  s.skipDirect = (co_await skipRead) == "1";
  auto countryRead = read("bridge_country");
  if (co_await countryRead) {
    auto step = remove("bridge_country");
    co_await step;
  }
  {
    auto step = _finishBridgeMove(source, s);
    co_await step;
  }
  co_return s;
}

rt::Task<bool> BridgeState::firstRunWanted() {
  auto modeRead = read("bridge_mode");
  if (co_await modeRead) co_return false;
  auto freshRead = read("bridge_fresh");
  if ((co_await freshRead) == "1") co_return true;
  auto onRead = read("bridges_on");
  auto on = co_await onRead;
  auto linesRead = read("bridge_lines");
  auto lines = co_await linesRead;
  co_return !ports_.sides->onboardingDone() && !on && (!lines || lines->empty());
}

rt::Task<void> BridgeState::markReady() {
  auto wanted = firstRunWanted();
  bridgeFirstRun = co_await wanted;
  ports_.notices->setBooted();
}

rt::Task<void> BridgeState::_loadBridges() {
  ports_.notices->tellEngineDecoy(ports_.sides->decoySide());
  auto hintRead = read("bridge_hint_off");
  bridgeHintOff = (co_await hintRead) == "1";
  bool wasFirstRun = bridgeFirstRun;
  auto setupRead = readBridgeSetup(!ports_.sides->onboardingDone());
  bridgeSetup = co_await setupRead;
  bridgeFirstRun = bridgeFirstRun || wasFirstRun;
  auto memRead = read("bridge_auto_mem");
  bridgeAutoMem = co_await memRead;
  auto cacheRead = read("bridge_cache");
  bridgeCacheText = co_await cacheRead;
  _handBridgeMemoryOver();
  if (!bridgeLockHooked) {
    bridgeLockHooked = true;
    ports_.sides->onLockChange([this] { _bridgesOnLock(); });
  }
  if (bridgeFirstRun) {
    ports_.notices->blankCaption(true);
    bridgeFirstRunPicked = rt::Completer<void>();
    ports_.notices->notify();
    auto picked = bridgeFirstRunPicked.task();
    co_await picked;
    ports_.notices->blankCaption(false);
  }
  auto restored = restoreBridgeAtBoot();
  (void)co_await restored;
  ports_.notices->notify();
}

rt::Task<std::string> BridgeState::restoreBridgeAtBoot() {
  auto mode = modeOf(bridgeSetup);
  if (!mode) {
    bridgeSetup.choice = BridgeChoice::auto_;
    bridgeSetup.skipDirect = true;
    rt::detach(_writeBridgeSetup(bridgeSetup), "bridge setup");
    mode = bridgeSetup.engineMode();
  }
  std::string r = ports_.calls->restoreBridgeMode(mode->first, mode->second);
  if (r.rfind("error", 0) == 0 && r != "error: mode already set" && r != "error: restore used") {
    bridgeSetup.choice = BridgeChoice::auto_;
    bridgeSetup.skipDirect = true;
    rt::detach(_writeBridgeSetup(bridgeSetup), "bridge setup");
    co_return r;
  }
  if (mode->first != "auto" && hasLinesKey(mode->second)) refreshChecks(bridgeSetup.choice);
  co_return r;
}

rt::Task<void> BridgeState::pickFirstRun(bool skipDirect) {
  bridgeSetup.skipDirect = skipDirect;
  {
    auto step = _writeBridgeSetup(bridgeSetup);
    co_await step;
  }
  {
    auto step = remove("bridge_fresh");
    co_await step;
  }
  bridgeFirstRun = false;
  ports_.notices->notify();
  bridgeFirstRunPicked.complete();
}

std::string BridgeState::applyBridgeNow() {
  bridgeApplyTimer.cancel();
  if (ports_.sides->inDecoyView()) return "error: decoy";
  auto mode = modeOf(bridgeSetup);
  if (!mode) return "error: nothing to use";
  std::string r = ports_.calls->setBridgeMode(mode->first, mode->second);
  if (mode->first != "auto" && hasLinesKey(mode->second)) refreshChecks(bridgeSetup.choice);
  ports_.notices->newRoute();
  return r;
}

rt::Task<void> BridgeState::chooseBridge(BridgeChoice choice) {
  if (ports_.sides->inDecoyView()) co_return;
  BridgeChoice previous = bridgeSetup.choice;
  bridgeSetup.choice = choice;
  bridgeSetup.offerAuto = false;
  ports_.notices->typingBridgesMoved();
  ports_.notices->notify();
  bridgeApplyTimer.cancel();
  if (choice != previous) bridgeApplyTimer = rt::Timer::once(kApplyDelayMs, [this] { (void)applyBridgeNow(); });
  {
    auto step = _writeBridgeSetup(bridgeSetup);
    co_await step;
  }
}

rt::Task<FriendLines> BridgeState::useFriendLines(std::string pasted) {
  auto lines = bridgeLinesFrom(pasted);
  FriendLines out;
  out.count = static_cast<int>(lines.size());
  if (lines.empty() || ports_.sides->inDecoyView()) co_return out;
  std::string r = ports_.calls->setBridgeMode("own", linesJson(lines));
  out.checks = BridgeLineCheck::parse(ports_.calls->bridgeLineChecks());
  if (r != "ok") co_return out;
  bridgeApplyTimer.cancel();
  bridgeChecks = out.checks;
  bridgeChecksFor = BridgeChoice::friend_;
  bridgeSetup.choice = BridgeChoice::friend_;
  bridgeSetup.friendLines = joinLines(lines);
  bridgeSetup.offerAuto = false;
  ports_.notices->newRoute();
  ports_.notices->notify();
  {
    auto step = _writeBridgeSetup(bridgeSetup);
    co_await step;
  }
  out.applied = true;
  co_return out;
}

rt::Task<std::optional<std::pair<BridgeSetup, BridgeSetup>>> BridgeState::removeBridgeLine(BridgeChoice choice,
                                                                                          int index) {
  bool friendKind = choice == BridgeChoice::friend_;
  auto lines = splitBridgeLines(friendKind ? bridgeSetup.friendLines : bridgeSetup.torProjectLines);
  if (index < 0 || index >= static_cast<int>(lines.size())) co_return std::nullopt;
  BridgeSetup before = bridgeSetup;
  lines.erase(lines.begin() + index);
  (friendKind ? bridgeSetup.friendLines : bridgeSetup.torProjectLines) = joinLines(lines);
  if (bridgeChecksFor == choice) bridgeChecks.clear();
  if (choice == bridgeSetup.choice) {
    if (lines.empty()) bridgeSetup.choice = BridgeChoice::auto_;
    (void)applyBridgeNow();
  }
  ports_.notices->notify();
  {
    auto step = _writeBridgeSetup(bridgeSetup);
    co_await step;
  }
  co_return std::make_pair(before, bridgeSetup);
}

rt::Task<bool> BridgeState::putBridgeSetupBack(BridgeSetup previous, BridgeSetup current) {
  if (ports_.sides->inDecoyView() || !_sameSetup(bridgeSetup, current)) co_return false;
  bridgeSetup = previous;
  bool differ = previous.choice != current.choice;
  bool linesDiffer = (previous.choice == BridgeChoice::friend_ && previous.friendLines != current.friendLines) ||
                     (previous.choice == BridgeChoice::torProject && previous.torProjectLines != current.torProjectLines);
  if (differ || linesDiffer) (void)applyBridgeNow();
  ports_.notices->notify();
  {
    auto step = _writeBridgeSetup(bridgeSetup);
    co_await step;
  }
  co_return true;
}

rt::Task<void> BridgeState::setBridgeConsent(bool yes) {
  if (ports_.sides->inDecoyView()) co_return;
  bridgeSetup.consent = yes ? "yes" : "no";
  if (bridgeSetup.choice == BridgeChoice::auto_) (void)applyBridgeNow();
  ports_.notices->notify();
  {
    auto step = _writeBridgeSetup(bridgeSetup);
    co_await step;
  }
}

rt::Task<void> BridgeState::dismissAutoOffer() {
  bridgeOfferMark = bridgeOfferAgain ? std::string("0") : "again:" + std::to_string(rt::appClock().nowMs() + kOfferAgainMs);
  bridgeSetup.offerAuto = false;
  ports_.notices->notify();
  {
    auto step = _writeBridgeSetup(bridgeSetup);
    co_await step;
  }
}

void BridgeState::_handBridgeMemoryOver() {
  if (bridgeMemoryHanded || ports_.sides->inDecoyView()) return;
  std::string a = bridgeAutoMem ? ports_.calls->setAutoMemory(*bridgeAutoMem) : "ok";
  std::string b = bridgeCacheText ? ports_.calls->setBridgeCache(*bridgeCacheText) : "ok";
  if (a == "ok" && b == "ok") bridgeMemoryHanded = true;
}

rt::Task<void> BridgeState::_keepBridgeMemory() {
  if (!bridgeMemoryHanded || ports_.sides->inDecoyView()) co_return;
  std::string m = ports_.calls->autoMemory();
  if (m.find("\"error\"") == std::string::npos) {
    auto step = write("bridge_auto_mem", m);
    co_await step;
  }
  std::string c = ports_.calls->bridgeCache();
  if (c.find("\"error\"") == std::string::npos) {
    auto step = write("bridge_cache", c);
    co_await step;
  }
}

void BridgeState::_bridgesOnLock() {
  if (ports_.sides->locked()) {
    if (bridgeApplyTimer.active()) (void)applyBridgeNow();
  } else {
    _handBridgeMemoryOver();
  }
}

}  // namespace velmo::engine
