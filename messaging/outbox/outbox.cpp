#include "messaging/outbox/outbox.h"

namespace velmo::messaging {

Outbox::Outbox(MessagingPorts ports, std::shared_ptr<AppIo> io, EverydayDb everyday)
    : ports_(std::move(ports)), io_(std::move(io)), everyday_(std::move(everyday)) {}

Outbox::~Outbox() { *alive_ = false; }

std::int64_t Outbox::outboxClock() { return rt::appClock().nowMs(); }

SenderInfo Outbox::_mySender() const {
  auto nonEmpty = [](std::string v) -> std::optional<std::string> {
    if (v.empty()) return std::nullopt;
    return v;
  };
  SenderInfo s;
  s.wremId = nonEmpty(ports_.core->myWremId());
  s.edPub = nonEmpty(ports_.core->myEdPub());
  s.onion = nonEmpty(ports_.core->myOnion());
  s.xPub = nonEmpty(ports_.core->myXPub());
  return s;
}

}  // namespace velmo::messaging
