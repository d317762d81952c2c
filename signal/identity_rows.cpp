#include "signal/identity_rows.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "app/db/migrations.h"
#include "app/db/new_ids.h"
#include "runtime/clock.h"
#include "runtime/encoding.h"
#include "runtime/native_text.h"

namespace velmo::signal {

namespace {
constexpr char kKeyNumberDomain[] = "velmo-key-number-v1";
static_assert(sizeof kKeyNumberDomain - 1 == 19);
}  // namespace

IdentityRow IdentityRow::of(const db::Row& row) {
  if (!row["created_at"].isInt()) throw std::invalid_argument("identity row: created_at is not an integer");
  for (const char* col : {"name", "about"}) {
    const db::Value& v = row[col];
    if (!v.isNull() && !v.isText()) throw std::invalid_argument(std::string("identity row: ") + col + " is not a text");
  }
  IdentityRow r;
  r.id = row["id"].intOr(0);
  r.kind = row["kind"].text();
  if (const db::Blob* b = row["x_priv"].blob()) {
    r.xPriv = Secret(b->data(), b->size());
    rt::secureZero(const_cast<db::Blob&>(*b));
  }
  r.regId = row["reg_id"].intOr(0);
  r.retiredAt = row["retired_at"].asInt();
  r.photo = row["photo"].asInt();
  return r;
}

Task<std::optional<IdentityRow>> identityRow(db::Executor& ex, std::int64_t ident) {
  db::Args args{ident};
  db::Rows rows = co_await ex.query(
      "SELECT id, kind, x_priv, reg_id, created_at, retired_at, name, photo, about FROM identities WHERE id = ? LIMIT 1",
      args);
  if (rows.empty()) co_return std::nullopt;
  co_return IdentityRow::of(rows[0]);
}

Task<std::vector<IdentityRow>> identityRows(db::Executor& ex) {
  db::Rows rows = co_await ex.query(
      "SELECT id, kind, x_priv, reg_id, created_at, retired_at, name, photo, about FROM identities ORDER BY id");
  std::vector<IdentityRow> out;
  for (const auto& r : rows) out.push_back(IdentityRow::of(r));
  co_return out;
}

Task<void> putMainIdentity(db::Executor& ex, const Secret& xPriv, std::optional<std::int64_t> regId) {
  db::Rows old = co_await ex.query("SELECT x_priv, photo FROM identities WHERE id = 0");
  if (!old.empty()) {
    const db::Blob* b = old[0]["x_priv"].blob();
    const bool same = b && rt::constantTimeEqual(ByteView(*b), xPriv.span());
    if (b) rt::secureZero(const_cast<db::Blob&>(*b));
    if (same) co_return;
  }
  db::Value photo = old.empty() ? db::Value() : old[0]["photo"];
  db::Args args{db::Blob(xPriv.data(), xPriv.data() + xPriv.size()), regId.value_or(newRegistrationId()),
                rt::appClock().nowMs(), photo};
  co_await ex.execute(
      "INSERT OR REPLACE INTO identities (id, kind, x_priv, reg_id, created_at, photo) VALUES (0, 'face', ?, ?, ?, ?)",
      args);
  rt::secureZero(const_cast<db::Blob&>(*args[0].blob()));
}

std::int64_t newRegistrationId() { return db::newRegistrationId(); }

std::optional<std::string> identityKeyHex(std::string_view xpubHex) {
  if (xpubHex.size() != 64) return std::nullopt;
  std::string out = "05";
  for (char c : xpubHex) {
    const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!((l >= '0' && l <= '9') || (l >= 'a' && l <= 'f'))) return std::nullopt;
    out.push_back(l);
  }
  return out;
}

Task<void> claimContactKeys(db::Executor& ex, std::optional<std::string> only) {
  std::optional<std::string_view> o;
  if (only) o = *only;
  co_await db::claimContactKeys(ex, o);
}

Task<PairRow> pairOf(db::Executor& ex, std::int64_t ident, std::string peer) {
  db::Args args{ident, peer};
  db::Rows rows = co_await ex.query(
      "SELECT conv, seed FROM pairs WHERE ident = ? AND peer = ? AND their_device = 1 AND my_device = 1 LIMIT 1", args);
  PairRow p;
  if (rows.empty()) co_return p;
  p.conv = static_cast<int>(rows[0]["conv"].intOr(3));
  if (const db::Blob* s = rows[0]["seed"].blob()) p.seed = Bytes(s->begin(), s->end());
  co_return p;
}

Task<void> putSeededPair(db::Executor& txn, std::int64_t ident, std::string peer, Bytes seed) {
  if (seed.size() != 32) throw std::invalid_argument("a seed is 32 bytes");
  db::Args key{ident, peer};
  db::Rows rows = co_await txn.query(
      "SELECT 1 FROM pairs WHERE ident = ? AND peer = ? AND their_device = 1 AND my_device = 1 LIMIT 1", key);
  if (!rows.empty()) throw StateError("the pair has its addresses already");
  db::Args args{ident, peer, db::Blob(seed.begin(), seed.end())};
  co_await txn.execute(
      "INSERT INTO pairs (ident, peer, their_device, my_device, conv, seed) VALUES (?, ?, 1, 1, 4, ?)", args);
}

Task<std::map<std::string, Secret>> fcKeysOf(db::Executor& ex, std::int64_t ident) {
  db::Args args{ident};
  db::Rows rows = co_await ex.query("SELECT invite_id, sk FROM fc_keys WHERE ident = ? AND retired_at IS NULL", args);
  std::map<std::string, Secret> out;
  for (const auto& r : rows) {
    if (const db::Blob* b = r["sk"].blob()) {
      out[r["invite_id"].text()] = Secret(b->data(), b->size());
      rt::secureZero(const_cast<db::Blob&>(*b));
    }
  }
  co_return out;
}

Task<Secret> makeFcKey(db::Executor& ex, std::int64_t ident, std::string inviteId,
                                std::function<bool(const Secret&)> accept, std::int64_t createdAt) {
  // A core that refuses every secret must not hold the caller forever.
  Secret key = Secret::random(32);
  int tries = 1;
  while (!accept(key)) {
    if (tries >= kFcKeyTries) throw StateError("first-contact key: the core took none of " +
                                               std::to_string(kFcKeyTries) + " secrets");
    key = Secret::random(32);
    ++tries;
  }
  db::Args args{ident, inviteId, db::Blob(key.data(), key.data() + key.size()), createdAt};
  co_await ex.execute("INSERT INTO fc_keys (ident, invite_id, sk, created_at) VALUES (?, ?, ?, ?)", args);
  rt::secureZero(const_cast<db::Blob&>(*args[2].blob()));
  co_return key;
}

std::optional<std::array<std::string, 4>> keyNumberGroups(ByteView key) {
  Bytes k;
  if (key.size() == 33 && key[0] == 5) {
    k.assign(key.begin(), key.end());
  } else if (key.size() == 32) {
    k.push_back(5);
    k.insert(k.end(), key.begin(), key.end());
  } else {
    return std::nullopt;
  }
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  crypto_hash_sha256_update(&st, reinterpret_cast<const unsigned char*>(kKeyNumberDomain), 19);
  const unsigned char zero = 0;
  crypto_hash_sha256_update(&st, &zero, 1);
  crypto_hash_sha256_update(&st, k.data(), k.size());
  unsigned char d[32];
  crypto_hash_sha256_final(&st, d);
  std::array<std::string, 4> out;
  for (int i = 0; i < 4; ++i) {
    std::uint64_t v = 0;
    for (int j = 0; j < 5; ++j) v = v << 8 | d[5 * i + j];
    char buf[8];
    std::snprintf(buf, sizeof buf, "%05u", static_cast<unsigned>(v % 100000));
    out[static_cast<std::size_t>(i)] = buf;
  }
  return out;
}

std::optional<std::string> keyNumber(ByteView key) {
  auto g = keyNumberGroups(key);
  if (!g) return std::nullopt;
  return (*g)[0] + " " + (*g)[1] + " " + (*g)[2] + " " + (*g)[3];
}

}  // namespace velmo::signal
