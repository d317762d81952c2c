#include "vault/router_store.h"

#include "app/db/wrem_db_core.h"
#include "engine/wrem_engine.h"
#include "runtime/encoding.h"
#include "runtime/utf8.h"
#include "vault/notes.h"

namespace velmo::vault {

std::string sealedRecordJson(const Unsealed& u) {
  OJson o = OJson::object();
  o["f"] = u.from;
  o["w"] = u.wire;
  o["bp"] = u.backPair ? 1 : 0;
  o["at"] = u.at;
  if (u.resend) o["rs"] = 1;
  if (u.keyChanged) o["kc"] = 1;
  if (u.receipt) o["rc"] = *u.receipt;
  if (u.resendRef) o["rf"] = *u.resendRef;
  if (u.wrappedAt) o["a"] = *u.wrappedAt;
  if (u.blockedDrop) o["bd"] = *u.blockedDrop;
  if (u.deviceTag) o["dt"] = *u.deviceTag;
  if (u.fromDevice) o["fd"] = 1;
  if (u.reached) {
    o["rl"] = u.reached->first;
    o["rh"] = u.reached->second;
  }
  return o.dump();
}

std::optional<Unsealed> unsealedOf(const std::optional<rt::SecureString>& opened) {
  if (!opened) return std::nullopt;
  auto bytes = rt::fromBase64(opened->view());
  if (!bytes) return std::nullopt;
  std::string text(bytes->begin(), bytes->end());
  rt::secureZero(*bytes);
  struct Wipe {
    std::string& s;
    ~Wipe() { rt::secureZero(s); }
  } wipe{text};
  if (!rt::isValidUtf8(text)) return std::nullopt;
  const OJson j = OJson::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  auto f = j.find("f");
  auto w = j.find("w");
  auto at = j.find("at");
  if (f == j.end() || !f->is_string() || w == j.end() || !w->is_string() || at == j.end() ||
      !at->is_number_integer()) {
    return std::nullopt;
  }
  Unsealed u;
  u.from = f->get<std::string>();
  u.wire = w->get<std::string>();
  u.at = at->get<std::int64_t>();
  auto intOf = [&](const char* k) -> std::optional<std::int64_t> {
    auto it = j.find(k);
    if (it == j.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<std::int64_t>();
  };
  auto textOf = [&](const char* k) -> std::optional<std::string> {
    auto it = j.find(k);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto one = [&](const char* k) {
    auto v = intOf(k);
    return v && *v == 1;
  };
  u.wrappedAt = intOf("a");
  u.resendRef = intOf("rf");
  u.receipt = textOf("rc");
  u.blockedDrop = textOf("bd");
  u.deviceTag = textOf("dt");
  u.backPair = one("bp");
  u.resend = one("rs");
  u.keyChanged = one("kc");
  u.fromDevice = one("fd");
  auto rl = intOf("rl");
  auto rh = intOf("rh");
  if (rl && rh && *rh >= *rl) u.reached = std::make_pair(*rl, *rh);
  return u;
}

Task<std::optional<std::string>> EngineSeal::seal(std::string key, std::string text) {
  try {
    std::string out = engine::_engine().vaultSeal(key, text);
    if (out.empty() || out.starts_with("error")) co_return std::nullopt;
    co_return out;
  } catch (...) {
    note("seal: " + errorText(std::current_exception()));
    co_return std::nullopt;
  }
}

Task<std::vector<std::optional<rt::SecureString>>> EngineSeal::openMany(rt::SecureString key,
                                                                        std::vector<std::string> items) {
  co_return engine::_engine().vaultOpenMany(key.view(), items);
}

Task<std::vector<std::optional<rt::SecureString>>> NoSeal::openMany(rt::SecureString, std::vector<std::string> items) {
  std::vector<std::optional<rt::SecureString>> out(items.size());
  return rt::ready(std::move(out));
}

SqlRouterStore SqlRouterStore::over(Db handle) {
  return SqlRouterStore([handle] { return rt::ready(handle); });
}

Task<db::Rows> SqlRouterStore::hidden() {
  Db d = co_await db_();
  co_return co_await d->query("SELECT chat_id, kind, card, at FROM hidden_chats");
}

Task<void> SqlRouterStore::putHidden(std::string chatId, std::string kind, std::string card, std::int64_t at) {
  Db d = co_await db_();
  db::Args args{chatId, kind, card, at};
  co_await d->insert("INSERT OR REPLACE INTO hidden_chats (chat_id, kind, card, at) VALUES (?, ?, ?, ?)", args);
}

Task<void> SqlRouterStore::deleteHidden(std::string chatId) {
  Db d = co_await db_();
  db::Args args{chatId};
  co_await d->update("DELETE FROM hidden_chats WHERE chat_id = ?", args);
}

Task<std::optional<std::string>> SqlRouterStore::meta(std::string k) {
  Db d = co_await db_();
  co_return co_await router_rows::meta(*d, std::move(k));
}

Task<void> SqlRouterStore::putMeta(std::string k, std::optional<std::string> v) {
  Db d = co_await db_();
  co_await router_rows::putMeta(*d, std::move(k), std::move(v));
}

Task<void> SqlRouterStore::inboxAdd(std::optional<std::string> uid, std::optional<std::int64_t> part, db::Blob sealed,
                                    std::int64_t at) {
  Db d = co_await db_();
  db::Args args{db::Value(uid), db::Value(part), db::Value(std::move(sealed)), at};
  co_await d->insert("INSERT INTO vault_inbox (uid, part, sealed, at) VALUES (?, ?, ?, ?)", args);
}

Task<std::vector<InboxSize>> SqlRouterStore::inboxSizes() {
  Db d = co_await db_();
  db::Rows rows = co_await d->query("SELECT id, length(sealed) n, part FROM vault_inbox ORDER BY id ASC");
  std::vector<InboxSize> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back({r["id"].intOr(0), r["n"].intOr(0), r["part"].asInt()});
  co_return out;
}

Task<void> SqlRouterStore::inboxDelete(std::int64_t id) {
  Db d = co_await db_();
  db::Args args{id};
  co_await d->update("DELETE FROM vault_inbox WHERE id = ?", args);
}

Task<std::int64_t> SqlRouterStore::inboxCount() {
  Db d = co_await db_();
  db::Rows rows = co_await d->query("SELECT COUNT(*) c FROM vault_inbox");
  co_return rows.empty() ? 0 : rows[0]["c"].intOr(0);
}

Task<bool> SqlRouterStore::inboxHas(std::string uid, std::optional<std::int64_t> part) {
  Db d = co_await db_();
  db::Rows rows;
  if (part) {
    db::Args args{uid, *part};
    rows = co_await d->query("SELECT id FROM vault_inbox WHERE uid = ? AND part = ? LIMIT 1", args);
  } else {
    db::Args args{uid};
    rows = co_await d->query("SELECT id FROM vault_inbox WHERE uid = ? AND part IS NULL LIMIT 1", args);
  }
  co_return !rows.empty();
}

Task<std::int64_t> SqlRouterStore::inboxParts(std::string uid) {
  Db d = co_await db_();
  db::Args args{uid};
  db::Rows rows =
      co_await d->query("SELECT COUNT(DISTINCT part) c FROM vault_inbox WHERE uid = ? AND part >= 0", args);
  co_return rows.empty() ? 0 : rows[0]["c"].intOr(0);
}

Task<void> SqlRouterStore::inboxClear() {
  Db d = co_await db_();
  const db::Args none;
  co_await d->update("DELETE FROM vault_inbox", none);
}

Task<db::Rows> SqlRouterStore::inboxOldest(std::int64_t after) {
  Db d = co_await db_();
  db::Args args{after};
  co_return co_await d->query("SELECT * FROM vault_inbox WHERE id > ? ORDER BY id ASC LIMIT 24", args);
}

namespace router_rows {

Task<std::optional<std::string>> meta(db::Executor& ex, std::string k, std::string schema) {
  return db::metaGet(ex, k, schema == kVaultSchema ? kVaultSchema : kMain);
}

Task<void> putMeta(db::Executor& ex, std::string k, std::optional<std::string> v, std::string schema) {
  std::optional<std::string_view> view;
  if (v) view = *v;
  auto t = db::metaPut(ex, k, view, schema == kVaultSchema ? kVaultSchema : kMain);
  co_await t;
}

Task<bool> tidyOwed(db::Executor& ex) {
  db::Args args{std::string("tidy_owed")};
  db::Rows rows = co_await ex.query("SELECT v FROM vault_meta WHERE k = ? LIMIT 1", args);
  co_return !rows.empty();
}

Task<void> tidyDone(db::Executor& ex) {
  db::Args args{std::string("tidy_owed")};
  co_await ex.update("DELETE FROM vault_meta WHERE k = ?", args);
}

Task<void> oweTidy(db::Executor& ex) {
  db::Args args{std::string("tidy_owed"), std::string("1")};
  co_await ex.insert("INSERT OR REPLACE INTO vault_meta (k, v) VALUES (?, ?)", args);
}

Task<void> put(db::Executor& ex, std::string chatId, std::string kind, std::string card, std::int64_t at) {
  db::Args args{chatId, kind, card, at};
  co_await ex.insert("INSERT OR REPLACE INTO main.hidden_chats (chat_id, kind, card, at) VALUES (?, ?, ?, ?)", args);
}

Task<void> remove(db::Executor& ex, std::string chatId) {
  db::Args args{chatId};
  co_await ex.update("DELETE FROM main.hidden_chats WHERE chat_id = ?", args);
}

}  // namespace router_rows

Task<std::set<std::string>> hiddenChatIds(db::Executor& ex) {
  std::set<std::string> out;
  db::Rows has = co_await ex.query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'hidden_chats'");
  if (has.empty()) co_return out;
  db::Args args{std::string("peer"), std::string("group"), std::string("gone")};
  db::Rows rows = co_await ex.query("SELECT chat_id FROM main.hidden_chats WHERE kind IN (?, ?, ?)", args);
  for (const auto& r : rows) out.insert(r["chat_id"].text());
  co_return out;
}

}  // namespace velmo::vault
