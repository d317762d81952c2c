#pragma once
// The core peer's own stand-ins for the neighbours that a window-less core
// needs to seal, send and open, each only where the composition root still has
// NotYet: the Signal layer's identity store, frames, device copies and peer
// cards, listening's reads of the contact rows, the Signal boot, the app lock's facts (no lock is set), the
// messaging layer's own devices; and always a
// report of each batch the poll loops hand to the real receive path and of
// each typing signal the onion receive hands on. Each answers the plain case
// of one everyday identity on one computer.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "app/root.h"
#include "messaging/ports.h"

namespace velmo::e2e {

struct PeerHooks {
  // A batch of the poll loops, before the receive path takes it: "relay" or "onion", and its size.
  std::function<void(const std::string& route, std::size_t frames)> arrived;
  bool* signalReady = nullptr;
};

// Puts the peer's stand-ins into the root where it holds NotYet (the batch
// report always).
void fillPeerPorts(app::Root& root, PeerHooks hooks);

// The messaging ports of the peer over the running application state, each
// only where the root's is missing or a NotYet stand-in; typingCame hears
// each typing signal (its peer) before the real typing takes it.
void fillPeerMessaging(messaging::MessagingPorts& ports, std::function<void(const std::string&)> typingCame);

// controlCame hears each JSON control frame of a known peer (its relay key
// and its text) before the real receive path takes it, and healSoon each peer
// whose frame did not open here.
void watchPeerControls(messaging::MessagingPorts& ports,
                       std::function<void(const std::string& tag, const std::string& text)> controlCame,
                       std::function<void(const std::string& peer)> healSoon);

// A lossy stretch of the network in front of the receive path: each opened
// envelope for which `lost` answers true is filed as an empty envelope (it
// files nothing), as if it had never come.
void loseOpened(messaging::MessagingPorts& ports, std::function<bool(const std::string& envelope)> lost);

}  // namespace velmo::e2e
