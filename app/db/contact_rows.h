#pragma once
// Contact rows: what one container database knows about people (contacts, keys
// and key checks, acknowledgements, vouches, shield findings, hellos, the own
// identity), plus message requests and the removal of chats.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/db/rows_base.h"

namespace velmo::db {

// Gives the key held for a peer from outside this database (the vault asks the
// everyday identity store); "unread" when that could not be read.
using IdentitySource = std::function<Task<std::optional<std::string>>(const std::string& peer)>;

struct HeldChats {
  std::set<std::string> groups;
  std::map<std::string, bool> people;  // wrem_id → accepted
};

struct HealLine {
  std::int64_t at = 0;
  std::int64_t kind = 0;
};

// Helpers on an open database or transaction.
Task<std::optional<std::string>> heldKeyHexIn(Executor& ex, std::string_view peer,
                                              const std::optional<std::string>& xpub, const IdentitySource* source);
Task<Rows> verifiedNowIn(Executor& ex, Rows rows, std::string_view idColumn, const IdentitySource* source);
Task<bool> keyHeldIn(Executor& ex, std::string_view peer, const IdentitySource* source, bool heal = true);
Task<bool> markVerifiedIn(Executor& ex, std::string_view peer, bool on, const IdentitySource* source,
                          std::string_view key);
Task<std::optional<std::int64_t>> healHoldOf(Executor& ex, std::string_view peer);
Task<void> dropHealHold(Executor& ex, std::string_view peer);
Task<std::vector<HealLine>> healLinesOf(Executor& ex, std::string_view peer);
Task<std::string> notifTagIn(Executor& ex, std::string_view chat);
Task<std::optional<std::string>> notifTagOfIn(Executor& ex, std::string_view chat);
Task<bool> droppedIn(Executor& ex, std::string_view peer, std::string_view uid);
Task<std::int64_t> noteBlockedDropIn(Executor& ex, std::string_view peer, std::string_view uid, std::int64_t now,
                                     std::int64_t lastPrune);
Task<std::optional<std::string>> atmosphereOf(Executor& ex, std::string_view peer);
Task<std::set<std::string>> supportIdsIn(Executor& ex);
// Bytes from consecutive pairs of hex digits; a single trailing digit is
// ignored; a pair that is not hex throws FormatError.
Blob hexBytes(std::string_view text);

class ContactRows : protected RowsBase {
 public:
  // Contact record.
  Task<void> upsertContact(std::string_view id, std::string_view onion, std::string_view xpub, int accepted,
                           bool owe = false);
  Task<void> upsertContactStub(std::string_view id, std::string_view onion, std::string_view xpub);
  Task<void> setContactXPub(std::string_view id, std::string_view xpub);
  Task<void> fillOnion(std::string_view id, std::string_view onion);
  Task<void> setPeerBundle(std::string_view id, std::string_view bundle);
  Task<void> setNickname(std::string_view id, std::optional<std::string_view> name);
  Task<void> setNote(std::string_view id, std::optional<std::string_view> note);
  Task<void> setContactAvatar(std::string_view id, std::optional<std::int64_t> avatar);
  Task<void> setContactBadge(std::string_view id, std::optional<std::string_view> badge);
  Task<void> setNameCheck(std::string_view id, std::int64_t value);
  Task<void> setArchived(std::string_view id, bool on);
  Task<void> setMuted(std::string_view id, bool on);
  Task<void> setContactPinned(std::string_view id, bool on);
  Task<void> markBackPaired(std::string_view id);
  // With a peer, only that peer's one-to-one rows of the uid.
  Task<void> setPowNonce(std::string_view uid, std::int64_t nonce, std::optional<std::string_view> peer = std::nullopt);
  Task<std::optional<std::int64_t>> powNonceOf(std::string_view uid,
                                               std::optional<std::string_view> peer = std::nullopt);

  // Keys, verification and holds.
  Task<void> setKeyChanged(std::string_view id, bool changed);
  Task<void> acceptNewKey(std::string_view id);
  Task<bool> setVerified(std::string_view id, bool on, std::string_view key);
  Task<bool> keyChanged(std::string_view id);
  Task<bool> isVerified(std::string_view id);
  Task<std::optional<std::string>> heldKey(std::string_view id);
  Task<bool> keyHeld(std::string_view id);
  Task<std::optional<std::int64_t>> healHold(std::string_view id);
  Task<void> releaseHealHold(std::string_view id);
  Task<std::vector<HealLine>> healLines(std::string_view id);

  // Acceptance acknowledgement.
  Task<void> setAckOwed(std::string_view id, bool owed);
  Task<bool> isAckOwed(std::string_view id);
  Task<std::vector<std::string>> ackOwed();
  Task<void> loseAck(std::string_view id);
  Task<bool> ackLost(std::string_view id);
  Task<bool> retryAck(std::string_view id);

  // Reads.
  Task<std::optional<Row>> getContact(std::string_view id);
  Task<Rows> contacts();
  Task<bool> isAccepted(std::string_view id);
  Task<bool> isBackPaired(std::string_view id);
  Task<bool> isMuted(std::string_view id);
  Task<std::optional<std::string>> contactXPub(std::string_view id);
  Task<std::int64_t> countMessagesFrom(std::string_view id);
  Task<std::int64_t> countMessagesTo(std::string_view id);
  Task<bool> hasViaDev(std::string_view id);
  Task<bool> inAnyGroup(std::string_view id);
  Task<HeldChats> heldChats();

  // Vouches, shield, hellos.
  Task<void> addVouch(std::string_view id, std::string_view voucher, std::optional<std::string_view> note,
                      std::optional<std::int64_t> at);
  Task<bool> isVouched(std::string_view id);
  Task<Rows> vouchesFor(std::string_view id);
  Task<void> setShield(std::string_view id, std::string_view headline, const std::vector<std::string>& lines);
  Task<std::optional<Row>> shieldFor(std::string_view id);
  Task<void> dismissShield(std::string_view id);
  Task<void> oweHello(std::string_view peer, std::string_view inviteId, std::string_view fc);

  // Own identity.
  Task<void> saveIdentity(std::string_view id, const rt::SecureString& edPriv, const rt::SecureString& xPrivHex);
  // The identity row; "ed_priv" and "x_priv" are secrets (take them with
  // Row::takeSecret).
  Task<std::optional<Row>> loadIdentity();

  // Message requests and removing chats.
  Task<Rows> askedRequests();
  Task<Rows> requestsInbox();
  Task<std::int64_t> pendingRequestCount();
  Task<bool> askedBefore(std::string_view id);
  Task<Rows> pendingRequests();
  Task<Rows> parkedRequests();
  Task<Rows> vouchedPending();
  Task<void> acceptRequest(std::string_view id);
  Task<void> unparkIfArchived(std::string_view id);
  Task<void> declineRequest(std::string_view id);
  Task<void> forgetRequest(std::string_view id);
  Task<void> deleteConversation(std::string_view id);
  Task<void> forgetName(std::string_view id);

  // The identity source of this database (set for the vault container).
  const IdentitySource* identitySource() const;

 protected:
  explicit ContactRows(WremDb& db) : RowsBase(db) {}
  Task<void> inLane(std::string_view peer, std::function<Task<void>()> work);
};

}  // namespace velmo::db
