#include "engine/ports.h"

#include "engine/not_yet_ports.h"

namespace velmo::engine {

EnginePorts::EnginePorts()
    : padding(std::make_shared<NotYetRumorPadding>()),
      hidden(std::make_shared<NotYetHiddenPeers>()),
      devPeers(std::make_shared<NotYetDevPeers>()) {}

BridgePorts::BridgePorts()
    : calls(std::make_shared<NotYetBridgeCalls>()),
      sides(std::make_shared<NotYetBridgeSides>()),
      notices(std::make_shared<NotYetBridgeNotices>()),
      route(std::make_shared<NotYetRouteReadings>()) {}

namespace {

EnginePorts& bound() {
  static auto* p = new EnginePorts();  // lives as long as the process
  return *p;
}

template <class Port, class Stand>
void fill(std::shared_ptr<Port>& p) {
  if (!p) p = std::make_shared<Stand>();
}

template <class Port>
void note(const std::shared_ptr<Port>& p, const char* layer, const char* name, std::vector<std::string>& out) {
  if (!p || rt::isNotYet(*p)) out.push_back(std::string(layer) + "." + name);
}

}  // namespace

void bindPorts(EnginePorts ports) {
  fill<RumorPadding, NotYetRumorPadding>(ports.padding);
  fill<HiddenPeers, NotYetHiddenPeers>(ports.hidden);
  fill<DevPeers, NotYetDevPeers>(ports.devPeers);
  bound() = std::move(ports);
}

const EnginePorts& ports() { return bound(); }

void fillNotYet(BridgePorts& p) {
  fill<BridgeCalls, NotYetBridgeCalls>(p.calls);
  fill<BridgeSides, NotYetBridgeSides>(p.sides);
  fill<BridgeNotices, NotYetBridgeNotices>(p.notices);
  fill<RouteReadings, NotYetRouteReadings>(p.route);
}

void listNotYet(const EnginePorts& p, std::vector<std::string>& out) {
  note(p.padding, "engine", "padding", out);
  note(p.hidden, "engine", "hidden", out);
  note(p.devPeers, "engine", "devPeers", out);
}

void listNotYet(const BridgePorts& p, std::vector<std::string>& out) {
  note(p.calls, "bridges", "calls", out);
  note(p.sides, "bridges", "sides", out);
  note(p.notices, "bridges", "notices", out);
  note(p.route, "bridges", "route", out);
}

}  // namespace velmo::engine
