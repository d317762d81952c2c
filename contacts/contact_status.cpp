#include "contacts/contact_status.h"

#include <algorithm>
#include <cctype>

#include "contacts/vouch_text.h"
#include "l10n/l10n.h"

namespace velmo::contacts {

std::optional<std::string> contactStatusLine(bool accepted, bool blocked, bool verified,
                                             const std::vector<std::string>& names) {
  const auto& l = loc::l10n();
  if (blocked) return l.contactStatusBlocked();
  if (verified) return l.contactStatusKeysVerifiedInPerson();
  if (!names.empty()) return vouchedByLine(names);
  if (accepted) return std::nullopt;
  return l.contactStatusWaitingInRequests();
}

namespace {
std::string typedKeyForm(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  std::string out = s.substr(b, e - b);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}
}  // namespace

rt::Task<bool> markVerified(VerifiedRows& rows, std::string peer, bool on, std::string typedKey) {
  if (!on) {
    auto reading = rows.mark(peer);
    const std::optional<VerifiedMark> was = co_await reading;
    VerifiedMark cleared;
    cleared.keyChanged = was && was->keyChanged;
    auto clearing = rows.setMark(peer, cleared);
    co_await clearing;
    co_return true;
  }
  auto reading = rows.heldKey(peer);
  const HeldKeyRead held = co_await reading;
  if (held.unread || !held.key) co_return false;
  if (typedKeyForm(typedKey) != *held.key) co_return false;
  auto before = rows.mark(peer);
  const std::optional<VerifiedMark> previous = co_await before;
  auto writing = rows.setMark(peer, VerifiedMark{true, *held.key, false});
  co_await writing;
  auto again = rows.heldKey(peer);
  const HeldKeyRead now = co_await again;
  if (!now.unread && now.key == held.key) co_return true;
  // The key moved while the mark was written: undo this write, and only it.
  if (now.unread) {
    if (previous) {
      auto restoring = rows.setMarkWhileKey(peer, *held.key, *previous);
      co_await restoring;
    }
  } else {
    VerifiedMark moved = previous.value_or(VerifiedMark{});
    moved.verified = false;
    moved.key = held.key;
    moved.keyChanged = true;
    auto marking = rows.setMarkWhileKey(peer, *held.key, moved);
    co_await marking;
  }
  co_return false;
}

rt::Task<HeldKeyRead> ExecutorVerifiedRows::heldKey(std::string peer) {
  const std::optional<std::string> noXpub;
  auto reading = db::heldKeyHexIn(ex_, peer, noXpub, source_);
  const std::optional<std::string> key = co_await reading;
  if (key && *key == "unread") co_return HeldKeyRead{std::nullopt, true};
  co_return HeldKeyRead{key, false};
}

rt::Task<std::optional<VerifiedMark>> ExecutorVerifiedRows::mark(std::string peer) {
  db::Args a{peer};
  auto reading = ex_.query("SELECT verified, verified_key, key_changed FROM contacts WHERE wrem_id = ?", a);
  const db::Rows rows = co_await reading;
  if (rows.empty()) co_return std::nullopt;
  VerifiedMark m;
  m.verified = rows[0]["verified"].intOr(0) == 1;
  m.key = rows[0]["verified_key"].asText();
  m.keyChanged = rows[0]["key_changed"].intOr(0) == 1;
  co_return m;
}

namespace {
db::Value verifiedKeyValue(const std::optional<std::string>& key) {
  if (!key) return db::Value();
  return db::Value(*key);
}
}  // namespace

rt::Task<void> ExecutorVerifiedRows::setMark(std::string peer, VerifiedMark mark) {
  db::Args a{std::int64_t(mark.verified ? 1 : 0), verifiedKeyValue(mark.key), std::int64_t(mark.keyChanged ? 1 : 0), peer};
  auto writing = ex_.execute("UPDATE contacts SET verified = ?, verified_key = ?, key_changed = ? WHERE wrem_id = ?", a);
  co_await writing;
}

rt::Task<void> ExecutorVerifiedRows::setMarkWhileKey(std::string peer, std::string key, VerifiedMark mark) {
  db::Args a{std::int64_t(mark.verified ? 1 : 0), verifiedKeyValue(mark.key), std::int64_t(mark.keyChanged ? 1 : 0), peer,
             key};
  auto writing = ex_.execute(
      "UPDATE contacts SET verified = ?, verified_key = ?, key_changed = ? WHERE wrem_id = ? AND verified_key = ?", a);
  co_await writing;
}

}  // namespace velmo::contacts
