#include "app/db/ports.h"

#include "runtime/not_yet.h"

namespace velmo::db {
namespace {

DataPorts& bound() {
  static auto* p = new DataPorts();
  return *p;
}

template <class Port>
void fill(std::shared_ptr<Port>& member, std::shared_ptr<Port> (*byDefault)()) {
  if (!member) member = byDefault();
}

template <class Port>
void listOne(const std::shared_ptr<Port>& member, std::vector<std::string>& out) {
  if (!member) return;
  if (auto* n = dynamic_cast<const rt::NotYet*>(member.get())) out.push_back(n->portName());
}

}  // namespace

void bindPorts(DataPorts p) {
  fill(p.files, &storedFileReader);
  fill(p.shredder, &notYetFileShredder);
  fill(p.media, &notYetMediaFiles);
  fill(p.photos, &notYetPhotoConverter);
  fill(p.notices, &notYetNotices);
  fill(p.ownDevices, &notYetOwnDevices);
  fill(p.envelopes, &notYetEnvelopes);
  fill(p.contacts, &notYetContactGates);
  fill(p.translations, &notYetTranslations);
  fill(p.devices, &notYetDeviceStates);
  fill(p.sessions, &notYetPeerSessions);
  fill(p.groups, &notYetGroupNetwork);
  fill(p.drafts, &notYetDrafts);
  bound() = std::move(p);
}

const DataPorts& ports() { return bound(); }

void listNotYet(const DataPorts& p, std::vector<std::string>& out) {
  listOne(p.files, out);
  listOne(p.shredder, out);
  listOne(p.media, out);
  listOne(p.photos, out);
  listOne(p.notices, out);
  listOne(p.ownDevices, out);
  listOne(p.envelopes, out);
  listOne(p.contacts, out);
  listOne(p.translations, out);
  listOne(p.devices, out);
  listOne(p.sessions, out);
  listOne(p.groups, out);
  listOne(p.drafts, out);
}

}  // namespace velmo::db
