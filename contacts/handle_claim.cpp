#include "contacts/handle_claim.h"

#include <sodium.h>

#include <array>

#include <nlohmann/json.hpp>

#include "contacts/handle_lookup.h"
#include "l10n/desk_words.h"
#include "l10n/l10n.h"
#include "runtime/encoding.h"

namespace velmo::contacts {

std::string claimMark(std::string_view handle, std::string_view invite) {
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  crypto_hash_sha256_update(&st, reinterpret_cast<const unsigned char*>(handle.data()), handle.size());
  const unsigned char lf = '\n';
  crypto_hash_sha256_update(&st, &lf, 1);
  crypto_hash_sha256_update(&st, reinterpret_cast<const unsigned char*>(invite.data()), invite.size());
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> h{};
  crypto_hash_sha256_final(&st, h.data());
  return rt::toHex(h);
}

std::string_view nameOf(HandleAtRegistry at) {
  switch (at) {
    case HandleAtRegistry::mine: return "mine";
    case HandleAtRegistry::stale: return "stale";
    case HandleAtRegistry::foreign: return "foreign";
    case HandleAtRegistry::missing: return "missing";
    case HandleAtRegistry::unknown: return "unknown";
  }
  return "unknown";
}

HandleAtRegistry judgeHandle(std::string_view document, std::string_view handle, std::string_view invite,
                             std::string_view ownKey) {
  if (document.substr(0, 5) == "error") {
    return document.find("status 404") != std::string_view::npos ? HandleAtRegistry::missing
                                                                  : HandleAtRegistry::unknown;
  }
  const nlohmann::json doc = nlohmann::json::parse(document, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return HandleAtRegistry::unknown;
  const auto names = doc.find("names");
  if (names == doc.end() || !names->is_object()) return HandleAtRegistry::unknown;
  const auto entry = names->find(std::string(handle));
  if (entry == names->end() || !entry->is_string() || ownKey.empty()) return HandleAtRegistry::unknown;
  if (asciiLower(entry->get<std::string>()) != asciiLower(ownKey)) return HandleAtRegistry::foreign;
  const auto kept = doc.find("invite");
  const bool same = kept != doc.end() && kept->is_string() && kept->get<std::string>() == invite;
  return same ? HandleAtRegistry::mine : HandleAtRegistry::stale;
}

std::string handleRefusalLine(std::string_view answer, std::string_view handle) {
  const auto& words = loc::l10n();
  if (answer == "error: taken") return words.handleThatHandleIsTaken();
  if (answer == "error: not yours") return words.handleIsNotYoursOnShown(std::string(handle));
  if (answer == "error: clock") return words.handleCheckClockShown();
  return words.handleRegistryFailed();
}

rt::ValueNotifier<int>& claimsInFlight() {
  static rt::ValueNotifier<int> count(0);
  return count;
}

bool claimInFlight() { return claimsInFlight().value() > 0; }

std::function<rt::Task<std::string>()>& claimInvite() {
  static std::function<rt::Task<std::string>()> hook;
  return hook;
}

}  // namespace velmo::contacts
