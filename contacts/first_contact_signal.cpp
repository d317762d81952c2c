// The main SignalSession as first-contact opening uses it.
#include "contacts/first_contact_signal.h"

#include <cctype>

#include "app/db/common.h"
#include "runtime/encoding.h"
#include "signal/entry.h"
#include "signal/identity_rows.h"
#include "signal/stores.h"

namespace velmo::contacts {

Task<bool> onInviteKeys(db::Executor& ex, int ident, const signal::LsPreKeyMessageInfo& info) {
  db::Args args{static_cast<std::int64_t>(ident)};
  db::Rows rows = co_await ex.query("SELECT spk_id, kyber_id, ec_id FROM invites WHERE ident = ?", args);
  for (const auto& r : rows) {
    // An id the message lacks never matches.
    if (r["spk_id"].isInt() && r["spk_id"].intOr(-1) == static_cast<std::int64_t>(info.signedPreKeyId)) co_return true;
    if (info.kyberPreKeyId && r["kyber_id"].isInt() && r["kyber_id"].intOr(-1) == *info.kyberPreKeyId) co_return true;
    if (info.preKeyId && r["ec_id"].isInt() && r["ec_id"].intOr(-1) == *info.preKeyId) co_return true;
  }
  co_return false;
}

Task<void> seedPairIn(db::Executor& txn, int ident, std::string keyHex, Bytes seed) {
  // The pairs table names a peer by its identity key in the Signal form ("05"
  // and the 64 hex digits of its X25519 key), as the contact rows' ikey does
  // and the engine's pair reader asks for it: a pair under the bare key would
  // never be read, and the two sides would listen on different lanes.
  std::string peer = keyHex.size() == 64 ? "05" + keyHex : keyHex;
  for (char& c : peer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  db::Args args{static_cast<std::int64_t>(ident), peer};
  co_await txn.execute("DELETE FROM pairs WHERE ident = ? AND peer = ? AND their_device = 1 AND my_device = 1", args);
  co_await signal::putSeededPair(txn, ident, peer, std::move(seed));
}

SignalFirstStore::SignalFirstStore(signal::SignalSession& store, FirstCoreIds core, Decrypt decrypt)
    : store_(store), core_(std::move(core)), decrypt_(std::move(decrypt)) {}

Task<bool> SignalFirstStore::onInviteKeys(std::string wire) {
  std::optional<Bytes> raw = rt::fromBase64(wire);
  if (!raw || raw->empty() || (*raw)[0] != 3) co_return false;
  signal::LsPreKeyMessageInfo info;
  try {
    info = store_.lib().preKeyMessageInfo(signal::ByteView(raw->data() + 1, raw->size() - 1));
  } catch (...) {
    co_return false;
  }
  const db::Db& database = store_.database();
  if (!database) co_return false;
  bool on = false;
  try {
    auto asking = contacts::onInviteKeys(*database, store_.ident(), info);
    on = co_await asking;
  } catch (...) {
    co_return false;
  }
  co_return on;
}

Task<void> SignalFirstStore::clearPlaceholder(bool identityToo) {
  auto removing = store_.sessionStore().remove(kFirstPlaceholder);
  co_await removing;
  if (identityToo) {
    auto forgetting = store_.identityStore().removePeerIdentity(kFirstPlaceholder);
    co_await forgetting;
  }
}

Task<std::optional<std::string>> SignalFirstStore::decryptAsPlaceholder(std::string wire) {
  if (decrypt_) {
    auto opening = decrypt_(std::move(wire));
    co_return co_await opening;
  }
  auto opening = signal::signalDecrypt(kFirstPlaceholder, std::move(wire));
  co_return co_await opening;
}

Task<std::optional<Bytes>> SignalFirstStore::placeholderIdentity() {
  auto reading = store_.sessionInfo(kFirstPlaceholder);
  std::optional<signal::LsSessionInfo> info = co_await reading;
  if (!info || !info->remoteIdentity) co_return std::nullopt;
  co_return *info->remoteIdentity;
}

Task<void> SignalFirstStore::keepOpenedSession(std::string id, std::optional<SeededPair> seed) {
  auto loading = store_.sessionStore().load(kFirstPlaceholder);
  std::optional<signal::Secret> record = co_await loading;
  if (!record) throw std::runtime_error("first contact: no session under the placeholder");
  signal::Also also;
  if (seed) {
    also = [s = *seed](db::Executor& txn) -> Task<void> {
      return seedPairIn(txn, s.ident, s.keyHex, s.seed);
    };
  }
  auto keeping = store_.keepOpenedSession(id, *record, also);
  co_await keeping;
}

Task<std::optional<Bytes>> SignalFirstStore::boundIdentity(std::string id) {
  auto reading = store_.identityStore().getIdentity(id);
  std::optional<Bytes> key = co_await reading;
  if (key) co_return key;
  const db::Db& database = store_.database();
  if (!database) co_return std::nullopt;
  db::Args args{id};
  auto querying = database->query("SELECT xpub FROM contacts WHERE wrem_id = ?", args);
  db::Rows rows = co_await querying;
  if (rows.empty()) co_return std::nullopt;
  co_return identityOfXPub(rows[0]["xpub"].text());
}

std::string SignalFirstStore::idFromEdPub(const std::string& edPubHex) {
  if (!core_.idFromEdPub) return "";
  return core_.idFromEdPub(edPubHex);
}

Task<std::string> SignalFirstStore::pairSeed(int ident, std::string keyHex, std::string seedHex) {
  if (!core_.pairSeed) return rt::ready(std::string("error: no core"));
  return core_.pairSeed(ident, std::move(keyHex), std::move(seedHex));
}

}  // namespace velmo::contacts
