#pragma once
// The account's identity as a whole: listening to a newly added chat,
// onboarding done, making a new identity (with the Signal identity rekeyed to
// match the core's), the marks of a move to another device, the keys handed to
// a backup, and which identity is in use (the everyday one, or the quiet one
// while the decoy container is in use).
#include <cstdint>
#include <optional>
#include <string>

#include "app/db/sql.h"
#include "runtime/clock.h"
#include "runtime/secure.h"
#include "runtime/task.h"
#include "signal/ports.h"
#include "signal/signal_session.h"

namespace velmo::signal {

class IdentityLife {
 public:
  explicit IdentityLife(IdentityLifePorts ports = {}) : ports_(std::move(ports)) { fillNotYet(ports_); }
  static IdentityLife& instance();
  // The neighbours this one reaches (the composition root and tests give theirs).
  void usePorts(IdentityLifePorts ports) {
    ports_ = std::move(ports);
    fillNotYet(ports_);
  }
  const IdentityLifePorts& usedPorts() const { return ports_; }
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
  bool decoy() const { return ports_.decoy->inUse(); }

  IdentityLifePorts ports_;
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
