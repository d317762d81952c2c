#include <algorithm>
#include <cctype>
#include <utility>

#include "app/db/message_rules.h"
#include "app/db/row_forms.h"
#include "controls/press_scale.h"
#include "runtime/clock.h"
#include "screens/contact_screen_ports.h"
#include "screens/key_verification_screen.h"

namespace velmo::screens {

namespace {

std::optional<std::string> trimmedName(const std::string& typed) {
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  auto b = std::find_if_not(typed.begin(), typed.end(), blank);
  auto e = std::find_if_not(typed.rbegin(), typed.rend(), blank).base();
  if (b >= e) return std::nullopt;
  return std::string(b, e);
}

rt::Task<bool> guardedOwnPhoto(ContactNeighbours& n, std::string id) {
  try {
    auto reading = n.ownPhoto(id);
    co_return co_await reading;
  } catch (...) {
    co_return false;
  }
}

}  // namespace

ContactFlow::ContactFlow(std::shared_ptr<ContactNeighbours> n, ContactInputs in, std::function<void()> changed)
    : n_(std::move(n)),
      model_(in, n_->seen(in.contactId)),
      shots_([n = n_](bool on) { n->forceSecure(on); }),
      changed_(std::move(changed)) {
  // Until the row is read, the chat list's entry says whether the rule blocks.
  shots_.want(model_.seen() && model_.seen()->shotsBlocked, true);
  rev_ = n_->chatRev(model_.inputs().contactId);
  sub_ = n_->listenState([this] {
    const std::int64_t rev = n_->chatRev(model_.inputs().contactId);
    if (rev == rev_) return;
    rev_ = rev;
    rt::detach(load(), "contact page: load");
  });
}

ContactFlow::~ContactFlow() {
  *alive_ = false;
  sub_ = {};
  shots_.release();
}

bool ContactFlow::shotsBlocking() const {
  if (!model_.row()) return model_.seen() && model_.seen()->shotsBlocked;
  return db::ChatShots::ofRow(model_.row(), n_->quietContainer()).blocking();
}

rt::Task<bool> ContactFlow::compareOnce(std::optional<db::Row> row, bool keyHeld) {
  if (model_.compareTried() || !row) co_return false;
  model_.markCompareTried();
  const std::shared_ptr<ContactNeighbours> n = n_;
  const std::string id = model_.inputs().contactId;
  if (!compareMayAsk(*row, n->nameAsks(*row), keyHeld, model_.inputs().support) || db::isDevId(id)) co_return false;
  try {
    std::optional<std::string> held;
    {
      auto reading = n->trust()->heldKey(id);
      held = co_await reading;
    }
    if (!held || held->empty()) co_return false;
    auto writing = n->setNameCheck(id, (*row)["name_check"].intOr(0) | kCompareOffered);
    co_await writing;
    co_return true;
  } catch (...) {
    co_return false;
  }
}

rt::Task<void> ContactFlow::load() {
  const std::weak_ptr<bool> alive = alive_;
  const std::shared_ptr<ContactNeighbours> n = n_;
  const std::shared_ptr<TrustNeighbours> trust = n->trust();
  const std::string id = model_.inputs().contactId;
  const int gen = model_.startLoad();
  // The seven reads are in flight together.
  auto rowR = n->contact(id);
  auto vouchR = n->vouchesFor(id);
  auto mediaR = n->mediaFor(id);
  auto firstR = n->firstMessageAt(id);
  auto heldR = keyHeldShown(*trust, id);
  auto photoR = guardedOwnPhoto(*n, id);
  auto healR = healHoldShown(*trust, id);
  ContactLoad l;
  bool failed = false;
  try {
    l.row = co_await rowR;
    const db::Rows vouches = co_await vouchR;
    const db::Rows media = co_await mediaR;
    l.firstAt = co_await firstR;
    for (const db::Row& v : vouches) {
      const std::string& nick = v["nickname"].text();
      l.vouchNames.push_back(nick.empty() ? v["voucher_id"].text() : nick);
    }
    for (const db::Row& m : media) {
      const std::string& path = m["media_path"].text();
      if (path.empty()) continue;
      l.media.push_back(path);
      if (m["secure"].intOr(0) == 1) l.secure.insert(path);
    }
  } catch (...) {
    failed = true;
  }
  l.keyHeld = co_await heldR;
  l.ownPhoto = co_await photoR;
  l.heal = co_await healR;
  // One of the four reads failed: this load changes nothing.
  if (failed) co_return;
  if (auto a = alive.lock(); !a || !*a) co_return;
  {
    auto comparing = compareOnce(l.row, l.keyHeld);
    l.compare = co_await comparing;
  }
  if (auto a = alive.lock(); !a || !*a) co_return;
  if (!model_.loadDone(gen, std::move(l))) co_return;
  shots_.want(shotsBlocking());
  if (changed_) changed_();
}

rt::Task<void> ContactFlow::toggle(ContactModel::Switch s) {
  const std::weak_ptr<bool> alive = alive_;
  const std::shared_ptr<ContactNeighbours> n = n_;
  const std::string id = model_.inputs().contactId;
  controls::haptic(controls::Haptic::selectionClick);
  bool value = false;
  switch (s) {
    case ContactModel::Switch::mute: value = !model_.muteShown(); break;
    case ContactModel::Switch::pin: value = !model_.pinShown(); break;
    case ContactModel::Switch::shots:
      value = !model_.pendingShots().value_or(db::ChatShots::ofRow(model_.row(), n->quietContainer()).on);
      break;
  }
  model_.choose(s, value);
  if (changed_) changed_();
  switch (s) {
    case ContactModel::Switch::mute: {
      auto writing = value ? n->mute(id) : n->unmute(id);
      co_await writing;
      break;
    }
    case ContactModel::Switch::pin: {
      auto writing = n->setPinned(id, value);
      co_await writing;
      n->refreshContacts();
      break;
    }
    case ContactModel::Switch::shots: {
      auto writing = n->setChatShots(id, value);
      co_await writing;
      break;
    }
  }
  if (auto a = alive.lock(); !a || !*a) co_return;
  model_.written(s, model_.loads() + 1);
  auto loading = load();
  co_await loading;
  if (auto a = alive.lock(); !a || !*a) co_return;
  if (s == ContactModel::Switch::shots) shots_.want(shotsBlocking(), true);
}

rt::Task<void> ContactFlow::rename(std::string typed) {
  const std::weak_ptr<bool> alive = alive_;
  const std::shared_ptr<ContactNeighbours> n = n_;
  const std::string id = model_.inputs().contactId;
  auto writing = n->setNickname(id, trimmedName(typed));
  co_await writing;
  n->refreshContacts();
  controls::haptic(controls::Haptic::selectionClick);
  if (auto a = alive.lock(); !a || !*a) co_return;
  auto loading = load();
  co_await loading;
}

rt::Task<void> ContactFlow::unblock() {
  const std::weak_ptr<bool> alive = alive_;
  const std::shared_ptr<ContactNeighbours> n = n_;
  auto writing = n->unblock(model_.inputs().contactId);
  co_await writing;
  if (auto a = alive.lock(); !a || !*a) co_return;
  auto loading = load();
  co_await loading;
}

rt::Task<bool> ContactFlow::photoPicked(std::string stamp, std::vector<std::uint8_t> picture) {
  const std::weak_ptr<bool> alive = alive_;
  const std::shared_ptr<ContactNeighbours> n = n_;
  // The vault opened or shut since the pick: the picture belongs to no database now.
  if (n->sessionStamp() != stamp) co_return false;
  auto storing = n->setContactPhoto(model_.inputs().contactId, std::move(picture));
  const bool stored = co_await storing;
  if (auto a = alive.lock(); a && *a && stored) {
    model_.photoSet();
    if (changed_) changed_();
  }
  co_return stored;
}

rt::Task<void> ContactFlow::removePhoto() {
  const std::weak_ptr<bool> alive = alive_;
  const std::shared_ptr<ContactNeighbours> n = n_;
  controls::haptic(controls::Haptic::mediumImpact);
  auto removing = n->setContactPhoto(model_.inputs().contactId, std::nullopt);
  co_await removing;
  if (auto a = alive.lock(); a && *a) {
    model_.photoRemoved();
    if (changed_) changed_();
  }
}

rt::Task<void> ContactFlow::numberChecked(std::optional<std::int64_t> healBefore) {
  const std::weak_ptr<bool> alive = alive_;
  const std::shared_ptr<ContactNeighbours> n = n_;
  const std::shared_ptr<TrustNeighbours> trust = n->trust();
  if (healBefore) {
    auto releasing = trust->releaseHealHold(model_.inputs().contactId);
    co_await releasing;
  }
  if (auto a = alive.lock(); !a || !*a) co_return;
  auto loading = load();
  co_await loading;
  if (auto a = alive.lock(); !a || !*a) co_return;
  if (!model_.keyHeld()) trust->drainOutbox();
}

rt::Task<void> ContactFlow::healKept() {
  const std::weak_ptr<bool> alive = alive_;
  if (model_.heal()) {
    controls::haptic(controls::Haptic::mediumImpact);
    const std::shared_ptr<TrustNeighbours> trust = n_->trust();
    auto releasing = trust->releaseHealHold(model_.inputs().contactId);
    co_await releasing;
  }
  if (auto a = alive.lock(); !a || !*a) co_return;
  auto loading = load();
  co_await loading;
}

}  // namespace velmo::screens

// ---- Stand-ins --------------------------------------------------------------------------------------------------------

namespace velmo::screens {

std::shared_ptr<TrustNeighbours> NeutralContactNeighbours::trust() {
  static auto* t = new std::shared_ptr<TrustNeighbours>(std::make_shared<NotYetTrustNeighbours>());
  return *t;
}
rt::Task<std::optional<db::Row>> NeutralContactNeighbours::contact(std::string) {
  asked("contact");
  co_return std::nullopt;
}
rt::Task<db::Rows> NeutralContactNeighbours::vouchesFor(std::string) {
  asked("vouchesFor");
  co_return db::Rows{};
}
rt::Task<db::Rows> NeutralContactNeighbours::mediaFor(std::string) {
  asked("mediaFor");
  co_return db::Rows{};
}
rt::Task<std::optional<std::int64_t>> NeutralContactNeighbours::firstMessageAt(std::string) {
  asked("firstMessageAt");
  co_return std::nullopt;
}
rt::Task<bool> NeutralContactNeighbours::ownPhoto(std::string) {
  asked("ownPhoto");
  co_return false;
}
rt::Task<void> NeutralContactNeighbours::setNameCheck(std::string, std::int64_t) {
  asked("setNameCheck");
  co_return;
}
rt::Task<void> NeutralContactNeighbours::setNickname(std::string, std::optional<std::string>) {
  asked("setNickname");
  co_return;
}
rt::Task<void> NeutralContactNeighbours::setPinned(std::string, bool) {
  asked("setPinned");
  co_return;
}
bool NeutralContactNeighbours::nameAsks(const db::Row&) {
  asked("nameAsks");
  return false;
}
std::optional<std::string> NeutralContactNeighbours::statusLine(bool, bool, bool, const std::vector<std::string>&) {
  asked("statusLine");
  return std::nullopt;
}
rt::Task<void> NeutralContactNeighbours::mute(std::string) {
  asked("mute");
  co_return;
}
rt::Task<void> NeutralContactNeighbours::unmute(std::string) {
  asked("unmute");
  co_return;
}
rt::Task<void> NeutralContactNeighbours::archive(std::string) {
  asked("archive");
  co_return;
}
rt::Task<void> NeutralContactNeighbours::block(std::string) {
  throw refused("block");
  co_return;
}
rt::Task<void> NeutralContactNeighbours::unblock(std::string) {
  throw refused("unblock");
  co_return;
}
rt::Task<void> NeutralContactNeighbours::deleteConversation(std::string) {
  throw refused("deleteConversation");
  co_return;
}
rt::Task<void> NeutralContactNeighbours::setChatShots(std::string, bool) {
  throw refused("setChatShots");
  co_return;
}
void NeutralContactNeighbours::refreshContacts() { asked("refreshContacts"); }
std::optional<ContactSeen> NeutralContactNeighbours::seen(const std::string&) {
  asked("seen");
  return std::nullopt;
}
std::int64_t NeutralContactNeighbours::chatRev(const std::string&) { return 0; }
rt::Subscription NeutralContactNeighbours::listenState(std::function<void()>) {
  asked("listenState");
  return {};
}
bool NeutralContactNeighbours::desktop() { return true; }
bool NeutralContactNeighbours::vaultOpen() { return false; }
bool NeutralContactNeighbours::linkedComputer() { return false; }
bool NeutralContactNeighbours::quietContainer() { return false; }
std::int64_t NeutralContactNeighbours::nowMs() { return rt::appClock().nowMs(); }
std::string NeutralContactNeighbours::sessionStamp() { return {}; }
rt::Task<bool> NeutralContactNeighbours::setContactPhoto(std::string, std::optional<std::vector<std::uint8_t>>) {
  asked("setContactPhoto");
  co_return false;
}
rt::Task<PhotoPicked> NeutralContactNeighbours::pickProfilePhoto(ui::BuildContext&, bool,
                                                                  std::function<void(std::vector<std::uint8_t>)>) {
  asked("pickProfilePhoto");
  co_return PhotoPicked::unclean;
}
void NeutralContactNeighbours::forceSecure(bool) { asked("forceSecure"); }
bool NeutralContactNeighbours::hidden(const std::string&) {
  asked("hidden");
  return false;
}
rt::Task<bool> NeutralContactNeighbours::moveHiddenChat(ui::BuildContext&, std::string, bool) {
  asked("moveHiddenChat");
  co_return false;
}
ui::El NeutralContactNeighbours::sharedMedia(const SharedMediaAsk&) {
  asked("sharedMedia");
  return nullptr;
}
rt::Task<void> NeutralContactNeighbours::openGallery(ui::BuildContext&, std::vector<std::string>,
                                                     std::set<std::string>, std::string) {
  asked("openGallery");
  co_return;
}

}  // namespace velmo::screens
