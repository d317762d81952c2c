#pragma once
// What the row mixins of groups, photos and drafts call in neighbouring
// subsystems (Signal sessions and invites, the draft keeper, the photo
// pipeline). Each is a settable hook with a safe default, installed by the
// owning subsystem at start, so that the rows build and test on their own.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/db/sql.h"

namespace velmo::db {

class WremDb;

// The keys a stored invite names: its issuer's identity key and its
// first-contact key, each as lower-case hex.
struct InviteKeys {
  std::string identityKey;
  std::string fcKey;
};

struct RowHooks {
  // Whether the process-wide Signal session of the everyday identity is open
  // and serves identity number 0. None: not open.
  std::function<bool()> mainSessionServesZero;
  // Reads stored invite bytes whatever their validity window; none when they
  // do not parse.
  std::function<std::optional<InviteKeys>(const Blob& invite)> readInviteTimeless;
  // Spends an invite of identity 0 when it is a one-time one (its keys leave
  // the session's stores, it gets used_at, its first-contact keys go).
  std::function<Task<void>(Executor&, const std::string& inviteId)> spendInvite;
  // The draft keeper: forgets a chat's kept and waiting draft and deletes its
  // row. None: only the row is deleted.
  std::function<Task<void>(WremDb&, const std::string& chatId, bool group)> dropDraft;
  // Prepares an incoming profile photo off the interface thread; none when it
  // does not decode as a picture. None installed: no photo is taken.
  std::function<Task<std::optional<Blob>>(Blob)> photoTakeIn;
};

RowHooks& rowHooks();

}  // namespace velmo::db
