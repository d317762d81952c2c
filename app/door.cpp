#include "app/door.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>

#include "app/db/door_rows.h"
#include "runtime/error_type.h"
#include "runtime/secure.h"
#include "signal/identity_rows.h"

namespace velmo::app {

namespace {

std::string lowered(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::int64_t counterOf(const std::optional<std::string>& text) {
  if (!text) return 0;
  std::int64_t n = 0;
  const char* end = text->data() + text->size();
  auto [at, ec] = std::from_chars(text->data(), end, n);
  return ec == std::errc() && at == end ? n : 0;
}

}  // namespace

// --- NotYetDoorNeeds ------------------------------------------------------------------------------

Task<std::optional<db::Db>> NotYetDoorNeeds::everydayDb() {
  asked("everydayDb");
  return rt::ready(std::optional<db::Db>());
}
Task<std::optional<db::Db>> NotYetDoorNeeds::openVault() {
  asked("openVault");
  return rt::ready(std::optional<db::Db>());
}
std::string NotYetDoorNeeds::xPub() {
  asked("xPub");
  return "";
}
std::string NotYetDoorNeeds::edPub() {
  asked("edPub");
  return "";
}
std::string NotYetDoorNeeds::ownId() {
  asked("ownId");
  return "";
}
std::string NotYetDoorNeeds::onion() {
  asked("onion");
  return "";
}
std::optional<std::string> NotYetDoorNeeds::handle() {
  asked("handle");
  return std::nullopt;
}
std::optional<std::int64_t> NotYetDoorNeeds::avatar() {
  asked("avatar");
  return std::nullopt;
}
std::optional<std::int64_t> NotYetDoorNeeds::fcCounterLoaded() {
  asked("fcCounterLoaded");
  return std::nullopt;
}
Task<std::optional<std::string>> NotYetDoorNeeds::readFcCounter() {
  asked("readFcCounter");
  return rt::ready(std::optional<std::string>());
}
Task<std::string> NotYetDoorNeeds::firstContactPk(std::int64_t) {
  // No key known: a door that needs one refuses ("first-contact key unread").
  asked("firstContactPk");
  return rt::ready(std::string());
}
Task<std::string> NotYetDoorNeeds::openIdentity(int) { return rt::failedWith<std::string>(refused("openIdentity")); }
bool NotYetDoorNeeds::storesOpened() {
  asked("storesOpened");
  return false;
}
void NotYetDoorNeeds::log(const std::string&) { asked("log"); }

// --- StateDoor ------------------------------------------------------------------------------------

StateDoor::StateDoor(std::shared_ptr<DoorNeeds> needs) : needs_(std::move(needs)) {
  if (!needs_) needs_ = std::make_shared<NotYetDoorNeeds>();
}

// The everyday database (0) or the open vault's (1); none when it is not open.
Task<std::optional<db::Db>> StateDoor::databaseAt(int which) {
  return which == 0 ? needs_->everydayDb() : needs_->openVault();
}

Task<void> StateDoor::loadIdents() {
  std::map<std::string, int> found;
  for (int which = 0; which < 2; ++which) {
    try {
      auto t = databaseAt(which);
      std::optional<db::Db> db = co_await t;
      if (!db) continue;
      auto reading = db::doorServedPeers(**db);
      const auto served = co_await reading;
      for (const auto& [peer, ident] : served) found[peer] = static_cast<int>(ident);
    } catch (...) {
      needs_->log("door: identities not read (" + rt::errorTypeName(std::current_exception()) + ")");
    }
  }
  idents_ = found;
  std::set<int> inUse;
  for (const auto& entry : found) inUse.insert(entry.second);
  for (int n : inUse) {
    try {
      auto opening = needs_->openIdentity(n);
      (void)co_await opening;
    } catch (...) {
      needs_->log("door: identity " + std::to_string(n) + " not opened (" +
                  rt::errorTypeName(std::current_exception()) + ")");
    }
  }
}

Task<int> StateDoor::identForSeal(std::string peer) {
  std::set<std::int64_t> seen;
  for (int which = 0; which < 2; ++which) {
    auto t = databaseAt(which);
    std::optional<db::Db> db = co_await t;
    if (!db) continue;
    auto reading = db::doorIdentOf(**db, peer);
    std::optional<std::int64_t> ident = co_await reading;
    if (ident) seen.insert(*ident);
  }
  if (seen.size() > 1) throw OtherIdentity("two identities");
  const int n = seen.empty() ? 0 : static_cast<int>(*seen.begin());
  if (n != 0) {
    idents_[peer] = n;
  } else {
    idents_.erase(peer);
  }
  co_return n;
}

int StateDoor::identOfPeer(const std::string& peer) const {
  auto it = idents_.find(peer);
  return it == idents_.end() ? 0 : it->second;
}

Task<std::string> StateDoor::mainFcNow() {
  std::optional<std::int64_t> counter = needs_->fcCounterLoaded();
  if (!counter) {
    auto reading = needs_->readFcCounter();
    std::optional<std::string> text = co_await reading;
    counter = counterOf(text);
  }
  std::string key;
  try {
    auto asking = needs_->firstContactPk(*counter);
    key = co_await asking;
  } catch (...) {
    key.clear();
  }
  if (key.empty() || key.rfind("error", 0) == 0) throw OtherIdentity("first-contact key unread");
  co_return key;
}

Task<IdentityFace> StateDoor::faceOf(int n) {
  IdentityFace face;
  face.id = n;
  if (n == 0) {
    face.xPub = needs_->xPub();
    const std::string own = needs_->ownId();
    if (!own.empty()) face.boundId = own;
    face.edPub = needs_->edPub();
    face.onion = needs_->onion();
    face.handle = needs_->handle();
    auto fc = mainFcNow();
    face.fcKeys.push_back(co_await fc);
    face.avatar = needs_->avatar();
    co_return face;
  }
  auto opening = needs_->openIdentity(n);
  face.xPub = lowered(co_await opening);
  auto dbFinding = needs_->everydayDb();
  std::optional<db::Db> db = co_await dbFinding;
  if (db) {
    auto reading = signal::identityRow(**db, n);
    std::optional<signal::IdentityRow> row = co_await reading;
    if (row) face.avatar = row->photo;
  }
  co_return face;
}

Task<std::pair<int, std::string>> StateDoor::doorFor(std::string peer, std::string frame) {
  auto serving = identForSeal(peer);
  const int n = co_await serving;
  if (n == 0 && idents_.empty() && !needs_->storesOpened()) co_return std::make_pair(0, std::move(frame));

  std::vector<std::int64_t> rowIds;
  {
    auto dbFinding = needs_->everydayDb();
    std::optional<db::Db> db = co_await dbFinding;
    if (db) {
      auto reading = signal::identityRows(**db);
      std::vector<signal::IdentityRow> rows = co_await reading;
      for (const auto& r : rows) rowIds.push_back(r.id);
    }
  }
  auto facing = faceOf(n);
  const IdentityFace face = co_await facing;
  std::vector<IdentityFace> others;
  for (std::int64_t id : rowIds) {
    if (id == n) continue;
    auto other = faceOf(static_cast<int>(id));
    others.push_back(co_await other);
  }
  if (n != 0 && std::find(rowIds.begin(), rowIds.end(), 0) == rowIds.end()) {
    auto main = faceOf(0);
    others.push_back(co_await main);
  }
  std::vector<std::string> xs{lowered(face.xPub)};
  std::vector<std::string> ids{face.memberId()};
  for (const IdentityFace& o : others) {
    xs.push_back(lowered(o.xPub));
    ids.push_back(o.memberId());
  }
  std::string door = contacts::doorFrame(frame, face, others, ids, xs);
  rt::secureZero(frame);
  co_return std::make_pair(n, std::move(door));
}

// --- The adapters ---------------------------------------------------------------------------------

DoorSealFrames::DoorSealFrames(std::shared_ptr<StateDoor> door, std::shared_ptr<signal::SealFrames> rest)
    : door_(std::move(door)), rest_(std::move(rest)) {}
std::string DoorSealFrames::shotsOnWire(const std::string& peer, const std::string& text) {
  return rest_->shotsOnWire(peer, text);
}
Task<std::string> DoorSealFrames::v4OpenerFields(const std::string& peer, const std::string& text) {
  return rest_->v4OpenerFields(peer, text);
}
Task<std::pair<int, std::string>> DoorSealFrames::doorFor(const std::string& peer, const std::string& text) {
  return door_->doorFor(peer, text);
}

DoorIdentityStore::DoorIdentityStore(std::shared_ptr<StateDoor> door, std::shared_ptr<signal::IdentityStore> rest)
    : door_(std::move(door)), rest_(std::move(rest)) {}
Task<int> DoorIdentityStore::identOfPeer(const std::string& peer) { return rt::ready(door_->identOfPeer(peer)); }
Task<std::optional<db::Db>> DoorIdentityStore::everydayDb() { return rest_->everydayDb(); }
Task<std::string> DoorIdentityStore::identityPut(int ident, const signal::Secret& xPriv) {
  return rest_->identityPut(ident, xPriv);
}

DoorListenIdentities::DoorListenIdentities(std::shared_ptr<StateDoor> door,
                                           std::shared_ptr<messaging::ListenIdentities> rest)
    : door_(std::move(door)), rest_(std::move(rest)) {}
Task<void> DoorListenIdentities::loadIdents() {
  auto doors = door_->loadIdents();
  co_await doors;
  auto rest = rest_->loadIdents();
  co_await rest;
}
Task<void> DoorListenIdentities::pushPairSeeds() { return rest_->pushPairSeeds(); }
Task<int> DoorListenIdentities::identOfPeer(std::string peer) { return rt::ready(door_->identOfPeer(peer)); }
bool DoorListenIdentities::signalReady() { return rest_->signalReady(); }
Task<void> DoorListenIdentities::signalStoreReady() { return rest_->signalStoreReady(); }
void DoorListenIdentities::pqUpkeepDue() { rest_->pqUpkeepDue(); }

}  // namespace velmo::app
