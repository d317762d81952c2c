#include "messaging/receive/identity_listens.h"

#include "signal/not_yet_ports.h"

namespace velmo::messaging {

IdentityListens::IdentityListens(ArrivalState& state, Listening& listening, OpenChats& chats,
                                 std::shared_ptr<signal::ChatListens> rest)
    : state_(state), listening_(listening), chats_(chats), rest_(std::move(rest)) {
  if (!rest_) rest_ = std::make_shared<signal::NotYetChatListens>();
}

void IdentityListens::mapKeyToPeer(const std::string& xpub, const std::string& peer) {
  if (xpub.empty() || peer.empty()) return;
  state_.peerOfTag[xpub] = peer;
}

void IdentityListens::listen(int ident, const std::string& xpub, bool fresh) {
  if (xpub.empty()) return;
  listening_.listen(ident, xpub, fresh);
}

// The chat whose key the engine serves first.
std::optional<std::string> IdentityListens::chatInFront() { return chats_.firstChatId(); }

void IdentityListens::tellFirst() { rt::detach(chats_._tellFirst(), "first chat"); }

Task<std::optional<db::Db>> IdentityListens::ownerOf(const std::string& peer) { return rest_->ownerOf(peer); }
Task<bool> IdentityListens::isBlocked(db::Executor& ex, const std::string& peer) {
  return rest_->isBlocked(ex, peer);
}
Task<bool> IdentityListens::blockedListens(db::Executor& ex, const std::string& peer) {
  return rest_->blockedListens(ex, peer);
}
Task<std::optional<std::string>> IdentityListens::contactXPub(db::Executor& ex, const std::string& peer) {
  return rest_->contactXPub(ex, peer);
}
Task<std::optional<std::string>> IdentityListens::peerXPubOf(const std::string& peer) {
  return rest_->peerXPubOf(peer);
}
Task<void> IdentityListens::setContactXPub(db::Executor& ex, const std::string& peer, const std::string& xpub) {
  return rest_->setContactXPub(ex, peer, xpub);
}
void IdentityListens::retryFirsts() { rest_->retryFirsts(); }
Task<void> IdentityListens::forgetAllFirst() { return rest_->forgetAllFirst(); }
bool IdentityListens::firstContactLoaded() { return rest_->firstContactLoaded(); }
Task<void> IdentityListens::listenFirstContact() { return rest_->listenFirstContact(); }
Task<void> IdentityListens::forgetOnMove() { return rest_->forgetOnMove(); }

}  // namespace velmo::messaging
