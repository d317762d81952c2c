#pragma once
// First contact's Signal store: the main identity's SignalSession as opening
// uses it (the placeholder's session and identity, the invite pre-keys, the
// bound keys, the seeded pair stored with a new session).
#include <functional>

#include "contacts/first_contact.h"
#include "signal/signal_session.h"

namespace velmo::contacts {

// The core's calls opening makes (WremEngine's idFromEdPub, a quick call, and
// pairSeed, a task on a worker).
struct FirstCoreIds {
  std::function<std::string(const std::string& edPubHex)> idFromEdPub;
  std::function<Task<std::string>(int ident, std::string keyHex, std::string seedHex)> pairSeed;
};

// Whether the pre-key message header names one of the identity's invite pre-keys.
Task<bool> onInviteKeys(db::Executor& ex, int ident, const signal::LsPreKeyMessageInfo& info);
// Replaces the identity's 1-to-1 device pair with the peer by a seeded one (inside a transaction).
Task<void> seedPairIn(db::Executor& txn, int ident, std::string keyHex, Bytes seed);

class SignalFirstStore final : public FirstSignalStore {
 public:
  // Decrypts a wire as from the placeholder; signal::signalDecrypt when none is given.
  using Decrypt = std::function<Task<std::optional<std::string>>(std::string wire)>;
  SignalFirstStore(signal::SignalSession& store, FirstCoreIds core, Decrypt decrypt = nullptr);

  Task<bool> onInviteKeys(std::string wire) override;
  Task<void> clearPlaceholder(bool identityToo) override;
  Task<std::optional<std::string>> decryptAsPlaceholder(std::string wire) override;
  Task<std::optional<Bytes>> placeholderIdentity() override;
  Task<void> keepOpenedSession(std::string id, std::optional<SeededPair> seed) override;
  Task<std::optional<Bytes>> boundIdentity(std::string id) override;
  std::string idFromEdPub(const std::string& edPubHex) override;
  Task<std::string> pairSeed(int ident, std::string keyHex, std::string seedHex) override;

 private:
  signal::SignalSession& store_;
  FirstCoreIds core_;
  Decrypt decrypt_;
};

}  // namespace velmo::contacts
