#include "signal/pq_restart.h"

#include <nlohmann/json.hpp>

#include "app/db/message_rules.h"
#include "app/db/common.h"
#include "runtime/clock.h"
#include "runtime/encoding.h"
#include "runtime/native_text.h"
#include "signal/entry.h"

namespace velmo::signal {

namespace {

constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kDropAfter = 1'382'400'000;  // 16 days

std::int64_t nowMs() { return rt::appClock().nowMs(); }

std::int64_t backOff(std::int64_t asks) {
  if (asks <= 1) return 1 * kDay;
  if (asks == 2) return 2 * kDay;
  if (asks == 3) return 4 * kDay;
  if (asks == 4) return 8 * kDay;
  return 14 * kDay;
}

void putU32(Bytes& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

}  // namespace

bool keyBefore(ByteView a, ByteView b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] < b[i];
  }
  return a.size() < b.size();
}

std::string pqRestartFrame(const std::string& envelope, ByteView bundle) {
  const std::string prefix = "wrem/1:";
  const bool wrapped = envelope.rfind(prefix, 0) == 0;
  auto j = nlohmann::ordered_json::parse(wrapped ? envelope.substr(prefix.size()) : envelope);
  j["rq"] = rt::toBase64(bundle);
  return prefix + j.dump();
}

Task<Bytes> phoneRestartBundle(SignalSession& store, std::int64_t now) {
  const std::optional<std::int64_t> at = now;
  const SessionKeyIds ids = co_await store.sessionPreKeysForUse(at);
  const std::uint32_t kyberId = co_await store.makeHealKyber(at);
  std::optional<Secret> spk = co_await store.signedPreKeyStore().load(ids.signedId);
  std::optional<Secret> kpk = co_await store.kyberPreKeyStore().load(kyberId);
  if (!spk || !kpk) throw StateError("signal: a restart bundle's pre-keys are gone");
  const LsPreKey s = store.lib().preKeyPublic(1, spk->span());
  const LsPreKey k = store.lib().preKeyPublic(2, kpk->span());
  Bytes out{'V', 'D', 'B', '1', 1};
  putU32(out, store.registrationId());
  out.push_back(1);  // device 1
  out.push_back(0);  // no device key, no classic one-time pre-key
  putU32(out, s.id);
  out.insert(out.end(), s.publicKey.begin(), s.publicKey.end());
  out.insert(out.end(), s.signature.begin(), s.signature.end());
  putU32(out, k.id);
  out.insert(out.end(), k.publicKey.begin(), k.publicKey.end());
  out.insert(out.end(), k.signature.begin(), k.signature.end());
  co_return out;
}

Task<std::optional<db::Row>> pqRow(db::Executor& ex, const std::string& peer, const std::string& key) {
  db::Args args{peer};
  db::Rows rows = co_await ex.query(
      "SELECT key, asked_at, asks, pq_at, dropped_at FROM pq_restarts WHERE ident = 0 AND peer = ? LIMIT 1", args);
  if (rows.empty() || rows[0]["key"].text() != key) co_return std::nullopt;
  co_return rows[0];
}

Task<void> putPqRow(db::Executor& ex, const std::string& peer, const std::string& key,
                    std::vector<std::pair<std::string, db::Value>> values) {
  for (const auto& [col, v] : values) {
    if (col != "asked_at" && col != "asks" && col != "pq_at" && col != "dropped_at")
      throw std::invalid_argument("no such restart column: " + col);
  }
  db::Args args{peer};
  db::Rows rows = co_await ex.query("SELECT key FROM pq_restarts WHERE ident = 0 AND peer = ? LIMIT 1", args);
  if (!rows.empty() && rows[0]["key"].text() == key) {
    if (values.empty()) co_return;
    std::string sets;
    db::Args a;
    for (auto& [col, v] : values) {
      sets += (sets.empty() ? "" : ", ") + col + " = ?";
      a.push_back(v);
    }
    a.push_back(peer);
    const std::string sql = "UPDATE pq_restarts SET " + sets + " WHERE ident = 0 AND peer = ?";
    co_await ex.execute(sql, a);
    co_return;
  }
  std::string cols = "ident, peer, key";
  db::Args a{0, peer, key};
  for (auto& [col, v] : values) {
    cols += ", " + col;
    a.push_back(v);
  }
  const std::string sql = "INSERT OR REPLACE INTO pq_restarts (" + cols + ") VALUES (" + db::placeholders(a.size()) + ")";
  co_await ex.execute(sql, a);
}

PqRestart& PqRestart::instance() {
  static PqRestart* p = new PqRestart();
  return *p;
}

void PqRestart::resetForTests() {
  ports_ = PqRestartPorts{};
  mainStore_ = nullptr;
  noted_.clear();
  asking_.clear();
  running_.reset();
  lastFull_ = 0;
}

SignalSession& PqRestart::main() { return mainStore_ ? *mainStore_ : SignalSession::main(); }

Task<void> PqRestart::notePqOver(std::string peer, std::optional<std::int64_t> at) {
  try {
    if (noted_.count(peer) || decoy()) co_return;
    const PqRestartPorts p = ports_;
    SignalSession* store = nullptr;
    if (isDevId(peer)) {
      store = p.devLane->store(peer);
      if (!store) co_return;
    } else {
      store = &main();
    }
    std::optional<db::Db> everyday = co_await p.identities->everydayDb();
    if (!everyday) co_return;
    db::Db db = *everyday;
    bool hidden = false;
    if (!isDevId(peer)) {
      try {
        hidden = co_await p.sides->hidden(peer);
      } catch (...) {
        hidden = false;
      }
    }
    if (!hidden && !isDevId(peer)) {
      db::Args args{peer};
      db::Rows rows = co_await db->query("SELECT accepted, ident FROM contacts WHERE wrem_id = ? LIMIT 1", args);
      if (rows.empty() || rows[0]["accepted"].intOr(0) != 1 || rows[0]["ident"].intOr(0) != 0) co_return;
    }
    std::optional<LsSessionInfo> info = co_await store->sessionInfo(peer);
    if (!info || !info->remoteIdentity) co_return;
    const std::string key = rt::toHex(*info->remoteIdentity);
    std::optional<db::Row> row = co_await pqRow(*db, peer, key);
    if (row && !(*row)["pq_at"].isNull()) {
      noted_.insert(peer);
      co_return;
    }
    std::vector<std::pair<std::string, db::Value>> values{{"pq_at", at.value_or(nowMs())}};
    co_await putPqRow(*db, peer, key, std::move(values));
    p.sides->bumpChatRev(peer);
    p.sides->notify();
    noted_.insert(peer);
  } catch (...) {
    // A failed note is swallowed; the next post-quantum report tries again.
  }
}

Task<PqRestartTake> PqRestart::takePqRestart(std::string peer, std::string rq, db::Db chatDb,
                                             std::optional<std::int64_t> writtenAt) {
  try {
    const std::int64_t now = nowMs();
    SignalSession& store = main();
    if (decoy() || isDevId(peer) || !store.ready() || !writtenAt) co_return PqRestartTake::refused;
    const PqRestartPorts p = ports_;
    if (*writtenAt < now - 7 * kDay || *writtenAt > now + kDay) co_return PqRestartTake::refused;
    db::Args args{peer};
    db::Rows rows =
        co_await chatDb->query("SELECT accepted, blocked, ident FROM contacts WHERE wrem_id = ? LIMIT 1", args);
    if (rows.empty() || rows[0]["accepted"].intOr(0) != 1 || rows[0]["blocked"].intOr(0) != 0 ||
        rows[0]["ident"].intOr(0) != 0)
      co_return PqRestartTake::refused;
    std::optional<LsSessionInfo> info = co_await store.sessionInfo(peer);
    if (!info || !info->remoteIdentity) co_return PqRestartTake::refused;
    const Bytes peerKey = *info->remoteIdentity;
    if (!keyBefore(peerKey, store.identity().publicKey)) co_return PqRestartTake::refused;
    std::optional<db::Db> everydayOpen = co_await p.identities->everydayDb();
    if (!everydayOpen) co_return PqRestartTake::refused;
    db::Db everyday = *everydayOpen;
    const std::string key = rt::toHex(peerKey);
    std::optional<db::Row> row = co_await pqRow(*everyday, peer, key);
    if (row && !(*row)["pq_at"].isNull()) co_return PqRestartTake::refused;
    if (info->current && info->current->version > 3) {
      const bool classic = std::any_of(info->previous.begin(), info->previous.end(),
                                       [](const LsState& s) { return s.version < 4; });
      if (!classic) co_return PqRestartTake::refused;
    }
    auto raw = rt::fromBase64(rq);
    if (!raw) co_return PqRestartTake::refused;
    std::optional<LsBlock> block;
    try {
      block = store.lib().parseDeviceBundle(*raw, peerKey);
    } catch (...) {
      co_return PqRestartTake::refused;
    }
    if (block->deviceId != 1 || block->deviceKey) co_return PqRestartTake::refused;
    const bool restarted = co_await store.restartFrom(peer, block->bundle);
    if (!restarted) co_return PqRestartTake::refused;
    std::vector<std::pair<std::string, db::Value>> none;
    co_await putPqRow(*everyday, peer, key, std::move(none));
    {
      const std::string envelope = p.envelopes->emptyEnvelope(now);
      rt::Task<bool> send = p.envelopes->sendOne(peer, envelope);
      send.onDone([send] { (void)send.failed(); });  // the opener goes on its own; a failure is swallowed
    }
    co_return PqRestartTake::started;
  } catch (...) {
    co_return PqRestartTake::refused;
  }
}

Task<void> PqRestart::pqUpkeep(std::optional<std::string> only) {
  const std::int64_t now = nowMs();
  if (!only) lastFull_ = now;
  if (running_ && !running_->done()) {
    co_await *running_;
    co_return;
  }
  auto body = [](PqRestart* self, std::int64_t at, std::optional<std::string> peer) -> Task<void> {
    try {
      co_await self->round(at, peer);
    } catch (...) {
      db::note("pq restart: round failed (" + db::errorType(std::current_exception()) + ")");
    }
    self->running_.reset();
  };
  running_ = body(this, now, only);
  if (running_ && !running_->done()) co_await *running_;
}

Task<void> PqRestart::pqUpkeepDue() {
  const std::int64_t now = nowMs();
  if (running_ && !running_->done()) co_return;
  const std::int64_t gap = now > lastFull_ ? now - lastFull_ : lastFull_ - now;
  if (gap < 3'600'000) co_return;
  co_await pqUpkeep(std::nullopt);
}

Task<void> PqRestart::round(std::int64_t now, std::optional<std::string> only) {
  SignalSession& store = main();
  const PqRestartPorts p = ports_;
  if (decoy() || p.sides->everydayHeld() || !store.ready()) co_return;
  std::optional<db::Db> everydayOpen = co_await p.identities->everydayDb();
  if (!everydayOpen) co_return;
  db::Db everyday = *everydayOpen;
  if (!only) co_await drops(everyday, now);
  std::vector<db::Db> dbs{everyday};
  {
    std::optional<db::Db> vault = co_await p.sides->openVault();
    if (vault) dbs.push_back(*vault);
  }
  std::vector<db::Row> rows;
  for (const db::Db& d : dbs) {
    const std::string sql = only ? "SELECT wrem_id, caps, back_paired FROM contacts WHERE accepted = 1 AND "
                                   "blocked = 0 AND ident = 0 AND wrem_id = ?"
                                 : "SELECT wrem_id, caps, back_paired FROM contacts WHERE accepted = 1 AND "
                                   "blocked = 0 AND ident = 0";
    db::Args args;
    if (only) args.push_back(*only);
    db::Rows part = co_await d->query(sql, args);
    rows.insert(rows.end(), part.begin(), part.end());
  }
  for (const db::Row& r : rows) {
    try {
      const std::string peer = r["wrem_id"].text();
      if (isDevId(peer)) continue;
      std::optional<LsSessionInfo> info = co_await store.sessionInfo(peer);
      if (!info || !info->remoteIdentity || !info->current) continue;
      const bool restored = co_await store.sealsOnRestored(peer);
      if (restored) continue;
      const std::string key = rt::toHex(*info->remoteIdentity);
      std::optional<db::Row> row = co_await pqRow(*everyday, peer, key);
      if (row && !(*row)["pq_at"].isNull()) continue;
      const bool classicLeft = std::any_of(info->previous.begin(), info->previous.end(),
                                           [](const LsState& s) { return s.version < 4; });
      if (info->current->version > 3 && !classicLeft) continue;
      if (!db::capsOfText(r["caps"].asText()).count("pq")) continue;
      if (r["back_paired"].intOr(0) != 1) continue;
      if (!keyBefore(store.identity().publicKey, *info->remoteIdentity)) continue;
      const std::int64_t asks = row ? (*row)["asks"].intOr(0) : 0;
      if (row && !(*row)["asked_at"].isNull()) {
        const std::int64_t askedAt = (*row)["asked_at"].intOr(0);
        if (now >= askedAt && now - askedAt < backOff(asks)) continue;
      }
      co_await sendRestart(everyday, peer, key, asks, now);
    } catch (...) {
      // One row's failure does not stop the round.
    }
  }
}

Task<void> PqRestart::sendRestart(db::Db db, std::string peer, std::string key, std::int64_t asks, std::int64_t now) {
  if (asking_.count(peer)) co_return;
  asking_.insert(peer);
  std::exception_ptr failed;
  try {
    std::vector<std::pair<std::string, db::Value>> asked{{"asked_at", now}, {"asks", asks}};
    co_await putPqRow(*db, peer, key, std::move(asked));
    const Bytes bundle = co_await phoneRestartBundle(main(), now);
    const std::shared_ptr<EnvelopeSends> envelopes = ports_.envelopes;
    const std::string envelope = envelopes->emptyEnvelope(now);
    const std::string frame = pqRestartFrame(envelope, bundle);
    const bool sent = co_await envelopes->sendOne(peer, frame);
    if (sent) {
      std::vector<std::pair<std::string, db::Value>> counted{{"asks", asks + 1}};
      co_await putPqRow(*db, peer, key, std::move(counted));
    }
  } catch (...) {
    failed = std::current_exception();
  }
  asking_.erase(peer);
  if (failed) std::rethrow_exception(failed);
}

Task<void> PqRestart::drops(db::Db db, std::int64_t now) {
  db::Rows rows = co_await db->query("SELECT peer, key, pq_at, dropped_at FROM pq_restarts WHERE ident = 0");
  for (const db::Row& r : rows) {
    try {
      const std::string peer = r["peer"].text();
      SignalSession* store = nullptr;
      if (isDevId(peer)) {
        store = ports_.devLane->store(peer);
        if (!store) continue;
      } else {
        store = &main();
      }
      std::optional<LsSessionInfo> info = co_await store->sessionInfo(peer);
      if (info && info->remoteIdentity && rt::toHex(*info->remoteIdentity) == r["key"].text()) {
        if (r["pq_at"].isNull() || !r["dropped_at"].isNull()) continue;
        if (now - r["pq_at"].intOr(now) < kDropAfter) continue;
        std::optional<std::uint32_t> count = co_await store->dropClassic(peer);
        if (count) {
          db::Args args{now, peer};
          co_await db->execute("UPDATE pq_restarts SET dropped_at = ? WHERE ident = 0 AND peer = ?", args);
        }
        continue;
      }
      db::Args args{peer};
      co_await db->execute("DELETE FROM pq_restarts WHERE ident = 0 AND peer = ?", args);
    } catch (...) {
      db::note("pq restart: a peer not settled (" + db::errorType(std::current_exception()) + ")");
    }
  }
}

Task<std::optional<std::int64_t>> PqRestart::pqLineAt(std::string peer) {
  try {
    if (decoy()) co_return std::nullopt;
    const std::shared_ptr<IdentityStore> identities = ports_.identities;
    std::optional<db::Db> everyday = co_await identities->everydayDb();
    if (!everyday) co_return std::nullopt;
    db::Db db = *everyday;
    db::Args args{peer};
    db::Rows rows = co_await db->query("SELECT pq_at FROM pq_restarts WHERE ident = 0 AND peer = ? LIMIT 1", args);
    if (rows.empty()) co_return std::nullopt;
    co_return rows[0]["pq_at"].asInt();
  } catch (...) {
    co_return std::nullopt;
  }
}

}  // namespace velmo::signal
