#include "app/drop_wire.h"

#include <nlohmann/json.hpp>

#include "messaging/wire/envelope.h"
#include "messaging/wire/frames.h"

namespace velmo::app {

media::Drop dropOfFrame(const messaging::DropFrame& f) {
  media::Drop d;
  d.host = f.host;
  d.id = f.id;
  d.key = f.key;
  d.size = f.size;
  d.chunks = f.chunks;
  d.sum = f.sum;
  d.token = f.token;
  return d;
}

messaging::DropFrame frameOfDrop(const media::Drop& d) {
  messaging::DropFrame f;
  f.host = d.host;
  f.id = d.id;
  f.key = d.key;
  f.size = d.size;
  f.chunks = d.chunks;
  f.sum = d.sum;
  f.token = d.token;
  return f;
}

media::DropMessage dropMessageOf(const messaging::UnwrappedMessage& m) {
  media::DropMessage out;
  out.uid = m.msgUid.value_or("");
  if (m.drop) out.drop = dropOfFrame(*m.drop);
  out.fileName = m.fileName;
  out.groupId = m.groupId;
  out.gif = m.gif;
  out.voice = m.voice;
  return out;
}

std::optional<media::DropMessage> MessagingDropWire::unwrap(const std::string& envelope) {
  messaging::UnwrappedMessage m = messaging::unwrapMessage(envelope);
  if (!m.msgUid) return std::nullopt;
  return dropMessageOf(m);
}

std::optional<media::Drop> MessagingDropWire::readOffer(const std::string& json) {
  auto frame = messaging::DropFrame::_parse(nlohmann::json::parse(json, nullptr, false), false);
  if (!frame) return std::nullopt;
  return dropOfFrame(*frame);
}

std::string MessagingDropWire::offerWire(const media::Drop& drop) {
  return frameOfDrop(drop).toWire().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string MessagingDropWire::fetchJob(const media::Drop& drop, const std::string& path, bool blind) {
  return frameOfDrop(drop).fetchJob(path, blind);
}

}  // namespace velmo::app
