#pragma once
// Filing's side of the vault: arrivals of chats hidden in a shut vault are
// sealed into its inbox by the vault application, and filings wait behind a
// vault close and behind the move of their chat. Also the two forms an
// arrival takes across that seam: the facts the sealing decides on, and a
// sealed record as filing takes it once the vault is open; and the pipeline's
// parts the vault reaches: the sealed records it drains (filed through the one
// entry of every arrival), the receive path across a side switch, and what a
// wipe makes the pipeline forget at once.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "messaging/filing/filing_ports.h"
#include "runtime/not_yet.h"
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

// Sealing where no vault application runs in the process: arrivals of hidden
// chats go sealed into the given router's inbox through the vault's own
// sealing, with the vault's ports for its receipts, drops and own id. With no
// vault application nothing closes a vault or moves a chat, so filings wait
// for neither.
class RouterVaultArrivals final : public VaultArrivals {
 public:
  using RouterOf = std::function<vault::VaultRouter&()>;
  RouterVaultArrivals(RouterOf router, vault::VaultPorts ports)
      : router_(std::move(router)), ports_(std::move(ports)) {}
  Task<void> sealArrival(std::string peer, UnwrappedMessage message, std::string wire, bool fromBackPair,
                         bool fromDevice, std::optional<Reached> reached,
                         std::optional<std::int64_t> wrappedAt) override;
  Task<void> afterClose() override { return rt::ready(); }
  Task<void> afterMove(std::string, std::optional<std::string>) override { return rt::ready(); }

 private:
  RouterOf router_;
  vault::VaultPorts ports_;
};

class Messaging;
class Filing;
class Receive;
class Outbox;

// The calls of a real port whose neighbour is not built: each says so once
// ("not yet: <port>.<call>"), as a stand-in's would, while the port as a
// whole is real.
class NotBuiltCalls final : public rt::NotYet {
 public:
  explicit NotBuiltCalls(std::string port) : rt::NotYet(std::move(port)) {}
  void say(std::string_view call) const { asked(call); }
  rt::NotYetError refusal(std::string_view call) const { return refused(call); }
};

// The pipeline's parts that take the drained records; each answers none while
// there is no pipeline (nothing is then filed, and the vault keeps the record).
struct SealedFilingParts {
  std::function<Filing*()> filing;    // files an opened record into the vault
  std::function<Receive*()> receive;  // shelves a record that must wait
  std::function<Outbox*()> outbox;    // delivery receipts
};
// The parts of one pipeline (none: no pipeline now).
SealedFilingParts sealedFilingOf(std::function<Messaging*()> pipeline);

// The sealed records of an opened vault, as the pipeline takes them. An
// arrival goes into the one filing entry with the vault as its database;
// frames and shelves go where every arrival's go. The owed resends of a
// hidden chat (one-to-one and group) belong to the contacts' and the groups'
// heal, which is not built: they refuse, so the record stays sealed.
class FilingVaultArrivals final : public vault::Arrivals {
 public:
  explicit FilingVaultArrivals(SealedFilingParts parts) : parts_(std::move(parts)) {}
  Task<void> applyIncoming(std::string peer, vault::Unsealed record, DbPtr into) override;
  Task<vault::Shelved> holdArrival(DbPtr in, std::string peer, std::string envelope) override;
  Task<void> sendDeliveryReceipt(std::string peer, std::string uid) override;
  std::optional<std::pair<std::string, std::string>> senderAddress(const std::string& envelope) override;
  bool deviceWordsOnly(const std::string& envelope) override;
  Task<void> queueFrame(DbPtr d, std::string uid, std::string kind, std::string peer, std::string body) override;
  Task<void> resendTo(DbPtr d, std::string peer, std::optional<std::int64_t> since) override;
  Task<void> resendGroupTextsTo(DbPtr d, std::string peer, std::int64_t value) override;

 private:
  SealedFilingParts parts_;
  NotBuiltCalls later_{"Arrivals"};
};

// The receive path across a side switch: the outbox's hold of the everyday
// identity (settled and lifted by the PIN's decision, resumed after it), the
// opened copies dropped, the outbox drain, the slice asks and the listens of
// moved chats. Typing bridges and the decoy's delivery count belong to typing
// and delivery, which are not built: those two calls say so once.
class PipelineVaultPath final : public vault::ReceivePath {
 public:
  explicit PipelineVaultPath(std::function<Messaging*()> pipeline)
      : pipeline_(std::move(pipeline)) {}
  // With no pipeline the everyday identity counts as held.
  bool everydayHeld() override;
  void settleHoldMark() override;
  void liftEverydayHold() override;
  Task<void> resumeEveryday() override;
  void dropOpened() override;
  void typingBridgesRead() override;
  void decoyEntered(std::int64_t at) override;
  Task<void> drainOutbox() override;
  Task<void> askForMissingSlices() override;
  Task<void> relistenMoved(std::vector<std::string> out) override;

 private:
  std::function<Messaging*()> pipeline_;
  NotBuiltCalls later_{"ReceivePath"};
};

// What the pipeline forgets at once when a wipe starts: the opened copies
// (with the early frames and the first-contact cache they drop). Drafts, the
// handle repoint and the clipboard copy belong to drafts, contacts and the
// screens, which are not built: those calls say so once.
class PipelineForgetting final : public vault::WipeForgetting {
 public:
  explicit PipelineForgetting(std::function<Messaging*()> pipeline)
      : pipeline_(std::move(pipeline)) {}
  void forget() override;
  void forgetAllDrafts() override;
  void stopRepoint() override;
  Task<void> dropClip() override;

 private:
  std::function<Messaging*()> pipeline_;
  NotBuiltCalls later_{"WipeForgetting"};
};

}  // namespace velmo::messaging
