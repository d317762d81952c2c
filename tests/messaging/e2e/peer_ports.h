#pragma once
// The core peer's own stand-ins for the neighbours that a window-less core
// needs to seal, send and open, each only where the composition root still has
// NotYet: the Signal layer's identity store, frames, device copies and peer
// cards, the Signal boot, the messaging layer's own devices; and always the delivery port, which hands the poll
// loops' arrivals to the peer (filing arrivals belongs to the receive path,
// which is not built yet). Each answers the plain case of one everyday
// identity on one computer.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "app/root.h"
#include "messaging/ports.h"

namespace velmo::e2e {

// An envelope that opened, handed to the peer's report.
struct Opened {
  std::string route;  // "relay" or "onion"
  std::string peer;
  std::string envelope;
};

// The peers this core knows: a wrem id for each X25519 key.
struct KnownPeers {
  std::map<std::string, std::string> byKey;
  std::set<std::string> ids;
};

struct PeerHooks {
  std::function<void(const Opened&)> opened;
  std::function<void(const std::string& route, const std::string& from)> unopened;
  KnownPeers* known = nullptr;
  bool* signalReady = nullptr;
};

// Puts the peer's stand-ins into the root where it holds NotYet (the
// delivery port always: arrivals go to the peer).
void fillPeerPorts(app::Root& root, PeerHooks hooks);

// The messaging ports of the peer over the running application state, each
// only where the root's is missing or a NotYet stand-in.
void fillPeerMessaging(messaging::MessagingPorts& ports);

}  // namespace velmo::e2e
