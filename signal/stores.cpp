#include "signal/stores.h"

#include <algorithm>
#include <stdexcept>

#include "runtime/clock.h"
#include "runtime/encoding.h"
#include "signal/ports.h"

namespace velmo::signal {

namespace {

std::int64_t storeNowMs() { return rt::appClock().nowMs(); }

db::Blob blobOf(const Secret& b) { return db::Blob(b.data(), b.data() + b.size()); }
db::Blob blobOf(const Bytes& b) { return db::Blob(b.begin(), b.end()); }

// Takes a secret blob out of a row the caller owns, zeroing the row's copy.
Secret takeSecret(const db::Row& row, std::string_view col) {
  const db::Blob* b = row[col].blob();
  if (!b) return Secret();
  Secret out(b->data(), b->size());
  rt::secureZero(const_cast<db::Blob&>(*b));
  return out;
}
Bytes bytesOf(const db::Row& row, std::string_view col) {
  const db::Blob* b = row[col].blob();
  return b ? Bytes(b->begin(), b->end()) : Bytes();
}

// Zeroes the blobs of statement arguments once the statement has run.
void wipe(db::Args& args) {
  for (auto& v : args) {
    if (const db::Blob* b = v.blob()) rt::secureZero(const_cast<db::Blob&>(*b));
  }
}

}  // namespace

bool isDevAddress(std::string_view address) { return address.substr(0, 4) == "dev:"; }

void checkPrefix(const std::string& prefix) {
  if (prefix != "" && prefix != "dev_") throw std::invalid_argument("a Signal table prefix is \"\" or \"dev_\"");
}

// --- ById ---------------------------------------------------------------------------

Task<std::optional<Secret>> ById::load(std::uint32_t id) {
  const std::string sql = "SELECT record FROM " + table_ + " WHERE ident = ? AND id = ? LIMIT 1";
  db::Args args{ident_, std::int64_t(id)};
  db::Rows rows = co_await ex_->query(sql, args);
  if (rows.empty()) co_return std::nullopt;
  co_return takeSecret(rows[0], "record");
}

Task<bool> ById::contains(std::uint32_t id) {
  const std::string sql = "SELECT id FROM " + table_ + " WHERE ident = ? AND id = ? LIMIT 1";
  db::Args args{ident_, std::int64_t(id)};
  db::Rows rows = co_await ex_->query(sql, args);
  co_return !rows.empty();
}

Task<std::vector<std::uint32_t>> ById::ids() {
  const std::string sql = "SELECT id FROM " + table_ + " WHERE ident = ?";
  db::Args args{ident_};
  db::Rows rows = co_await ex_->query(sql, args);
  std::vector<std::uint32_t> out;
  for (const auto& r : rows) out.push_back(static_cast<std::uint32_t>(r["id"].intOr(0)));
  co_return out;
}

Task<void> ById::put(std::vector<std::pair<std::string, db::Value>> cols) {
  std::string names = "ident";
  db::Args args{ident_};
  for (auto& [name, value] : cols) {
    names += ", " + name;
    args.push_back(std::move(value));
  }
  const std::string sql = "INSERT OR REPLACE INTO " + table_ + " (" + names + ") VALUES (" +
                          db::placeholders(args.size()) + ")";
  co_await ex_->execute(sql, args);
  wipe(args);
}

Task<void> ById::drop(std::uint32_t id) {
  const std::string sql = "DELETE FROM " + table_ + " WHERE ident = ? AND id = ?";
  db::Args args{ident_, std::int64_t(id)};
  co_await ex_->execute(sql, args);
}

// --- one-time pre-keys ---------------------------------------------------------------

Task<void> LsPreKeyStore::store(std::uint32_t id, const Secret& record) {
  std::vector<std::pair<std::string, db::Value>> cols{{"id", std::int64_t(id)}, {"record", blobOf(record)}};
  co_await put(std::move(cols));
}

Task<void> LsPreKeyStore::remove(std::uint32_t id) {
  if (id == kInvitePreKeyId) co_return;  // the invite pre-key stays for every peer of the older links
  co_await drop(id);
}

Task<void> LsPreKeyStore::dropInvite() { co_await drop(kInvitePreKeyId); }

Task<void> LsPreKeyStore::replaceInvite(const Secret& record) { co_await store(kInvitePreKeyId, record); }

// --- signed pre-keys ----------------------------------------------------------------

Task<void> LsSignedPreKeyStore::store(std::uint32_t id, const Secret& record,
                                      std::optional<std::int64_t> createdAt, std::string inviteId, std::string use) {
  std::vector<std::pair<std::string, db::Value>> cols{{"id", std::int64_t(id)},
                                                      {"record", blobOf(record)},
                                                      {"created_at", createdAt.value_or(storeNowMs())},
                                                      {"use", std::move(use)},
                                                      {"invite_id", std::move(inviteId)}};
  co_await put(std::move(cols));
}

// --- post-quantum pre-keys ------------------------------------------------------------

Task<void> LsKyberPreKeyStore::store(std::uint32_t id, const Secret& record,
                                     std::optional<std::int64_t> createdAt, std::string inviteId, bool lastResort,
                                     std::string use) {
  std::vector<std::pair<std::string, db::Value>> cols{{"id", std::int64_t(id)},
                                                      {"record", blobOf(record)},
                                                      {"last_resort", lastResort ? 1 : 0},
                                                      {"created_at", createdAt.value_or(storeNowMs())},
                                                      {"use", std::move(use)},
                                                      {"invite_id", std::move(inviteId)}};
  co_await put(std::move(cols));
}

Task<void> LsKyberPreKeyStore::remove(std::uint32_t id) {
  co_await drop(id);
  db::Args args{ident_, std::int64_t(id)};
  const std::string a = "DELETE FROM " + used_ + " WHERE ident = ? AND kyber_id = ?";
  co_await ex_->execute(a, args);
  const std::string b = "DELETE FROM " + reads_ + " WHERE ident = ? AND kyber_id = ?";
  co_await ex_->execute(b, args);
}

Task<std::optional<std::string>> LsKyberPreKeyStore::useOf(std::uint32_t id) {
  const std::string sql = "SELECT use FROM " + table_ + " WHERE ident = ? AND id = ? LIMIT 1";
  db::Args args{ident_, std::int64_t(id)};
  db::Rows rows = co_await ex_->query(sql, args);
  if (rows.empty()) co_return std::nullopt;
  co_return rows[0]["use"].text();
}

Task<bool> LsKyberPreKeyStore::isLastResort(std::uint32_t id) {
  const std::string sql = "SELECT last_resort FROM " + table_ + " WHERE ident = ? AND id = ? LIMIT 1";
  db::Args args{ident_, std::int64_t(id)};
  db::Rows rows = co_await ex_->query(sql, args);
  co_return !rows.empty() && rows[0]["last_resort"].intOr(0) == 1;
}

Task<void> LsKyberPreKeyStore::markUsed(std::uint32_t kyberId, std::uint32_t signedId, const Bytes& baseKey) {
  const bool lastResort = co_await isLastResort(kyberId);
  if (!lastResort) {
    co_await drop(kyberId);  // a one-time key goes at its first use; its marks stay
    co_return;
  }
  const std::string sql = "INSERT OR IGNORE INTO " + used_ + " (ident, kyber_id, signed_id, base_key) VALUES (?, ?, ?, ?)";
  db::Args args{ident_, std::int64_t(kyberId), std::int64_t(signedId), blobOf(baseKey)};
  co_await ex_->execute(sql, args);
}

Task<bool> LsKyberPreKeyStore::wasUsed(std::uint32_t kyberId, const Bytes& baseKey) {
  const std::string sql = "SELECT 1 FROM " + used_ + " WHERE ident = ? AND kyber_id = ? AND base_key = ? LIMIT 1";
  db::Args args{ident_, std::int64_t(kyberId), blobOf(baseKey)};
  db::Rows rows = co_await ex_->query(sql, args);
  co_return !rows.empty();
}

Task<void> LsKyberPreKeyStore::markRead(std::uint32_t kyberId, const Bytes& opener) {
  const std::string sql = "INSERT OR IGNORE INTO " + reads_ + " (ident, kyber_id, opener) VALUES (?, ?, ?)";
  db::Args args{ident_, std::int64_t(kyberId), blobOf(opener)};
  co_await ex_->execute(sql, args);
}

Task<bool> LsKyberPreKeyStore::wasRead(std::uint32_t kyberId, const Bytes& opener) {
  const std::string sql = "SELECT 1 FROM " + reads_ + " WHERE ident = ? AND kyber_id = ? AND opener = ? LIMIT 1";
  db::Args args{ident_, std::int64_t(kyberId), blobOf(opener)};
  db::Rows rows = co_await ex_->query(sql, args);
  co_return !rows.empty();
}

// --- sessions -----------------------------------------------------------------------

Task<std::optional<Secret>> LsSessionStore::load(std::string address, std::int64_t deviceId) {
  const std::string sql = "SELECT record FROM " + table_ + " WHERE ident = ? AND address = ? AND device_id = ? LIMIT 1";
  db::Args args{ident_, address, deviceId};
  db::Rows rows = co_await ex_->query(sql, args);
  if (rows.empty()) co_return std::nullopt;
  co_return takeSecret(rows[0], "record");
}

Task<void> LsSessionStore::store(std::string address, const Secret& record, std::int64_t deviceId) {
  const std::string sql = "INSERT OR REPLACE INTO " + table_ + " (ident, address, device_id, record) VALUES (?, ?, ?, ?)";
  db::Args args{ident_, address, deviceId, blobOf(record)};
  co_await ex_->execute(sql, args);
  wipe(args);
}

Task<bool> LsSessionStore::contains(std::string address, std::int64_t deviceId) {
  const std::string sql = "SELECT 1 FROM " + table_ + " WHERE ident = ? AND address = ? AND device_id = ? LIMIT 1";
  db::Args args{ident_, address, deviceId};
  db::Rows rows = co_await ex_->query(sql, args);
  co_return !rows.empty();
}

Task<void> LsSessionStore::remove(std::string address, std::int64_t deviceId) {
  const std::string sql = "DELETE FROM " + table_ + " WHERE ident = ? AND address = ? AND device_id = ?";
  db::Args args{ident_, address, deviceId};
  co_await ex_->execute(sql, args);
}

Task<std::vector<std::int64_t>> LsSessionStore::subDeviceSessions(std::string address) {
  const std::string sql = "SELECT device_id FROM " + table_ + " WHERE ident = ? AND address = ?";
  db::Args args{ident_, address};
  db::Rows rows = co_await ex_->query(sql, args);
  std::vector<std::int64_t> out;
  for (const auto& r : rows) out.push_back(r["device_id"].intOr(0));
  co_return out;
}

Task<std::vector<std::pair<std::string, Secret>>> LsSessionStore::all() {
  const std::string sql = "SELECT address, record FROM " + table_ + " WHERE ident = ?";
  db::Args args{ident_};
  db::Rows rows = co_await ex_->query(sql, args);
  std::vector<std::pair<std::string, Secret>> out;
  for (const auto& r : rows) out.emplace_back(r["address"].text(), takeSecret(r, "record"));
  co_return out;
}

Task<std::vector<std::string>> LsSessionStore::allSessionAddresses() {
  const std::string sql = "SELECT address FROM " + table_ + " WHERE ident = ?";
  db::Args args{ident_};
  db::Rows rows = co_await ex_->query(sql, args);
  std::vector<std::string> out;
  for (const auto& r : rows) {
    const std::string& a = r["address"].text();
    if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
  }
  co_return out;
}

// --- peers' identity keys --------------------------------------------------------------

Task<std::optional<Bytes>> LsIdentityStore::getIdentity(std::string address) {
  const std::string sql = "SELECT identity_key FROM " + table_ + " WHERE ident = ? AND address = ? LIMIT 1";
  db::Args args{ident_, address};
  db::Rows rows = co_await ex_->query(sql, args);
  if (rows.empty()) co_return std::nullopt;
  co_return bytesOf(rows[0], "identity_key");
}

Task<bool> LsIdentityStore::saw(std::string address, Bytes key) {
  const std::string put = "INSERT OR REPLACE INTO " + table_ + " (ident, address, identity_key) VALUES (?, ?, ?)";
  if (isDevAddress(address)) {
    // A developers chat takes only its built-in card's key, and never touches contacts.
    std::optional<Bytes> card = ports().devLane->pinnedIdentity(address.substr(4));
    if (card && *card == key) {
      db::Args args{ident_, address, blobOf(key)};
      co_await ex_->execute(put, args);
    }
    co_return false;
  }
  const std::optional<Bytes> stored = co_await getIdentity(address);
  const bool changed = stored && *stored != key;
  if (changed) {
    db::Args args{address};
    co_await ex_->execute("UPDATE contacts SET key_changed = 1, verified = 0 WHERE wrem_id = ?", args);
  }
  if (stored && !changed) co_return false;
  db::Args args{ident_, address, blobOf(key)};
  co_await ex_->execute(put, args);
  co_await unverifyOtherKey(address, key);
  if (address != kPendingBackPair) ports().keyHolds->stored();
  co_return changed;
}

Task<void> LsIdentityStore::unverifyOtherKey(const std::string& address, const Bytes& key) {
  const ByteView k = key.size() == 33 ? ByteView(key).subspan(1) : ByteView(key);
  const std::string hex = rt::toHex(k);
  db::Args args{address};
  db::Rows rows = co_await ex_->query("SELECT verified, verified_key FROM contacts WHERE wrem_id = ? LIMIT 1", args);
  if (rows.empty()) co_return;
  const bool verified = rows[0]["verified"].intOr(0) == 1;
  std::optional<std::string> vk = rows[0]["verified_key"].asText();
  if (vk) std::transform(vk->begin(), vk->end(), vk->begin(), [](unsigned char c) { return std::tolower(c); });
  if (verified && (!vk || *vk != hex)) {
    co_await ex_->execute("UPDATE contacts SET verified = 0 WHERE wrem_id = ?", args);
  }
}

std::optional<Bytes> LsIdentityStore::pinnedFor(const std::string& address) const {
  if (!isDevAddress(address)) return std::nullopt;
  std::optional<Bytes> card = ports().devLane->pinnedIdentity(address.substr(4));
  if (!card) throw LsError(7);
  return card;
}

Task<void> LsIdentityStore::removePeerIdentity(std::string address) {
  const std::string sql = "DELETE FROM " + table_ + " WHERE ident = ? AND address = ?";
  db::Args args{ident_, address};
  co_await ex_->execute(sql, args);
}

}  // namespace velmo::signal
