#pragma once
// What the safety-number page and the changed-key holds take from their
// neighbours: the contact rows and holds of the database session, the own
// key of the identity that serves the chat, the verified mark, accepting a
// new key, releasing a heal hold, the outbox and the application state's
// changes. NotYetTrustNeighbours stands until the application serves them;
// it refuses every write that decides trust and reports every contact held.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/db/sql.h"
#include "runtime/not_yet.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
#include "ui/element.h"

namespace velmo::screens {

class TrustNeighbours {
 public:
  virtual ~TrustNeighbours() = default;

  // The X25519 public key (64 lower-case hex digits) of the identity that
  // serves this peer's chat: the one the peer holds for this user. Empty when
  // that identity is not known.
  virtual rt::Task<std::string> ownKeyFor(std::string peer) = 0;

  // ---- the database session
  virtual rt::Task<std::optional<std::string>> heldKey(std::string peer) = 0;
  virtual rt::Task<bool> isVerified(std::string peer) = 0;
  virtual rt::Task<std::optional<db::Row>> contact(std::string peer) = 0;
  virtual rt::Task<bool> keyHeld(std::string peer) = 0;
  virtual rt::Task<std::optional<std::int64_t>> healHold(std::string peer) = 0;
  virtual rt::Task<std::set<std::string>> heldPeers() = 0;

  // ---- writes
  // True when the change was stored (turning on only against the held key).
  virtual rt::Task<bool> setVerified(std::string peer, bool on, std::string key) = 0;
  virtual rt::Task<void> acceptNewKey(std::string peer) = 0;
  virtual rt::Task<void> releaseHealHold(std::string peer) = 0;
  // Started without waiting for them.
  virtual void refreshContacts() = 0;
  virtual void drainOutbox() = 0;

  // ---- the application state
  [[nodiscard]] virtual rt::Subscription listenState(std::function<void()> changed) = 0;
  virtual bool devId(const std::string& peer) = 0;
  // The not-them fold for a peer's key (open at once when asked); null while
  // the chat parts do not serve it.
  virtual ui::El notThemFold(const std::string& peer, const std::string& key, bool open) = 0;
};

class NotYetTrustNeighbours final : public TrustNeighbours, public rt::NotYet {
 public:
  NotYetTrustNeighbours() : rt::NotYet("TrustNeighbours") {}
  rt::Task<std::string> ownKeyFor(std::string peer) override;
  rt::Task<std::optional<std::string>> heldKey(std::string peer) override;
  rt::Task<bool> isVerified(std::string peer) override;
  rt::Task<std::optional<db::Row>> contact(std::string peer) override;
  rt::Task<bool> keyHeld(std::string peer) override;  // true: held
  rt::Task<std::optional<std::int64_t>> healHold(std::string peer) override;
  rt::Task<std::set<std::string>> heldPeers() override;
  rt::Task<bool> setVerified(std::string peer, bool on, std::string key) override;  // refused
  rt::Task<void> acceptNewKey(std::string peer) override;                           // throws
  rt::Task<void> releaseHealHold(std::string peer) override;
  void refreshContacts() override;
  void drainOutbox() override;
  rt::Subscription listenState(std::function<void()> changed) override;
  bool devId(const std::string& peer) override;
  ui::El notThemFold(const std::string& peer, const std::string& key, bool open) override;
};

}  // namespace velmo::screens
