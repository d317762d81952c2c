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
std::string lowerTrimmed(const std::string& s) {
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
    auto clearing = rows.setMark(peer, VerifiedMark{});
    co_await clearing;
    co_return true;
  }
  auto reading = rows.heldKey(peer);
  const HeldKeyRead held = co_await reading;
  if (held.unread || !held.key) co_return false;
  if (lowerTrimmed(typedKey) != *held.key) co_return false;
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

}  // namespace velmo::contacts
