#include "app/db/chat_mover.h"

#include "app/db/chat_files.h"
#include "app/db/common.h"
#include "app/db/message_rules.h"
#include "app/db/ports.h"
#include "app/db/schema.h"
#include "app/db/search.h"
#include "runtime/files.h"
#include "runtime/utf8.h"

namespace velmo::db {

// ---- marks and folders ----------------------------------------------------------------

std::optional<std::string> MoveMarks::encode(const MoveMarks& m) {
  if (m.empty()) return std::nullopt;
  nlohmann::json j = {{"in", nlohmann::json::array()}, {"out", nlohmann::json::array()}};
  for (auto& c : m.in) j["in"].push_back(c.text());
  for (auto& c : m.out) j["out"].push_back(c.text());
  return j.dump();
}

MoveMarks MoveMarks::decode(const std::optional<std::string>& text) {
  MoveMarks m;
  if (!text) return m;
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(*text);
  } catch (...) {
    return m;
  }
  if (!j.is_object()) return m;
  auto read = [&j](const char* key, std::vector<ChatRef>& out) {
    if (!j.contains(key) || !j[key].is_array()) return;
    for (auto& e : j[key]) {
      if (!e.is_string()) continue;
      const std::string s = e.get<std::string>();
      if (s.size() <= 2 || s[1] != ':') continue;
      out.push_back(ChatRef{s.substr(2), s[0] == 'g'});
    }
  };
  read("in", m.in);
  read("out", m.out);
  return m;
}

Folders Folders::of(const WremContainer& c) {
  const std::string& d = documentsDir();
  return Folders{rt::joinPath(d, "media" + c.folderSuffix()) + "/",
                 "image:" + rt::joinPath(d, "wallpapers" + c.folderSuffix()) + "/"};
}

namespace {

std::string chatCond(const ChatRef& c, const std::string& alias = "") {
  const std::string p = alias.empty() ? "" : alias + ".";
  return c.group ? p + "group_id = ?1" : p + "peer_id = ?1 AND " + p + "group_id IS NULL";
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  std::size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
  return s;
}

std::string moved(const std::string& expr, const std::string& oldPrefix, const std::string& newPrefix) {
  const std::size_t n = rt::codePointCount(oldPrefix);
  return "CASE WHEN substr(" + expr + ", 1, " + std::to_string(n) + ") = " + sqlLit(oldPrefix) + " THEN " +
         sqlLit(newPrefix) + " || substr(" + expr + ", " + std::to_string(n + 1) + ") ELSE " + expr + " END";
}

struct TableCond {
  const char* table;
  const char* cond;
};

const TableCond kGroupTables[] = {
    {"group_members", "group_id = ?1"},
    {"reactions", "msg_uid IN {uids}"},
    {"poll_votes", "poll_uid IN {uids}"},
    {"pins_out", "msg_uid IN {uids}"},
    {"edits_out", "msg_uid IN {uids}"},
    {"frame_order", "msg_uid IN {uids}"},
    {"group_media_owed", "group_id = ?1"},
    {"group_ctl_out", "group_id = ?1"},
    {"group_roster", "group_id = ?1"},
    {"taken_out", "group_id = ?1"},
    {"media_chunks",
     "group_id = ?1 OR (group_id IS NULL AND media_id IN (SELECT msg_uid FROM {s}.messages WHERE group_id = ?1))"},
    {"room_keys", "group_id = ?1"},
    {"group_resent", "group_id = ?1"},
    {"roster_invites", "group_id = ?1"},
    {"gone_in", "substr(peer_id, 1, length(?1) + 7) = 'group:' || ?1 || ':'"},
    {"wallpapers", "chat = 'group:' || ?1"},
    {"drafts", "chat = 'group:' || ?1"},
    {"own_gone", "chat = 'g:' || ?1"},
};

const TableCond kPeerTables[] = {
    {"reactions", "msg_uid IN {uids}"},
    {"poll_votes", "poll_uid IN {uids}"},
    {"pins_out", "msg_uid IN {uids}"},
    {"edits_out", "msg_uid IN {uids}"},
    {"frames_out", "peer_id = ?1"},
    {"taken_out", "peer_id = ?1"},
    {"media_chunks", "media_id IN (SELECT media_id FROM {s}.media_wants WHERE peer_id = ?1)"},
    {"media_wants", "peer_id = ?1"},
    {"held_onion", "peer_id = ?1"},
    {"block_spans", "peer_id = ?1"},
    {"blocked_drops", "peer_id = ?1"},
    {"shield", "wrem_id = ?1"},
    {"vouches", "wrem_id = ?1 OR voucher_id = ?1"},
    {"gone_in", "peer_id = ?1"},
    {"first_kept", "peer = ?1"},
    {"opener_again", "msg_uid IN {uids}"},
    {"frame_order", "msg_uid IN {uids}"},
    {"wallpapers", "chat = ?1"},
    {"drafts", "chat = ?1"},
    {"contact_photos", "wrem_id = ?1"},
    {"photo_parts", "wrem_id = ?1"},
    {"photo_peers", "wrem_id = ?1"},
    {"heal_lines", "peer = ?1"},
    {"heal_nonces", "peer = ?1"},
    {"own_gone", "chat = 'p:' || ?1"},
};

const TableCond kDeviceTables[] = {
    {"dev_lists", "owner = {ik}"},
    {"dev_proven", "peer = {ik}"},
    {"dev_pq", "peer = {ik}"},
    {"dev_quiet", "peer = {ik}"},
    {"dev_held_openers", "peer = {ik}"},
    {"dev_pushes", "peer = {ik}"},
    {"dev_out", "peer = {ik}"},
    {"dev_openers", "peer = {ik}"},
    {"dev_marks", "peer = {ik}"},
    {"pairs", "peer = {ik} AND (their_device != 1 OR my_device != 1)"},
    {"sessions", "address = ?1 AND device_id >= 2"},
};

const std::set<std::string> kOptional = {
    "taken_out",  "wallpapers", "drafts",   "contact_photos", "photo_parts",      "photo_peers", "roster_invites",
    "heal_lines", "heal_nonces", "own_gone", "dev_lists",      "dev_proven",       "dev_pq",      "dev_quiet",
    "dev_held_openers", "dev_pushes", "dev_out", "dev_openers", "dev_marks"};

std::string fill(const std::string& cond, const ChatRef& chat, const std::string& s) {
  std::string out = replaceAll(cond, "{uids}", "(SELECT msg_uid FROM " + s + ".messages WHERE " + chatCond(chat) +
                                                   " AND msg_uid IS NOT NULL)");
  out = replaceAll(out, "{ik}", "(SELECT ikey FROM " + s + ".contacts WHERE wrem_id = ?1)");
  return replaceAll(out, "{s}", s);
}

std::string peopleQuery(const std::string& s) {
  return "SELECT wrem_id AS h FROM " + s + ".group_members WHERE group_id = ?1 UNION SELECT peer_id FROM " + s +
         ".messages WHERE group_id = ?1";
}

}  // namespace

// ---- router rows ------------------------------------------------------------------------------

Task<void> routerPut(Executor& ex, std::string_view chatId, std::string_view kind, std::string_view card,
                     std::int64_t at) {
  Args a{std::string(chatId), std::string(kind), std::string(card), at};
  co_await ex.execute("INSERT OR REPLACE INTO main.hidden_chats (chat_id, kind, card, at) VALUES (?, ?, ?, ?)", a);
}

Task<void> routerDelete(Executor& ex, std::string_view chatId) {
  Args a{std::string(chatId)};
  co_await ex.execute("DELETE FROM main.hidden_chats WHERE chat_id = ?", a);
}

Task<void> oweTidy(Executor& ex) { co_await metaPut(ex, "tidy_owed", "1"); }

Task<Rows> inboxOldest(Executor& ex, std::int64_t count, std::int64_t afterId) {
  Args a{afterId, count};
  co_return co_await ex.query("SELECT * FROM vault_inbox WHERE id > ? ORDER BY id ASC LIMIT ?", a);
}

// ---- the mover ----------------------------------------------------------------------------------

SqlChatMover::SqlChatMover(std::shared_ptr<WremDb> primary, std::shared_ptr<WremDb> vault)
    : primary_(std::move(primary)), vault_(std::move(vault)) {}

Task<void> SqlChatMover::attach() {
  db_ = co_await primary_->open();
  liveAt_ = Folders::of(primary_->container());
  vaultAt_ = Folders::of(vault_ ? vault_->container() : WremContainer::vaultOf(primary_->container()));
  auto sd = co_await db_->query("PRAGMA main.secure_delete");
  if (!sd.empty() && sd[0].size()) secureDelete_ = sd[0].columns()[0].second.asInt();
  co_await db_->query("PRAGMA main.secure_delete = 1");
  if (!vault_) co_return;
  std::exception_ptr err;
  try {
    co_await vault_->attachTo(*db_);
    attached_ = true;
    co_await db_->query("PRAGMA v.secure_delete = 1");
  } catch (...) {
    err = std::current_exception();
  }
  if (err) {
    try {
      co_await detach();
    } catch (...) {
      // Cleanup on a path that already failed: the first error is the one rethrown.
    }
    std::rethrow_exception(err);
  }
}

Task<void> SqlChatMover::detach() {
  if (!db_) co_return;
  const std::string restore = std::string("PRAGMA main.secure_delete = ") + (secureDelete_ == 1 ? "1" : "0");
  if (attached_) {
    std::exception_ptr err;
    try {
      co_await db_->execute("DETACH DATABASE v");
    } catch (...) {
      err = std::current_exception();
    }
    if (err) {
      co_await db_->query(restore);
      std::rethrow_exception(err);
    }
  }
  attached_ = false;
  colCache_.clear();
  co_await db_->query(restore);
}

Task<MoveMarks> SqlChatMover::marks() {
  auto text = co_await metaGet(*db_, "moves", "v");
  co_return MoveMarks::decode(text);
}

Task<void> SqlChatMover::putMarks(const MoveMarks& m) {
  auto text = MoveMarks::encode(m);
  std::optional<std::string_view> v;
  if (text) v = *text;
  co_await metaPut(*db_, "moves", v, "v");
}

Task<bool> SqlChatMover::held(ChatRef chat) {
  Args a{chat.id};
  Rows r;
  if (chat.group) {
    r = co_await db_->query("SELECT 1 FROM v.groups WHERE group_id = ?1", a);
  } else {
    r = co_await db_->query(
        "SELECT 1 FROM v.contacts WHERE wrem_id = ?1 AND accepted = 1 UNION ALL SELECT 1 FROM v.messages "
        "WHERE peer_id = ?1 AND group_id IS NULL LIMIT 1",
        a);
  }
  co_return !r.empty();
}

Task<bool> SqlChatMover::hideable(ChatRef chat) {
  Args a{chat.id};
  auto r = co_await db_->query(chat.group ? "SELECT 1 FROM main.groups WHERE group_id = ?1 AND room_pub IS NULL"
                                          : "SELECT 1 FROM main.contacts WHERE wrem_id = ?1 AND accepted = 1",
                               a);
  if (r.empty()) co_return false;
  co_return !co_await held(chat);
}

Task<std::set<std::string>> SqlChatMover::peopleIn(ChatRef chat, bool inVault) {
  std::set<std::string> out;
  if (!chat.group) {
    out.insert(chat.id);
    co_return out;
  }
  Args a{chat.id};
  const std::string sql = peopleQuery(inVault ? "v" : "main");
  auto rows = co_await db_->query(sql, a);
  for (auto& r : rows) out.insert(r["h"].text());
  co_return out;
}

Task<std::vector<std::string>> SqlChatMover::cols(Executor& ex, const std::string& schema, const std::string& table) {
  const std::string key = schema + "." + table;
  auto it = colCache_.find(key);
  if (it != colCache_.end()) co_return it->second;
  auto c = co_await columnsOf(ex, table, schema);
  colCache_[key] = c;
  co_return c;
}

Task<void> SqlChatMover::put(Executor& ex, const std::string& table, const std::string& cond, const ChatRef& chat,
                             const std::string& from, const std::string& to, const Folders& src, const Folders& dst,
                             bool optional) {
  const bool skipId = table == "held_onion" || table == "group_ctl_out" || table == "dev_held_openers";
  auto target = co_await cols(ex, to, table);
  auto source = co_await cols(ex, from, table);
  std::vector<std::string> shared;
  for (auto& c : target)
    if (std::find(source.begin(), source.end(), c) != source.end() && !(skipId && c == "id")) shared.push_back(c);
  if (shared.empty() && optional) co_return;
  std::string columns, values;
  for (auto& c : shared) {
    columns += (columns.empty() ? "" : ", ") + quoteId(c);
    values += (values.empty() ? "" : ", ") +
              (c == "atmosphere" ? moved(quoteId(c), src.wallpaper, dst.wallpaper) : quoteId(c));
  }
  const std::string sql = "INSERT OR REPLACE INTO " + to + "." + table + " (" + columns + ") SELECT " + values +
                          " FROM " + from + "." + table + " WHERE " + fill(cond, chat, from);
  Args a{chat.id};
  co_await ex.execute(sql, a);
}

Task<void> SqlChatMover::index(Executor& ex, std::string to, std::int64_t after) {
  std::int64_t last = after;
  for (;;) {
    Args a{last};
    const std::string sql = "SELECT id, plaintext, poll, file_name, preview, sticker FROM " + to +
                            ".messages WHERE id > ? ORDER BY id LIMIT 300";
    auto rows = co_await ex.query(sql, a);
    if (rows.empty()) co_return;
    std::vector<Stmt> batch;
    for (auto& r : rows) {
      const std::string body = searchBody(r);
      if (body.find_first_not_of(" \t\r\n") == std::string::npos) continue;
      batch.push_back({"INSERT INTO " + to + ".msg_fts (rowid, body) VALUES (?, ?)", Args{r["id"], body}});
    }
    if (!batch.empty()) co_await ex.batch(std::move(batch));
    last = rows.back()["id"].intOr(last);
  }
}

Task<void> SqlChatMover::copy(Executor& ex, ChatRef chat, std::string from, std::string to, Folders src, Folders dst) {
  Args id{chat.id};
  if (chat.group) {
    co_await put(ex, "groups", "group_id = ?1", chat, from, to, src, dst, false);
    const std::string people = peopleQuery(from);
    const std::string newSql = "SELECT wrem_id FROM " + from + ".contacts WHERE wrem_id IN (" + people +
                               ") AND wrem_id NOT IN (SELECT wrem_id FROM " + to + ".contacts)";
    auto fresh = co_await ex.query(newSql, id);
    const std::string strangers =
        "INSERT OR IGNORE INTO " + to +
        ".contacts (wrem_id, onion, xpub, first_seen, last_seen, back_paired, blocked, accepted, ident) SELECT "
        "wrem_id, onion, xpub, first_seen, first_seen, back_paired, blocked, 0, ident FROM " + from +
        ".contacts WHERE wrem_id IN (" + people + ")";
    co_await ex.execute(strangers, id);
    for (auto& p : fresh) {
      const ChatRef person{p["wrem_id"].text(), false};
      for (const char* t : {"block_spans", "blocked_drops"})
        co_await put(ex, t, "peer_id = ?1", person, from, to, src, dst, false);
    }
  } else {
    const std::string cond = "wrem_id = ?1 AND NOT EXISTS (SELECT 1 FROM " + to +
                             ".contacts x WHERE x.wrem_id = ?1 AND x.accepted = 1)";
    co_await put(ex, "contacts", cond, chat, from, to, src, dst, false);
  }
  const std::string maxSql = "SELECT IFNULL(MAX(id), 0) AS m FROM " + to + ".messages";
  auto maxRows = co_await ex.query(maxSql);
  const std::int64_t after = maxRows.empty() ? 0 : maxRows[0]["m"].intOr(0);
  auto target = co_await cols(ex, to, "messages");
  auto source = co_await cols(ex, from, "messages");
  std::string columns, values;
  for (auto& c : target) {
    if (c == "id" || std::find(source.begin(), source.end(), c) == source.end()) continue;
    columns += (columns.empty() ? "" : ", ") + quoteId(c);
    std::string v = "m." + quoteId(c);
    if (c == "media_path" || c == "file_path") v = moved(v, src.media, dst.media);
    values += (values.empty() ? "" : ", ") + v;
  }
  // A message is not copied twice into its chat; a uid that another chat of
  // the target holds does not keep it out (uids are the senders' choice).
  const std::string msgSql = "INSERT INTO " + to + ".messages (" + columns + ") SELECT " + values + " FROM " + from +
                             ".messages m WHERE " + chatCond(chat, "m") +
                             " AND (m.msg_uid IS NULL OR NOT EXISTS (SELECT 1 FROM " + to +
                             ".messages x WHERE x.msg_uid = m.msg_uid AND " + chatCond(chat, "x") + ")) ORDER BY m.id";
  co_await ex.execute(msgSql, id);
  if (chat.group) {
    for (auto& t : kGroupTables) co_await put(ex, t.table, t.cond, chat, from, to, src, dst, kOptional.count(t.table));
  } else {
    for (auto& t : kPeerTables) co_await put(ex, t.table, t.cond, chat, from, to, src, dst, kOptional.count(t.table));
    for (auto& t : kDeviceTables)
      co_await put(ex, t.table, t.cond, chat, from, to, src, dst, kOptional.count(t.table));
  }
  co_await index(ex, to, after);
}

Task<void> SqlChatMover::drop(Executor& ex, ChatRef chat, std::string s) {
  Args id{chat.id};
  std::vector<std::string> people;
  if (chat.group) {
    const std::string q = peopleQuery(s);
    auto rows = co_await ex.query(q, id);
    for (auto& r : rows) people.push_back(r["h"].text());
  } else {
    people.push_back(chat.id);
  }
  const std::string pollSql =
      "SELECT msg_uid FROM " + s + ".messages WHERE " + chatCond(chat) + " AND poll IS NOT NULL AND msg_uid IS NOT NULL";
  auto polls = co_await ex.query(pollSql, id);
  auto dropList = [&](const TableCond* list, std::size_t n) -> Task<void> {
    for (std::size_t i = 0; i < n; ++i) {
      const std::string table = list[i].table;
      if (kOptional.count(table) && !co_await tableExists(ex, table, s)) continue;
      const std::string sql = "DELETE FROM " + s + "." + table + " WHERE " + fill(list[i].cond, chat, s);
      co_await ex.execute(sql, id);
    }
  };
  if (chat.group) {
    co_await dropList(kGroupTables, std::size(kGroupTables));
  } else {
    co_await dropList(kPeerTables, std::size(kPeerTables));
    co_await dropList(kDeviceTables, std::size(kDeviceTables));
  }
  const std::string c = chat.group ? "'g:' || ?1" : "'p:' || ?1";
  const std::pair<const char*, std::string> bookkeeping[] = {
      {"frame_order", "msg_uid = 'os:' || " + c}, {"own_told", "chat = " + c}, {"own_held", "chat = " + c}};
  for (auto& [table, cond] : bookkeeping) {
    if (!co_await tableExists(ex, table, s)) continue;
    const std::string sql = "DELETE FROM " + s + "." + table + " WHERE " + cond;
    co_await ex.execute(sql, id);
  }
  auto devCols = co_await columnsOf(ex, "dev_out", s);
  const bool hasPlain = std::find(devCols.begin(), devCols.end(), "plain") != devCols.end() &&
                        std::find(devCols.begin(), devCols.end(), "own") != devCols.end();
  auto own = ports().ownDevices;
  if (hasPlain) {
    const std::string q = "SELECT rowid AS r, plain FROM " + s + ".dev_out WHERE own = 1 AND plain IS NOT NULL";
    auto rows = co_await ex.query(q);
    for (auto& r : rows) {
      if (!own->frameNames(r["plain"].text(), chat.group, chat.id)) continue;
      Args rid{r["r"]};
      const std::string del = "DELETE FROM " + s + ".dev_out WHERE rowid = ?";
      co_await ex.execute(del, rid);
    }
    if (chat.group) {
      const std::string q2 = "SELECT rowid AS r, plain FROM " + s + ".dev_out WHERE own = 0 AND plain IS NOT NULL";
      auto rows2 = co_await ex.query(q2);
      for (auto& r : rows2) {
        if (!own->frameOfGroup(r["plain"].text(), chat.id)) continue;
        Args rid{r["r"]};
        const std::string del = "DELETE FROM " + s + ".dev_out WHERE rowid = ?";
        co_await ex.execute(del, rid);
      }
    }
  }
  const std::string delMsgs = "DELETE FROM " + s + ".messages WHERE " + chatCond(chat);
  co_await ex.execute(delMsgs, id);
  Args tagChat{chat.group ? "group:" + chat.id : chat.id};
  for (const char* t : {"notif_tags", "notif_rings"}) {
    const std::string sql = "DELETE FROM " + s + "." + t + " WHERE chat = ?1";
    co_await ex.execute(sql, tagChat);
  }
  for (std::size_t i = 0; i < polls.size(); i += 400) {
    Args a;
    for (std::size_t k = i; k < polls.size() && k < i + 400; ++k) a.push_back(polls[k]["msg_uid"]);
    const std::string sql = "DELETE FROM " + s + ".polls_gone WHERE uid IN (" + placeholders(a.size()) + ")";
    co_await ex.execute(sql, a);
  }
  const std::string unheld =
      "SELECT 1 FROM " + s + ".contacts WHERE wrem_id = ?1 AND accepted = 0 AND NOT EXISTS (SELECT 1 FROM " + s +
      ".group_members WHERE wrem_id = ?1) AND NOT EXISTS (SELECT 1 FROM " + s +
      ".messages WHERE peer_id = ?1) AND NOT EXISTS (SELECT 1 FROM " + s +
      ".held_onion WHERE peer_id = ?1) AND NOT EXISTS (SELECT 1 FROM " + s +
      ".media_wants WHERE peer_id = ?1) AND NOT EXISTS (SELECT 1 FROM " + s +
      ".vouches WHERE wrem_id = ?1 OR voucher_id = ?1)";
  if (chat.group) {
    const std::string delGroup = "DELETE FROM " + s + ".groups WHERE group_id = ?1";
    co_await ex.execute(delGroup, id);
    for (auto& p : people) {
      Args pid{p};
      auto bare = co_await ex.query(unheld, pid);
      if (bare.empty()) continue;
      for (const char* sql : {"DELETE FROM {s}.block_spans WHERE peer_id = ?1", "DELETE FROM {s}.blocked_drops WHERE peer_id = ?1",
                              "DELETE FROM {s}.contacts WHERE wrem_id = ?1", "DELETE FROM {s}.shield WHERE wrem_id = ?1",
                              "DELETE FROM {s}.notif_tags WHERE chat = ?1"}) {
        const std::string q = replaceAll(sql, "{s}", s);
        co_await ex.execute(q, pid);
      }
    }
  } else {
    const std::string read =
        "SELECT onion, xpub, first_seen, back_paired, blocked, ident, ikey FROM " + s + ".contacts WHERE wrem_id = ?1";
    auto row = co_await ex.query(read, id);
    const std::string del = "DELETE FROM " + s + ".contacts WHERE wrem_id = ?1";
    co_await ex.execute(del, id);
    if (!row.empty()) {
      const std::string named = "SELECT 1 FROM " + s + ".group_members WHERE wrem_id = ?1 UNION ALL SELECT 1 FROM " +
                                s + ".messages WHERE peer_id = ?1 AND group_id IS NOT NULL LIMIT 1";
      auto inGroup = co_await ex.query(named, id);
      if (!inGroup.empty()) {
        const Row& r = row[0];
        Args a{chat.id, r["onion"], r["xpub"], r["first_seen"], r["first_seen"], r["back_paired"], r["blocked"],
               r["ident"], r["ikey"]};
        const std::string back = "INSERT INTO " + s +
                                 ".contacts (wrem_id, onion, xpub, first_seen, last_seen, back_paired, blocked, "
                                 "accepted, ident, ikey) VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, ?)";
        co_await ex.execute(back, a);
      }
    }
  }
}

Task<std::vector<std::string>> SqlChatMover::files(Executor& ex, ChatRef chat, std::string s, Folders folders) {
  std::vector<std::string> out;
  Args id{chat.id};
  const std::string q = "SELECT media_path, file_path FROM " + s + ".messages WHERE " + chatCond(chat);
  auto rows = co_await ex.query(q, id);
  auto take = [&out](const Value& v, const std::string& prefix, const char* kind) {
    if (!v.isText()) return;
    const std::string& t = v.text();
    if (t.size() > prefix.size() && t.compare(0, prefix.size(), prefix) == 0) {
      out.push_back(std::string(kind) + "/" + t.substr(prefix.size()));
      return;
    }
    // Rows in the relative form name the file the same way in every container.
    std::string_view rel = t;
    if (std::string_view(kind) == kWallpaperArea) {
      if (rel.substr(0, kImageAtmo.size()) != kImageAtmo) return;
      rel.remove_prefix(kImageAtmo.size());
    }
    if (isRelativeChatPath(rel, kind)) out.emplace_back(rel);
  };
  for (auto& r : rows) {
    take(r["media_path"], folders.media, "media");
    take(r["file_path"], folders.media, "media");
  }
  const std::string aq = chat.group ? "SELECT atmosphere FROM " + s + ".groups WHERE group_id = ?1"
                                    : "SELECT atmosphere FROM " + s + ".contacts WHERE wrem_id = ?1";
  auto atmo = co_await ex.query(aq, id);
  for (auto& r : atmo) take(r["atmosphere"], folders.wallpaper, "wallpapers");
  co_return out;
}

Task<void> SqlChatMover::copyIn(ChatRef chat, MoveMarks m) {
  auto body = [&](Transaction& t) -> Task<void> {
    co_await copy(t, chat, "main", "v", liveAt_, vaultAt_);
    auto text = MoveMarks::encode(m);
    std::optional<std::string_view> v;
    if (text) v = *text;
    co_await metaPut(t, "moves", v, "v");
  };
  co_await db_->transaction(body);
}

Task<std::vector<std::string>> SqlChatMover::commitIn(ChatRef chat, std::int64_t at) {
  std::vector<std::string> list;
  auto body = [&](Transaction& t) -> Task<void> {
    list = co_await files(t, chat, "main", liveAt_);
    co_await drop(t, chat, "main");
    auto card = co_await hiddenCard(t, chat);
    if (!card) throw StateError("hide: the vault has no row");
    auto j = nlohmann::json::parse(*card);
    j["mv"] = list;
    const std::string text = j.dump();
    co_await routerPut(t, chat.id, chat.group ? "group" : "peer", text, at);
  };
  co_await db_->transaction(body);
  co_return list;
}

Task<void> SqlChatMover::dropLive(ChatRef chat) {
  auto body = [&](Transaction& t) -> Task<void> { co_await drop(t, chat, "main"); };
  co_await db_->transaction(body);
}

Task<void> SqlChatMover::commitOut(ChatRef chat) {
  auto body = [&](Transaction& t) -> Task<void> {
    co_await copy(t, chat, "v", "main", vaultAt_, liveAt_);
    co_await routerDelete(t, chat.id);
  };
  co_await db_->transaction(body);
}

Task<void> SqlChatMover::dropVault(ChatRef chat, MoveMarks m) {
  auto body = [&](Transaction& t) -> Task<void> {
    co_await drop(t, chat, "v");
    auto text = MoveMarks::encode(m);
    std::optional<std::string_view> v;
    if (text) v = *text;
    co_await metaPut(t, "moves", v, "v");
  };
  co_await db_->transaction(body);
}

Task<std::map<std::string, std::pair<std::string, std::string>>> SqlChatMover::vaultCards() {
  std::map<std::string, std::pair<std::string, std::string>> out;
  auto peers = co_await db_->query(
      "SELECT c.wrem_id FROM v.contacts c WHERE c.accepted = 1 OR EXISTS (SELECT 1 FROM v.messages m WHERE "
      "m.peer_id = c.wrem_id AND m.group_id IS NULL)");
  auto groups = co_await db_->query("SELECT group_id FROM v.groups");
  std::vector<ChatRef> refs;
  for (auto& p : peers) refs.push_back({p["wrem_id"].text(), false});
  for (auto& g : groups) refs.push_back({g["group_id"].text(), true});
  for (auto& r : refs) {
    auto card = co_await hiddenCard(*db_, r);
    if (card) out[r.id] = {r.group ? "group" : "peer", *card};
  }
  co_return out;
}

// ---- hidden-chat cards ----------------------------------------------------------------------------

std::vector<std::pair<int, Blob>> listEntries(const Blob& w) {
  std::vector<std::pair<int, Blob>> out;
  if (w.size() <= 45 || w[0] != 'V' || w[1] != 'D' || w[2] != 'L' || w[3] != '2') return out;
  const std::size_t n = w[45];
  if (n < 1 || w.size() != 110 + 39 * n) return out;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = 46 + 39 * i;
    out.emplace_back(w[at], Blob(w.begin() + at + 1, w.begin() + at + 34));
  }
  return out;
}

namespace {
const char* kBlockFrom =
    "(SELECT COALESCE(s.listen_from, s.from_at) FROM v.block_spans s WHERE s.peer_id = c.wrem_id AND s.to_at IS NULL "
    "ORDER BY s.from_at DESC LIMIT 1) AS block_from";

nlohmann::json cardOf(const Row& r) {
  nlohmann::json j;
  j["h"] = r["wrem_id"].text();
  j["o"] = r["onion"].text();
  j["x"] = r["xpub"].text();
  j["bp"] = r["back_paired"].intOr(0) == 1 ? 1 : 0;
  const bool blocked = r["blocked"].intOr(0) == 1;
  j["bl"] = blocked ? 1 : 0;
  if (blocked) {
    if (auto from = r["block_from"].asInt()) {
      const std::int64_t day = 86'400'000;
      j["bs"] = (*from + day - 1) / day * day;
    }
  }
  j["vk"] = r["verified_key"].text();
  if (r.has("shots_at") && r["shots_at"].isInt())
    j["ss"] = {{"on", r["shots_on"].intOr(0) == 1}, {"at", r["shots_at"].intOr(0)}};
  return j;
}

Task<std::optional<nlohmann::json>> hiddenDevices(Executor& ex, const std::string& peer) {
  try {
    Args a{peer};
    auto c = co_await ex.query("SELECT ikey, ident, caps FROM v.contacts WHERE wrem_id = ?1 AND accepted = 1", a);
    if (c.empty() || !c[0]["ikey"].isText()) co_return std::nullopt;
    const std::string ikey = c[0]["ikey"].text();
    const std::int64_t ident = c[0]["ident"].intOr(0);
    const bool canTake = capsOfText(c[0]["caps"].asText()).count("dv") > 0;
    nlohmann::json dv = {{"k", ikey}, {"i", ident}, {"p", nlohmann::json::array()}, {"r", canTake ? 1 : 0}};
    Args li{ident, ikey};
    auto list = co_await ex.query("SELECT wire FROM v.dev_lists WHERE ident = ?1 AND owner = ?2", li);
    if (list.empty() || !list[0]["wire"].blob()) {
      if (canTake) co_return dv;
      co_return std::nullopt;
    }
    auto seedsRows = co_await ex.query(
        "SELECT their_device, seed FROM v.pairs WHERE ident = ?1 AND peer = ?2 AND my_device = 1 AND "
        "their_device != 1 AND conv = 4",
        li);
    std::map<std::int64_t, Blob> seeds;
    for (auto& s : seedsRows)
      if (auto b = s["seed"].blob(); b && b->size() == 32) seeds[s["their_device"].intOr(0)] = *b;
    Args si{ident, peer};
    auto sess = co_await ex.query(
        "SELECT device_id FROM v.sessions WHERE ident = ?1 AND address = ?2 AND device_id >= 2", si);
    std::set<std::int64_t> withSession;
    for (auto& s : sess) withSession.insert(s["device_id"].intOr(0));
    auto states = ports().devices;
    const bool pinKnown = states->knowsPins(ikey);
    for (auto& [device, key] : listEntries(*list[0]["wire"].blob())) {
      if (device == 1) continue;
      const std::string hex = [&] {
        static const char* d = "0123456789abcdef";
        std::string h;
        for (auto b : key) {
          h += d[b >> 4];
          h += d[b & 15];
        }
        return h;
      }();
      if (pinKnown) {
        auto pin = states->pinnedKey(ikey, device);
        if (!pin || *pin != hex) continue;
      }
      const bool hasSeed = seeds.count(device) > 0;
      const bool hasSession = withSession.count(device) > 0;
      if (!hasSeed && hasSession) continue;
      std::string seedHex;
      if (hasSeed) seedHex = keyHex(seeds[device]);
      dv["p"].push_back({device, 1, hex, seedHex, hasSession ? 1 : 0});
    }
    if (!dv["p"].empty() || canTake) co_return dv;
  } catch (...) {
    note("mover: device seeds not read (" + errorType(std::current_exception()) + ")");
  }
  co_return std::nullopt;
}
}  // namespace

Task<std::optional<std::string>> hiddenCard(Executor& ex, const ChatRef& chat) {
  Args id{chat.id};
  if (chat.group) {
    const std::string q =
        std::string("SELECT c.wrem_id, c.onion, c.xpub, c.back_paired, c.blocked, c.verified_key, ") + kBlockFrom +
        " FROM v.group_members gm JOIN v.contacts c ON c.wrem_id = gm.wrem_id WHERE gm.group_id = ?1 AND NOT EXISTS "
        "(SELECT 1 FROM main.contacts x WHERE x.wrem_id = gm.wrem_id) AND NOT EXISTS (SELECT 1 FROM v.groups g WHERE "
        "g.group_id = ?1 AND g.ended_at IS NOT NULL) ORDER BY c.wrem_id";
    auto rows = co_await ex.query(q, id);
    nlohmann::json m = nlohmann::json::array();
    for (auto& r : rows) m.push_back(cardOf(r));
    co_return nlohmann::json{{"m", m}}.dump();
  }
  auto cols = co_await columnsOf(ex, "contacts", "v");
  const bool shots = std::find(cols.begin(), cols.end(), "shots_at") != cols.end();
  const std::string q = std::string("SELECT c.wrem_id, c.onion, c.xpub, c.back_paired, c.blocked, ") +
                        (shots ? "c.shots_on, c.shots_at, " : "") + "c.verified_key, " + kBlockFrom +
                        " FROM v.contacts c WHERE c.wrem_id = ?1";
  auto rows = co_await ex.query(q, id);
  if (rows.empty()) co_return std::nullopt;
  auto card = cardOf(rows[0]);
  if (rows[0]["blocked"].intOr(0) != 1) {
    auto dv = co_await hiddenDevices(ex, chat.id);
    if (dv) card["dv"] = *dv;
  }
  co_return card.dump();
}

}  // namespace velmo::db
