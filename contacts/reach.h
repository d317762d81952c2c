#pragma once
// Blocking and reach: the parts of it beside the contact rows' reach
// (messaging/row_reach.h serves `reach` and `blockedAnywhere`): whether a key
// is blocked in this container, a peer's relay key, and telling the relay
// layer what becomes of the events it holds from a peer.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/db/session.h"
#include "messaging/ports.h"
#include "runtime/not_yet.h"
#include "runtime/task.h"

namespace velmo::contacts {

using rt::Task;
using DbPtr = std::shared_ptr<db::WremDb>;

// What the reach asks of its neighbours.
class ReachNeeds {
 public:
  virtual ~ReachNeeds() = default;
  // The session serves the decoy container.
  virtual bool decoy() = 0;
  // The vault router's key mark of a (trimmed, lower-case) key.
  virtual bool routerKeyBlocked(const std::string& key) = 0;
  // The main Signal session has started.
  virtual bool signalStarted() = 0;
  // The peer's X25519 key in hex as the Signal store knows it (none: unknown).
  virtual Task<std::optional<std::string>> peerXPubOf(std::string peer) = 0;
  // The identity number that serves the peer.
  virtual Task<int> identOfPeer(std::string peer) = 0;
  // The core's held-event operation ("drop", "mark" or "free"); its answer.
  virtual Task<std::string> letHeld(int ident, std::string key, std::string what) = 0;
};

// Until wired: a key counts as blocked (the safe answer), no key is known and
// nothing is told.
class NotYetReachNeeds final : public ReachNeeds, public rt::NotYet {
 public:
  NotYetReachNeeds() : rt::NotYet("ReachNeeds") {}
  bool decoy() override;
  bool routerKeyBlocked(const std::string& key) override;
  bool signalStarted() override;
  Task<std::optional<std::string>> peerXPubOf(std::string peer) override;
  Task<int> identOfPeer(std::string peer) override;
  Task<std::string> letHeld(int ident, std::string key, std::string what) override;
};

class PeerReach {
 public:
  using SessionOf = std::function<db::SessionPtr()>;
  PeerReach(SessionOf session, std::shared_ptr<messaging::ContactReach> reach, std::shared_ptr<ReachNeeds> needs);

  // The key (64 hex digits) is blocked here: marked by the vault router, or
  // in blocked_keys of the everyday or the open vault database. A blank key
  // is not blocked and reads nothing.
  Task<bool> keyBlockedHere(std::string key);
  // The known key when not empty; else the Signal store's key for the peer
  // (none before the main session starts, or when empty).
  Task<std::optional<std::string>> xPubFor(std::string peer, std::optional<std::string> known);
  // Tells the relay layer what to do with the peer's held events; never fails.
  Task<void> relayLeft(std::string peer, std::string what);

 private:
  std::vector<DbPtr> openDbs() const;
  SessionOf session_;
  std::shared_ptr<messaging::ContactReach> reach_;
  std::shared_ptr<ReachNeeds> needs_;
};

}  // namespace velmo::contacts
