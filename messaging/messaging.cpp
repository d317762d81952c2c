#include "messaging/messaging.h"

#include "messaging/not_yet_ports.h"

namespace velmo::messaging {

MessagingPorts Messaging::filled(MessagingPorts ports) {
  fillNotYet(ports);
  return ports;
}

InboundPorts Messaging::inboundOf(const MessagingPorts& ports) {
  InboundPorts in = ports.inbound ? *ports.inbound : InboundPorts{};
  fillNotYet(in, ports);
  return in;
}

Messaging::Messaging(MessagingPorts ports, std::shared_ptr<AppIo> io, Outbox::EverydayDb everyday,
                     MessagingShared shared)
    : ports_(filled(std::move(ports))),
      inbound_(inboundOf(ports_)),
      io_(io ? std::move(io) : std::make_shared<AppIo>()),
      outbox_(ports_, io_, everyday),
      frames_(outbox_),
      openChats_(
          io_, ports_.core,
          [this](std::string peer) -> Task<std::string> {
            auto r = co_await ports_.reach->reach(std::move(peer));
            co_return r ? r->xpub : std::string();
          },
          [this](const std::string& peer) -> std::optional<std::string> {
            for (const auto& [tag, id] : arrivals_.peerOfTag) {
              if (id == peer) return tag;
            }
            return std::nullopt;
          }),
      filing_(arrivals_, ports_, inbound_.filing, outbox_, frames_, takenBack_, everyday),
      early_(
          arrivals_, filing_, everyday, [this] { return inbound_.message.app->refreshContacts(); },
          [this] { ports_.core->notifyListeners(); }, inbound_.message.ownGone),
      messageFiling_(arrivals_, filing_, early_, takenBack_, *io_, outbox_, openChats_, frames_, inbound_.message),
      listening_(arrivals_, io_, inbound_.listen, everyday, std::move(shared.booting), shared.hiddenListens),
      receive_(arrivals_, filing_, receivePorts(), everyday, &firstFails()) {
  io_->bindPorts(ports_.containers, ports_.notices, ports_.core);
  outbox_.bindFrames(&frames_);
  filing_.bind(messageFiling_, early_);
}

ReceivePorts Messaging::receivePorts() {
  ReceivePorts p = inbound_.receive;
  // Dropping the opened copies drops the early frames parked under them.
  auto before = p.dropEarly;
  p.dropEarly = [this, before] {
    early_.dropEarly();
    if (before) before();
  };
  return p;
}

void Messaging::claimChat(std::string id) {
  DbPtr everyday = outbox_.everydayDb();
  openChats_.claimChat(std::move(id), everyday ? everyday->container().id : std::string());
}

}  // namespace velmo::messaging
