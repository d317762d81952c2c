#include "native/wrem/net/relay_pool.h"

#include <libwebsockets.h>

#include <chrono>
#include <cstring>

#include "native/common/native_text.h"

namespace velmo::wrem::net {

namespace {
using SteadyClock = std::chrono::steady_clock;
constexpr std::size_t kMaxMessage = 2u << 20;

int relayCallback(lws* wsi, lws_callback_reasons reason, void* user, void* in, std::size_t len) {
  lws_context* ctx = lws_get_context(wsi);
  auto* pool = ctx ? static_cast<RelayPool*>(lws_context_user(ctx)) : nullptr;
  if (!pool) return 0;
  return pool->callback(wsi, static_cast<int>(reason), user, in, len);
}

lws_protocols kProtocols[] = {
    {"velmo-relay", relayCallback, 0, 65536, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

bool parsePort(const std::string& s, std::uint16_t* out) {
  if (s.empty() || s.size() > 5) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v <= 0 || v > 65535) return false;
  *out = static_cast<std::uint16_t>(v);
  return true;
}

bool hostOk(const std::string& h) {
  if (h.empty() || h.size() > 253) return false;
  for (char c : h)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
      return false;
  return true;
}
}  // namespace

std::optional<std::vector<RelayUrl>> parseRelayList(const std::string& list) {
  std::vector<RelayUrl> out;
  int group = 0;
  std::size_t start = 0;
  auto take = [&](const std::string& item) -> bool {
    RelayUrl r;
    r.url = item;
    r.group = group;
    std::string rest;
    if (item.rfind("wss://", 0) == 0) {
      r.tls = true;
      rest = item.substr(6);
    } else if (item.rfind("ws://", 0) == 0) {
      rest = item.substr(5);
    } else {
      return false;
    }
    auto slash = rest.find('/');
    if (slash != std::string::npos) {
      r.path = rest.substr(slash);
      rest.resize(slash);
    }
    auto colon = rest.find(':');
    r.port = r.tls ? 443 : 80;
    if (colon != std::string::npos) {
      if (!parsePort(rest.substr(colon + 1), &r.port)) return false;
      rest.resize(colon);
    }
    if (!hostOk(rest)) return false;
    r.host = rest;
    out.push_back(std::move(r));
    return true;
  };
  for (std::size_t i = 0; i <= list.size(); ++i) {
    if (i == list.size() || list[i] == ',' || list[i] == '|') {
      std::string item = list.substr(start, i - start);
      if (!item.empty() && !take(item)) return std::nullopt;
      if (i < list.size() && list[i] == '|') {
        if (group == 1) return std::nullopt;
        group = 1;
      }
      start = i + 1;
    }
  }
  return out;
}

struct RelayPool::Conn {
  RelayUrl url;
  lws* wsi = nullptr;
  bool up = false;
  bool wanted = true;
  bool closing = false;
  bool viaTor = false;
  std::deque<std::string> out;
  std::string rx;
  int fails = 0;
  int ms = 0;
  SteadyClock::time_point nextTry{};
};

RelayPool::RelayPool() {
  lws_set_log_level(0, nullptr);
  lws_context_creation_info info;
  std::memset(&info, 0, sizeof info);
  info.port = CONTEXT_PORT_NO_LISTEN;
  info.protocols = kProtocols;
  info.gid = -1;
  info.uid = -1;
  info.user = this;
  info.options = LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT | LWS_SERVER_OPTION_EXPLICIT_VHOSTS;
  ctx_ = lws_create_context(&info);
  if (ctx_) {
    lws_context_creation_info v;
    std::memset(&v, 0, sizeof v);
    v.port = CONTEXT_PORT_NO_LISTEN;
    v.protocols = kProtocols;
    v.vhost_name = "direct";
    v.options = LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
    direct_ = lws_create_vhost(ctx_, &v);
    service_ = std::thread([this] { serviceLoop(); });
    ticker_ = std::thread([this] {
      while (!stop_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        wake();
      }
    });
  }
}

RelayPool::~RelayPool() {
  stop_ = true;
  wake();
  if (ticker_.joinable()) ticker_.join();
  if (service_.joinable()) service_.join();
  if (ctx_) lws_context_destroy(ctx_);
  ctx_ = nullptr;
}

void RelayPool::wake() {
  if (ctx_) lws_cancel_service(ctx_);
}

void RelayPool::serviceLoop() {
  while (!stop_) {
    if (lws_service(ctx_, 0) < 0) break;
  }
}

void RelayPool::onEvent(EventFn fn) {
  std::lock_guard<std::recursive_mutex> l(mu_);
  event_ = std::move(fn);
}

void RelayPool::setRelays(std::vector<RelayUrl> relays) {
  {
    std::lock_guard<std::recursive_mutex> l(mu_);
    for (auto& c : conns_) c->wanted = false;
    for (auto& r : relays) {
      Conn* found = nullptr;
      for (auto& c : conns_)
        if (c->url.url == r.url) found = c.get();
      if (!found) {
        conns_.push_back(std::make_unique<Conn>());
        found = conns_.back().get();
      }
      found->url = r;
      found->wanted = true;
      found->nextTry = {};
    }
  }
  wake();
}

void RelayPool::setRoute(bool viaTor, std::uint16_t tunnelPort) {
  {
    std::lock_guard<std::recursive_mutex> l(mu_);
    if (viaTor_ == viaTor && tunnelPort_ == tunnelPort) return;
    viaTor_ = viaTor;
    tunnelPort_ = tunnelPort;
    ++routeEpoch_;
    // Connections of the old route close and come back on the new one.
    for (auto& c : conns_) {
      if (c->wsi) c->closing = true;
      c->nextTry = {};
    }
  }
  wake();
}

void RelayPool::kick() {
  {
    std::lock_guard<std::recursive_mutex> l(mu_);
    for (auto& c : conns_) c->nextTry = {};
  }
  wake();
}

void RelayPool::subscribe(const std::string& subId, const nlohmann::json& filter) {
  std::string req = nlohmann::json::array({"REQ", subId, filter}).dump();
  {
    std::lock_guard<std::recursive_mutex> l(mu_);
    subs_[subId] = req;
    for (auto& c : conns_)
      if (c->up && c->wanted) c->out.push_back(req);
  }
  wake();
}

void RelayPool::unsubscribe(const std::string& subId) {
  std::string close = nlohmann::json::array({"CLOSE", subId}).dump();
  {
    std::lock_guard<std::recursive_mutex> l(mu_);
    if (!subs_.erase(subId)) return;
    for (auto& c : conns_)
      if (c->up) c->out.push_back(close);
  }
  wake();
}

bool RelayPool::hasSubscription(const std::string& subId) {
  std::lock_guard<std::recursive_mutex> l(mu_);
  return subs_.count(subId) > 0;
}

int RelayPool::relaysWith(const std::string& subId) {
  std::lock_guard<std::recursive_mutex> l(mu_);
  if (!subs_.count(subId)) return 0;
  int n = 0;
  for (auto& c : conns_)
    if (c->up && c->wanted) ++n;
  return n;
}

std::string RelayPool::publish(const NostrEvent& e, int timeoutMs) {
  if (!ctx_) return "error: relays unavailable";
  std::string text = nlohmann::json::array({"EVENT", e.toJson()}).dump();
  auto until = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  auto started = SteadyClock::now();
  std::unique_lock<std::recursive_mutex> l(mu_);
  bool any = false;
  for (auto& c : conns_)
    if (c->wanted) any = true;
  if (!any) return "error: no relays";
  pendingOk_[e.id] = 0;
  std::set<Conn*> sent;
  int result = 0;
  while (SteadyClock::now() < until) {
    for (auto& c : conns_)
      if (c->up && c->wanted && !c->closing && !sent.count(c.get())) {
        c->out.push_back(text);
        sent.insert(c.get());
      }
    wake();
    okCv_.wait_for(l, std::chrono::milliseconds(100));
    result = pendingOk_[e.id];
    if (result == 1) break;
  }
  pendingOk_.erase(e.id);
  native::wipe(text);
  if (result == 1) {
    int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started).count());
    (void)ms;
    return "ok";
  }
  if (result == -1) return "error: relay refused";
  return sent.empty() ? "error: no relay answers" : "error: relay timeout";
}

std::vector<RelayHealth> RelayPool::health() {
  std::lock_guard<std::recursive_mutex> l(mu_);
  std::vector<RelayHealth> out;
  bool firstUp = false;
  for (auto& c : conns_)
    if (c->wanted && c->url.group == 0 && c->up) firstUp = true;
  for (auto& c : conns_) {
    if (!c->wanted) continue;
    RelayHealth h;
    h.url = c->url.url;
    h.up = c->up;
    h.backup = c->url.group == 1;
    h.inUse = h.backup && c->up && !firstUp;
    h.fails = c->fails;
    h.ms = c->ms;
    out.push_back(h);
  }
  return out;
}

int RelayPool::connectedCount() {
  std::lock_guard<std::recursive_mutex> l(mu_);
  int n = 0;
  for (auto& c : conns_)
    if (c->wanted && c->up) ++n;
  return n;
}

void RelayPool::connectOne(Conn& c) {
  lws_vhost* vh = direct_;
  if (viaTor_) {
    if (!tunnelPort_) return;
    if (!tunnel_ || tunnelPortSet_ != tunnelPort_) {
      if (!tunnel_) {
        lws_context_creation_info v;
        std::memset(&v, 0, sizeof v);
        v.port = CONTEXT_PORT_NO_LISTEN;
        v.protocols = kProtocols;
        v.vhost_name = "tor";
        v.options = LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
        v.http_proxy_address = "127.0.0.1";
        v.http_proxy_port = tunnelPort_;
        tunnel_ = lws_create_vhost(ctx_, &v);
      } else {
        std::string p = "127.0.0.1:" + std::to_string(tunnelPort_);
        lws_set_proxy(tunnel_, p.c_str());
      }
      tunnelPortSet_ = tunnelPort_;
    }
    vh = tunnel_;
  }
  if (!vh) return;
  lws_client_connect_info i;
  std::memset(&i, 0, sizeof i);
  i.context = ctx_;
  i.vhost = vh;
  i.address = c.url.host.c_str();
  i.port = c.url.port;
  i.path = c.url.path.c_str();
  i.host = c.url.host.c_str();
  i.origin = c.url.host.c_str();
  i.ssl_connection = c.url.tls ? LCCSCF_USE_SSL : 0;
  i.local_protocol_name = "velmo-relay";
  i.opaque_user_data = &c;
  i.pwsi = &c.wsi;
  c.viaTor = viaTor_;
  c.closing = false;
  c.rx.clear();
  // A failure is reported through the connection-error callback (or a null answer).
  if (!lws_client_connect_via_info(&i)) {
    c.wsi = nullptr;
    c.fails++;
    c.nextTry = SteadyClock::now() + std::chrono::seconds(std::min(30, 1 << std::min(c.fails, 5)));
  }
}

void RelayPool::housekeeping() {
  std::lock_guard<std::recursive_mutex> l(mu_);
  auto now = SteadyClock::now();
  for (auto& cp : conns_) {
    Conn& c = *cp;
    if (c.wsi) {
      if (!c.wanted) c.closing = true;
      if (c.closing || !c.out.empty()) lws_callback_on_writable(c.wsi);
      continue;
    }
    if (c.wanted && now >= c.nextTry) connectOne(c);
  }
}

int RelayPool::callback(lws* wsi, int reasonInt, void* /*user*/, void* in, std::size_t len) {
  auto reason = static_cast<lws_callback_reasons>(reasonInt);
  if (reason == LWS_CALLBACK_EVENT_WAIT_CANCELLED) {
    if (!stop_) housekeeping();
    return 0;
  }
  auto* c = static_cast<Conn*>(lws_get_opaque_user_data(wsi));
  if (!c) return 0;
  switch (reason) {
    case LWS_CALLBACK_CLIENT_ESTABLISHED: {
      std::lock_guard<std::recursive_mutex> l(mu_);
      c->up = true;
      c->fails = 0;
      c->out.clear();
      for (auto& [id, req] : subs_) c->out.push_back(req);
      lws_callback_on_writable(wsi);
      return 0;
    }
    case LWS_CALLBACK_CLIENT_RECEIVE: {
      std::string done;
      {
        std::lock_guard<std::recursive_mutex> l(mu_);
        if (c->rx.size() + len > kMaxMessage) {
          c->rx.clear();
          return -1;
        }
        c->rx.append(static_cast<const char*>(in), len);
        if (lws_is_final_fragment(wsi) && !lws_remaining_packet_payload(wsi)) done.swap(c->rx);
      }
      if (!done.empty()) handleText(*c, done);
      native::wipe(done);
      return 0;
    }
    case LWS_CALLBACK_CLIENT_WRITEABLE: {
      std::string msg;
      bool more = false;
      {
        std::lock_guard<std::recursive_mutex> l(mu_);
        if (c->closing || !c->wanted) return -1;
        if (c->out.empty()) return 0;
        msg = std::move(c->out.front());
        c->out.pop_front();
        more = !c->out.empty();
      }
      std::vector<unsigned char> buf(LWS_PRE + msg.size());
      std::memcpy(buf.data() + LWS_PRE, msg.data(), msg.size());
      int n = lws_write(wsi, buf.data() + LWS_PRE, msg.size(), LWS_WRITE_TEXT);
      native::wipe(buf.data(), buf.size());
      native::wipe(msg);
      if (n < 0) return -1;
      if (more) lws_callback_on_writable(wsi);
      return 0;
    }
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
    case LWS_CALLBACK_CLIENT_CLOSED: {
      std::lock_guard<std::recursive_mutex> l(mu_);
      bool wasUp = c->up;
      c->wsi = nullptr;
      c->up = false;
      c->closing = false;
      c->rx.clear();
      c->out.clear();
      if (!wasUp) c->fails++;
      int backoff = wasUp ? 1 : std::min(30, 1 << std::min(c->fails, 5));
      c->nextTry = SteadyClock::now() + std::chrono::seconds(backoff);
      return 0;
    }
    default:
      return 0;
  }
}

void RelayPool::handleText(Conn& c, const std::string& text) {
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_array() || j.empty() || !j[0].is_string()) return;
  const std::string& type = j[0].get_ref<const std::string&>();
  if (type == "EVENT" && j.size() >= 3 && j[1].is_string()) {
    auto e = eventFromJson(j[2]);
    if (!e || !verifyEvent(*e)) return;  // never trust a relay's word for an event
    EventFn fn;
    {
      std::lock_guard<std::recursive_mutex> l(mu_);
      if (!subs_.count(j[1].get<std::string>())) return;
      fn = event_;
    }
    if (fn) fn(j[1].get<std::string>(), *e, c.url.url);
    native::wipe(e->content);
  } else if (type == "OK" && j.size() >= 3 && j[1].is_string() && j[2].is_boolean()) {
    std::lock_guard<std::recursive_mutex> l(mu_);
    auto it = pendingOk_.find(j[1].get<std::string>());
    if (it == pendingOk_.end()) return;
    bool accepted = j[2].get<bool>();
    std::string why = (j.size() >= 4 && j[3].is_string()) ? j[3].get<std::string>() : "";
    if (accepted || why.rfind("duplicate:", 0) == 0) it->second = 1;
    else if (it->second == 0) it->second = -1;
    okCv_.notify_all();
  }
}

}  // namespace velmo::wrem::net
