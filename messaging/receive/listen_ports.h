#pragma once
// What listening on the relays asks of its neighbours: the vault router's
// hidden chats, the identities that serve peers, and the steps of the start of
// listening that other subsystems own (rooms, the developers lane, leftover
// captures, the own invites, the kept first contacts, the hidden chats'
// devices). Until a neighbour exists its port is a NotYet stand-in
// (listen_not_yet.h).
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "messaging/ports.h"
#include "runtime/task.h"

namespace velmo::vault {
class VaultRouter;
}

namespace velmo::messaging {

// The vault router as listening reads it: its hidden chats' keys and cards.
class ListenRouter {
 public:
  virtual ~ListenRouter() = default;
  // X25519 key → peer id of every hidden chat still listened on.
  virtual std::map<std::string, std::string> listenFor() = 0;
  // The key belongs to a hidden chat.
  virtual bool hidesKey(const std::string& key) = 0;
  // The router keeps the peer (a hidden chat or a member of a hidden group).
  virtual bool keeps(const std::string& peer) = 0;
  // The router's card of the peer is blocked.
  virtual bool blocks(const std::string& peer) = 0;
};

// The router itself (the composition root gives the process's one).
class VaultListenRouter final : public ListenRouter {
 public:
  explicit VaultListenRouter(const vault::VaultRouter& router) : router_(router) {}
  std::map<std::string, std::string> listenFor() override;
  bool hidesKey(const std::string& key) override;
  bool keeps(const std::string& peer) override;
  bool blocks(const std::string& peer) override;

 private:
  const vault::VaultRouter& router_;
};

// The identities of the account as listening needs them.
class ListenIdentities {
 public:
  virtual ~ListenIdentities() = default;
  // Loads the identities (the main one and the doors).
  virtual Task<void> loadIdents() = 0;
  // Hands the identities' pair seeds to the engine.
  virtual Task<void> pushPairSeeds() = 0;
  // The identity number that serves a peer (0 the main one).
  virtual Task<int> identOfPeer(std::string peer) = 0;
  // The Signal store is open now.
  virtual bool signalReady() = 0;
  // Completes once the Signal store is open (the caller bounds the wait).
  virtual Task<void> signalStoreReady() = 0;
  // Starts the post-quantum upkeep when it is due.
  virtual void pqUpkeepDue() = 0;
};

// The steps of the start of listening that neighbours own.
class ListenNeighbours {
 public:
  virtual ~ListenNeighbours() = default;
  virtual Task<void> subscribeRooms() = 0;
  virtual Task<void> subscribeDevLane() = 0;
  // Removes capture files an earlier run left.
  virtual Task<void> sweepCaptures() = 0;
  // Keeps the own invites current.
  virtual Task<void> keepMyInvites() = 0;
  // Subscribes the devices of the hidden chats.
  virtual Task<void> subscribeHiddenDevices() = 0;
  // Retries every kept first contact, due or not.
  virtual void retryFirsts() = 0;
};

struct ListenPorts {
  std::shared_ptr<AppCore> core;            // the wipe flag
  std::shared_ptr<Containers> containers;   // the quiet (decoy) container
  std::shared_ptr<OwnDevices> devices;      // a linked computer subscribes no peer keys
  std::shared_ptr<ListenRouter> router;
  std::shared_ptr<ListenIdentities> identities;
  std::shared_ptr<ListenNeighbours> neighbours;
};

// Fills every empty member with its NotYet stand-in.
void fillNotYet(ListenPorts& ports);
// The names of the members still at NotYet ("listen.router").
void listNotYet(const ListenPorts& ports, std::vector<std::string>& out);

}  // namespace velmo::messaging
