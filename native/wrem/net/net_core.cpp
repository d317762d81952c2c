#include "native/wrem/net/net_core.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include "native/common/native_text.h"

namespace velmo::wrem::net {

namespace {
IdentityKeyFn& identityFn() {
  static IdentityKeyFn fn;
  return fn;
}
std::mutex& identityMu() {
  static std::mutex m;
  return m;
}

std::int64_t wallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool isLowerHexText(const std::string& s) {
  if (s.empty() || s.size() % 2) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

std::string lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool deviceOk(const std::string& d) {
  if (d.empty() || d.size() > 64) return false;
  for (char c : d)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-' || c == '_')) return false;
  return true;
}

std::string readSmallFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return {};
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Written whole or not at all: temporary, flush, rename.
bool writeNetFileAtomic(const std::string& path, const std::string& data) {
  std::string tmp = path + ".new";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n <= 0) {
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    off += static_cast<std::size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
  return ::rename(tmp.c_str(), path.c_str()) == 0;
}

std::string subIdOf(const std::string& kind, std::int32_t ident, const std::string& key) {
  auto h = sha256(kind + "/" + std::to_string(ident) + "/" + key);
  return "v" + hex(h.data(), 10);
}

constexpr int kSinceDays = 30;
constexpr std::size_t kMaxSeen = 50000;
constexpr std::size_t kMaxQueued = 20000;
constexpr std::size_t kPollBatch = 64;
}  // namespace

void setIdentityKeys(IdentityKeyFn fn) {
  std::lock_guard<std::mutex> l(identityMu());
  identityFn() = std::move(fn);
}

std::optional<Destination> parseDestination(const std::string& text) {
  Destination d;
  std::string main = text;
  auto slash = text.find('/');
  if (slash != std::string::npos) {
    d.device = lower(text.substr(slash + 1));
    main = text.substr(0, slash);
    if (!deviceOk(d.device)) return std::nullopt;
  }
  auto dot = main.find('.');
  std::string key = main;
  if (dot != std::string::npos) {
    key = main.substr(0, dot);
    d.seedHex = lower(main.substr(dot + 1));
    if (!isLowerHexText(d.seedHex) || d.seedHex.size() > 128) return std::nullopt;
  }
  auto k = bytes32FromHex(key);
  if (!k) return std::nullopt;
  d.key = *k;
  d.keyHex = lower(key);
  d.text = d.keyHex + (d.seedHex.empty() ? "" : "." + d.seedHex) + (d.device.empty() ? "" : "/" + d.device);
  return d;
}

std::string recipientTag(const std::string& lane, const Bytes32& pub) {
  std::string m = "velmo/" + lane + "/v1";
  m.append(reinterpret_cast<const char*>(pub.data()), pub.size());
  return hex(sha256(m));
}

std::optional<std::string> laneContent(LaneForm form, const std::string& author, const std::string& content) {
  if (form == LaneForm::bare) return content;
  auto key = bytes32FromHex(author);
  if (!key) return std::nullopt;
  const std::string from = hex(*key);  // lower case, whatever the relay wrote
  if (form == LaneForm::keyed) return from + "|" + content;
  if (content.starts_with("VkhMMQ")) return "vhl:" + from + "|" + content;
  if (content.starts_with("vhl:")) return std::nullopt;
  return content;
}

PairLane pairLane(const Bytes32& shared, const Bytes32& fromPub, const Bytes32& toPub, const std::string& seedHex,
                  const std::string& device) {
  std::string m;
  m.append(reinterpret_cast<const char*>(shared.data()), shared.size());
  m.append(reinterpret_cast<const char*>(fromPub.data()), fromPub.size());
  m.append(reinterpret_cast<const char*>(toPub.data()), toPub.size());
  m += "|" + seedHex + "|" + device;
  PairLane lane{schnorrKeyDerived("velmo/author/v1", reinterpret_cast<const unsigned char*>(m.data()), m.size()),
                recipientTag("frame", toPub)};
  native::wipe(m);
  return lane;
}

NetCore& NetCore::get() {
  static NetCore* core = new NetCore();  // lives for the process
  return *core;
}

NetCore::NetCore() {
  pool_ = std::make_unique<RelayPool>();
  pool_->onEvent([this](const std::string& subId, const NostrEvent& e, const std::string&) { onEvent(subId, e); });
  monitor_ = std::thread([this] { monitorLoop(); });
}

NetCore::~NetCore() {
  stop_ = true;
  if (monitor_.joinable()) monitor_.join();
  pool_.reset();
  listener_.stop();
  tor_.stop();
}

bool NetCore::identityKey(std::int32_t ident, Bytes32& priv, Bytes32& pub) {
  IdentityKeyFn fn;
  {
    std::lock_guard<std::mutex> l(identityMu());
    fn = identityFn();
  }
  if (!fn || !fn(ident, priv)) return false;
  crypto_scalarmult_base(pub.data(), priv.data());
  return true;
}

void NetCore::monitorLoop() {
  int tick = 0;
  while (!stop_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    if (++tick % 2) continue;
    tor_.poll();
    applyRoute();
    std::lock_guard<std::mutex> l(mu_);
    if (!caught_ && startedMs_ && (pool_->connectedCount() > 0 || wallMs() - startedMs_ > 30000)) caught_ = true;
  }
}

void NetCore::applyRoute() {
  std::string mode;
  {
    std::lock_guard<std::mutex> l(mu_);
    mode = mode_;
  }
  if (mode == "private") pool_->setRoute(true, tor_.running() ? tor_.tunnelPort() : 0);
  else pool_->setRoute(false, 0);
}

// ---- Tor and the onion service ----

std::string NetCore::startListener(const std::string& folder) {
  if (folder.empty() || folder.find('\n') != std::string::npos) return "error: no data dir";
  struct stat st{};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "error: no data dir";
  {
    std::lock_guard<std::mutex> l(mu_);
    if (paused_) return "error: tor is asleep";
    // Already up for this folder: the address stands.
    if (folder_ == folder && !onion_.empty() && tor_.running() && listener_.running()) return onion_;
    folder_ = folder;
    if (!startedMs_) startedMs_ = wallMs();
  }
  std::string r = tor_.start(folder + "/tor", 60000);
  if (r != "ok") return r;
  std::string err;
  if (!listener_.start(&err)) return "error: listener (" + err + ")";
  std::string keyPath = folder + "/onion.key";
  std::string key = readSmallFile(keyPath);
  while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
  if (!key.empty() && key.rfind("ED25519-V3:", 0) != 0) {
    native::wipe(key);
    return "error: onion key unreadable";
  }
  std::string made;
  std::string id = tor_.addOnion(key, kOnionVirtPort, listener_.port(), &made);
  native::wipe(key);
  if (id.rfind("error", 0) == 0) {
    native::wipe(made);
    return id;
  }
  if (!made.empty()) {
    bool saved = writeNetFileAtomic(keyPath, made + "\n");
    native::wipe(made);
    if (!saved) return "error: onion key not saved";
  }
  applyRoute();
  std::lock_guard<std::mutex> l(mu_);
  onion_ = id + ".onion";
  return onion_;
}

std::string NetCore::onionAddress() {
  std::lock_guard<std::mutex> l(mu_);
  return onion_;
}

std::string NetCore::status() {
  TorPhase ph = tor_.phase();
  std::string mode;
  {
    std::lock_guard<std::mutex> l(mu_);
    mode = mode_;
  }
  bool relaysNone;
  int up = pool_->connectedCount();
  {
    std::lock_guard<std::mutex> l(mu_);
    relaysNone = relayList_.empty();
  }
  bool torUp = ph != TorPhase::off && ph != TorPhase::starting;
  bool routeOk = mode == "private" ? (torUp && (relaysNone || up > 0)) : (relaysNone || up > 0);
  if (ph == TorPhase::off && mode == "private") routeOk = false;
  std::ostringstream s;
  s << phaseWord(ph) << "|" << (ph == TorPhase::off ? 0 : tor_.percent()) << "|" << up << "|" << (routeOk ? "1" : "0")
    << "|" << tor_.generation();
  return ph == TorPhase::off ? std::string("off|0|") + std::to_string(up) + "|" + (routeOk ? "1" : "0") + "|" +
                                   std::to_string(tor_.generation())
                             : s.str();
}

std::string NetCore::transportState() {
  nlohmann::json relays = nlohmann::json::array();
  int store = 0;
  for (auto& h : pool_->health()) {
    nlohmann::json r = {{"url", h.url}, {"up", h.up},     {"backup", h.backup}, {"in_use", h.inUse},
                        {"fails", h.fails}, {"benched", h.fails >= 5}, {"ms", h.ms}};
    if (!h.backup) r["store"] = std::to_string(++store);
    relays.push_back(std::move(r));
  }
  std::lock_guard<std::mutex> l(mu_);
  return nlohmann::json{{"mode", mode_},
                        {"tor", phaseWord(tor_.phase())},
                        {"relays", relays},
                        {"ctrl_silent", tor_.ctrlSilentSeconds()},
                        {"paused", paused_}}
      .dump();
}

int NetCore::torPaused() {
  std::lock_guard<std::mutex> l(mu_);
  return paused_ ? 1 : 0;
}

std::string NetCore::torStop() {
  {
    std::lock_guard<std::mutex> l(mu_);
    paused_ = true;
    onion_.clear();
  }
  listener_.stop();
  tor_.stop();
  applyRoute();
  return "ok";
}

std::string NetCore::torResume() {
  std::string folder;
  {
    std::lock_guard<std::mutex> l(mu_);
    paused_ = false;
    folder = folder_;
  }
  if (folder.empty()) return "error: no data dir";
  std::string r = startListener(folder);
  return r.rfind("error", 0) == 0 ? r : "ok";
}

std::string NetCore::reconnectNow() {
  std::string r;
  if (torPaused()) r = "error: tor is asleep";
  else if (!tor_.running()) {
    std::string folder;
    {
      std::lock_guard<std::mutex> l(mu_);
      folder = folder_;
    }
    r = folder.empty() ? std::string("error: no data dir") : startListener(folder);
    if (r.rfind("error", 0) != 0) r = "ok";
  } else {
    r = tor_.newCircuits();
  }
  pool_->kick();
  std::lock_guard<std::mutex> l(mu_);
  lastReconnect_ = r == "ok" ? "ok " + std::to_string(wallMs()) : r;
  return r;
}

std::string NetCore::lastReconnect() {
  std::lock_guard<std::mutex> l(mu_);
  return lastReconnect_;
}

std::string NetCore::startSteps() {
  auto steps = tor_.takeSteps();
  std::string out;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (i) out.push_back('\n');
    out += steps[i];
  }
  return out;
}

std::string NetCore::startCaught() {
  std::lock_guard<std::mutex> l(mu_);
  return caught_ ? "1" : "0";
}

std::string NetCore::catchupState() {
  std::lock_guard<std::mutex> l(mu_);
  return std::string(caught_ ? "0" : "1") + " " + std::to_string(received_);
}

std::string NetCore::sendTo(const std::string& address, const std::string& payload, char kind, int timeoutMs) {
  if (!onionAddressOk(address)) return "error: bad onion address";
  if (torPaused()) return "error: tor is asleep";
  if (!tor_.running()) return "error: tor is not running";
  TorPhase ph = tor_.phase();
  if (ph == TorPhase::starting || ph == TorPhase::off) return "error: tor not ready";
  return sendOnionFrame(tor_.socksPort(), address, kind, payload, timeoutMs);
}

std::string NetCore::drainInbox() { return listener_.drain(); }

// ---- relays ----

std::string NetCore::setTransportMode(const std::string& mode) {
  std::string m = mode == "fast" ? "balanced" : mode;
  if (m != "private" && m != "balanced") return "error: unknown mode";
  {
    std::lock_guard<std::mutex> l(mu_);
    mode_ = m;
  }
  applyRoute();
  return "ok";
}

std::string NetCore::transportMode() {
  std::lock_guard<std::mutex> l(mu_);
  return mode_;
}

std::string NetCore::nostrInit(const std::string& list) {
  auto relays = parseRelayList(list);
  if (!relays) return "error: bad relay list";
  {
    std::lock_guard<std::mutex> l(mu_);
    relayList_ = list;
  }
  pool_->setRelays(std::move(*relays));
  // The hello lane of the main identity is always heard: hellos sent without
  // a first-contact address come on it, under the first-contact tag.
  Bytes32 priv{}, pub{};
  if (identityKey(0, priv, pub)) {
    Sub s;
    s.tag = kFirstContactTag;
    s.subId = subIdOf("hello", 0, hex(pub));
    s.pTag = recipientTag("hello", pub);
    s.form = LaneForm::firstContact;
    {
      std::lock_guard<std::mutex> l(mu_);
      subs_[s.subId] = s;
    }
    pool_->subscribe(s.subId, {{"kinds", {kFrameKind}}, {"#p", {recipientTag("hello", pub)}},
                               {"since", wallMs() / 1000 - kSinceDays * 86400}});
  }
  sodium_memzero(priv.data(), priv.size());
  return "ok";
}

std::string NetCore::subscribe(std::int32_t ident, const std::string& destText, bool fresh, bool hidden) {
  auto dest = parseDestination(destText);
  if (!dest) return "error: bad key";
  Bytes32 priv{}, pub{}, shared{};
  if (!identityKey(ident, priv, pub)) return "error: no identity";
  int bad = crypto_scalarmult(shared.data(), priv.data(), dest->key.data());
  sodium_memzero(priv.data(), priv.size());
  if (bad) return "error: bad key";
  PairLane lane = pairLane(shared, dest->key, pub, dest->seedHex, dest->device);
  sodium_memzero(shared.data(), shared.size());
  Sub s;
  s.ident = ident;
  s.tag = dest->text;
  s.subId = subIdOf("peer", ident, dest->text);
  s.author = hex(lane.author.xonly);
  s.pTag = lane.tag;
  s.hidden = hidden;
  nlohmann::json filter = {{"kinds", {kFrameKind}}, {"authors", {s.author}}, {"#p", {lane.tag}}};
  if (!fresh) filter["since"] = wallMs() / 1000 - kSinceDays * 86400;
  {
    std::lock_guard<std::mutex> l(mu_);
    subs_[s.subId] = s;
  }
  pool_->subscribe(s.subId, filter);
  return "ok";
}

std::string NetCore::unsubscribe(std::int32_t ident, const std::string& destText) {
  auto dest = parseDestination(destText);
  if (!dest) return "error: bad key";
  std::string id = subIdOf("peer", ident, dest->text);
  {
    std::lock_guard<std::mutex> l(mu_);
    subs_.erase(id);
  }
  pool_->unsubscribe(id);
  return "ok";
}

std::string NetCore::authorFor(std::int32_t ident, const std::string& destText) {
  auto dest = parseDestination(destText);
  if (!dest) return "error: bad key";
  Bytes32 priv{}, pub{}, shared{};
  if (!identityKey(ident, priv, pub)) return "error: no identity";
  int bad = crypto_scalarmult(shared.data(), priv.data(), dest->key.data());
  sodium_memzero(priv.data(), priv.size());
  if (bad) return "error: bad key";
  PairLane lane = pairLane(shared, pub, dest->key, dest->seedHex, dest->device);
  sodium_memzero(shared.data(), shared.size());
  return hex(lane.author.xonly);
}

std::string NetCore::send(std::int32_t ident, const std::string& destText, const std::string& payload,
                          int timeoutMs) {
  if (payload.empty()) return "error: empty payload";
  if (payload.size() > (1u << 20)) return "error: payload too large";
  auto dest = parseDestination(destText);
  if (!dest) return "error: bad key";
  Bytes32 priv{}, pub{}, shared{};
  if (!identityKey(ident, priv, pub)) return "error: no identity";
  NostrEvent e;
  e.kind = kFrameKind;
  e.createdAt = wallMs() / 1000;
  e.content = payload;
  int bad = crypto_scalarmult(shared.data(), priv.data(), dest->key.data());
  sodium_memzero(priv.data(), priv.size());
  if (bad) return "error: bad key";
  PairLane lane = pairLane(shared, pub, dest->key, dest->seedHex, dest->device);
  sodium_memzero(shared.data(), shared.size());
  e.tags = {{"p", lane.tag}};
  signEvent(e, lane.author);
  {
    std::lock_guard<std::mutex> l(mu_);
    if (relayList_.empty()) return "error: no relays";
    if (mode_ == "private" && !tor_.running()) return "error: tor is not running";
  }
  std::string r = pool_->publish(e, timeoutMs);
  native::wipe(e.content);
  return r;
}

void NetCore::onEvent(const std::string& subId, const NostrEvent& e) {
  {
    RawFn fn;
    {
      std::lock_guard<std::mutex> l(mu_);
      auto r = raw_.find(subId);
      if (r != raw_.end()) {
        bool tagged = false;
        for (auto& t : e.tags)
          if (t.size() >= 2 && t[0] == "p" && t[1] == r->second.first) tagged = true;
        if (!tagged || e.kind != kFrameKind) return;
        fn = r->second.second;
      }
    }
    if (fn) {
      fn(e);
      return;
    }
  }
  std::lock_guard<std::mutex> l(mu_);
  auto it = subs_.find(subId);
  if (it == subs_.end()) return;
  const Sub& s = it->second;
  // The sender is the authenticated author: a frame whose author is not the
  // one this subscription derived for its peer is not theirs.
  if (!s.author.empty() && e.pubkey != s.author) return;
  // Relays do not always honour a filter: the frame must carry the lane's tag.
  bool tagged = false;
  for (auto& t : e.tags)
    if (t.size() >= 2 && t[0] == "p" && t[1] == s.pTag) tagged = true;
  if (!tagged) return;
  if (e.kind != kFrameKind) return;
  if (seen_.count(e.id)) return;
  seen_.insert(e.id);
  seenOrder_.push_back(e.id);
  if (seenOrder_.size() > kMaxSeen) {
    seen_.erase(seenOrder_.front());
    seenOrder_.pop_front();
  }
  if (queue_.size() >= kMaxQueued) return;
  std::optional<std::string> content = laneContent(s.form, e.pubkey, e.content);
  if (!content) return;
  RelayFrame f;
  f.tag = s.tag;
  f.content = std::move(*content);
  f.written = e.createdAt;
  f.reachedUntil = wallMs();
  f.reachedFrom = std::clamp<std::int64_t>(e.createdAt * 1000, 1, f.reachedUntil);
  f.eventId = e.id;
  queue_.push_back(std::move(f));
  ++received_;
}

std::string NetCore::poll() {
  std::lock_guard<std::mutex> l(mu_);
  if (offered_.empty()) {
    if (queue_.empty()) return R"({"k":"","m":[]})";
    // Frames of the chat in front and of pinned chats come first.
    auto rank = [&](const RelayFrame& f) {
      std::string key = f.tag.substr(0, f.tag.find_first_of("./"));
      if (!first_.empty() && key == first_) return 0;
      auto& pins = peerLists_["pinned"];
      if (std::find(pins.begin(), pins.end(), key) != pins.end()) return 1;
      return 2;
    };
    std::stable_sort(queue_.begin(), queue_.end(),
                     [&](const RelayFrame& a, const RelayFrame& b) { return rank(a) < rank(b); });
    while (!queue_.empty() && offered_.size() < kPollBatch) {
      offered_.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
    unsigned char t[12];
    randombytes_buf(t, sizeof t);
    token_ = hex(t, sizeof t);
  }
  nlohmann::json m = nlohmann::json::array();
  for (auto& f : offered_)
    m.push_back({{"t", f.tag}, {"c", f.content}, {"a", f.written}, {"u", f.reachedUntil}, {"f", f.reachedFrom}});
  std::string out = nlohmann::json{{"k", token_}, {"m", std::move(m)}}.dump();
  return out;
}

std::string NetCore::ack(const std::string& token, const std::string& body) {
  nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
  std::vector<std::int64_t> failed, heldPos;
  std::vector<std::string> heldText;
  auto ints = [](const nlohmann::json& a, std::vector<std::int64_t>& out) {
    if (!a.is_array()) return false;
    for (auto& v : a) {
      if (!v.is_number_integer()) return false;
      out.push_back(v.get<std::int64_t>());
    }
    return true;
  };
  if (j.is_array()) {
    if (!ints(j, failed)) return "error: bad acknowledgement";
  } else if (j.is_object()) {
    if (!ints(j.value("f", nlohmann::json::array()), failed) || !ints(j.value("h", nlohmann::json::array()), heldPos))
      return "error: bad acknowledgement";
    auto g = j.value("g", nlohmann::json::array());
    if (!g.is_array()) return "error: bad acknowledgement";
    for (auto& v : g) heldText.push_back(v.is_string() ? v.get<std::string>() : "");
  } else {
    return "error: bad acknowledgement";
  }
  std::lock_guard<std::mutex> l(mu_);
  if (token.empty() || token != token_ || offered_.empty()) return "error: unknown token";
  std::vector<RelayFrame> back;
  for (std::size_t i = 0; i < offered_.size(); ++i) {
    auto pos = static_cast<std::int64_t>(i);
    if (std::find(heldPos.begin(), heldPos.end(), pos) != heldPos.end()) {
      held_[offered_[i].tag].push_back(std::move(offered_[i]));
    } else if (std::find(failed.begin(), failed.end(), pos) != failed.end()) {
      back.push_back(std::move(offered_[i]));
    } else {
      native::wipe(offered_[i].content);
    }
  }
  for (auto it = back.rbegin(); it != back.rend(); ++it) queue_.push_front(std::move(*it));
  offered_.clear();
  token_.clear();
  return "ok";
}

std::string NetCore::letHeld(std::int32_t, const std::string& destText, const std::string& word) {
  auto dest = parseDestination(destText);
  if (!dest) return "error: bad key";
  if (word != "mark" && word != "free" && word != "drop") return "error: bad word";
  std::lock_guard<std::mutex> l(mu_);
  auto it = held_.find(dest->text);
  if (word == "mark" || it == held_.end()) return "ok";
  if (word == "free")
    for (auto& f : it->second) queue_.push_back(std::move(f));
  else
    for (auto& f : it->second) native::wipe(f.content);
  held_.erase(it);
  return "ok";
}

std::string NetCore::setPeerList(const std::string& which, const std::string& list) {
  nlohmann::json j = nlohmann::json::parse(list, nullptr, false);
  if (!j.is_array()) return "error: bad peer list";
  std::vector<std::string> keys;
  for (auto& p : j) {
    if (!p.is_object() || !p.contains("x") || !p["x"].is_string() || !isHex64(p["x"].get<std::string>()))
      return "error: bad peer list";
    keys.push_back(lower(p["x"].get<std::string>()));
  }
  std::lock_guard<std::mutex> l(mu_);
  peerLists_[which] = std::move(keys);
  return "ok";
}

std::string NetCore::nostrFirst(const std::string& key) {
  if (!key.empty() && !isHex64(key)) return "error: bad key";
  std::lock_guard<std::mutex> l(mu_);
  first_ = lower(key);
  return "ok";
}

std::string NetCore::kick() {
  pool_->kick();
  return "ok";
}

std::string NetCore::listenFirstContact(std::int32_t ident, const std::string& pTag) {
  return listenLane(subIdOf("firstcontact", ident, ""), kFirstContactTag, pTag, "", false, LaneForm::firstContact,
                    ident);
}

int NetCore::firstContactRelays() { return pool_->relaysWith(subIdOf("firstcontact", 0, "")); }

std::string NetCore::warmHello() {
  pool_->kick();
  return "ok";
}

std::string NetCore::listenLane(const std::string& subId, const std::string& tag, const std::string& pTag,
                                const std::string& author, bool fresh, LaneForm form, std::int32_t ident) {
  Sub s;
  s.ident = ident;
  s.tag = tag;
  s.subId = subId;
  s.author = author;
  s.pTag = pTag;
  s.form = form;
  nlohmann::json filter = {{"kinds", {kFrameKind}}, {"#p", {pTag}}};
  if (!author.empty()) filter["authors"] = {author};
  if (!fresh) filter["since"] = wallMs() / 1000 - kSinceDays * 86400;
  {
    std::lock_guard<std::mutex> l(mu_);
    subs_[subId] = s;
  }
  pool_->subscribe(subId, filter);
  return "ok";
}

std::string NetCore::dropLane(const std::string& subId) {
  {
    std::lock_guard<std::mutex> l(mu_);
    subs_.erase(subId);
  }
  pool_->unsubscribe(subId);
  return "ok";
}

void NetCore::dropLanes(const std::string& tagPrefix) {
  std::vector<std::string> ids;
  {
    std::lock_guard<std::mutex> l(mu_);
    for (auto it = subs_.begin(); it != subs_.end();) {
      if (it->second.tag.rfind(tagPrefix, 0) == 0) {
        ids.push_back(it->first);
        it = subs_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& id : ids) pool_->unsubscribe(id);
}

int NetCore::lanesHeard(const std::string& tagPrefix) {
  std::vector<std::string> ids;
  {
    std::lock_guard<std::mutex> l(mu_);
    for (auto& [id, s] : subs_)
      if (s.tag.rfind(tagPrefix, 0) == 0) ids.push_back(id);
  }
  int best = 0;
  for (auto& id : ids) best = std::max(best, pool_->relaysWith(id));
  return best;
}

std::string NetCore::publishLane(const std::string& pTag, const SchnorrKey& author, const std::string& payload,
                                 int timeoutMs) {
  if (payload.empty()) return "error: empty payload";
  if (payload.size() > (1u << 20)) return "error: payload too large";
  {
    std::lock_guard<std::mutex> l(mu_);
    if (relayList_.empty()) return "error: no relays";
    if (mode_ == "private" && !tor_.running()) return "error: tor is not running";
  }
  NostrEvent e;
  e.kind = kFrameKind;
  e.createdAt = wallMs() / 1000;
  e.content = payload;
  e.tags = {{"p", pTag}};
  signEvent(e, author);
  std::string r = pool_->publish(e, timeoutMs);
  native::wipe(e.content);
  return r;
}

// ---- lanes of the core's own services ----

std::string NetCore::listenRaw(const std::string& subId, const std::string& pTag, std::int64_t sinceSeconds,
                               RawFn fn) {
  nlohmann::json filter = {{"kinds", {kFrameKind}}, {"#p", {pTag}}};
  filter["since"] = sinceSeconds > 0 ? sinceSeconds : wallMs() / 1000;
  {
    std::lock_guard<std::mutex> l(mu_);
    raw_[subId] = {pTag, std::move(fn)};
  }
  pool_->subscribe(subId, filter);
  return "ok";
}

void NetCore::dropRaw(const std::string& subId) {
  {
    std::lock_guard<std::mutex> l(mu_);
    raw_.erase(subId);
  }
  pool_->unsubscribe(subId);
}

std::string NetCore::folder() {
  std::lock_guard<std::mutex> l(mu_);
  return folder_;
}

bool NetCore::torUsable() {
  if (!tor_.running() || tor_.socksPort() == 0) return false;
  TorPhase ph = tor_.phase();
  return ph != TorPhase::off && ph != TorPhase::starting;
}

std::vector<NetCore::LaneInfo> NetCore::lanes() {
  std::lock_guard<std::mutex> l(mu_);
  std::vector<LaneInfo> out;
  for (auto& [id, s] : subs_) out.push_back({s.ident, s.tag, s.pTag, s.hidden});
  return out;
}

}  // namespace velmo::wrem::net
