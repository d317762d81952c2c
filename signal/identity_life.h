#pragma once
// The account's identity as a whole: listening to a newly added chat,
// onboarding done, making a new identity (with the Signal identity rekeyed to
// match the core's), the marks of a move to another device, the keys handed to
// a backup, and which identity is in use (the everyday one, or the quiet one
// while the decoy container is in use).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/db/sql.h"
#include "runtime/clock.h"
#include "runtime/secure.h"
#include "runtime/task.h"
#include "signal/signal_session.h"

namespace velmo::signal {

struct NewIdentity {
  std::string wremId;
  rt::SecureString edPrivHex, xPrivHex;
  std::string xPubHex, edPubHex;
};

struct QuietIdentity {
  std::string xPub, edPub, onion, inviteQr;
};

struct IdentityLifeNeighbours {
  std::function<bool()> decoyInUse;
  std::function<std::optional<QuietIdentity>()> quiet;
  // The boot's Signal step (regeneration waits for it).
  std::function<Task<void>()> bootSignal;
  // The core: a new identity, and the keys of the identity in use.
  std::function<Task<NewIdentity>()> generateIdentity;
  std::function<std::string()> myXPubkey, myEdPubkey, ownOnion;
  std::function<Task<void>(const std::string& id, const rt::SecureString& ed, const rt::SecureString& x)> saveIdentity;
  std::function<void(const std::string& xPubHex)> devchatMyXPub;
  std::function<Task<db::Db>()> everydayDb;
  std::function<Task<void>()> forgetAllFirst;
  std::function<bool()> firstContactLoaded;
  std::function<Task<void>()> listenFirstContact;
  std::function<void()> notify;
  // Told when the Signal identity could not be rekeyed to the core's new key.
  std::function<void(const std::string& line)> report;
  // Listening to chats.
  std::function<void()> retryFirsts;
  std::function<void()> subscribeDevLane;
  std::function<Task<db::Db>(const std::string& peer)> ownerOf;
  std::function<Task<bool>(db::Executor&, const std::string& peer)> isBlocked;
  std::function<Task<bool>(db::Executor&, const std::string& peer)> blockedListens;  // a block span asks to listen
  std::function<void(const std::string& peer)> devAdded;
  std::function<Task<std::optional<std::string>>(db::Executor&, const std::string& peer)> contactXPub;
  std::function<Task<std::optional<std::string>>(const std::string& peer)> peerXPubOf;
  std::function<Task<void>(db::Executor&, const std::string& peer, const std::string& xpub)> setContactXPub;
  std::function<void(const std::string& xpub, const std::string& peer)> mapKeyToPeer;
  std::function<void(const std::string& line)> trace;
  std::function<Task<int>(const std::string& peer)> identOfPeer;
  std::function<void(int ident, const std::string& xpub, bool fresh)> listen;
  std::function<std::optional<std::string>()> chatInFront;
  std::function<void()> tellFirst;
  // Onboarding and the move.
  std::function<Task<std::optional<std::string>>()> peekSharedTextId;
  std::function<void(const std::string& id)> dropSharedText;
  std::function<Task<void>()> forgetOnMove;
  std::function<Task<std::string>()> myV4InviteQr;  // may throw
  std::function<std::string()> sessionInvite;
  std::function<std::string()> pairBox;
};

class IdentityLife {
 public:
  IdentityLife() = default;
  static IdentityLife& instance();
  IdentityLifeNeighbours& hooks() { return hooks_; }
  // The main Signal session the rekey applies to (tests give their own).
  void useSession(SignalSession* s) { session_ = s; }

  Task<void> subscribePeer(std::string peer, bool fresh = false);
  Task<void> markOnboardingComplete();
  Task<void> regenerateIdentity();
  Task<void> markMoved();
  Task<void> unmarkMoved();
  void keepMovedToRead();
  // The identity's Ed25519 and X25519 private keys (hex); "no identity yet" before boot.
  std::pair<rt::SecureString, rt::SecureString> mainKeysForBackup() const;
  void setIdentityKeys(rt::SecureString edHex, rt::SecureString xHex);

  // The identity in use.
  std::string sessionXPub() const;
  std::string sessionEdPub() const;
  std::string sessionOnion() const;
  std::string pairBox() const;
  Task<std::string> sessionInviteQr();

  bool onboardingDone() const { return onboardingDone_; }
  bool movedAway() const { return movedAway_; }
  bool keptToRead() const { return keptToRead_; }
  const std::string& pushOffer() const { return pushOffer_; }
  const std::string& ownId() const { return ownId_; }
  bool rekeyOwed() const { return owed_.has_value(); }

 private:
  Task<void> regenerate();
  Task<bool> rekeySignal(Secret xPriv, Bytes xPub);
  void scheduleRekeyRetry();
  SignalSession& session() { return session_ ? *session_ : SignalSession::main(); }
  bool decoy() const { return hooks_.decoyInUse && hooks_.decoyInUse(); }

  IdentityLifeNeighbours hooks_;
  SignalSession* session_ = nullptr;
  std::optional<Task<void>> running_;
  bool onboardingDone_ = false, movedAway_ = false, keptToRead_ = false;
  std::string pushOffer_;
  std::string ownId_;
  std::optional<std::pair<rt::SecureString, rt::SecureString>> keys_;
  // A rekey that did not go through: the key pair, retried until it does.
  std::optional<std::pair<Secret, Bytes>> owed_;
  int retries_ = 0;
  rt::Timer retryTimer_;
};

}  // namespace velmo::signal
