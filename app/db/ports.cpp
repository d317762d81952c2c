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
  // An empty file reader is bound to the real one of the layer.
  if (p.files && rt::isNotYet(*p.files)) out.push_back("data.files");
  rt::listIfNotYet(p.shredder, "data.shredder", out);
  rt::listIfNotYet(p.media, "data.media", out);
  rt::listIfNotYet(p.photos, "data.photos", out);
  rt::listIfNotYet(p.notices, "data.notices", out);
  rt::listIfNotYet(p.ownDevices, "data.ownDevices", out);
  rt::listIfNotYet(p.envelopes, "data.envelopes", out);
  rt::listIfNotYet(p.contacts, "data.contacts", out);
  rt::listIfNotYet(p.translations, "data.translations", out);
  rt::listIfNotYet(p.devices, "data.devices", out);
  rt::listIfNotYet(p.sessions, "data.sessions", out);
  rt::listIfNotYet(p.groups, "data.groups", out);
  rt::listIfNotYet(p.drafts, "data.drafts", out);
}

}  // namespace velmo::db
