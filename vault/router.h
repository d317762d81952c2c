#pragma once
// The vault router: the everyday side's knowledge of the chats hidden in the
// vault, kept in the everyday database so that it is there while the vault is
// shut. It routes every arrival (everyday, the open vault, the sealed inbox or
// nowhere), answers what the receive path, the outbox and the contacts code ask
// of hidden chats, keeps the key and tomb marks and the unfinished chat moves,
// and owns the sealed inbox of arrivals for a shut vault.
//
// Questions answer from memory; every writing operation ends by reloading.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vault/router_card.h"
#include "vault/router_store.h"

namespace velmo::vault {

enum class RouteTo { everyday, vault, sealed, dropped };

inline constexpr std::int64_t kInboxMaxEntries = 5000;
inline constexpr std::int64_t kInboxMaxBytes = 104'857'600;
inline constexpr std::int64_t kInboxMaxMarkers = 2000;
inline constexpr std::int64_t kInboxKeptLongest = 500;
inline constexpr std::int64_t kListenBlockedMs = 1'296'000'000;  // 15 days

class VaultRouter {
 public:
  VaultRouter(SqlRouterStore store, std::shared_ptr<VaultSeal> sealer, std::int64_t maxEntries = kInboxMaxEntries,
              std::int64_t maxBytes = kInboxMaxBytes);

  // --- Life ---
  Task<void> load();
  Task<void> start(std::string pub);
  Task<void> retire();
  Task<void> forget();
  // id → (kind, card text)
  Task<void> recard(std::map<std::string, std::pair<std::string, std::string>> cards);
  Task<void> unlist(std::vector<std::string> ids);
  // Sets (a list name "mv" or "bk") or clears (none) the move list of a card.
  Task<void> flag(std::string chatId, std::optional<std::string> list, std::vector<std::string> paths);

  // --- Routing and questions ---
  using HiddenTest = std::function<bool(const std::string& chat)>;
  RouteTo route(const std::string& peer, std::optional<std::string> group, const HiddenTest& hidden,
                bool vaultOpen) const;
  bool keeps(const std::string& id) const;
  const RouterCard* cardOf(const std::string& id) const;
  bool blocks(const std::string& id) const;
  bool keyBlocked(const std::string& key) const;
  bool hidesKey(const std::string& key) const;
  std::map<std::string, std::string> listenFor() const;  // xpub → id
  std::map<std::string, HiddenDevices> hiddenDevices() const;
  std::vector<ChatRef> hiddenChats() const;
  std::set<std::string> ids() const;
  std::optional<std::string> hiddenByIdentity(const std::string& identityKey) const;
  bool marksUnread() const;
  std::vector<PendingMove> pending() const { return moves_; }
  bool tombed(const std::string& peer) const { return tombMarks_.count(peer) != 0; }
  bool tombedLive(const std::string& peer) const { return tombed(peer) && !orphanTombs_.count(peer); }
  bool keyBlockedUnseen(const std::string& key, bool vaultOpen) const;

  // --- Marks and queues ---
  Task<void> markKey(std::string key, bool on);
  Task<void> markTomb(std::string peer, bool on);
  Task<void> mark(std::string chatId, std::string kind, bool on);
  Task<void> remark(std::vector<std::string> keys, std::vector<std::string> peers);
  Task<void> queueTombGone(std::string peer);
  Task<std::vector<std::string>> tombsGone();
  Task<void> clearTombsGone();
  Task<void> queueSeatGone(std::string peer, std::string key);
  Task<std::vector<std::pair<std::string, std::string>>> seatsGone();
  Task<void> clearSeatsGone();

  // --- Sealed inbox ---
  Task<bool> seal(Unsealed record, std::optional<std::string> uid, std::optional<std::int64_t> part,
                  bool keep = false);
  Task<std::vector<std::pair<std::int64_t, std::optional<Unsealed>>>> openOldest(rt::SecureString key,
                                                                                 std::int64_t after);
  Task<bool> sealedHas(std::string uid, std::optional<std::int64_t> part) { return store_.inboxHas(uid, part); }
  Task<std::int64_t> sealedParts(std::string uid) { return store_.inboxParts(uid); }
  // The opening key kept inside the vault database ("priv" of its vault_meta).
  static Task<std::optional<rt::SecureString>> sealKeyIn(SqlRouterStore store);

  // --- State ---
  const std::optional<std::string>& vaultPub() const { return vaultPub_; }
  bool loaded() const { return loaded_; }
  bool sealedWaiting() const { return sealedWaiting_; }
  std::int64_t sealCount() const { return sealCount_; }
  const std::map<std::string, RouterCard>& peers() const { return peers_; }
  const std::map<std::string, std::vector<RouterCard>>& groups() const { return groups_; }
  const std::map<std::string, RouterCard>& members() const { return members_; }
  const std::set<std::string>& droppedPeers() const { return droppedPeers_; }
  const std::set<std::string>& droppedGroups() const { return droppedGroups_; }
  const std::set<std::string>& keyMarks() const { return keyMarks_; }
  const std::set<std::string>& orphanKeys() const { return orphanKeys_; }
  SqlRouterStore& store() { return store_; }

 private:
  Task<bool> trim();
  Task<std::map<std::string, db::Row>> rowsById();

  SqlRouterStore store_;
  std::shared_ptr<VaultSeal> sealer_;
  std::int64_t maxEntries_;
  std::int64_t maxBytes_;
  std::map<std::string, RouterCard> peers_;
  std::map<std::string, std::vector<RouterCard>> groups_;
  std::map<std::string, RouterCard> members_;
  std::set<std::string> droppedPeers_, droppedGroups_, keyMarks_, tombMarks_, orphanKeys_, orphanTombs_;
  std::vector<PendingMove> moves_;
  std::optional<std::string> vaultPub_;
  bool loaded_ = false;
  bool sealedWaiting_ = false;
  std::int64_t sealCount_ = 0;
};

// Trims and lower-cases a key for the marks.
std::string markKeyText(const std::string& key);

// The process-wide router over the everyday database, sealing through the core.
VaultRouter& vaultRouter();
// Tests: a fresh process-wide router (over the current everyday database).
void resetVaultRouterForTesting();

// Empties the router's tables of a database copy and removes the sessions,
// identities, restarts and drafts of the hidden chats it names; the ids scrubbed.
Task<std::set<std::string>> scrubHidden(Db handle);

}  // namespace velmo::vault
