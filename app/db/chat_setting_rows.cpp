#include "app/db/chat_setting_rows.h"

#include <algorithm>

#include "app/db/chat_files.h"
#include "app/db/common.h"
#include "app/db/contact_rows.h"
#include "app/db/group_shots_rows.h"
#include "app/db/media_forms.h"
#include "app/db/schema.h"
#include "app/db/shredding.h"
#include "app/db/wrem_db.h"
#include "runtime/files.h"

namespace velmo::db {

namespace {
bool isHex16(std::string_view s) {
  if (s.size() != 16) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// "<peer>.jpg" or "<peer>_<16 lower-case hex>.jpg".
bool namedAfterPeer(const std::string& name, const std::string& peer) {
  static const std::string ext = ".jpg";
  if (name.size() < peer.size() + ext.size() || name.compare(0, peer.size(), peer) != 0) return false;
  if (name.compare(name.size() - ext.size(), ext.size(), ext) != 0) return false;
  const std::string_view middle = std::string_view(name).substr(peer.size(), name.size() - peer.size() - ext.size());
  return middle.empty() || (middle.size() == 17 && middle[0] == '_' && isHex16(middle.substr(1)));
}

Task<void> setOne(Task<Db> opening, std::string_view sqlV, const Args& argsIn) {
  const std::string sql(sqlV);
  const Args args = argsIn;
  Db db = co_await opening;
  co_await db->execute(sql, args);
}

const char* chatTable(bool group) { return group ? "groups" : "contacts"; }
const char* idColumn(bool group) { return group ? "group_id" : "wrem_id"; }
}  // namespace

std::optional<std::string> imageName(const std::optional<std::string>& a) {
  if (!a || a->rfind(std::string(kImageAtmo), 0) != 0) return std::nullopt;
  const std::string rest = a->substr(kImageAtmo.size());
  return rt::baseName(rest);
}

Task<std::optional<std::string>> wallOf(Executor& ex, std::string_view chatV, bool group) {
  Args a{chatV};
  const std::string sql =
      std::string("SELECT atmosphere FROM ") + chatTable(group) + " WHERE " + idColumn(group) + " = ? LIMIT 1";
  auto rows = co_await ex.query(sql, a);
  if (rows.empty()) co_return std::nullopt;
  co_return rows[0]["atmosphere"].asText();
}

std::optional<std::string> namedAfter(const std::string& folder, const std::string& peer) {
  auto entries = rt::directory(folder)->list(false, false);
  std::optional<std::string> best;
  std::int64_t bestAt = 0;
  for (auto& e : entries) {
    if (e.type != rt::EntityType::file) continue;
    if (!namedAfterPeer(rt::baseName(e.path), peer)) continue;
    const std::int64_t at = rt::file(e.path)->stat().modifiedMs;
    if (!best || at > bestAt) {
      best = e.path;
      bestAt = at;
    }
  }
  return best;
}

// ---- counters ------------------------------------------------------------------------------------

Task<void> ChatSettingRows::bumpUnread(std::string_view peer) {
  return setOne(open(), "UPDATE contacts SET unread = unread + 1 WHERE wrem_id = ?", Args{peer});
}
Task<void> ChatSettingRows::clearUnread(std::string_view peer) {
  return setOne(open(), "UPDATE contacts SET unread = 0 WHERE wrem_id = ?", Args{peer});
}
Task<void> ChatSettingRows::bumpGroupUnread(std::string_view group) {
  return setOne(open(), "UPDATE groups SET unread = unread + 1 WHERE group_id = ?", Args{group});
}
Task<void> ChatSettingRows::setGroupMentioned(std::string_view group) {
  return setOne(open(), "UPDATE groups SET mentioned = 1 WHERE group_id = ?", Args{group});
}
Task<void> ChatSettingRows::clearGroupUnread(std::string_view group) {
  return setOne(open(), "UPDATE groups SET unread = 0, mentioned = 0 WHERE group_id = ?", Args{group});
}

// ---- atmospheres and wallpapers ------------------------------------------------------------------

Task<std::optional<std::string>> ChatSettingRows::getAtmosphere(std::string_view peerV) {
  const std::string peer(peerV);
  Db db = co_await open();
  co_return co_await wallOf(*db, peer, false);
}

Task<std::optional<std::string>> ChatSettingRows::getGroupAtmosphere(std::string_view groupV) {
  const std::string group(groupV);
  Db db = co_await open();
  co_return co_await wallOf(*db, group, true);
}

Task<std::optional<WallpaperRow>> ChatSettingRows::wallpaperRow(std::string_view keyV) {
  Args a{keyV};
  Db db = co_await open();
  auto rows = co_await db->query("SELECT atmo, photo FROM wallpapers WHERE chat = ? LIMIT 1", a);
  if (rows.empty()) co_return std::nullopt;
  co_return WallpaperRow{rows[0]["atmo"].text(), blobOf(rows[0]["photo"])};
}

Task<void> ChatSettingRows::setChatAtmosphere(std::string_view chatV, std::optional<std::string_view> nameV,
                                              bool group) {
  const std::string chat(chatV);
  std::optional<std::string> name;
  if (nameV) name = std::string(*nameV);
  Db db = co_await open();
  auto body = [chat, name, group](Transaction& t) -> Task<std::optional<std::string>> {
    auto former = co_await wallOf(t, chat, group);
    Args k{wallKey(chat, group)};
    co_await t.execute("DELETE FROM wallpapers WHERE chat = ?", k);
    Args u{Value(name), chat};
    const std::string sql =
        std::string("UPDATE ") + chatTable(group) + " SET atmosphere = ? WHERE " + idColumn(group) + " = ?";
    co_await t.execute(sql, u);
    co_return former;
  };
  auto former = co_await db->transaction(body);
  const std::vector<std::optional<std::string>> list{former};
  co_await dropPhotos(list);
}

Task<bool> ChatSettingRows::setChatPhoto(std::string_view chatV, const Blob& photoIn, bool group) {
  const std::string chat(chatV);
  const Blob photo = photoIn;
  Db db = co_await open();
  using Outcome = std::pair<bool, std::optional<std::string>>;
  auto body = [chat, photo, group](Transaction& t) -> Task<Outcome> {
    auto former = co_await wallOf(t, chat, group);
    Args u{"photo", chat};
    const std::string sql =
        std::string("UPDATE ") + chatTable(group) + " SET atmosphere = ? WHERE " + idColumn(group) + " = ?";
    if (co_await t.update(sql, u) != 1) co_return Outcome{false, std::nullopt};
    Args w{wallKey(chat, group), "photo", photo};
    co_await t.execute("INSERT OR REPLACE INTO wallpapers (chat, atmo, photo) VALUES (?, ?, ?)", w);
    co_return Outcome{true, former};
  };
  auto outcome = co_await db->transaction(body);
  if (outcome.first) {
    const std::vector<std::optional<std::string>> list{outcome.second};
    co_await dropPhotos(list);
  }
  co_return outcome.first;
}

Task<void> ChatSettingRows::setDefaultWallpaper(std::string_view name, const std::optional<Blob>& photo) {
  Args a{"", name, Value(photo)};
  Db db = co_await open();
  co_await db->execute("INSERT OR REPLACE INTO wallpapers (chat, atmo, photo) VALUES (?, ?, ?)", a);
}

Task<std::set<std::string>> ChatSettingRows::namedPhotos() {
  Db db = co_await open();
  std::set<std::string> out;
  static const char* const kReads[] = {"SELECT atmosphere FROM contacts WHERE atmosphere IS NOT NULL",
                                       "SELECT atmosphere FROM groups WHERE atmosphere IS NOT NULL"};
  for (const char* sql : kReads) {
    auto rows = co_await db->query(sql);
    for (auto& r : rows)
      if (auto n = imageName(r["atmosphere"].asText())) out.insert(*n);
  }
  co_return out;
}

Task<void> ChatSettingRows::dropPhotos(const std::vector<std::optional<std::string>>& formerIn) {
  const auto former = formerIn;
  std::vector<std::string> names;
  for (auto& a : former) {
    auto n = imageName(a);
    if (!n || n->empty() || *n == "." || *n == "..") continue;
    names.push_back(*n);
  }
  if (names.empty()) co_return;
  std::vector<std::string> unused;
  std::exception_ptr err;
  try {
    auto named = co_await namedPhotos();
    for (auto& n : names) {
      if (named.count(n)) continue;
      if (auto f = chatFileToShred(storedChatPath(kWallpaperArea, n), db_.container(), kWallpaperArea))
        unused.push_back(std::move(*f));
    }
  } catch (...) {
    err = std::current_exception();
  }
  if (err) note("wallpaper: not shredded (" + errorType(err) + ")");
  co_await shredAfterCommit(std::move(unused));
}

Task<std::vector<std::string>> ChatSettingRows::unnamedWallpapers(std::int64_t before) {
  auto named = co_await namedPhotos();
  const std::string folder = db_.container().folder(kWallpaperArea);
  std::vector<std::string> out;
  if (rt::typeOf(folder, false) != rt::EntityType::directory) co_return out;  // nothing stored yet
  auto entries = rt::directory(folder)->list(false, false);
  for (auto& e : entries) {
    if (e.type != rt::EntityType::file) continue;
    if (named.count(rt::baseName(e.path))) continue;
    if (rt::file(e.path)->stat().modifiedMs < before) out.push_back(e.path);
  }
  co_return out;
}

Task<void> ChatSettingRows::renameNamedWallpapers() {
  Db db = co_await open();
  auto rows = co_await db->query("SELECT wrem_id, atmosphere FROM contacts WHERE atmosphere IS NOT NULL");
  const std::string folder = db_.container().folder(kWallpaperArea);
  for (auto& r : rows) {
    const std::string peer = r["wrem_id"].text();
    const auto atmo = r["atmosphere"].asText();
    auto name = imageName(atmo);
    if (!name || name->empty() || *name == "." || *name == "..") continue;
    const std::string path = rt::joinPath(folder, *name);
    const rt::EntityType type = rt::typeOf(path, false);
    if (!isRandomWallName(*name) && type == rt::EntityType::file) {
      const std::string leaf = freshWallLeaf();
      const std::string target = rt::joinPath(folder, leaf);
      const std::string value = std::string(kImageAtmo) + storedChatPath(kWallpaperArea, leaf);
      const std::string was = *atmo;
      auto body = [peer, was, value](Transaction& t) -> Task<bool> {
        auto now = co_await atmosphereOf(t, peer);
        if (now != was) co_return false;
        Args u{value, peer};
        co_await t.execute("UPDATE contacts SET atmosphere = ? WHERE wrem_id = ?", u);
        co_return true;
      };
      if (co_await db->transaction(body)) rt::file(path)->rename(target);
    } else if (isRandomWallName(*name) && type == rt::EntityType::notFound) {
      // The row was changed before a rename that did not happen: finish it.
      if (auto found = namedAfter(folder, peer)) rt::file(*found)->rename(path);
    }
  }
}

// ---- voice disguise -------------------------------------------------------------------------------

Task<void> ChatSettingRows::setVoiceDisguise(std::string_view chat, bool on, bool group) {
  const std::string sql =
      std::string("UPDATE ") + chatTable(group) + " SET voice_disguise = ? WHERE " + idColumn(group) + " = ?";
  return setOne(open(), sql, Args{on ? 1 : 0, chat});
}

Task<std::optional<bool>> ChatSettingRows::voiceDisguiseOf(std::string_view chatV, bool group) {
  Args a{chatV};
  const std::string sql =
      std::string("SELECT voice_disguise FROM ") + chatTable(group) + " WHERE " + idColumn(group) + " = ? LIMIT 1";
  Db db = co_await open();
  auto rows = co_await db->query(sql, a);
  if (rows.empty() || !rows[0]["voice_disguise"].isInt()) co_return std::nullopt;
  co_return rows[0]["voice_disguise"].intOr(0) == 1;
}

// ---- one-to-one screenshot rule ----------------------------------------------------------------------

Task<ChatShots> ChatSettingRows::shotsOf(std::string_view peerV) {
  Args a{peerV};
  Db db = co_await open();
  auto rows = co_await db->query(
      "SELECT shots_on, shots_at, shots_can, shots_by, shots_when, blocked FROM contacts WHERE wrem_id = ? LIMIT 1", a);
  std::optional<Row> row;
  if (!rows.empty()) row = rows[0];
  co_return ChatShots::ofRow(row, quietContainer(db_.container()));
}

Task<std::optional<std::int64_t>> ChatSettingRows::turnShots(std::string_view peerV, bool on) {
  const std::string peer(peerV);
  Db db = co_await open();
  auto body = [peer, on](Transaction& t) -> Task<std::optional<std::int64_t>> {
    Args p{peer};
    auto rows = co_await t.query("SELECT shots_at FROM contacts WHERE wrem_id = ? LIMIT 1", p);
    if (rows.empty()) co_return std::nullopt;
    const std::int64_t now = nowMs();
    const std::int64_t stored = rows[0]["shots_at"].intOr(0);
    const std::int64_t after = stored >= kMaxShotsStamp ? kMaxShotsStamp : stored + 1;
    const std::int64_t stamp = std::min(std::max(now, after), kMaxShotsStamp);
    Args u{on ? 1 : 0, stamp, now, peer};
    co_await t.execute("UPDATE contacts SET shots_on = ?, shots_at = ?, shots_by = 1, shots_when = ? WHERE wrem_id = ?",
                       u);
    co_return stamp;
  };
  co_return co_await db->transaction(body);
}

Task<bool> ChatSettingRows::takeShots(std::string_view peerV, std::optional<ShotsWord> word, bool plain,
                                      std::optional<std::int64_t> writtenAt) {
  const std::string peer(peerV);
  Db db = co_await open();
  auto body = [peer, word, plain, writtenAt](Transaction& t) -> Task<bool> {
    Args p{peer};
    auto rows = co_await t.query(
        "SELECT shots_on, shots_at, shots_can, shots_by, shots_when, accepted FROM contacts WHERE wrem_id = ? LIMIT 1",
        p);
    if (rows.empty()) co_return false;
    const Row& r = rows[0];
    const std::int64_t now = nowMs();
    const bool on = r["shots_on"].intOr(0) == 1;
    const std::int64_t at = r["shots_at"].intOr(0);
    ColumnChanges c;
    if (auto can = shotsCanAfter(r["shots_can"].intOr(0), word.has_value(), plain, writtenAt))
      c.emplace_back("shots_can", *can);
    const bool apply = r["accepted"].intOr(0) == 1 && word && shotsInTime(*word, now) && word->at > 0 &&
                       (at < word->at || (at == word->at && word->on && !on));
    if (apply) {
      c.emplace_back("shots_on", word->on ? 1 : 0);
      c.emplace_back("shots_at", word->at);
      if (word->on != on) {
        c.emplace_back("shots_by", 2);
        const bool recent = r["shots_by"].intOr(0) == 2 && now - r["shots_when"].intOr(0) < 60'000;
        if (!recent) c.emplace_back("shots_when", now);
      }
    }
    if (c.empty()) co_return false;
    Args a;
    const std::string sql = changesSql("contacts", c, "wrem_id", a);
    a.push_back(peer);
    co_await t.execute(sql, a);
    co_return true;
  };
  co_return co_await db->transaction(body);
}

Task<std::vector<std::string>> ChatSettingRows::shotsCanTurnOn() {
  Db db = co_await open();
  Args a{0};
  auto rows = co_await db->query(
      "SELECT wrem_id FROM contacts WHERE accepted = 1 AND blocked = 0 AND shots_can > ? AND shots_on = 0", a);
  std::vector<std::string> out;
  for (auto& r : rows) {
    const std::string id = r["wrem_id"].text();
    if (id.rfind("dev:", 0) == 0) continue;
    out.push_back(id);
  }
  co_return out;
}

Task<bool> ChatSettingRows::takeCaps(std::string_view peerV, const std::optional<std::vector<std::string>>& wordsIn,
                                     bool plain, std::optional<std::int64_t> writtenAt) {
  const std::string peer(peerV);
  const auto words = wordsIn;
  Db db = co_await open();
  auto body = [peer, words, plain, writtenAt](Transaction& t) -> Task<bool> {
    Args p{peer};
    auto rows = co_await t.query("SELECT caps, caps_at FROM contacts WHERE wrem_id = ? AND accepted = 1 LIMIT 1", p);
    if (rows.empty()) co_return false;
    auto next = capsAfter(rows[0]["caps"].text(), rows[0]["caps_at"].intOr(0), words, plain, writtenAt, nowMs());
    if (!next) co_return false;
    Args u{next->second, next->first, peer};
    co_await t.execute("UPDATE contacts SET caps = ?, caps_at = ? WHERE wrem_id = ?", u);
    co_return true;
  };
  co_return co_await db->transaction(body);
}

}  // namespace velmo::db
