#pragma once
// The Signal sessions as the outbox uses them: every envelope is sealed
// through the Signal layer's one seal (which holds a peer whose verified key
// moved), the main store answers whether a session exists, when the peer last
// answered and when the next start-afresh ask is due, and a new key is taken
// through the session facade's contact row.
#include "messaging/ports.h"

namespace velmo::messaging {

class SignalSessions final : public Sessions {
 public:
  Task<Sealed> seal(std::string peer, std::string envelope) override;
  Task<bool> hasSessionWith(std::string peer) override;
  std::optional<std::int64_t> answeredAt(const std::string& peer) override;
  Task<std::optional<std::int64_t>> askDueAt(std::string peer) override;
  Task<void> acceptNewKey(std::string peer) override;
};

}  // namespace velmo::messaging
