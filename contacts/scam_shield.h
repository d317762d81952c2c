#pragma once
// The scam shield: judges on the device what a stranger writes in a message
// request. Whether the sender's id imitates one of the user's contacts, and
// whether the text reads like a known scam: a fake support team, a request for
// codes or recovery words, a look-alike link, a hurried demand for money, a
// promise of easy profit. Synchronous, no storage, no side effects; the filing
// runs it after a request was saved and stores what it finds.
#include <string>
#include <string_view>
#include <vector>

#include "messaging/filing/held_spans.h"

namespace velmo::contacts {

using rt::Task;
using messaging::ShieldContact;
using messaging::ShieldHit;
using messaging::ShieldResult;

// Texts longer than this are judged by their first units; the link search
// alone reads the whole text.
inline constexpr int kShieldTextUnits = 4000;

// The impersonation hits followed by the text hits.
ShieldResult shieldCheck(const std::vector<ShieldContact>& contacts, std::string_view senderId,
                         std::string_view text);
// At most one "name_match": the first contact (in the order given) whose id or
// nickname the sender's id is, or nearly is, after normalising; a contact whose
// id equals the sender's exactly is never matched.
ShieldResult checkImpersonation(std::string_view senderId, const std::vector<ShieldContact>& contacts);
// At most one hit of each text code, in the order fake_support, asks_secret,
// lookalike_link, pay_rush, profit_promise.
ShieldResult scanRequest(std::string_view text);

// The filing's scam shield port over the functions above and the per-container
// switch (contacts/scam_prefs.h).
class ContactScamShield final : public messaging::ScamShield {
 public:
  Task<bool> shieldOn(messaging::DbPtr db) override;
  Task<ShieldResult> shieldCheck(std::vector<ShieldContact> contacts, std::string peer, std::string text) override;
};

}  // namespace velmo::contacts
