#pragma once
// Filing's side of the vault: arrivals of chats hidden in a shut vault are
// sealed into its inbox by the vault application, and filings wait behind a
// vault close and behind the move of their chat. Also the two forms an
// arrival takes across that seam: the facts the sealing decides on, and a
// sealed record as filing takes it once the vault is open.
#include <functional>

#include "messaging/filing/filing_ports.h"
#include "vault/vault_app.h"

namespace velmo::messaging {

// The fields of an arrival that the sealing decides on.
vault::ArrivalFacts arrivalFacts(const UnwrappedMessage& m);
// A record of the vault inbox as an arrival filed now into the open vault.
Incoming incomingOfSealed(const vault::Unsealed& record, DbPtr into);

class VaultAppArrivals final : public VaultArrivals {
 public:
  // afterClose: completes when a vault close under way has finished.
  VaultAppArrivals(vault::VaultApp& app, std::function<Task<void>()> afterClose)
      : app_(app), afterClose_(std::move(afterClose)) {}
  Task<void> sealArrival(std::string peer, UnwrappedMessage message, std::string wire, bool fromBackPair,
                         bool fromDevice, std::optional<Reached> reached,
                         std::optional<std::int64_t> wrappedAt) override;
  Task<void> afterClose() override;
  Task<void> afterMove(std::string peer, std::optional<std::string> group) override;

 private:
  vault::VaultApp& app_;
  std::function<Task<void>()> afterClose_;
};

}  // namespace velmo::messaging
