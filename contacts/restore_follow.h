#pragma once
// The follow-up of a restore. On the restoring device: the restored sessions
// of every identity are marked so that heals renew them, "pool" identities
// are retired, and each identity drops its unused one-time invites and makes
// new session pre-keys. On the peer's side: once a heal or a card shows that a
// contact set the app up again, what the contact may have lost is sent once
// more (undelivered texts, unsends and edits, group texts), at most once in
// two minutes per peer and database. Interface thread.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/not_yet.h"
#include "runtime/task.h"
#include "signal/ports.h"

namespace velmo::db {
class WremDb;
}

namespace velmo::contacts {

using RestoreDb = std::shared_ptr<db::WremDb>;

inline constexpr std::int64_t kResendGapMs = 120'000;

// Where a resend starts: at least 7 and at most 30 days back, and as far as
// since within that window.
std::int64_t resendFrom(std::int64_t nowMs, std::optional<std::int64_t> since);

// What resends need of the rows, the outbox and the group lanes.
class ResendNeeds {
 public:
  virtual ~ResendNeeds() = default;
  // Blocked in db, blocked anywhere, or the peer's key changed in db.
  virtual rt::Task<bool> blockedIn(RestoreDb db, std::string peer) = 0;
  virtual rt::Task<bool> blockedAnywhere(std::string peer) = 0;
  virtual rt::Task<bool> keyChanged(RestoreDb db, std::string peer) = 0;
  // The peer's sent, never delivered one-to-one texts since start go again: their count.
  virtual rt::Task<std::int64_t> resendUndelivered(RestoreDb db, std::string peer, std::int64_t start) = 0;
  // The unsends and edits towards the peer since since are queued again: their count.
  virtual rt::Task<std::int64_t> requeueTakenSince(RestoreDb db, std::string peer, std::int64_t since) = 0;
  virtual void bumpChat(const std::string& peer) = 0;
  virtual void runOutbox() = 0;
  // The everyday database, and the vault's while it is open (none else).
  virtual RestoreDb everyday() = 0;
  virtual RestoreDb openVault() = 0;
  virtual bool decoyDb(const RestoreDb& db) = 0;
  // The database's file name as this platform names it ("k2.db", ...).
  virtual std::string dbFileName(const RestoreDb& db) = 0;
  virtual rt::Task<std::int64_t> requeueGroupTakenSince(RestoreDb db, std::string peer, std::int64_t now,
                                                        std::int64_t since) = 0;
  // A wipe is under way, or everyday sends are held.
  virtual bool groupLanesHeld() = 0;
  virtual void runGroupControlLanes() = 0;
  virtual std::string ownId() = 0;
  virtual rt::Task<std::int64_t> oweGroupTextsAfterRestore(RestoreDb db, std::string peer, std::int64_t floor,
                                                           std::string ownId, std::int64_t now,
                                                           std::int64_t dayStart) = 0;
  virtual void advanceOwedGroupTick() = 0;
  virtual bool torReady() = 0;
  virtual void runOwedGroupLane() = 0;
  // The peer's chat is hidden in the shut vault.
  virtual rt::Task<bool> hiddenWhileShut(std::string peer) = 0;
  // Seals a resend-owed entry for the peer into the vault router's sealed inbox; true when sealed.
  virtual rt::Task<bool> sealResendOwed(std::string peer, std::int64_t now, std::optional<std::int64_t> since) = 0;
};

// The stand-in: every peer counts as blocked, so nothing is sent again.
class NotYetResendNeeds final : public ResendNeeds, public rt::NotYet {
 public:
  NotYetResendNeeds() : rt::NotYet("ResendNeeds") {}
  rt::Task<bool> blockedIn(RestoreDb, std::string) override;
  rt::Task<bool> blockedAnywhere(std::string) override;
  rt::Task<bool> keyChanged(RestoreDb, std::string) override;
  rt::Task<std::int64_t> resendUndelivered(RestoreDb, std::string, std::int64_t) override;
  rt::Task<std::int64_t> requeueTakenSince(RestoreDb, std::string, std::int64_t) override;
  void bumpChat(const std::string&) override;
  void runOutbox() override;
  RestoreDb everyday() override;
  RestoreDb openVault() override;
  bool decoyDb(const RestoreDb&) override;
  std::string dbFileName(const RestoreDb&) override;
  rt::Task<std::int64_t> requeueGroupTakenSince(RestoreDb, std::string, std::int64_t, std::int64_t) override;
  bool groupLanesHeld() override;
  void runGroupControlLanes() override;
  std::string ownId() override;
  rt::Task<std::int64_t> oweGroupTextsAfterRestore(RestoreDb, std::string, std::int64_t, std::string, std::int64_t,
                                                   std::int64_t) override;
  void advanceOwedGroupTick() override;
  bool torReady() override;
  void runOwedGroupLane() override;
  rt::Task<bool> hiddenWhileShut(std::string) override;
  rt::Task<bool> sealResendOwed(std::string, std::int64_t, std::optional<std::int64_t>) override;
};

struct ResendArgs {
  std::optional<std::int64_t> floor;
  std::optional<std::int64_t> since;
};

class Resends {
 public:
  explicit Resends(std::shared_ptr<ResendNeeds> needs) : needs_(std::move(needs)) {}

  // One-to-one resend to the peer in db. Never fails.
  rt::Task<void> resendTo(RestoreDb db, std::string peer, ResendArgs args = {});
  // The group resends of the everyday and the open vault database, then, unless
  // skipOwe, a resend owed to a chat hidden in the shut vault.
  rt::Task<void> resendGroupsAfterRestore(std::string peer, bool skipOwe, std::optional<std::int64_t> since);
  rt::Task<void> resendGroupTextsTo(RestoreDb db, std::string peer, std::optional<std::int64_t> since);
  rt::Task<void> oweResend(std::string peer, std::optional<std::int64_t> since);

 private:
  rt::Task<bool> mayResend(RestoreDb db, std::string peer);
  std::shared_ptr<ResendNeeds> needs_;
  std::map<std::string, std::int64_t> resentAt_;
  std::map<std::string, std::int64_t> groupResentAt_;
  std::map<std::string, std::int64_t> owedResendAt_;
};

// ---- the restoring side ----------------------------------------------------------------------

struct IdentityRowSeen {
  int id = 0;
  std::string kind;
  bool retired = false;
};

// What settling the identities after a restore needs of the identities and
// their Signal stores. Each call throws on failure.
class RestoreIdentities {
 public:
  virtual ~RestoreIdentities() = default;
  // Every identity row in id order (the main identity 0 included).
  virtual rt::Task<std::vector<IdentityRowSeen>> identities() = 0;
  virtual rt::Task<void> retire(int id, std::int64_t at) = 0;
  // Opens the identity's store and marks its sessions restored from the backup time.
  virtual rt::Task<void> markRestored(int id, std::optional<std::int64_t> backupTime) = 0;
  // Drops the identity's one-time invites that were never used.
  virtual rt::Task<void> dropUnusedOneTime(int id) = 0;
  virtual rt::Task<void> newSessionPreKeys(int id, std::int64_t now) = 0;
};

// The stand-in: nothing can be settled, so the follow-up stays owed.
class NotYetRestoreIdentities final : public RestoreIdentities, public rt::NotYet {
 public:
  NotYetRestoreIdentities() : rt::NotYet("RestoreIdentities") {}
  rt::Task<std::vector<IdentityRowSeen>> identities() override;
  rt::Task<void> retire(int, std::int64_t) override;
  rt::Task<void> markRestored(int, std::optional<std::int64_t>) override;
  rt::Task<void> dropUnusedOneTime(int) override;
  rt::Task<void> newSessionPreKeys(int, std::int64_t) override;
};

// True when every identity (not retired, not 0, not "pool") was marked.
// (The boot's markRestoredIdentities.)
rt::Task<bool> markRestoredIdentities(RestoreIdentities& ids, std::optional<std::int64_t> backupTime);
// True when every identity was settled. (The boot's afterRestore.)
rt::Task<bool> afterRestore(RestoreIdentities& ids);

// The vault session's cut after a restore. (signal::RestoreCuts, wholly.)
class VaultRestoreCuts final : public signal::RestoreCuts {
 public:
  rt::Task<bool> cutVaultDevices(const db::Db& vault, std::int64_t at) override;
};

}  // namespace velmo::contacts
