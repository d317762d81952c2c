// The decoy identity: made with its own keys, onion key, database and invite,
// its birth set back to a moment after the everyday identity's set-up, loaded
// at start, and removed with everything it left.
#include <cmath>

#include "runtime/clock.h"
#include "runtime/encoding.h"
#include "runtime/files.h"
#include "runtime/secure.h"
#include "runtime/stores.h"
#include "vault/containers.h"
#include "vault/notes.h"
#include "vault/shredder.h"
#include "vault/vault_app.h"

namespace velmo::vault {
namespace {

std::string uriComponent(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' || c == ')';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

Task<std::optional<std::string>> signalMeta(db::Executor& ex, std::string key) {
  db::Args a{std::move(key)};
  db::Rows rows = co_await ex.query("SELECT v FROM signal_meta WHERE k = ? LIMIT 1", a);
  if (rows.empty()) co_return std::nullopt;
  co_return rows[0]["v"].asText();
}

Task<void> putSignalMeta(db::Executor& ex, std::string key, std::string value) {
  db::Args a{std::move(key), std::move(value)};
  co_await ex.execute("INSERT OR REPLACE INTO signal_meta (k, v) VALUES (?, ?)", a);
}

std::optional<std::int64_t> wholeOf(const std::optional<std::string>& t) {
  if (!t) return std::nullopt;
  try {
    std::size_t used = 0;
    const std::int64_t n = std::stoll(*t, &used);
    if (used == t->size()) return n;
  } catch (...) {
    // A stored number that does not parse counts as none.
  }
  return std::nullopt;
}

}  // namespace

bool VaultApp::hasDecoy() const { return !inDecoyView() && decoyDb != nullptr; }

std::string VaultApp::quietInviteUri(const std::string& id, const std::string& onion, const std::string& bundle,
                                     const std::string& fcKey) {
  const std::string b = uriComponent(bundle);
  if (fcKey.starts_with("error")) return "velmo://share?id=" + id + "&onion=" + onion + "&v=2&bundle=" + b;
  return "velmo://share?id=" + id + "&onion=" + onion + "&v=3&bundle=" + b + "&fc=" + fcKey;
}

Task<std::optional<std::int64_t>> VaultApp::everydaySetUp() {
  try {
    Db h = co_await live->open();
    db::Rows rows = co_await h->query("SELECT created_at FROM identity LIMIT 1");
    if (rows.empty()) co_return std::nullopt;
    co_return rows[0]["created_at"].asInt();
  } catch (...) {
    co_return std::nullopt;
  }
}

Task<std::optional<std::int64_t>> VaultApp::everydayMeta() {
  try {
    Db h = co_await live->open();
    auto v = co_await signalMeta(*h, "vin4_main_made");
    co_return wholeOf(v);
  } catch (...) {
    co_return std::nullopt;
  }
}

Task<std::int64_t> VaultApp::decoyBorn(DbPtr d) {
  Db h = co_await d->open();
  auto stored = co_await signalMeta(*h, "decoy_born");
  if (auto n = wholeOf(stored)) co_return *n;
  std::int64_t own = rt::appClock().nowMs();
  db::Rows ident = co_await h->query("SELECT created_at FROM identity LIMIT 1");
  if (!ident.empty()) own = ident[0]["created_at"].intOr(own);
  db::Rows oldest = co_await h->query("SELECT MIN(sent_at) AS m FROM messages");
  if (!oldest.empty()) {
    if (auto m = oldest[0]["m"].asInt(); m && *m < own) own = *m;
  }
  auto setUpAt = co_await everydaySetUp();
  const std::int64_t setUp = setUpAt.value_or(own);
  const std::int64_t low = std::min(setUp, own);
  const double fraction = static_cast<double>(rt::randomUniform(1u << 30)) / static_cast<double>(1u << 30);
  const std::int64_t born = low + static_cast<std::int64_t>(std::floor(fraction * static_cast<double>(own - low)));
  auto body = [born](db::Transaction& t) -> Task<void> {
    return [](db::Transaction& tx, std::int64_t b) -> Task<void> {
      db::Args at{b};
      co_await tx.execute("UPDATE identity SET created_at = ?", at);
      co_await tx.execute("UPDATE identities SET created_at = ? WHERE id = 0", at);
      co_await tx.execute("UPDATE signed_prekeys SET created_at = ? WHERE invite_id = ''", at);
      co_await tx.execute("UPDATE kyber_prekeys SET created_at = ? WHERE invite_id = ''", at);
      co_await putSignalMeta(tx, "decoy_born", std::to_string(b));
    }(t, born);
  };
  co_await h->transaction(body);
  co_return born;
}

Task<std::optional<QuietIdentity>> VaultApp::quietOf(DbPtr d, bool fresh) {
  Db h = co_await d->open();
  auto row = co_await d->loadIdentity();
  const std::string oldKey = rt::joinPath(db::documentsDir(), "onion" + d->container().suffix() + ".key");
  if (rt::file(oldKey)->exists()) {
    auto bytes = rt::file(oldKey)->readAsBytes();
    std::string hex = rt::toHex(bytes);
    rt::secureZero(bytes);
    co_await putSignalMeta(*h, "onion_key", std::move(hex));
    co_await shredFile(oldKey);
  }
  auto onionText = co_await signalMeta(*h, "onion_key");
  if (!row || !onionText) co_return std::nullopt;
  const rt::SecureString ed = row->takeSecret("ed_priv").value_or(rt::SecureString());
  const rt::SecureString x = row->takeSecret("x_priv").value_or(rt::SecureString());
  const rt::SecureString onion = rt::SecureString::takeFrom(*onionText);
  auto described = ports_.decoyEngine->quietDescribe(ed, x, onion);
  if (!described) co_return std::nullopt;
  QuietIdentity q;
  q.id = (*described)["id"];
  q.edPub = (*described)["ed_pub"];
  q.xPub = (*described)["x_pub"];
  q.onion = (*described)["onion"];
  co_await ports_.signal->bootstrapSignal(d, x, q.xPub);
  std::exception_ptr inviteErr;
  try {
    auto made = co_await decoyInviteOf(d, q, ed, fresh);
    q.invite = made.first;
    q.inviteQr = made.second;
  } catch (...) {
    inviteErr = std::current_exception();
  }
  if (inviteErr) {
    note("decoy: no v4 invite (" + errType(inviteErr) + ")");
    std::string bundle;
    bundle = co_await ports_.signal->bundleOf(d);
    const std::string fc = ports_.decoyEngine->quietFirstContactPk(x);
    q.invite = quietInviteUri(q.id, q.onion, bundle, fc);
    q.inviteQr.reset();
  }
  co_return q;
}

Task<std::pair<std::string, std::optional<std::string>>> VaultApp::decoyInviteOf(DbPtr d, QuietIdentity described,
                                                                                  const rt::SecureString& edPriv,
                                                                                  bool fresh) {
  if (described.onion.size() != 62 || !described.onion.ends_with(".onion")) throw db::StateError("no onion key");
  const std::int64_t born = co_await decoyBorn(d);
  co_return co_await ports_.firsts->decoyInvite(d, std::move(described), edPriv, fresh, born);
}

Task<void> VaultApp::dropDecoyFiles(DbPtr d) {
  ports_.drafts->forgetDrafts(db::WremContainer::quiet());
  ports_.drafts->forgetDrafts(db::WremContainer::decoyVault());
  co_await listContainer(false);
  if (d) co_await d->close();
  co_await wipeFiles(db::WremContainer::quiet());
  co_await wipeFiles(db::WremContainer::decoyVault());
}

Task<bool> VaultApp::setDecoyPin(rt::SecureString pin) {
  if (inDecoyView() || ports_.own->linkedRole()) co_return false;
  if (decoyDb) co_return co_await lock_.setupDecoyPin(std::move(pin));
  DbPtr d = std::make_shared<db::WremDb>(db::WremContainer::quiet());
  std::exception_ptr err;
  bool made = false;
  try {
    auto q = ports_.decoyEngine->quietIdentity();
    if (!q) throw db::StateError("no quiet identity");
    if (db::desktopNaming()) {
      auto key = co_await rt::secureStorage().read(db::WremContainer::quiet().keyItem);
      if (!key) co_await wipeFiles(db::WremContainer::quiet());
    }
    Db h = co_await d->open();
    const rt::SecureString ed((*q)["ed_priv"]);
    const rt::SecureString x((*q)["x_priv"]);
    co_await d->saveIdentity((*q)["id"], ed, x);
    std::string onionKey = (*q)["onion_key"];
    co_await putSignalMeta(*h, "onion_key", std::move(onionKey));
    for (auto& [k, v] : *q) rt::secureZero(v);
    co_await lock_.parkFingerForDecoy();
    co_await listContainer(true);
    auto identity = co_await quietOf(d);
    if (identity) {
      const bool ok = co_await lock_.setupDecoyPin(std::move(pin));
      if (ok) {
        decoyDb = d;
        decoyIdentity = identity;
        SessionPtr alone = db::Session::plain(d);
        shown = co_await shownOf(alone);
        decoyReady() = true;
        notifyListeners();
        made = true;
      }
    }
  } catch (...) {
    err = std::current_exception();
  }
  if (made) co_return true;
  if (err) note("decoy: not made (" + errorText(err) + ")");
  try {
    co_await dropDecoyFiles(d);
  } catch (...) {
    note("decoy: files not dropped (" + errType() + ")");
  }
  co_await lock_.unparkFinger();
  if (err) std::rethrow_exception(err);
  co_return false;
}

Task<void> VaultApp::removeDecoy() {
  if (inDecoyView()) co_return;
  co_await lock_.clearDecoyPins();
  decoyReady() = false;
  ports_.screens->decoyNoteRead(std::nullopt);
  DbPtr d = decoyDb ? decoyDb : std::make_shared<db::WremDb>(db::WremContainer::quiet());
  decoyDb.reset();
  decoyIdentity.reset();
  co_await dropDecoyFiles(d);
  notifyListeners();
}

Task<void> VaultApp::resetDecoyInvite() {
  if (!decoyDb) co_return;
  auto q = co_await quietOf(decoyDb, true);
  if (!q) co_return;
  decoyIdentity = q;
  if (lock_.inDecoy()) activeQuiet = q;
}

Task<void> VaultApp::keepDecoyNote(std::string text) {
  if (!inDecoyView()) co_return;
  Db h = co_await session()->primary()->open();
  co_await router_rows::putMeta(*h, "computer_lock", std::move(text));
}

}  // namespace velmo::vault
