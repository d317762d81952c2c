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

}  // namespace

void bindPorts(EnginePorts ports) {
  rt::fillEmpty<NotYetRumorPadding>(ports.padding);
  rt::fillEmpty<NotYetHiddenPeers>(ports.hidden);
  rt::fillEmpty<NotYetDevPeers>(ports.devPeers);
  bound() = std::move(ports);
}

const EnginePorts& ports() { return bound(); }

void fillNotYet(BridgePorts& p) {
  rt::fillEmpty<NotYetBridgeCalls>(p.calls);
  rt::fillEmpty<NotYetBridgeSides>(p.sides);
  rt::fillEmpty<NotYetBridgeNotices>(p.notices);
  rt::fillEmpty<NotYetRouteReadings>(p.route);
}

void listNotYet(const EnginePorts& p, std::vector<std::string>& out) {
  rt::listIfNotYet(p.padding, "engine.padding", out);
  rt::listIfNotYet(p.hidden, "engine.hidden", out);
  rt::listIfNotYet(p.devPeers, "engine.devPeers", out);
}

void listNotYet(const BridgePorts& p, std::vector<std::string>& out) {
  rt::listIfNotYet(p.calls, "bridges.calls", out);
  rt::listIfNotYet(p.sides, "bridges.sides", out);
  rt::listIfNotYet(p.notices, "bridges.notices", out);
  rt::listIfNotYet(p.route, "bridges.route", out);
}

}  // namespace velmo::engine
