// Where an arrival goes: the everyday database, the open vault, the sealed
// inbox of the shut vault, or nowhere. The vault router decides; this puts
// its answer in the terms filing needs.
#include "messaging/filing/filing.h"

namespace velmo::messaging {

DbPtr Filing::openVault() {
  // In the decoy the session's current database is the decoy's: no vault is
  // ever open for arrivals there.
  DbPtr current = everyday();
  if (!current || !(current->container() == db::WremContainer::everyday())) return nullptr;
  return ports_.containers->openVault();
}

RouteTo Filing::routeOf(const std::string& peer, const std::optional<std::string>& group) {
  const bool open = openVault() != nullptr;
  std::optional<std::string> g = group;
  if (g && g->empty()) g.reset();
  vault::VaultRouter::HiddenTest hidden;
  if (open) hidden = [containers = ports_.containers](const std::string& chat) { return containers->isHidden(chat); };
  return router_().route(peer, g, hidden, open);
}

DbPtr Filing::ownerOf(const std::string& peer) {
  if (DbPtr vault = openVault(); vault && ports_.containers->isHidden(peer)) return vault;
  return everyday();
}

}  // namespace velmo::messaging
