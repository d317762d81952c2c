#pragma once
// The own public handle's record: the secure-storage items that keep it, the
// claim mark of the last claim the registry accepted, the reading of what the
// registry holds for the handle, and the words for a refused claim or release.
#include <functional>
#include <string>
#include <string_view>

#include "runtime/notifier.h"
#include "runtime/task.h"

namespace velmo::contacts {

// Secure-storage items of the everyday account.
inline constexpr const char* kMyHandleItem = "my_handle";             // lower case, without "@"
inline constexpr const char* kMyHandleBioItem = "my_handle_bio";      // sent with every claim
inline constexpr const char* kMyHandleListedItem = "my_handle_listed";  // "1" or "0"
inline constexpr const char* kMyHandleNameItem = "my_handle_name";    // shown beside a listed handle
inline constexpr const char* kMyHandleClaimedItem = "my_handle_claimed";  // the claim mark

// Lower-case hex of SHA-256 over handle, "\n" and the claimed invite link.
std::string claimMark(std::string_view handle, std::string_view invite);

// What the registry holds for the own handle.
enum class HandleAtRegistry {
  mine,     // the own key and the current invite
  stale,    // the own key, another invite
  foreign,  // another key
  missing,  // the registry answered "status 404"
  unknown,  // anything else
};
std::string_view nameOf(HandleAtRegistry at);

// Judges the registry's document (or its error text) for the handle, the
// current invite and the own Ed25519 key (hex).
HandleAtRegistry judgeHandle(std::string_view document, std::string_view handle, std::string_view invite,
                             std::string_view ownKey);

// The line shown for a refused claim or release ("error: taken",
// "error: not yours", "error: clock", anything else).
std::string handleRefusalLine(std::string_view answer, std::string_view handle);

// Claims under way in the process (the onboarding screen does not go back while any is).
rt::ValueNotifier<int>& claimsInFlight();
bool claimInFlight();
// The invite a claim sends, set once the invites are up (the claimer waits on it).
std::function<rt::Task<std::string>()>& claimInvite();

}  // namespace velmo::contacts
