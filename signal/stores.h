#pragma once
// The Signal stores of one identity in the container database: peers' identity
// keys, sessions, one-time, signed and post-quantum pre-keys, and the use and
// read marks of post-quantum pre-keys. Every row carries the identity number;
// table names carry the store's prefix ("" or "dev_"). The stores keep no cache
// and never call the library: records are the library's opaque bytes. A peer
// key stored or replaced is told to the KeyHolds port; a developers chat's
// pinned key comes from the DevLane port.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/db/sql.h"
#include "runtime/secure.h"
#include "runtime/task.h"
#include "signal_ffi/velmo_signal.h"

namespace velmo::signal {

using rt::Task;

inline constexpr std::uint32_t kInvitePreKeyId = 999999;
inline constexpr const char* kPendingBackPair = "_pending_back_pair_";


bool isDevAddress(std::string_view address);  // begins with "dev:"

// The one-time, signed and post-quantum pre-key stores share this base.
class ById {
 public:
  Task<std::optional<Secret>> load(std::uint32_t id);
  Task<bool> contains(std::uint32_t id);
  Task<std::vector<std::uint32_t>> ids();
  const std::string& table() const { return table_; }

 protected:
  ById(db::Executor& ex, int ident, std::string table) : ex_(&ex), ident_(ident), table_(std::move(table)) {}
  // Insert or replace: the given columns and `ident`.
  Task<void> put(std::vector<std::pair<std::string, db::Value>> cols);
  Task<void> drop(std::uint32_t id);
  db::Executor* ex_;
  int ident_;
  std::string table_;
};

class LsPreKeyStore : public ById {
 public:
  LsPreKeyStore(db::Executor& ex, int ident, const std::string& prefix) : ById(ex, ident, prefix + "prekeys") {}
  Task<void> store(std::uint32_t id, const Secret& record);
  Task<void> remove(std::uint32_t id);  // never the invite pre-key 999999
  Task<void> dropInvite();
  Task<void> replaceInvite(const Secret& record);
};

class LsSignedPreKeyStore : public ById {
 public:
  LsSignedPreKeyStore(db::Executor& ex, int ident, const std::string& prefix)
      : ById(ex, ident, prefix + "signed_prekeys") {}
  Task<void> store(std::uint32_t id, const Secret& record, std::optional<std::int64_t> createdAt = {},
                   std::string inviteId = "", std::string use = "invite");
  Task<void> remove(std::uint32_t id) { return drop(id); }
};

class LsKyberPreKeyStore : public ById {
 public:
  LsKyberPreKeyStore(db::Executor& ex, int ident, const std::string& prefix)
      : ById(ex, ident, prefix + "kyber_prekeys"), used_(prefix + "kyber_used"), reads_(prefix + "opener_reads") {}
  Task<void> store(std::uint32_t id, const Secret& record, std::optional<std::int64_t> createdAt = {},
                   std::string inviteId = "", bool lastResort = false, std::string use = "invite");
  Task<void> remove(std::uint32_t id);  // with its use and read marks
  Task<std::optional<std::string>> useOf(std::uint32_t id);
  Task<bool> isLastResort(std::uint32_t id);
  // A last-resort key gets a use mark; a one-time key is deleted.
  Task<void> markUsed(std::uint32_t kyberId, std::uint32_t signedId, const Bytes& baseKey);
  Task<bool> wasUsed(std::uint32_t kyberId, const Bytes& baseKey);
  Task<void> markRead(std::uint32_t kyberId, const Bytes& opener);
  Task<bool> wasRead(std::uint32_t kyberId, const Bytes& opener);

 private:
  std::string used_, reads_;
};

class LsSessionStore {
 public:
  LsSessionStore(db::Executor& ex, int ident, const std::string& prefix)
      : ex_(&ex), ident_(ident), table_(prefix + "sessions") {}
  Task<std::optional<Secret>> load(std::string address, std::int64_t deviceId = 1);
  Task<void> store(std::string address, const Secret& record, std::int64_t deviceId = 1);
  Task<bool> contains(std::string address, std::int64_t deviceId = 1);
  Task<void> remove(std::string address, std::int64_t deviceId = 1);
  Task<std::vector<std::int64_t>> subDeviceSessions(std::string address);
  Task<std::vector<std::pair<std::string, Secret>>> all();
  Task<std::vector<std::string>> allSessionAddresses();

 private:
  db::Executor* ex_;
  int ident_;
  std::string table_;
};

class LsIdentityStore {
 public:
  LsIdentityStore(db::Executor& ex, int ident, const std::string& prefix)
      : ex_(&ex), ident_(ident), table_(prefix + "peer_identities") {}
  Task<std::optional<Bytes>> getIdentity(std::string address);
  // Records a seen key; true when it replaced a different stored key.
  Task<bool> saw(std::string address, Bytes key);
  // The key a developers chat must show (LsError 7 for an unknown card); none
  // for every other address.
  std::optional<Bytes> pinnedFor(const std::string& address) const;
  Task<void> removePeerIdentity(std::string address);

 private:
  Task<void> unverifyOtherKey(const std::string& address, const Bytes& key);
  db::Executor* ex_;
  int ident_;
  std::string table_;
};

// The prefixes a store may use.
void checkPrefix(const std::string& prefix);

}  // namespace velmo::signal
