#include "signal/signal_session.h"

#include <sodium.h>

#include <nlohmann/json.hpp>

#include "runtime/clock.h"
#include "runtime/encoding.h"
#include "runtime/native_text.h"
#include "runtime/utf8.h"
#include "runtime/worker.h"
#include "signal/padding.h"

namespace velmo::signal {

namespace {

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kRetiredKeep = 16 * kDayMs;  // 1382400000
constexpr std::int64_t kHealKeep = 16 * kDayMs;
constexpr std::int64_t kPoolKeep = 23 * kDayMs;      // 1987200000
constexpr std::int64_t kSessionKeyAge = 30 * kDayMs;  // 2592000000
constexpr std::size_t kMaxAnswered = 200;
constexpr std::size_t kMaxReopened = 64;

std::int64_t sessionNowMs() { return rt::appClock().nowMs(); }
std::string b64(ByteView b) { return rt::toBase64(b); }
ByteView textBytes(const std::string& s) { return rt::bytesOf(s); }

// One decryption by the library, with copies of what it reads, so that it can
// run on a worker thread while the interface thread goes on. It stores
// nothing: the caller stores its answer, on the peer's chain, which holds
// every other call on that session off until then.
struct Decryption {
  const VelmoSignal* lib = nullptr;
  LsIdentity identity;
  std::uint32_t registrationId = 0;
  std::optional<Secret> record, oneTime, signedPreKey, kyber;
  Bytes message;
  std::optional<Bytes> pinned;
  bool preKey = false;
};

Task<LsOpened> decryptOnWorker(std::shared_ptr<const Decryption> d) {
  auto decrypting = rt::onWorker([d] {
    if (!d->preKey) return d->lib->decryptSignal(d->identity, d->registrationId, *d->record, d->message, d->pinned);
    return d->lib->decryptPreKey(d->identity, d->registrationId, d->record ? &*d->record : nullptr, d->message,
                                 d->oneTime ? &*d->oneTime : nullptr, d->signedPreKey ? &*d->signedPreKey : nullptr,
                                 d->kyber ? &*d->kyber : nullptr, d->pinned);
  });
  co_return co_await decrypting;
}

}  // namespace

SignalSession::SignalSession(int ident) : ident_(ident) {}

SignalSession& SignalSession::main() {
  static SignalSession* s = new SignalSession(0);
  return *s;
}

const VelmoSignal& SignalSession::lib() {
  if (!lib_) lib_ = &VelmoSignal::shared();
  return *lib_;
}

void SignalSession::makeStores(db::Executor& ex) {
  identityStore_ = std::make_unique<LsIdentityStore>(ex, ident_, prefix_);
  preKeyStore_ = std::make_unique<LsPreKeyStore>(ex, ident_, prefix_);
  sessionStore_ = std::make_unique<LsSessionStore>(ex, ident_, prefix_);
  signedPreKeyStore_ = std::make_unique<LsSignedPreKeyStore>(ex, ident_, prefix_);
  kyberPreKeyStore_ = std::make_unique<LsKyberPreKeyStore>(ex, ident_, prefix_);
}

// --- signal_meta ------------------------------------------------------------------------

std::string SignalSession::meta(const std::string& key) const {
  return ident_ == 0 ? key : "i" + std::to_string(ident_) + ":" + key;
}

Task<std::optional<std::string>> SignalSession::metaGet(db::Executor& ex, const std::string& key) {
  const std::string sql = "SELECT v FROM " + prefix_ + "signal_meta WHERE k = ? LIMIT 1";
  db::Args args{key};
  db::Rows rows = co_await ex.query(sql, args);
  if (rows.empty()) co_return std::nullopt;
  co_return rows[0]["v"].text();
}

Task<void> SignalSession::metaPut(db::Executor& ex, const std::string& key, const std::string& value) {
  const std::string sql = "INSERT OR REPLACE INTO " + prefix_ + "signal_meta (k, v) VALUES (?, ?)";
  db::Args args{key, value};
  co_await ex.execute(sql, args);
}

Task<void> SignalSession::metaDrop(db::Executor& ex, const std::string& key) {
  const std::string sql = "DELETE FROM " + prefix_ + "signal_meta WHERE k = ?";
  db::Args args{key};
  co_await ex.execute(sql, args);
}

Task<bool> SignalSession::legacyGone() {
  const std::string key = meta("v3_invite_gone");
  auto v = co_await metaGet(*db_, key);
  co_return v.has_value();
}

// --- set-up -------------------------------------------------------------------------------

Task<std::uint32_t> SignalSession::loadOrGenRegId(const std::string& prefix) {
  const std::string table = prefix + "signal_meta";
  db::Args args{std::string("regId")};
  const std::string select = "SELECT v FROM " + table + " WHERE k = ? LIMIT 1";
  db::Rows rows = co_await db_->query(select, args);
  if (!rows.empty()) {
    const std::string v = rows[0]["v"].text();
    std::size_t used = 0;
    try {
      const long long n = std::stoll(v, &used);
      if (used == v.size() && n >= 0 && n <= 0xffffffffLL) co_return static_cast<std::uint32_t>(n);
    } catch (...) {
      // A stored number that does not parse counts as none.
    }
  }
  const std::uint32_t id = rt::randomUniform(16380) + 1;
  db::Args put{std::string("regId"), std::to_string(id)};
  const std::string insert = "INSERT OR REPLACE INTO " + table + " (k, v) VALUES (?, ?)";
  co_await db_->execute(insert, put);
  co_return id;
}

Task<std::uint32_t> SignalSession::identityRegId(const Secret& xPriv) {
  std::optional<IdentityRow> row = co_await identityRow(*db_, ident_);
  const bool matches = row && row->xPriv == xPriv;
  if (ident_ != 0) {
    if (!matches) throw StateError("signal: no row for identity " + std::to_string(ident_));
    co_return static_cast<std::uint32_t>(row->regId);
  }
  if (matches) {
    const std::string key = "regId", value = std::to_string(row->regId);
    co_await metaPut(*db_, key, value);
    co_return static_cast<std::uint32_t>(row->regId);
  }
  const std::string none;
  const std::uint32_t id = co_await loadOrGenRegId(none);
  const std::optional<std::int64_t> reg = id;
  co_await putMainIdentity(*db_, xPriv, reg);
  co_return id;
}

Task<void> SignalSession::open_(db::Db db, const Bytes& xPub, const Secret& xPriv, std::string prefix,
                                bool restored, std::optional<std::int64_t> restoredFrom) {
  checkPrefix(prefix);
  LsIdentity id = lib().identityFromPrivate(xPriv.span());
  Bytes want{5};
  want.insert(want.end(), xPub.begin(), xPub.end());
  if (id.publicKey != want) throw StateError("signal: the x25519 pair does not match");
  db::Db previous = db_;
  const std::string previousPrefix = prefix_;
  db_ = db;
  prefix_ = prefix;
  try {
    // Each await stands alone: this compiler mishandles one inside ?: (a double free).
    if (prefix.empty()) {
      registrationId_ = co_await identityRegId(xPriv);
    } else {
      registrationId_ = co_await loadOrGenRegId(prefix);
    }
  } catch (...) {
    db_ = previous;
    prefix_ = previousPrefix;
    throw;
  }
  identity_ = std::move(id);
  co_await loadRestored();
  if (restored) co_await markRestored(restoredFrom);
  makeStores(*db_);
}

Task<void> SignalSession::bootstrap(db::Db db, Secret xPriv, Bytes xPub, bool restored,
                                    std::optional<std::int64_t> restoredFrom) {
  if (ready_) co_return;
  const std::string none;
  co_await open_(db, xPub, xPriv, none, restored, restoredFrom);
  const bool gone = co_await legacyGone();
  const bool legacy = !gone;
  const std::int64_t now = sessionNowMs();
  // The keys of the set-up are written in one transaction: all of them or none.
  auto body = [this, legacy, now](db::Transaction& t) -> Task<void> {
    LsPreKeyStore oneTime(t, ident_, prefix_);
    LsSignedPreKeyStore signedStore(t, ident_, prefix_);
    LsKyberPreKeyStore kyberStore(t, ident_, prefix_);
    if (legacy) {
      std::optional<Secret> spk = co_await signedStore.load(1);
      bool holds = false;
      if (spk) {
        try {
          LsPreKey pub = lib().preKeyPublic(1, spk->span());
          holds = lib().verify(identity_.publicKey, pub.publicKey, pub.signature);
        } catch (const LsError&) {
          holds = false;
        }
        if (!holds) co_await signedStore.remove(1);
      }
      if (!holds) {
        LsPreKey fresh = lib().signedPreKey(identity_, 1, now);
        co_await signedStore.store(1, fresh.record);
      }
    }
    const std::vector<std::uint32_t> have = co_await oneTime.ids();
    std::vector<std::uint32_t> wanted{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    if (legacy) wanted.push_back(kInvitePreKeyId);
    for (std::uint32_t id : wanted) {
      if (std::find(have.begin(), have.end(), id) != have.end()) continue;
      LsPreKey k = lib().preKey(id);
      co_await oneTime.store(id, k.record);
    }
    if (legacy) {
      std::optional<Secret> kyber = co_await kyberStore.load(1);
      bool holds = false;
      if (kyber) {
        try {
          LsPreKey pub = lib().preKeyPublic(2, kyber->span());
          holds = lib().verify(identity_.publicKey, pub.publicKey, pub.signature);
        } catch (const LsError&) {
          holds = false;
        }
      }
      if (!holds) {
        LsPreKey k = lib().kyberPreKey(identity_, 1, now);
        co_await kyberStore.remove(1);
        const std::string empty, use = "invite";
        co_await kyberStore.store(1, k.record, std::nullopt, empty, true, use);
      }
    }
  };
  co_await db_->transaction(body);
  const std::optional<std::int64_t> at = now;
  co_await keepSessionPreKeys(at);
  ready_ = true;
}

Task<void> SignalSession::bootstrapIdentity(db::Db db) {
  std::optional<IdentityRow> row = co_await identityRow(*db, ident_);
  if (!row) throw StateError("signal: no row for identity " + std::to_string(ident_));
  Bytes xPub = lib().identityFromPrivate(row->xPriv.span()).publicKey;
  xPub.erase(xPub.begin());
  Secret priv = row->xPriv;
  co_await bootstrap(db, std::move(priv), std::move(xPub));
}

Task<void> SignalSession::bootstrapInitiator(db::Db db, Secret xPriv, Bytes xPub) {
  if (ready_) co_return;
  const std::string prefix = "dev_";
  co_await open_(db, xPub, xPriv, prefix, false, std::nullopt);
  ready_ = true;
}

Task<void> SignalSession::rekey(db::Db db, Secret xPriv, Bytes xPub) {
  ready_ = false;
  const int ident = ident_;
  auto body = [ident](db::Transaction& t) -> Task<void> {
    db::Args a{ident};
    co_await t.execute("DELETE FROM signed_prekeys WHERE ident = ?", a);
    db::Args b{ident, std::int64_t(kInvitePreKeyId)};
    co_await t.execute("DELETE FROM prekeys WHERE ident = ? AND id = ?", b);
    co_await t.execute("DELETE FROM kyber_prekeys WHERE ident = ?", a);
    co_await t.execute("DELETE FROM kyber_used WHERE ident = ?", a);
    co_await t.execute("DELETE FROM opener_reads WHERE ident = ?", a);
  };
  co_await db->transaction(body);
  co_await bootstrap(db, std::move(xPriv), std::move(xPub));
}

// --- pre-keys -----------------------------------------------------------------------------

Task<std::uint32_t> SignalSession::freeId(std::function<Task<bool>(std::uint32_t)> taken) {
  constexpr std::uint64_t m = 2147483645;
  for (;;) {
    std::uint64_t r = 0;
    do {
      std::uint32_t x = 0;
      rt::randomFill(&x, sizeof x);
      r = x;
    } while (r - r % m + m > (std::uint64_t(1) << 32));
    const auto candidate = static_cast<std::uint32_t>(r % m + 2);
    const bool used = co_await taken(candidate);
    if (!used) co_return candidate;
  }
}

Task<std::vector<SignalSession::KeyRow>> SignalSession::keyRows(const std::string& table, const std::string& use) {
  const std::string sql = "SELECT id, created_at, retired_at FROM " + prefix_ + table + " WHERE ident = ? AND use = ?";
  db::Args args{ident_, use};
  db::Rows rows = co_await db_->query(sql, args);
  std::vector<KeyRow> out;
  for (const auto& r : rows) {
    out.push_back(KeyRow{static_cast<std::uint32_t>(r["id"].intOr(0)), r["created_at"].intOr(0), r["retired_at"].asInt()});
  }
  co_return out;
}

Task<void> SignalSession::keepSessionPreKeys(std::optional<std::int64_t> nowIn) {
  const std::int64_t now = nowIn.value_or(sessionNowMs());
  const std::string signedTable = "signed_prekeys", kyberTable = "kyber_prekeys";
  const std::string session = "session", heal = "heal", pool = "pool";
  bool currentSigned = false, currentKyber = false;
  const std::vector<KeyRow> signedRows = co_await keyRows(signedTable, session);
  for (const KeyRow& r : signedRows) {
    if (!r.retiredAt) {
      currentSigned = true;
    } else if (now - *r.retiredAt >= kRetiredKeep) {
      co_await signedPreKeyStore().remove(r.id);
    }
  }
  const std::vector<KeyRow> kyberRows = co_await keyRows(kyberTable, session);
  for (const KeyRow& r : kyberRows) {
    if (!r.retiredAt) {
      currentKyber = true;
    } else if (now - *r.retiredAt >= kRetiredKeep) {
      co_await kyberPreKeyStore().remove(r.id);
    }
  }
  const std::vector<KeyRow> healRows = co_await keyRows(kyberTable, heal);
  for (const KeyRow& r : healRows) {
    if (now - r.createdAt >= kHealKeep) co_await kyberPreKeyStore().remove(r.id);
  }
  const std::vector<KeyRow> poolRows = co_await keyRows(kyberTable, pool);
  for (const KeyRow& r : poolRows) {
    if (now - r.createdAt >= kPoolKeep) co_await kyberPreKeyStore().remove(r.id);
  }
  if (!currentSigned || !currentKyber) co_await newSessionPreKeys(now);
}

Task<void> SignalSession::newSessionPreKeys(std::int64_t now) {
  LsSignedPreKeyStore* signedStore = &signedPreKeyStore();
  LsKyberPreKeyStore* kyberStore = &kyberPreKeyStore();
  std::function<Task<bool>(std::uint32_t)> signedTaken = [signedStore](std::uint32_t id) {
    return signedStore->contains(id);
  };
  std::function<Task<bool>(std::uint32_t)> kyberTaken = [kyberStore](std::uint32_t id) {
    return kyberStore->contains(id);
  };
  const std::uint32_t sid = co_await freeId(signedTaken);
  const std::uint32_t kid = co_await freeId(kyberTaken);
  LsPreKey spk = lib().signedPreKey(identity_, sid, now);
  LsPreKey kpk = lib().kyberPreKey(identity_, kid, now);
  const int ident = ident_;
  const std::string prefix = prefix_;
  auto body = [&spk, &kpk, ident, prefix, now](db::Transaction& t) -> Task<void> {
    db::Args args{now, ident};
    const std::string retireSigned = "UPDATE " + prefix + "signed_prekeys SET retired_at = ? WHERE ident = ? AND "
                                     "use = 'session' AND retired_at IS NULL";
    const std::string retireKyber = "UPDATE " + prefix + "kyber_prekeys SET retired_at = ? WHERE ident = ? AND "
                                    "use = 'session' AND retired_at IS NULL";
    co_await t.execute(retireSigned, args);
    co_await t.execute(retireKyber, args);
    LsSignedPreKeyStore s(t, ident, prefix);
    LsKyberPreKeyStore k(t, ident, prefix);
    const std::string empty, use = "session";
    const std::optional<std::int64_t> at = now;
    co_await s.store(spk.id, spk.record, at, empty, use);
    co_await k.store(kpk.id, kpk.record, at, empty, true, use);
  };
  co_await db_->transaction(body);
}

Task<SessionKeyIds> SignalSession::sessionPreKeysForUse(std::optional<std::int64_t> nowIn) {
  const std::int64_t now = nowIn.value_or(sessionNowMs());
  const std::optional<std::int64_t> at = now;
  co_await keepSessionPreKeys(at);
  const std::string signedTable = "signed_prekeys", kyberTable = "kyber_prekeys", session = "session";
  for (int round = 0; round < 2; ++round) {
    std::optional<KeyRow> s, k;
    const std::vector<KeyRow> signedRows = co_await keyRows(signedTable, session);
    const std::vector<KeyRow> kyberRows = co_await keyRows(kyberTable, session);
    for (const KeyRow& r : signedRows) {
      if (!r.retiredAt && !s) s = r;
    }
    for (const KeyRow& r : kyberRows) {
      if (!r.retiredAt && !k) k = r;
    }
    if (!s || !k) throw StateError("signal: no current session pre-keys");
    if (round == 1 || (now - s->createdAt < kSessionKeyAge && now - k->createdAt < kSessionKeyAge)) {
      co_return SessionKeyIds{k->id, s->id};
    }
    co_await newSessionPreKeys(now);
  }
  throw StateError("signal: no current session pre-keys");
}

Task<void> SignalSession::newInviteKyber() {
  LsPreKey k = lib().kyberPreKey(identity_, 1, sessionNowMs());
  co_await kyberPreKeyStore().remove(1);
  const std::string empty, use = "invite";
  co_await kyberPreKeyStore().store(1, k.record, std::nullopt, empty, true, use);
}

void SignalSession::requirePq(const Secret& record) {
  LsSessionInfo info = lib().sessionInfo(record);
  if (!info.current || info.current->version <= 3 || !info.spqr)
    throw ClassicRefused("a new session that is not pqxdh with spqr");
}

// --- restore bookkeeping --------------------------------------------------------------

Task<void> SignalSession::loadRestored() {
  restoredBases_.clear();
  asks_.clear();
  restoreTime_.reset();
  const std::string kSessions = meta("restored_sessions"), kAsks = meta("restored_asks"), kFrom = meta("restored_from");
  if (auto v = co_await metaGet(*db_, kSessions)) {
    try {
      auto j = nlohmann::json::parse(*v);
      if (j.is_array()) {
        for (const auto& e : j) restoredBases_.insert(e.is_string() ? e.get<std::string>() : e.dump());
      }
    } catch (...) {
      restoredBases_.clear();
    }
  }
  if (auto v = co_await metaGet(*db_, kAsks)) {
    try {
      auto j = nlohmann::json::parse(*v);
      if (j.is_object()) {
        for (const auto& [k, e] : j.items()) {
          if (e.is_array() && e.size() == 2 && e[0].is_number_integer() && e[1].is_number_integer()) {
            asks_[k] = {e[0].get<std::int64_t>(), e[1].get<std::int64_t>()};
          }
        }
      }
    } catch (...) {
      asks_.clear();
    }
  }
  if (auto v = co_await metaGet(*db_, kFrom)) {
    std::size_t used = 0;
    try {
      const long long n = std::stoll(*v, &used);
      if (used == v->size()) restoreTime_ = n;
    } catch (...) {
      // A stored time that does not parse counts as none.
    }
  }
}

Task<void> SignalSession::markRestored(std::optional<std::int64_t> restoredFrom) {
  LsSessionStore store(*db_, ident_, prefix_);
  std::set<std::string> bases;
  const auto all = co_await store.all();
  for (const auto& [address, record] : all) {
    try {
      LsSessionInfo info = lib().sessionInfo(record);
      if (info.current && !info.current->baseKey.empty()) bases.insert(b64(info.current->baseKey));
      for (const auto& s : info.previous) {
        if (!s.baseKey.empty()) bases.insert(b64(s.baseKey));
      }
    } catch (const LsError&) {
    }
  }
  nlohmann::json arr = nlohmann::json::array();
  for (const auto& b : bases) arr.push_back(b);
  const std::string kSessions = meta("restored_sessions"), kAsks = meta("restored_asks"), kFrom = meta("restored_from");
  const std::string value = arr.dump();
  co_await metaPut(*db_, kSessions, value);
  co_await metaDrop(*db_, kAsks);
  co_await metaDrop(*db_, kFrom);
  if (restoredFrom) {
    const std::string from = std::to_string(*restoredFrom);
    co_await metaPut(*db_, kFrom, from);
  }
  restoredBases_ = std::move(bases);
  asks_.clear();
  restoreTime_ = restoredFrom;
}

Task<std::optional<std::string>> SignalSession::restoredBase(const std::string& peer) {
  if (restoredBases_.empty()) co_return std::nullopt;
  std::optional<Secret> stored = co_await sessionStore().load(peer);
  if (!stored) co_return std::nullopt;
  try {
    LsSessionInfo info = lib().sessionInfo(*stored);
    if (!info.current) co_return std::nullopt;
    const std::string base = b64(info.current->baseKey);
    if (restoredBases_.count(base)) co_return base;
  } catch (const LsError&) {
  }
  co_return std::nullopt;
}

Task<bool> SignalSession::sealsOnRestored(std::string peer) {
  auto base = co_await restoredBase(peer);
  co_return base.has_value();
}

Task<void> SignalSession::saveAsks() {
  nlohmann::json j = nlohmann::json::object();
  for (const auto& [k, v] : asks_) j[k] = nlohmann::json::array({v.first, v.second});
  const std::string key = meta("restored_asks"), value = j.dump();
  co_await metaPut(*db_, key, value);
}

Task<void> SignalSession::noteAsked(std::string peer, std::int64_t now) {
  auto base = co_await restoredBase(peer);
  if (!base) co_return;
  const std::int64_t count = asks_.count(*base) ? asks_[*base].second : 0;
  asks_[*base] = {now, count + 1};
  co_await saveAsks();
}

std::int64_t SignalSession::askWait(std::int64_t count) {
  if (count <= 1) return 600'000;
  if (count == 2) return 1'800'000;
  const std::int64_t shift = std::min<std::int64_t>(count - 3, 8);
  return std::min<std::int64_t>(3'600'000LL << shift, 604'800'000);
}

Task<std::optional<std::int64_t>> SignalSession::askDueAt(std::string peer) {
  auto base = co_await restoredBase(peer);
  if (!base) co_return std::nullopt;
  auto it = asks_.find(*base);
  if (it == asks_.end()) co_return 0;
  co_return it->second.first + askWait(it->second.second);
}

Task<bool> SignalSession::askDue(std::string peer, std::int64_t now) {
  auto at = co_await askDueAt(peer);
  co_return at && now >= *at;
}

Task<bool> SignalSession::dropRestoredWhenDone(std::function<bool(const std::string&)> skip) {
  if (restoredBases_.empty()) co_return true;
  const auto all = co_await sessionStore().all();
  for (const auto& [address, record] : all) {
    if (skip && skip(address)) continue;
    try {
      LsSessionInfo info = lib().sessionInfo(record);
      if (info.current && restoredBases_.count(b64(info.current->baseKey))) co_return false;
    } catch (const LsError&) {
    }
  }
  const std::string kSessions = meta("restored_sessions"), kAsks = meta("restored_asks"), kFrom = meta("restored_from");
  co_await metaDrop(*db_, kSessions);
  co_await metaDrop(*db_, kAsks);
  co_await metaDrop(*db_, kFrom);
  restoredBases_.clear();
  asks_.clear();
  restoreTime_.reset();
  co_return true;
}

Task<void> SignalSession::rebuild(std::string peer, LsBundle bundle) {
  auto work = [this, peer, bundle]() -> Task<void> {
    return [](SignalSession* self, std::string p, LsBundle b) -> Task<void> {
      const std::optional<Bytes> pinned = self->identityStore().pinnedFor(p);
      auto [record, key] = self->lib().sessionFromBundle(self->identity_, self->registrationId_, nullptr, b, sessionNowMs(),
                                                         pinned);
      self->requirePq(record);
      co_await self->identityStore().saw(p, key);
      co_await self->sessionStore().store(p, record);
    }(this, peer, bundle);
  };
  co_await serial(peer, std::move(work));
}

Task<bool> SignalSession::restartFrom(std::string peer, LsBundle bundle, bool classicOnly) {
  auto work = [this, peer, bundle, classicOnly]() -> Task<bool> {
    return [](SignalSession* self, std::string p, LsBundle b, bool classic) -> Task<bool> {
      std::optional<Secret> stored = co_await self->sessionStore().load(p);
      if (!stored) co_return false;
      LsSessionInfo info = self->lib().sessionInfo(*stored);
      if (classic && info.current && info.current->version > 3) co_return false;
      if (!info.remoteIdentity || *info.remoteIdentity != b.identityKey) co_return false;
      auto [record, key] = self->lib().sessionFromBundle(self->identity_, self->registrationId_, &*stored, b, sessionNowMs(),
                                                         info.remoteIdentity);
      self->requirePq(record);
      if (key != *info.remoteIdentity) throw LsError(7);
      co_await self->sessionStore().store(p, record);
      co_return true;
    }(this, peer, bundle, classicOnly);
  };
  co_return co_await serial(peer, std::move(work));
}

Task<std::optional<std::uint32_t>> SignalSession::dropClassic(std::string peer) {
  auto work = [this, peer]() -> Task<std::optional<std::uint32_t>> {
    return [](SignalSession* self, std::string p) -> Task<std::optional<std::uint32_t>> {
      std::optional<Secret> stored = co_await self->sessionStore().load(p);
      if (!stored) co_return std::nullopt;
      std::pair<Secret, std::uint32_t> dropped;
      try {
        dropped = self->lib().sessionDropBelow(*stored);
      } catch (const LsError&) {
        co_return std::nullopt;
      }
      if (dropped.second >= 1) co_await self->sessionStore().store(p, dropped.first);
      co_return dropped.second;
    }(this, peer);
  };
  co_return co_await serial(peer, std::move(work));
}

// --- bundles and invite keys --------------------------------------------------------------

Task<std::string> SignalSession::makeBundleB64() {
  std::optional<Secret> spk = co_await signedPreKeyStore().load(1);
  std::optional<Secret> ot = co_await preKeyStore().load(kInvitePreKeyId);
  std::optional<Secret> ky = co_await kyberPreKeyStore().load(1);
  if (!spk || !ot || !ky) throw StateError("signal: the invite keys of the older links are gone");
  LsPreKey ps = lib().preKeyPublic(1, spk->span());
  LsPreKey po = lib().preKeyPublic(0, ot->span());
  LsPreKey pk = lib().preKeyPublic(2, ky->span());
  nlohmann::ordered_json j;
  j["registrationId"] = registrationId_;
  j["deviceId"] = 1;
  j["preKeyId"] = po.id;
  j["preKeyPublic"] = b64(po.publicKey);
  j["signedPreKeyId"] = ps.id;
  j["signedPreKeyPublic"] = b64(ps.publicKey);
  j["signedPreKeySignature"] = b64(ps.signature);
  j["kyberPreKeyId"] = pk.id;
  j["kyberPreKeyPublic"] = b64(pk.publicKey);
  j["kyberPreKeySignature"] = b64(pk.signature);
  j["identityKey"] = b64(identity_.publicKey);
  co_return b64(textBytes(j.dump()));
}

LsBundle SignalSession::lsBundleOf(const VelmoSignal& lib, const std::string& text) {
  auto raw = rt::fromBase64(text);
  if (!raw) throw std::invalid_argument("FormatException: a card that is not base64");
  const std::string utf8(raw->begin(), raw->end());
  if (!rt::isValidUtf8(utf8)) throw rt::Utf8Error();
  const nlohmann::json j = nlohmann::json::parse(utf8);  // throws on malformed JSON
  if (!j.is_object()) throw std::invalid_argument("TypeError: a card that is not an object");
  auto bytesOf = [&](const char* key) -> std::optional<Bytes> {
    if (!j.contains(key) || !j[key].is_string()) return std::nullopt;
    auto b = rt::fromBase64(j[key].get<std::string>());
    if (!b) throw std::invalid_argument(std::string("FormatException: ") + key + " is not base64");
    return *b;
  };
  auto intOf = [&](const char* key) -> std::int64_t {
    if (!j.contains(key) || !j[key].is_number_integer()) throw std::invalid_argument(std::string("TypeError: ") + key);
    return j[key].get<std::int64_t>();
  };
  auto needBytes = [&](const char* key) -> Bytes {
    auto b = bytesOf(key);
    if (!b) throw std::invalid_argument(std::string("TypeError: ") + key);
    return *b;
  };
  std::optional<Bytes> kyberPublic;
  if (j.contains("kyberPreKeyPublic") && j["kyberPreKeyPublic"].is_string()) kyberPublic = bytesOf("kyberPreKeyPublic");
  if (!kyberPublic || !j.contains("kyberPreKeyId") || !j["kyberPreKeyId"].is_number_integer())
    throw ClassicRefused("a card without a kyber prekey");
  auto u32 = [](std::int64_t v) {
    if (v < 0 || v > 4294967295LL) throw std::invalid_argument("u32");
    return static_cast<std::uint32_t>(v);
  };
  BundleParts p;
  p.registrationId = u32(intOf("registrationId"));
  p.deviceId = u32(intOf("deviceId"));
  if (j.contains("preKeyId") && !j["preKeyId"].is_null()) p.preKeyId = u32(intOf("preKeyId"));
  p.preKeyPublic = bytesOf("preKeyPublic");
  p.signedPreKeyId = u32(intOf("signedPreKeyId"));
  p.signedPreKeyPublic = needBytes("signedPreKeyPublic");
  p.signedPreKeySignature = needBytes("signedPreKeySignature");
  p.kyberPreKeyId = u32(intOf("kyberPreKeyId"));
  p.kyberPreKeyPublic = kyberPublic;
  p.kyberPreKeySignature = bytesOf("kyberPreKeySignature");
  p.identityKey = needBytes("identityKey");
  try {
    return lib.bundleBuild(p);
  } catch (const LsError& e) {
    if (e.code() == 9) throw ClassicRefused("a card without a kyber prekey");
    throw;
  }
}

LsBundle SignalSession::cardBundle(const std::string& text) { return lsBundleOf(VelmoSignal::shared(), text); }

bool SignalSession::preKeySigned(const Bytes& identityKey, const Bytes& publicKey, const Bytes& signature) {
  return VelmoSignal::shared().verify(identityKey, publicKey, signature);
}

Bytes SignalSession::xPublicOf(const Secret& xPriv) {
  Bytes pub = VelmoSignal::shared().identityFromPrivate(xPriv.span()).publicKey;
  pub.erase(pub.begin());
  return pub;
}

Task<void> SignalSession::storeWith(const std::string& peer, const Secret& record, const Also& also) {
  if (!also) {
    co_await sessionStore().store(peer, record);
    co_return;
  }
  const int ident = ident_;
  const std::string prefix = prefix_;
  auto body = [&peer, &record, &also, ident, prefix](db::Transaction& t) -> Task<void> {
    LsSessionStore s(t, ident, prefix);
    co_await s.store(peer, record);
    co_await also(t);
  };
  co_await db_->transaction(body);
}

Task<void> SignalSession::build(std::string peer, LsBundle bundle, Also also) {
  std::optional<Secret> stored = co_await sessionStore().load(peer);
  const std::optional<Bytes> pinned = identityStore().pinnedFor(peer);
  auto [record, key] = lib().sessionFromBundle(identity_, registrationId_, stored ? &*stored : nullptr, bundle,
                                                sessionNowMs(), pinned);
  requirePq(record);
  co_await identityStore().saw(peer, key);
  co_await storeWith(peer, record, also);
}

Task<void> SignalSession::processBundle(std::string peer, LsBundle bundle, Also also) {
  auto work = [this, peer, bundle, also]() -> Task<void> { return build(peer, bundle, also); };
  co_await serial(peer, std::move(work));
}

Task<InviteKeys> SignalSession::makeInviteKeys(std::string inviteId, bool withOneTime, std::int64_t now) {
  LsSignedPreKeyStore* signedStore = &signedPreKeyStore();
  LsKyberPreKeyStore* kyberStore = &kyberPreKeyStore();
  LsPreKeyStore* oneTimeStore = &preKeyStore();
  std::function<Task<bool>(std::uint32_t)> signedTaken = [signedStore](std::uint32_t id) {
    return signedStore->contains(id);
  };
  std::function<Task<bool>(std::uint32_t)> kyberTaken = [kyberStore](std::uint32_t id) {
    return kyberStore->contains(id);
  };
  const std::uint32_t sid = co_await freeId(signedTaken);
  const std::uint32_t kid = co_await freeId(kyberTaken);
  InviteKeys keys{std::nullopt, lib().kyberPreKey(identity_, kid, now), lib().signedPreKey(identity_, sid, now)};
  if (withOneTime) {
    std::function<Task<bool>(std::uint32_t)> oneTimeTaken = [oneTimeStore](std::uint32_t id) -> Task<bool> {
      if (id < 10 || id == kInvitePreKeyId) return rt::ready(true);
      return oneTimeStore->contains(id);
    };
    const std::uint32_t eid = co_await freeId(oneTimeTaken);
    keys.ec = lib().preKey(eid);
  }
  const int ident = ident_;
  const std::string prefix = prefix_;
  auto body = [&keys, &inviteId, ident, prefix, now](db::Transaction& t) -> Task<void> {
    LsSignedPreKeyStore s(t, ident, prefix);
    LsKyberPreKeyStore k(t, ident, prefix);
    LsPreKeyStore o(t, ident, prefix);
    const std::string use = "invite";
    const std::optional<std::int64_t> at = now;
    co_await s.store(keys.spk.id, keys.spk.record, at, inviteId, use);
    co_await k.store(keys.kyber.id, keys.kyber.record, at, inviteId, true, use);
    if (keys.ec) co_await o.store(keys.ec->id, keys.ec->record);
  };
  co_await db_->transaction(body);
  co_return keys;
}

Task<void> SignalSession::dropInviteKeys(std::optional<std::uint32_t> ecId, std::optional<std::uint32_t> kyberId,
                                         std::optional<std::uint32_t> spkId) {
  const int ident = ident_;
  const std::string prefix = prefix_;
  auto body = [ecId, kyberId, spkId, ident, prefix](db::Transaction& t) -> Task<void> {
    LsSignedPreKeyStore s(t, ident, prefix);
    LsKyberPreKeyStore k(t, ident, prefix);
    LsPreKeyStore o(t, ident, prefix);
    if (spkId) co_await s.remove(*spkId);
    if (kyberId) co_await k.remove(*kyberId);
    if (ecId) co_await o.remove(*ecId);
  };
  co_await db_->transaction(body);
}

Task<bool> SignalSession::dropLegacyInviteKeys() {
  const bool gone = co_await legacyGone();
  if (gone) co_return false;
  const int ident = ident_;
  const std::string prefix = prefix_, key = meta("v3_invite_gone"), at = std::to_string(sessionNowMs());
  auto body = [ident, prefix, key, at](db::Transaction& t) -> Task<void> {
    LsSignedPreKeyStore s(t, ident, prefix);
    LsKyberPreKeyStore k(t, ident, prefix);
    LsPreKeyStore o(t, ident, prefix);
    co_await s.remove(1);
    co_await k.remove(1);
    co_await o.dropInvite();
    db::Args args{key, at};
    const std::string sql = "INSERT OR REPLACE INTO " + prefix + "signal_meta (k, v) VALUES (?, ?)";
    co_await t.execute(sql, args);
  };
  co_await db_->transaction(body);
  co_return true;
}

Task<bool> SignalSession::rotateInvitePreKey() {
  const bool gone = co_await legacyGone();
  if (gone) co_return false;
  LsPreKey fresh = lib().preKey(kInvitePreKeyId);
  co_await preKeyStore().replaceInvite(fresh.record);
  co_await newInviteKyber();
  co_return true;
}

Task<std::uint32_t> SignalSession::oneTimeKyber(std::string use, std::optional<std::int64_t> nowIn) {
  const std::int64_t now = nowIn.value_or(sessionNowMs());
  LsKyberPreKeyStore* kyberStore = &kyberPreKeyStore();
  std::function<Task<bool>(std::uint32_t)> kyberTaken = [kyberStore](std::uint32_t id) {
    return kyberStore->contains(id);
  };
  const std::uint32_t kid = co_await freeId(kyberTaken);
  LsPreKey k = lib().kyberPreKey(identity_, kid, now);
  const std::string empty;
  const std::optional<std::int64_t> at = now;
  co_await kyberPreKeyStore().store(kid, k.record, at, empty, false, use);
  co_return kid;
}

Task<std::uint32_t> SignalSession::makeHealKyber(std::optional<std::int64_t> now) {
  const std::string use = "heal";
  co_return co_await oneTimeKyber(use, now);
}

Task<std::uint32_t> SignalSession::makePoolKyber(std::optional<std::int64_t> now) {
  const std::string use = "pool";
  co_return co_await oneTimeKyber(use, now);
}

// --- state questions ------------------------------------------------------------------------

Task<bool> SignalSession::hasSession(std::string peer) {
  const bool has = co_await sessionStore().contains(peer);
  co_return has;
}

Task<std::optional<LsSessionInfo>> SignalSession::sessionInfo(std::string peer) {
  std::optional<Secret> stored = co_await sessionStore().load(peer);
  if (!stored) co_return std::nullopt;
  co_return lib().sessionInfo(*stored);
}

Task<std::optional<Bytes>> SignalSession::sessionIdentity(std::string peer) {
  std::optional<Secret> stored = co_await sessionStore().load(peer);
  if (!stored) co_return std::nullopt;
  try {
    co_return lib().sessionInfo(*stored).remoteIdentity;
  } catch (const LsError&) {
    co_return std::nullopt;
  }
}

Task<std::optional<std::string>> SignalSession::peerXPubHex(std::string peer) {
  if (!ready_) co_return std::nullopt;
  try {
    std::optional<Bytes> key = co_await identityStore().getIdentity(peer);
    if (!key) co_return std::nullopt;
    ByteView k(*key);
    if (k.size() == 33) k = k.subspan(1);
    co_return rt::toHex(k);
  } catch (...) {
    co_return std::nullopt;
  }
}

std::optional<std::int64_t> SignalSession::answeredAt(const std::string& peer) const {
  auto it = answered_.find(peer);
  if (it == answered_.end()) return std::nullopt;
  return it->second;
}

Task<IdentityMarks> SignalSession::marksOf(std::string peer) {
  std::optional<Bytes> key = co_await identityStore().getIdentity(peer);
  co_return IdentityMarks{key};
}

// --- sealing --------------------------------------------------------------------------------

Task<std::string> SignalSession::encryptTo(std::string peer, std::string text, EncryptOptions options) {
  auto work = [](SignalSession* self, std::string p, std::string t, EncryptOptions o) -> Task<std::string> {
    if (o.held) {
      const bool held = co_await o.held();
      if (held) throw KeyHeld();
    }
    const bool restored = co_await self->sealsOnRestored(p);
    if (o.onlySettled && restored) throw NotSettled();
    if (restored) {
      std::optional<LsBundle> bundle;
      if (o.afresh) {
        std::optional<LsBundle> card = co_await o.afresh();
        bundle = std::move(card);
      }
      if (!bundle) throw StartingAfresh();
      const IdentityMarks before = co_await self->marksOf(p);
      const Also none;
      co_await self->build(p, *bundle, none);
      const IdentityMarks after = co_await self->marksOf(p);
      if (before.movedTo(after) && o.keyMoved) o.keyMoved();
      if (o.held) {
        const bool held = co_await o.held();
        if (held) throw KeyHeld();
      }
    }
    std::string sealed = co_await self->seal(p, t, o.onlySettled, o.size);
    rt::secureZero(t);
    co_return sealed;
  };
  auto job = [this, work, peer, text, options]() -> Task<std::string> { return work(this, peer, text, options); };
  co_return co_await serial(peer, std::move(job));
}

Task<std::string> SignalSession::seal(std::string peer, std::string text, bool onlySettled,
                                      std::optional<std::size_t> size) {
  std::optional<Secret> stored = co_await sessionStore().load(peer);
  if (!stored) {
    if (onlySettled) throw NotSettled();
    throw LsError(5);
  }
  const std::optional<Bytes> pinned = identityStore().pinnedFor(peer);
  const Bytes zero{0};
  const bool opener = lib().encrypt(identity_, registrationId_, *stored, zero, sessionNowMs(), pinned).kind == 3;
  if (onlySettled && opener) throw NotSettled();
  if (opener && openerWentRecently) {
    const bool went = co_await openerWentRecently(peer);
    if (went) {
      waiting_.insert(peer);
      throw WaitsForAnswer();
    }
  }
  std::optional<std::string> padded;
  const LsSessionInfo info = lib().sessionInfo(*stored);
  if (opener && info.current && info.current->version > 3) {
    if (!size || *size == kOpenerSealSize) padded = padSealOpener(text);
    std::optional<std::string> base;
    if (!info.current->baseKey.empty()) base = b64(info.current->baseKey);
    if (!padded) {
      waiting_.insert(peer);
      const auto it = openerBases_.find(peer);
      if (base && (it == openerBases_.end() || it->second != *base) && onStarterNeeded) onStarterNeeded(peer);
      rt::secureZero(text);
      throw WaitsForAnswer();
    }
    if (base) openerBases_[peer] = *base;
  } else {
    padded = size ? padSealTo(text, *size) : padSeal(text);
  }
  rt::secureZero(text);
  Secret buffer = Secret::takeFrom(*padded);
  LsSealed sealed = lib().encrypt(identity_, registrationId_, *stored, buffer.span(), sessionNowMs(), pinned);
  buffer.clear();
  const LsSessionInfo after = lib().sessionInfo(sealed.record);
  if (after.remoteIdentity) {
    Bytes remote = *after.remoteIdentity;
    co_await identityStore().saw(peer, remote);
  }
  co_await sessionStore().store(peer, sealed.record);
  Bytes out;
  out.reserve(1 + sealed.ciphertext.size());
  out.push_back(static_cast<std::uint8_t>(sealed.kind));
  out.insert(out.end(), sealed.ciphertext.begin(), sealed.ciphertext.end());
  co_return b64(out);
}

Task<std::optional<std::size_t>> SignalSession::sealSize(std::string peer, std::string text) {
  auto work = [](SignalSession* self, std::string p, std::string t) -> Task<std::optional<std::size_t>> {
    std::optional<Secret> stored = co_await self->sessionStore().load(p);
    if (!stored) co_return std::nullopt;
    const bool restored = co_await self->sealsOnRestored(p);
    if (!restored) {
      const std::optional<Bytes> pinned = self->identityStore().pinnedFor(p);
      const Bytes zero{0};
      const bool opener =
          self->lib().encrypt(self->identity_, self->registrationId_, *stored, zero, sessionNowMs(), pinned).kind == 3;
      const LsSessionInfo info = self->lib().sessionInfo(*stored);
      if (!opener || !info.current || info.current->version <= 3) co_return padSeal(t).size();
    }
    if (!padSealOpener(t)) co_return std::nullopt;
    co_return kOpenerSealSize;
  };
  auto job = [this, work, peer, text]() { return work(this, peer, text); };
  co_return co_await serial(peer, std::move(job));
}

// --- opening -------------------------------------------------------------------------------

StrictOpenerParts SignalSession::strictOpener(ByteView body) {
  if (body.size() < 2) throw LsError(4);
  std::size_t pos = 1;
  auto varint = [&]() -> std::uint64_t {
    std::uint64_t v = 0;
    for (int i = 0; i < 10; ++i) {
      if (pos >= body.size()) throw LsError(4);
      const std::uint8_t b = body[pos++];
      if (b == 0 && i > 0) throw LsError(4);
      v |= static_cast<std::uint64_t>(b & 0x7f) << (7 * i);
      if (b < 0x80) return v;
    }
    throw LsError(4);
  };
  std::uint32_t seen = 0;
  std::optional<Bytes> base, identity, message;
  while (pos < body.size()) {
    const std::uint64_t key = varint();
    const std::uint64_t field = key >> 3, wire = key & 7;
    if (field > 31 || (seen >> field & 1)) throw LsError(4);
    seen |= 1u << field;
    if (field == 1 || field == 5 || field == 6 || field == 7) {
      if (wire != 0 || varint() > 0xffffffffu) throw LsError(4);
    } else if (field == 2 || field == 3 || field == 4 || field == 8) {
      if (wire != 2) throw LsError(4);
      const std::uint64_t len = varint();
      if (len > body.size() - pos) throw LsError(4);
      Bytes b(body.begin() + static_cast<std::ptrdiff_t>(pos), body.begin() + static_cast<std::ptrdiff_t>(pos + len));
      pos += static_cast<std::size_t>(len);
      if (field == 2) base = std::move(b);
      if (field == 3) identity = std::move(b);
      if (field == 4) message = std::move(b);
    } else {
      throw LsError(4);
    }
  }
  if (!base || !identity || !message) throw LsError(4);
  return {std::move(*base), std::move(*identity), std::move(*message)};
}

Bytes SignalSession::fingerprint(const LsPreKeyMessageInfo& info, ByteView body) {
  StrictOpenerParts parts = strictOpener(body);
  if (parts.baseKey != info.baseKey || parts.identityKey != info.identityKey) throw LsError(4);
  Bytes fp(32);
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  crypto_hash_sha256_update(&st, parts.baseKey.data(), parts.baseKey.size());
  crypto_hash_sha256_update(&st, parts.message.data(), parts.message.size());
  crypto_hash_sha256_final(&st, fp.data());
  return fp;
}

std::string SignalSession::recordKey(const Secret& record) {
  unsigned char d[32];
  crypto_hash_sha256(d, record.data(), record.size());
  return b64(ByteView(d, 32));
}

void SignalSession::putReopened(const std::string& key, std::uint32_t kyberId, Bytes fp) {
  std::erase_if(reopened_, [&](const auto& e) { return e.first == key; });
  reopened_.emplace_back(key, std::make_pair(kyberId, std::move(fp)));
  while (reopened_.size() > kMaxReopened) reopened_.erase(reopened_.begin());
}

void SignalSession::answered(const std::string& peer) {
  if (!waiting_.erase(peer)) return;
  if (answered_.size() > kMaxAnswered) answered_.clear();
  answered_[peer] = sessionNowMs();
  if (onAnswerCame) onAnswerCame(peer);
}

Task<std::optional<SignalSession::Holder>> SignalSession::holder(std::uint32_t version, const Bytes& baseKey) {
  const auto all = co_await sessionStore().all();
  for (const auto& [address, record] : all) {
    if (address == kPendingBackPair) continue;
    std::optional<LsSessionInfo> info;
    try {
      info = lib().sessionInfo(record);
    } catch (const LsError&) {
      continue;
    }
    if (!info->holds(version, baseKey)) continue;
    std::optional<Bytes> identity = co_await identityStore().getIdentity(address);
    if (!identity) identity = info->remoteIdentity;
    co_return Holder{address, identity};
  }
  co_return std::nullopt;
}

Secret SignalSession::pqFloor(const std::string& peer, const Secret* old, Secret fresh) {
  const LsSessionInfo ni = lib().sessionInfo(fresh);
  if (!ni.current) return fresh;
  std::optional<LsSessionInfo> oi;
  if (old) oi = lib().sessionInfo(*old);
  if (old && !restoredBases_.empty()) {
    const bool freshRestored = restoredBases_.count(b64(ni.current->baseKey)) != 0;
    const bool oldFresh = oi->current && !oi->current->baseKey.empty() && !restoredBases_.count(b64(oi->current->baseKey));
    if (freshRestored && oldFresh) return lib().sessionPromote(fresh, *old);
  }
  if (ni.current->version > 3) {
    const bool classicLeft =
        std::any_of(ni.previous.begin(), ni.previous.end(), [](const LsState& s) { return s.version < 4; });
    if (classicLeft && onPqOver) onPqOver(peer);
    return fresh;
  }
  if (old && oi->current && oi->current->version > 3) return lib().sessionPromote(fresh, *old);
  return fresh;
}

Task<Secret> SignalSession::open(std::string peer, int kind, Bytes ciphertext, Check check,
                                          std::function<void()> onKeyChanged, OnOpened onOpened) {
  auto job = [this, peer, kind, ciphertext, check, onKeyChanged, onOpened]() {
    return openNow(peer, kind, ciphertext, check, onKeyChanged, onOpened);
  };
  co_return co_await serial(peer, std::move(job));
}

Task<Secret> SignalSession::openNow(std::string peer, int kind, Bytes ciphertext, Check check,
                                             std::function<void()> onKeyChanged, OnOpened onOpened) {
  std::optional<Secret> stored = co_await sessionStore().load(peer);
  const std::optional<Bytes> pinned = identityStore().pinnedFor(peer);
  const bool placeholder = peer == kPendingBackPair;

  if (kind != 3) {
    if (!stored) throw LsError(5);
    auto d = std::make_shared<Decryption>();
    d->lib = &lib();
    d->identity = identity_;
    d->registrationId = registrationId_;
    d->record = *stored;
    d->message = ciphertext;
    d->pinned = pinned;
    auto decrypting = decryptOnWorker(std::move(d));
    LsOpened opened = co_await decrypting;
    if (check) check(opened.plaintext);
    const bool changed = co_await identityStore().saw(peer, opened.identityKey);
    if (changed && onKeyChanged) onKeyChanged();
    Secret kept = pqFloor(peer, &*stored, opened.record);
    co_await sessionStore().store(peer, kept);
    answered(peer);
    if (onOpened) onOpened(opened.identityKey, opened.record);
    co_return std::move(opened.plaintext);
  }

  const LsPreKeyMessageInfo info = lib().preKeyMessageInfo(ciphertext);
  const bool held = stored && lib().sessionInfo(*stored).holds(info.version, info.baseKey);
  Bytes fpAll = fingerprint(info, ciphertext);
  std::optional<Bytes> fp;
  if (info.kyberPreKeyId) fp = std::move(fpAll);
  if (fp) {
    const bool read = co_await kyberPreKeyStore().wasRead(*info.kyberPreKeyId, *fp);
    if (read) throw LsError(6);
  }
  if (!held && info.kyberPreKeyId) {
    const bool used = co_await kyberPreKeyStore().wasUsed(*info.kyberPreKeyId, info.baseKey);
    if (used) {
      // Read before, possibly under another name: only the same peer (or the
      // placeholder of a first contact) may read it again.
      std::optional<Holder> h = co_await holder(info.version, info.baseKey);
      if (!h || (h->peer != peer && !placeholder)) throw LsError(6);
      co_return co_await openerAgain(peer, info, *fp, ciphertext, pinned, check, h->identity, onOpened, placeholder);
    }
  }
  std::optional<Secret> ot, spk, ky;
  if (!held) {
    if (info.preKeyId) {
      std::optional<Secret> got = co_await preKeyStore().load(*info.preKeyId);
      ot = std::move(got);
    }
    std::optional<Secret> gotSigned = co_await signedPreKeyStore().load(info.signedPreKeyId);
    spk = std::move(gotSigned);
    if (info.kyberPreKeyId) {
      std::optional<Secret> got = co_await kyberPreKeyStore().load(*info.kyberPreKeyId);
      ky = std::move(got);
    }
  }
  std::optional<LsOpened> opened;
  std::optional<LsError> failure;
  {
    auto d = std::make_shared<Decryption>();
    d->lib = &lib();
    d->identity = identity_;
    d->registrationId = registrationId_;
    d->record = stored;
    d->oneTime = ot;
    d->signedPreKey = spk;
    d->kyber = ky;
    d->message = ciphertext;
    d->pinned = pinned;
    d->preKey = true;
    auto decrypting = decryptOnWorker(std::move(d));
    try {
      opened = co_await decrypting;
    } catch (const LsError& e) {
      if (!(held && fp && e.code() == 4)) throw;
      failure = e;
    }
  }
  if (failure) {
    std::optional<Bytes> expected = co_await identityStore().getIdentity(peer);
    if (!expected) expected = lib().sessionInfo(*stored).remoteIdentity;
    co_return co_await openerAgain(peer, info, *fp, ciphertext, pinned, check, expected, onOpened, false);
  }
  if (!held) requirePq(opened->record);
  if (check) check(opened->plaintext);
  Secret kept = placeholder ? opened->record : pqFloor(peer, stored ? &*stored : nullptr, opened->record);
  bool changed = false;
  const int ident = ident_;
  const std::string prefix = prefix_;
  auto body = [&](db::Transaction& t) -> Task<void> {
    LsIdentityStore ids(t, ident, prefix);
    LsSessionStore sessions(t, ident, prefix);
    LsPreKeyStore oneTime(t, ident, prefix);
    LsKyberPreKeyStore kyber(t, ident, prefix);
    changed = co_await ids.saw(peer, opened->identityKey);
    co_await sessions.store(peer, kept);
    if (opened->preKeyId) co_await oneTime.remove(*opened->preKeyId);
    if (opened->kyberPreKeyId) co_await kyber.markUsed(*opened->kyberPreKeyId, info.signedPreKeyId, info.baseKey);
    if (fp) co_await kyber.markRead(*info.kyberPreKeyId, *fp);
  };
  co_await db_->transaction(body);
  if (changed && onKeyChanged) onKeyChanged();
  answered(peer);
  if (!held && stored && !placeholder && onNewSessionAnswered) onNewSessionAnswered(peer);
  if (onOpened) onOpened(opened->identityKey, opened->record);
  co_return std::move(opened->plaintext);
}

Task<Secret> SignalSession::openerAgain(std::string peer, LsPreKeyMessageInfo info, Bytes fp, Bytes body,
                                                 std::optional<Bytes> pinned, Check check,
                                                 std::optional<Bytes> expected, OnOpened onOpened, bool keep) {
  if (!info.kyberPreKeyId) throw LsError(4);
  std::optional<Secret> spk = co_await signedPreKeyStore().load(info.signedPreKeyId);
  std::optional<Secret> ky = co_await kyberPreKeyStore().load(*info.kyberPreKeyId);
  if (!spk || !ky) throw LsError(8);
  std::optional<Secret> ot;
  if (info.preKeyId) {
    std::optional<Secret> got = co_await preKeyStore().load(*info.preKeyId);
    ot = std::move(got);
  }
  auto d = std::make_shared<Decryption>();
  d->lib = &lib();
  d->identity = identity_;
  d->registrationId = registrationId_;
  d->oneTime = ot;
  d->signedPreKey = spk;
  d->kyber = ky;
  d->message = body;
  d->pinned = pinned;
  d->preKey = true;
  auto decrypting = decryptOnWorker(std::move(d));
  LsOpened opened = co_await decrypting;
  requirePq(opened.record);
  if (!expected || *expected != opened.identityKey) throw LsError(7);
  if (check) check(opened.plaintext);
  if (keep) {
    const int ident = ident_;
    const std::string prefix = prefix_;
    auto save = [&](db::Transaction& t) -> Task<void> {
      LsIdentityStore ids(t, ident, prefix);
      LsSessionStore sessions(t, ident, prefix);
      co_await ids.saw(peer, opened.identityKey);
      co_await sessions.store(peer, opened.record);
    };
    co_await db_->transaction(save);
    putReopened(recordKey(opened.record), *info.kyberPreKeyId, fp);
  } else {
    co_await kyberPreKeyStore().markRead(*info.kyberPreKeyId, fp);
  }
  if (onOpened) onOpened(opened.identityKey, opened.record);
  co_return std::move(opened.plaintext);
}

Task<void> SignalSession::keepOpenedSession(std::string peer, Secret record, Also also) {
  auto work = [](SignalSession* self, std::string p, Secret rec, Also a) -> Task<void> {
    const LsSessionInfo info = self->lib().sessionInfo(rec);
    if (info.current) {
      std::optional<Holder> h = co_await self->holder(info.current->version, info.current->baseKey);
      if (h && h->peer != p) throw StateError("signal: that session is held under another name");
    }
    std::optional<Secret> stored = co_await self->sessionStore().load(p);
    if (!stored) {
      co_await self->storeWith(p, rec, a);
      co_return;
    }
    const LsSessionInfo si = self->lib().sessionInfo(*stored);
    if (info.current && si.holds(info.current->version, info.current->baseKey)) {
      const std::string key = recordKey(rec);
      auto it = std::find_if(self->reopened_.begin(), self->reopened_.end(),
                             [&](const auto& e) { return e.first == key; });
      if (it != self->reopened_.end()) {
        const std::uint32_t kid = it->second.first;
        const Bytes fp = it->second.second;
        self->reopened_.erase(it);
        co_await self->kyberPreKeyStore().markRead(kid, fp);
      }
      if (a) {
        auto body = [&a](db::Transaction& t) -> Task<void> { co_await a(t); };
        co_await self->db_->transaction(body);
      }
      co_return;
    }
    Secret promoted = self->lib().sessionPromote(*stored, rec);
    co_await self->storeWith(p, promoted, a);
  };
  auto job = [this, work, peer, record, also]() { return work(this, peer, record, also); };
  co_await serial(peer, std::move(job));
}

}  // namespace velmo::signal
