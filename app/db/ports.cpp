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

// An empty member is bound to its default: a NotYet stand-in, or the real
// implementation where the layer has one of its own (realByDefault).
template <class Port>
void listOne(const std::shared_ptr<Port>& member, const char* name, std::vector<std::string>& out,
             bool realByDefault = false) {
  const bool notYet = member ? dynamic_cast<const rt::NotYet*>(member.get()) != nullptr : !realByDefault;
  if (notYet) out.push_back(std::string("data.") + name);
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
  listOne(p.files, "files", out, /*realByDefault=*/true);
  listOne(p.shredder, "shredder", out);
  listOne(p.media, "media", out);
  listOne(p.photos, "photos", out);
  listOne(p.notices, "notices", out);
  listOne(p.ownDevices, "ownDevices", out);
  listOne(p.envelopes, "envelopes", out);
  listOne(p.contacts, "contacts", out);
  listOne(p.translations, "translations", out);
  listOne(p.devices, "devices", out);
  listOne(p.sessions, "sessions", out);
  listOne(p.groups, "groups", out);
  listOne(p.drafts, "drafts", out);
}

}  // namespace velmo::db
