#pragma once
// The stand-ins for the neighbours of listening that are not built yet. The
// router's stand-in takes every key for hidden (a hidden subscription shows
// nothing a plain one would) and keeps no chat; the identities answer the main
// identity and a Signal store that is not open; the start-of-listening steps do
// nothing.
#include "messaging/receive/listen_ports.h"
#include "runtime/not_yet.h"

namespace velmo::messaging {

class NotYetListenRouter final : public ListenRouter, public rt::NotYet {
 public:
  NotYetListenRouter() : rt::NotYet("ListenRouter") {}
  std::map<std::string, std::string> listenFor() override;
  bool hidesKey(const std::string& key) override;
  bool keeps(const std::string& peer) override;
  bool blocks(const std::string& peer) override;
};

class NotYetListenIdentities final : public ListenIdentities, public rt::NotYet {
 public:
  NotYetListenIdentities() : rt::NotYet("ListenIdentities") {}
  Task<void> loadIdents() override;
  Task<void> pushPairSeeds() override;
  Task<int> identOfPeer(std::string peer) override;
  bool signalReady() override;
  Task<void> signalStoreReady() override;
  void pqUpkeepDue() override;
};

class NotYetListenNeighbours final : public ListenNeighbours, public rt::NotYet {
 public:
  NotYetListenNeighbours() : rt::NotYet("ListenNeighbours") {}
  Task<void> subscribeRooms() override;
  Task<void> subscribeDevLane() override;
  Task<void> sweepCaptures() override;
  Task<void> keepMyInvites() override;
  Task<void> subscribeHiddenDevices() override;
  void retryFirsts() override;
};

}  // namespace velmo::messaging
