#include "messaging/filing/vault_arrivals.h"

#include <set>
#include <stdexcept>

#include "messaging/messaging.h"

namespace velmo::messaging {

vault::ArrivalFacts arrivalFacts(const UnwrappedMessage& m) {
  vault::ArrivalFacts f;
  f.text = m.text;
  f.msgUid = m.msgUid;
  f.mediaId = m.mediaId;
  f.chunkIndex = m.chunkIndex;
  f.chunkTotal = m.chunkTotal;
  if (m.preview) f.preview = "preview";  // only its presence is read
  f.hasImage = m.imageB64.has_value();
  f.hasFile = m.fileB64.has_value();
  f.hasDrop = m.drop.has_value();
  if (m.drop) f.dropWire = m.drop->toWire().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  f.fileName = m.fileName;
  f.groupId = m.groupId;
  if (m.groupControl) f.groupControlType = m.groupControl->kind;
  f.deliveredUid = m.deliveredUid;
  f.intro = m.intro.has_value();
  f.need = m.need.has_value();
  f.pin = m.pin.has_value();
  f.vote = m.vote.has_value();
  f.pollClose = m.pollClose.has_value();
  f.reaction = m.reaction.has_value();
  f.edit = m.edit.has_value();
  f.unsend = m.unsend.has_value();
  return f;
}

Incoming incomingOfSealed(const vault::Unsealed& record, DbPtr into) {
  Incoming in;
  in.peer = record.from;
  in.wire = record.wire;
  in.message = unwrapMessage(record.wire);
  in.fromBackPair = record.backPair;
  in.fromDevice = record.fromDevice;
  in.arrivedAt = record.at;
  in.wrappedAt = record.wrappedAt;
  if (record.reached) in.reached = Reached{record.reached->first, record.reached->second};
  in.into = std::move(into);
  return in;
}

Task<void> VaultAppArrivals::sealArrival(std::string peer, UnwrappedMessage message, std::string wire,
                                         bool fromBackPair, bool fromDevice, std::optional<Reached> reached,
                                         std::optional<std::int64_t> wrappedAt) {
  std::optional<std::pair<std::int64_t, std::int64_t>> window;
  if (reached) window = std::make_pair(reached->from, reached->until);
  co_await app_.sealArrival(std::move(peer), arrivalFacts(message), std::move(wire), fromBackPair, fromDevice, window,
                            wrappedAt);
}

Task<void> RouterVaultArrivals::sealArrival(std::string peer, UnwrappedMessage message, std::string wire,
                                            bool fromBackPair, bool fromDevice, std::optional<Reached> reached,
                                            std::optional<std::int64_t> wrappedAt) {
  std::optional<std::pair<std::int64_t, std::int64_t>> window;
  if (reached) window = std::make_pair(reached->from, reached->until);
  auto sealing = vault::sealArrivalIn(router_(), ports_, std::move(peer), arrivalFacts(message), std::move(wire),
                                      fromBackPair, fromDevice, window, wrappedAt);
  co_await sealing;
}

Task<void> VaultAppArrivals::afterClose() {
  if (afterClose_) co_await afterClose_();
}

Task<void> VaultAppArrivals::afterMove(std::string peer, std::optional<std::string> group) {
  co_await app_.afterMove(std::move(peer), std::move(group));
}

}  // namespace velmo::messaging

// ---- the sealed records of an opened vault -------------------------------------------------------

namespace velmo::messaging {
namespace {

std::logic_error noPipeline() { return std::logic_error("no messaging pipeline"); }

template <class Part>
Part* partOf(const std::function<Part*()>& of) {
  return of ? of() : nullptr;
}

}  // namespace

SealedFilingParts sealedFilingOf(std::function<Messaging*()> pipeline) {
  SealedFilingParts parts;
  parts.filing = [pipeline]() -> Filing* {
    Messaging* m = pipeline ? pipeline() : nullptr;
    return m ? &m->filing() : nullptr;
  };
  parts.receive = [pipeline]() -> Receive* {
    Messaging* m = pipeline ? pipeline() : nullptr;
    return m ? &m->receive() : nullptr;
  };
  parts.outbox = [pipeline]() -> Outbox* {
    Messaging* m = pipeline ? pipeline() : nullptr;
    return m ? &m->outbox() : nullptr;
  };
  return parts;
}

Task<void> FilingVaultArrivals::applyIncoming(std::string, vault::Unsealed record, DbPtr into) {
  Filing* filing = partOf(parts_.filing);
  if (!filing || !into) throw noPipeline();
  // The record's envelope filed into the given vault as the arrival it was:
  // its back-pair and device flags, its arrival and wrapped-at times, its
  // reached range. HeldIn and NoProof go back to the drain as they came.
  auto filed = filing->applyIncomingPayload(incomingOfSealed(record, std::move(into)));
  co_await filed;
}

Task<vault::Shelved> FilingVaultArrivals::holdArrival(DbPtr in, std::string peer, std::string envelope) {
  Receive* receive = partOf(parts_.receive);
  if (!receive || !in) throw noPipeline();
  const UnwrappedMessage message = unwrapMessage(envelope);
  auto holding = receive->hold(std::move(in), std::move(peer), std::move(envelope), message);
  const db::Shelved verdict = co_await holding;
  switch (verdict) {
    case db::Shelved::kept:
      co_return vault::Shelved::kept;
    case db::Shelved::full:
      co_return vault::Shelved::full;
    default:
      co_return vault::Shelved::dropped;
  }
}

Task<void> FilingVaultArrivals::sendDeliveryReceipt(std::string peer, std::string uid) {
  Outbox* outbox = partOf(parts_.outbox);
  if (!outbox) throw noPipeline();
  auto sending = outbox->_sendDeliveryReceipt(std::move(peer), std::move(uid));
  co_await sending;
}

std::optional<std::pair<std::string, std::string>> FilingVaultArrivals::senderAddress(const std::string& envelope) {
  const UnwrappedMessage m = unwrapMessage(envelope);
  if (!m.senderOnion && !m.senderXPub) return std::nullopt;
  return std::make_pair(m.senderOnion.value_or(""), m.senderXPub.value_or(""));
}

bool FilingVaultArrivals::deviceWordsOnly(const std::string& envelope) {
  Filing* filing = partOf(parts_.filing);
  // Not known: no receipt goes back for it.
  if (!filing) return true;
  return filing->filingPorts().devices->deviceWordsOnly(envelope);
}

Task<void> FilingVaultArrivals::queueFrame(DbPtr d, std::string uid, std::string kind, std::string peer,
                                           std::string body) {
  if (!d) throw noPipeline();
  auto queued = d->queueFrame(uid, kind, peer, body);
  co_await queued;
}

Task<void> FilingVaultArrivals::resendTo(DbPtr, std::string, std::optional<std::int64_t>) {
  return rt::failedWith<void>(later_.refusal("resendTo"));
}

Task<void> FilingVaultArrivals::resendGroupTextsTo(DbPtr, std::string, std::int64_t) {
  return rt::failedWith<void>(later_.refusal("resendGroupTextsTo"));
}

// ---- the receive path across a side switch --------------------------------------------------------

bool PipelineVaultPath::everydayHeld() {
  Messaging* m = pipeline_ ? pipeline_() : nullptr;
  return !m || m->outbox().everydayHeld();
}

void PipelineVaultPath::settleHoldMark() {
  // The PIN decided this run's side: the start's hold mark no longer changes the hold.
  if (Messaging* m = pipeline_ ? pipeline_() : nullptr) {
    m->outbox().pinDecidedFlag = true;
    m->outbox().markKnown = true;
  }
}

void PipelineVaultPath::liftEverydayHold() {
  if (Messaging* m = pipeline_ ? pipeline_() : nullptr) m->outbox().decoyMark = false;
}

Task<void> PipelineVaultPath::resumeEveryday() {
  if (Messaging* m = pipeline_ ? pipeline_() : nullptr) m->outbox()._resumeEveryday();
  return rt::ready();
}

void PipelineVaultPath::dropOpened() {
  if (Messaging* m = pipeline_ ? pipeline_() : nullptr) m->receive().dropOpened();
}

void PipelineVaultPath::typingBridgesRead() { later_.say("typingBridgesRead"); }

void PipelineVaultPath::decoyEntered(std::int64_t) { later_.say("decoyEntered"); }

Task<void> PipelineVaultPath::drainOutbox() {
  Messaging* m = pipeline_ ? pipeline_() : nullptr;
  if (!m) return rt::failedWith<void>(noPipeline());
  return m->outbox().drainOutbox();
}

Task<void> PipelineVaultPath::askForMissingSlices() {
  Messaging* m = pipeline_ ? pipeline_() : nullptr;
  if (!m) return rt::failedWith<void>(noPipeline());
  return m->outbox().askForMissingSlices();
}

Task<void> PipelineVaultPath::relistenMoved(std::vector<std::string> out) {
  Messaging* m = pipeline_ ? pipeline_() : nullptr;
  if (!m) return rt::failedWith<void>(noPipeline());
  return m->listening().relistenMoved(std::set<std::string>(out.begin(), out.end()));
}

// ---- what a wipe forgets at once ------------------------------------------------------------------

void PipelineForgetting::forget() {
  if (Messaging* m = pipeline_ ? pipeline_() : nullptr) m->receive().dropOpened();
}

void PipelineForgetting::forgetAllDrafts() { later_.say("forgetAllDrafts"); }

void PipelineForgetting::stopRepoint() { later_.say("stopRepoint"); }

Task<void> PipelineForgetting::dropClip() {
  later_.say("dropClip");
  return rt::ready();
}

}  // namespace velmo::messaging
