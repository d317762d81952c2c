#include "screens/contact_screen_model.h"

#include <utility>

#include "app/db/message_rules.h"
#include "l10n/l10n.h"

namespace velmo::screens {

namespace {
constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;
}  // namespace

bool compareMayAsk(const db::Row& row, bool nameAsks, bool keyHeld, bool support) {
  if (!nameAsks || keyHeld || support) return false;
  if (row["name_check"].intOr(0) & kCompareOffered) return false;
  if (row["key_changed"].intOr(0) == 1 || row["blocked"].intOr(0) == 1) return false;
  return !db::isDevId(row["wrem_id"].text());
}

std::string contactAge(std::int64_t atMs, std::int64_t nowMs) {
  const auto& l = loc::l10n();
  const std::int64_t days = (nowMs - atMs) / kDayMs;
  if (days < 1) return l.contactToday();
  if (days < 30) return l.contactD(int(days));
  if (days < 365) return l.contactMo(int(days / 30));
  return l.contactY(int(days / 365));
}

ContactModel::ContactModel(ContactInputs in, std::optional<ContactSeen> seen)
    : in_(std::move(in)), seen_(std::move(seen)) {}

bool ContactModel::loadDone(int gen, ContactLoad l) {
  // The card's offer is stored with the row's name check: it is kept even
  // from a load that a newer one replaced.
  if (l.compare) compare_ = true;
  if (gen != loads_) return false;
  row_ = std::move(l.row);
  vouchNames_ = std::move(l.vouchNames);
  media_ = std::move(l.media);
  secure_ = std::move(l.secure);
  firstAt_ = l.firstAt;
  keyHeld_ = l.keyHeld;
  heal_ = l.keyHeld ? l.heal : std::nullopt;
  ownPhoto_ = l.ownPhoto;
  loaded_ = true;
  for (Pending* p : {&mute_, &pin_, &shots_}) {
    if (p->value && p->after > 0 && gen >= p->after) *p = {};
  }
  return true;
}

std::optional<std::string> ContactModel::nickname() const {
  if (row_) {
    const db::Value& v = (*row_)["nickname"];
    if (v.isNull() || v.text().empty()) return std::nullopt;
    return v.text();
  }
  if (in_.knownName && !in_.knownName->empty()) return in_.knownName;
  if (seen_ && seen_->nickname && !seen_->nickname->empty()) return seen_->nickname;
  return std::nullopt;
}

std::string ContactModel::name() const { return nickname().value_or(in_.contactId); }

bool ContactModel::flag(const std::string& column) const {
  if (row_) return (*row_)[column].intOr(0) == 1;
  if (!seen_) return false;
  if (column == "verified") return seen_->verified;
  if (column == "blocked") return seen_->blocked;
  if (column == "muted") return seen_->muted;
  if (column == "pinned") return seen_->pinned;
  return false;
}

bool ContactModel::accepted() const { return !row_ || (*row_)["accepted"].intOr(1) == 1; }

std::optional<std::string> ContactModel::badge() const {
  if (row_) {
    const std::string& b = (*row_)["supporter_badge"].text();
    if (b.empty()) return std::nullopt;
    return b;
  }
  if (seen_ && seen_->badge && !seen_->badge->empty()) return seen_->badge;
  return std::nullopt;
}

std::optional<std::int64_t> ContactModel::avatar() const {
  if (in_.avatar) return in_.avatar;
  if (row_) return (*row_)["avatar"].asInt();
  return std::nullopt;
}

std::string ContactModel::note() const { return row_ ? (*row_)["note"].text() : std::string(); }

ContactModel::Pending& ContactModel::pending(Switch s) {
  return s == Switch::mute ? mute_ : s == Switch::pin ? pin_ : shots_;
}
const ContactModel::Pending& ContactModel::pending(Switch s) const {
  return s == Switch::mute ? mute_ : s == Switch::pin ? pin_ : shots_;
}

void ContactModel::choose(Switch s, bool value) { pending(s) = {value, 0}; }

void ContactModel::written(Switch s, int gen) {
  Pending& p = pending(s);
  if (p.value) p.after = gen;
}

bool ContactModel::muteShown() const { return mute_.value.value_or(flag("muted")); }
bool ContactModel::pinShown() const { return pin_.value.value_or(flag("pinned")); }
std::optional<bool> ContactModel::pendingShots() const { return shots_.value; }

bool ContactModel::photoRow(bool desktop, bool devChat) const {
  return accepted() && !in_.support && !devChat && (ownPhoto_ || !desktop);
}

bool ContactModel::shotsRow(bool devChat) const { return accepted() && !blocked() && !in_.support && !devChat; }

bool ContactModel::hideRow(bool vaultOpen) const { return vaultOpen && accepted() && !blocked(); }

}  // namespace velmo::screens
