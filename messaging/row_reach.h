#pragma once
// The contact services in their least form, until the contacts layer serves
// them: how a peer is reached comes from its contact row (the session facade's
// everyday database, then the open vault's, else the vault router's card), a
// block is the block mark of those rows (and the router's, when a router is
// given), and a read that fails counts as blocked. First-contact addresses,
// pair marks and openers answer none.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/db/session.h"
#include "messaging/ports.h"

namespace velmo::messaging {

class RowContactReach final : public ContactReach {
 public:
  using SessionOf = std::function<db::SessionPtr()>;
  // session: the session facade in force (db::currentSession when empty);
  // router: the vault router's cards and blocks, none while no router runs.
  explicit RowContactReach(SessionOf session = {}, std::shared_ptr<Containers> router = nullptr);

  Task<std::optional<Reach>> reach(std::string peer) override;
  Task<bool> blockedAnywhere(std::string peer) override;
  Task<std::string> peerFcFor(std::string peer) override;
  Task<std::string> fcNotedFor(std::string peer) override;
  Task<bool> hasFc(std::string peer) override;
  bool pairSeen(const std::string& peer) override;
  Task<bool> openerWaits(std::string peer) override;

 private:
  Task<bool> blockedIn(std::string peer);
  SessionOf session_;
  std::shared_ptr<Containers> router_;
};

}  // namespace velmo::messaging
