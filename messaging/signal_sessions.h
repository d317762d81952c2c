#pragma once
// The Signal sessions as the outbox uses them: every envelope is sealed
// through the Signal layer's one seal (which holds a peer whose verified key
// moved), the main store answers whether a session exists, when the peer last
// answered and when the next start-afresh ask is due, and a new key is taken
// through the session facade's contact row.
//
// SignalOpener: opening as receive uses it. A trial asks, for one cipher and a
// list of peers, which sessions may open it: the peers' stored records are
// read in one query per store and tried on a worker thread, where nothing is
// stored, so that an arrival without a known sender costs the interface
// thread no decryption; only a session the trial found opens the cipher for
// real, through the Signal layer's one opening.
#include "messaging/ports.h"
#include "messaging/receive/receive_ports.h"

namespace velmo::messaging {

class SignalSessions final : public Sessions {
 public:
  Task<Sealed> seal(std::string peer, std::string envelope) override;
  Task<bool> hasSessionWith(std::string peer) override;
  std::optional<std::int64_t> answeredAt(const std::string& peer) override;
  Task<std::optional<std::int64_t>> askDueAt(std::string peer) override;
  Task<void> acceptNewKey(std::string peer) override;
};

class SignalOpener final : public Opener {
 public:
  Task<std::optional<std::string>> open(std::string peer, std::string cipher, bool flagKeyChange,
                                        std::function<bool(const std::string&)> keep) override;
  Task<std::vector<std::string>> mayOpen(std::vector<std::string> peers, std::string cipher) override;
  Task<std::vector<std::string>> sessionAddresses() override;
  Task<std::optional<std::string>> sessionXPub(std::string peer) override;
  bool takeOpenedBefore(const std::string& cipher) override;
};

}  // namespace velmo::messaging
