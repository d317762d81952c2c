#include "desktop/connectivity.h"

#include <sstream>
#include <stdexcept>

#include "runtime/files.h"

namespace velmo::desktop {

const char* connKindName(ConnKind k) {
  switch (k) {
    case ConnKind::wifi:
      return "wifi";
    case ConnKind::ethernet:
      return "ethernet";
    case ConnKind::mobile:
      return "mobile";
    case ConnKind::vpn:
      return "vpn";
    case ConnKind::other:
      return "other";
    case ConnKind::none:
      return "none";
  }
  return "none";
}

std::shared_ptr<ConnectivityService>& connectivityService() {
  static std::shared_ptr<ConnectivityService> s;
  return s;
}

namespace {

std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string f;
  while (in >> f) out.push_back(f);
  return out;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (c == '\n') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

std::uint64_t hexOr0(const std::string& s) {
  if (s.empty() || s.size() > 16) return 0;
  std::uint64_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return 0;
    }
    v = v * 16 + static_cast<std::uint64_t>(d);
  }
  return v;
}

bool routeUp(const std::string& flags) {
  const std::uint64_t f = hexOr0(flags);
  return (f & 0x0001) != 0 && (f & 0x0200) == 0;
}

bool startsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

}  // namespace

DesktopConnectivity::DesktopConnectivity(std::string root) : root_(std::move(root)) {}

DesktopConnectivity::~DesktopConnectivity() { timer_.cancel(); }

std::set<std::string> DesktopConnectivity::defaultRoutes(const std::string& ipv4Text, const std::string& ipv6Text) {
  std::set<std::string> out;
  const auto v4 = linesOf(ipv4Text);
  for (std::size_t i = 1; i < v4.size(); ++i) {
    const auto f = fieldsOf(v4[i]);
    if (f.size() < 8) continue;
    if (f[1] == "00000000" && f[7] == "00000000" && routeUp(f[3])) out.insert(f[0]);
  }
  for (const auto& line : linesOf(ipv6Text)) {
    const auto f = fieldsOf(line);
    if (f.size() < 10) continue;
    if (f[0] == std::string(32, '0') && f[1] == "00" && routeUp(f[8])) out.insert(f[9]);
  }
  out.erase("lo");
  return out;
}

std::string DesktopConnectivity::readFile(const std::string& path) {
  // Kernel tables report no length: read until the end.
  try {
    auto in = rt::file(path)->open(rt::FileMode::read);
    std::string text;
    for (;;) {
      auto block = in->read(65536);
      if (block.empty()) break;
      text.append(block.begin(), block.end());
      if (text.size() > (16u << 20)) break;
    }
    in->close();
    return text;
  } catch (...) {
    return {};
  }
}

ConnKind DesktopConnectivity::kindOf(const std::string& name) {
  // A name from the table is looked up as one folder below the interface folder.
  const bool plainName = !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
  if (plainName) {
    try {
      if (rt::directory(root_ + "/sys/class/net/" + name + "/wireless")->exists()) return ConnKind::wifi;
    } catch (...) {
      // An unreadable interface folder is not a wireless one.
    }
  }
  for (const char* p : {"tun", "tap", "wg", "ppp", "tailscale", "zt"}) {
    if (startsWith(name, p)) return ConnKind::vpn;
  }
  if (startsWith(name, "wwan") || startsWith(name, "wwp")) return ConnKind::mobile;
  if (startsWith(name, "en") || startsWith(name, "eth") || startsWith(name, "em")) return ConnKind::ethernet;
  return ConnKind::other;
}

std::vector<ConnKind> DesktopConnectivity::now() {
  const auto routes = defaultRoutes(readFile(root_ + "/proc/net/route"), readFile(root_ + "/proc/net/ipv6_route"));
  if (routes.empty()) return {ConnKind::none};
  std::set<ConnKind> kinds;
  for (const auto& name : routes) kinds.insert(kindOf(name));
  return std::vector<ConnKind>(kinds.begin(), kinds.end());
}

rt::Task<std::vector<ConnKind>> DesktopConnectivity::checkConnectivity() { return rt::ready(now()); }

void DesktopConnectivity::look() {
  auto kinds = now();
  std::string text;
  for (auto k : kinds) {
    if (!text.empty()) text += ",";
    text += connKindName(k);
  }
  if (hasLast_ && text == last_) return;
  hasLast_ = true;
  last_ = text;
  auto fn = listener_;
  if (fn) fn(kinds);
}

rt::Subscription DesktopConnectivity::onConnectivityChanged(std::function<void(const std::vector<ConnKind>&)> listener) {
  if (listener_) throw std::logic_error("Bad state: Stream has already been listened to.");
  listener_ = std::move(listener);
  const std::uint64_t id = ++listenerId_;
  hasLast_ = false;
  last_.clear();
  std::weak_ptr<int> alive = alive_;
  rt::Subscription sub([this, alive, id] {
    if (alive.expired() || listenerId_ != id) return;
    timer_.cancel();
    listener_ = nullptr;
  });
  timer_ = rt::Timer::periodic(kPollMs, [this] { look(); });
  look();
  return sub;
}

}  // namespace velmo::desktop
