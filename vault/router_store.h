#pragma once
// The router's rows in one database (hidden_chats, vault_meta, vault_inbox), the
// vault_meta functions other code uses on any database, the sealing interface,
// and the sealed record of an arrival kept for a shut vault.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/db/sql.h"
#include "runtime/secure.h"
#include "runtime/task.h"
#include "vault/router_card.h"

namespace velmo::vault {

using db::Db;
using rt::Task;

// An arrival kept for a shut vault.
struct Unsealed {
  std::string from;      // sender peer id
  std::string wire;      // the plaintext envelope, "" for a marker
  bool backPair = false;
  std::int64_t at = 0;   // arrival time, ms
  bool resend = false;
  std::optional<std::int64_t> resendRef;
  std::optional<std::int64_t> wrappedAt;
  std::optional<std::pair<std::int64_t, std::int64_t>> reached;
  bool keyChanged = false;
  std::optional<std::string> receipt;
  std::optional<std::string> blockedDrop;
  std::optional<std::string> deviceTag;
  bool fromDevice = false;
  bool operator==(const Unsealed&) const = default;
};

// The sealed record's JSON text ("f", "w", "bp", "at", then the set members in
// the order "rs", "kc", "rc", "rf", "a", "bd", "dt", "fd", "rl", "rh").
std::string sealedRecordJson(const Unsealed& u);
// An opened entry (base64 of the UTF-8 JSON text), or none.
std::optional<Unsealed> unsealedOf(const std::optional<rt::SecureString>& opened);

// Sealing to the vault's key and opening with it.
class VaultSeal {
 public:
  virtual ~VaultSeal() = default;
  virtual Task<std::optional<std::string>> seal(std::string key, std::string text) = 0;
  virtual Task<std::vector<std::optional<rt::SecureString>>> openMany(rt::SecureString key,
                                                                      std::vector<std::string> items) = 0;
};
// Through the native core.
class EngineSeal final : public VaultSeal {
 public:
  Task<std::optional<std::string>> seal(std::string key, std::string text) override;
  Task<std::vector<std::optional<rt::SecureString>>> openMany(rt::SecureString key,
                                                              std::vector<std::string> items) override;
};
// Opens nothing (where nothing is sealed).
class NoSeal final : public VaultSeal {
 public:
  Task<std::optional<std::string>> seal(std::string, std::string) override { return rt::ready(std::optional<std::string>()); }
  Task<std::vector<std::optional<rt::SecureString>>> openMany(rt::SecureString, std::vector<std::string> items) override;
};

struct InboxSize {
  std::int64_t id = 0;
  std::int64_t bytes = 0;
  std::optional<std::int64_t> part;
};

class SqlRouterStore {
 public:
  using DbFn = std::function<Task<Db>()>;
  explicit SqlRouterStore(DbFn db) : db_(std::move(db)) {}
  static SqlRouterStore over(Db handle);

  Task<db::Rows> hidden();
  Task<void> putHidden(std::string chatId, std::string kind, std::string card, std::int64_t at);
  Task<void> deleteHidden(std::string chatId);
  Task<std::optional<std::string>> meta(std::string k);
  Task<void> putMeta(std::string k, std::optional<std::string> v);
  Task<void> inboxAdd(std::optional<std::string> uid, std::optional<std::int64_t> part, db::Blob sealed,
                      std::int64_t at);
  Task<std::vector<InboxSize>> inboxSizes();
  Task<void> inboxDelete(std::int64_t id);
  Task<std::int64_t> inboxCount();
  Task<bool> inboxHas(std::string uid, std::optional<std::int64_t> part);
  Task<std::int64_t> inboxParts(std::string uid);
  Task<void> inboxClear();
  Task<db::Rows> inboxOldest(std::int64_t after);

 private:
  DbFn db_;
};

// vault_meta functions on any database or transaction ("main", or "v" for an
// attached vault).
namespace router_rows {
inline constexpr const char* kMain = "main";
inline constexpr const char* kVaultSchema = "v";
Task<std::optional<std::string>> meta(db::Executor& ex, std::string k, std::string schema = kMain);
Task<void> putMeta(db::Executor& ex, std::string k, std::optional<std::string> v, std::string schema = kMain);
Task<bool> tidyOwed(db::Executor& ex);
Task<void> tidyDone(db::Executor& ex);
Task<void> oweTidy(db::Executor& ex);
Task<void> put(db::Executor& ex, std::string chatId, std::string kind, std::string card, std::int64_t at);
Task<void> remove(db::Executor& ex, std::string chatId);
}  // namespace router_rows

// The ids of peers, groups and gone entries in hidden_chats (empty without the table).
Task<std::set<std::string>> hiddenChatIds(db::Executor& ex);

}  // namespace velmo::vault
