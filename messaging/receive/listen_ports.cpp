#include "messaging/receive/listen_ports.h"

#include "messaging/not_yet_ports.h"
#include "messaging/receive/listen_not_yet.h"
#include "vault/router.h"

namespace velmo::messaging {

// ---- the vault router --------------------------------------------------------------------------

std::map<std::string, std::string> VaultListenRouter::listenFor() { return router_.listenFor(); }
bool VaultListenRouter::hidesKey(const std::string& key) { return router_.hidesKey(key); }
bool VaultListenRouter::keeps(const std::string& peer) { return router_.keeps(peer); }
bool VaultListenRouter::blocks(const std::string& peer) { return router_.blocks(peer); }

// ---- the stand-ins -----------------------------------------------------------------------------

std::map<std::string, std::string> NotYetListenRouter::listenFor() {
  asked("listenFor");
  return {};
}
bool NotYetListenRouter::hidesKey(const std::string&) {
  asked("hidesKey");
  return true;
}
bool NotYetListenRouter::keeps(const std::string&) {
  asked("keeps");
  return false;
}
bool NotYetListenRouter::blocks(const std::string&) {
  asked("blocks");
  return true;
}

Task<void> NotYetListenIdentities::loadIdents() {
  asked("loadIdents");
  return rt::ready();
}
Task<void> NotYetListenIdentities::pushPairSeeds() {
  asked("pushPairSeeds");
  return rt::ready();
}
Task<int> NotYetListenIdentities::identOfPeer(std::string) {
  asked("identOfPeer");
  return rt::ready(0);
}
bool NotYetListenIdentities::signalReady() {
  asked("signalReady");
  return false;
}
Task<void> NotYetListenIdentities::signalStoreReady() {
  asked("signalStoreReady");
  return rt::ready();
}
void NotYetListenIdentities::pqUpkeepDue() { asked("pqUpkeepDue"); }

Task<void> NotYetListenNeighbours::subscribeRooms() {
  asked("subscribeRooms");
  return rt::ready();
}
Task<void> NotYetListenNeighbours::subscribeDevLane() {
  asked("subscribeDevLane");
  return rt::ready();
}
Task<void> NotYetListenNeighbours::sweepCaptures() {
  asked("sweepCaptures");
  return rt::ready();
}
Task<void> NotYetListenNeighbours::keepMyInvites() {
  asked("keepMyInvites");
  return rt::ready();
}
Task<void> NotYetListenNeighbours::subscribeHiddenDevices() {
  asked("subscribeHiddenDevices");
  return rt::ready();
}
void NotYetListenNeighbours::retryFirsts() { asked("retryFirsts"); }

// ---- the ports struct --------------------------------------------------------------------------

void fillNotYet(ListenPorts& p) {
  rt::fillEmpty<NotYetAppCore>(p.core);
  rt::fillEmpty<NotYetContainers>(p.containers);
  rt::fillEmpty<NotYetOwnDevices>(p.devices);
  rt::fillEmpty<NotYetListenRouter>(p.router);
  rt::fillEmpty<NotYetListenIdentities>(p.identities);
  rt::fillEmpty<NotYetListenNeighbours>(p.neighbours);
}

void listNotYet(const ListenPorts& p, std::vector<std::string>& out) {
  rt::listIfNotYet(p.core, "listen.core", out);
  rt::listIfNotYet(p.containers, "listen.containers", out);
  rt::listIfNotYet(p.devices, "listen.devices", out);
  rt::listIfNotYet(p.router, "listen.router", out);
  rt::listIfNotYet(p.identities, "listen.identities", out);
  rt::listIfNotYet(p.neighbours, "listen.neighbours", out);
}

}  // namespace velmo::messaging
