#include "messaging/filing/vault_arrivals.h"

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

Task<void> VaultAppArrivals::afterClose() {
  if (afterClose_) co_await afterClose_();
}

Task<void> VaultAppArrivals::afterMove(std::string peer, std::optional<std::string> group) {
  co_await app_.afterMove(std::move(peer), std::move(group));
}

}  // namespace velmo::messaging
