#include "messaging/messaging.h"

#include "messaging/not_yet_ports.h"

namespace velmo::messaging {

MessagingPorts Messaging::filled(MessagingPorts ports) {
  fillNotYet(ports);
  return ports;
}

Messaging::Messaging(MessagingPorts ports, std::shared_ptr<AppIo> io, Outbox::EverydayDb everyday)
    : ports_(filled(std::move(ports))),
      io_(io ? std::move(io) : std::make_shared<AppIo>()),
      outbox_(ports_, io_, std::move(everyday)),
      frames_(outbox_),
      openChats_(
          io_, ports_.core,
          [this](std::string peer) -> Task<std::string> {
            auto r = co_await ports_.reach->reach(std::move(peer));
            co_return r ? r->xpub : std::string();
          },
          [](const std::string&) -> std::optional<std::string> { return std::nullopt; }) {
  io_->bindPorts(ports_.containers, ports_.notices, ports_.core);
  outbox_.bindFrames(&frames_);
}

void Messaging::claimChat(std::string id) {
  DbPtr everyday = outbox_.everydayDb();
  openChats_.claimChat(std::move(id), everyday ? everyday->container().id : std::string());
}

}  // namespace velmo::messaging
