#include "messaging/inbound_ports.h"

#include "messaging/receive/receive_not_yet.h"
#include "runtime/not_yet.h"

namespace velmo::messaging {

void fillNotYet(InboundPorts& p, const MessagingPorts& common) {
  if (!p.message.core) p.message.core = common.core;
  if (!p.listen.core) p.listen.core = common.core;
  if (!p.listen.containers) p.listen.containers = common.containers;
  if (!p.listen.devices) p.listen.devices = common.devices;
  if (!p.receive.core) p.receive.core = common.core;
  fillNotYet(p.filing);
  fillNotYet(p.message);
  fillNotYet(p.listen);
  fillNotYet(p.receive);
}

void listNotYet(const InboundPorts& p, std::vector<std::string>& out) {
  listNotYet(p.filing, out);
  rt::listIfNotYet(p.message.app, "message.app", out);
  rt::listIfNotYet(p.message.groups, "message.groups", out);
  rt::listIfNotYet(p.message.media, "message.media", out);
  rt::listIfNotYet(p.message.ownGone, "message.ownGone", out);
  rt::listIfNotYet(p.message.developers, "message.developers", out);
  rt::listIfNotYet(p.message.stickers, "message.stickers", out);
  rt::listIfNotYet(p.message.shield, "message.shield", out);
  // Listening's core, containers and own devices are the pipeline's own (listed there).
  rt::listIfNotYet(p.listen.router, "listen.router", out);
  rt::listIfNotYet(p.listen.identities, "listen.identities", out);
  rt::listIfNotYet(p.listen.neighbours, "listen.neighbours", out);
  rt::listIfNotYet(p.receive.opener, "receive.opener", out);
  rt::listIfNotYet(p.receive.dev, "receive.dev", out);
  rt::listIfNotYet(p.receive.devices, "receive.devices", out);
  rt::listIfNotYet(p.receive.rooms, "receive.rooms", out);
  rt::listIfNotYet(p.receive.first, "receive.first", out);
  rt::listIfNotYet(p.receive.typing, "receive.typing", out);
  rt::listIfNotYet(p.receive.kept, "receive.kept", out);
}

}  // namespace velmo::messaging
