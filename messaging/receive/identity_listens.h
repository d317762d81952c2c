#pragma once
// How the identity's life reaches listening: a peer subscribed as a chat is
// added maps its key in the relay tag map, is listened on through Listening
// (hidden when its chat is hidden), and, when it is the chat served first,
// has its key told to the engine again. The other calls of the port (the
// owner database, the block and key rows, first contact) go to the port given
// for them.
#include <memory>
#include <optional>
#include <string>

#include "messaging/inbound.h"
#include "messaging/receive/app_io.h"
#include "messaging/receive/listening.h"
#include "signal/ports.h"

namespace velmo::messaging {

class IdentityListens final : public signal::ChatListens {
 public:
  // rest: the calls this one does not serve (none: their NotYet stand-in).
  IdentityListens(ArrivalState& state, Listening& listening, OpenChats& chats,
                  std::shared_ptr<signal::ChatListens> rest = nullptr);

  // The hooks served here.
  void mapKeyToPeer(const std::string& xpub, const std::string& peer) override;
  void listen(int ident, const std::string& xpub, bool fresh) override;
  std::optional<std::string> chatInFront() override;
  void tellFirst() override;

  // Passed on to rest.
  Task<std::optional<db::Db>> ownerOf(const std::string& peer) override;
  Task<bool> isBlocked(db::Executor& ex, const std::string& peer) override;
  Task<bool> blockedListens(db::Executor& ex, const std::string& peer) override;
  Task<std::optional<std::string>> contactXPub(db::Executor& ex, const std::string& peer) override;
  Task<std::optional<std::string>> peerXPubOf(const std::string& peer) override;
  Task<void> setContactXPub(db::Executor& ex, const std::string& peer, const std::string& xpub) override;
  void retryFirsts() override;
  Task<void> forgetAllFirst() override;
  bool firstContactLoaded() override;
  Task<void> listenFirstContact() override;
  Task<void> forgetOnMove() override;

 private:
  ArrivalState& state_;
  Listening& listening_;
  OpenChats& chats_;
  std::shared_ptr<signal::ChatListens> rest_;
};

}  // namespace velmo::messaging
