#include "app/db/photo_rows.h"

#include <algorithm>

#include "app/db/common.h"
#include "app/db/group_shots_rows.h"
#include "app/db/message_rules.h"
#include "app/db/ports.h"
#include "app/db/row_forms.h"
#include "app/db/schema.h"
#include "app/db/wrem_db.h"

namespace velmo::db {

namespace {
Task<std::int64_t> theirVer(Executor& ex, std::string_view idV) {
  Args a{idV};
  auto rows = co_await ex.query("SELECT their_ver FROM contact_photos WHERE wrem_id = ? LIMIT 1", a);
  co_return rows.empty() ? 0 : rows[0]["their_ver"].intOr(0);
}

Task<bool> tookLately(Executor& ex, std::string_view idV, std::int64_t now) {
  Args a{idV};
  auto rows = co_await ex.query("SELECT took_at FROM contact_photos WHERE wrem_id = ? LIMIT 1", a);
  if (rows.empty()) co_return false;
  const std::int64_t took = rows[0]["took_at"].intOr(0);
  co_return took >= 1 && now - took >= 0 && now - took < 600'000;
}

Task<void> putTheirs(Executor& ex, std::string_view idV, const std::optional<Blob>& pictureIn, std::int64_t ver,
                     std::int64_t at) {
  const std::string id(idV);
  const std::optional<Blob> picture = pictureIn;
  Args u{Value(picture), ver, at, id};
  if (co_await ex.update("UPDATE contact_photos SET theirs = ?, their_ver = ?, took_at = ? WHERE wrem_id = ?", u) > 0)
    co_return;
  Args i{id, Value(picture), ver, at};
  co_await ex.execute("INSERT INTO contact_photos (wrem_id, theirs, their_ver, took_at) VALUES (?, ?, ?, ?)", i);
}

Task<std::optional<Blob>> joinedSlices(Executor& ex, std::string_view idV, std::int64_t ver, std::int64_t total) {
  Args a{idV, ver};
  auto rows = co_await ex.query("SELECT idx, part FROM photo_parts WHERE wrem_id = ? AND ver = ?", a);
  std::map<std::int64_t, Blob> slices;
  for (auto& r : rows)
    if (auto b = blobOf(r["part"])) slices[r["idx"].intOr(-1)] = std::move(*b);
  co_return joinPhotoSlices(slices, total);
}
}  // namespace

PhotoPeer PhotoPeer::of(const Row& r) {
  PhotoPeer p;
  p.held = r["held"].intOr(0);
  p.id = r["id"].text();
  p.nextAt = r["next_at"].intOr(0);
  p.stamp = r["stamp"].intOr(0);
  p.tries = r["tries"].intOr(0);
  p.want = r["want"].asInt();
  return p;
}

Task<PhotoCols> photoCols(Executor& ex) {
  auto cols = co_await columnsOf(ex, "contacts");
  const bool ident = std::find(cols.begin(), cols.end(), "ident") != cols.end();
  auto support = co_await ex.query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'support_chats'");
  co_return PhotoCols{ident ? "c.ident" : "0",
                      support.empty() ? "0" : "EXISTS (SELECT 1 FROM support_chats s WHERE s.wrem_id = c.wrem_id)"};
}

// ---- the own photo ---------------------------------------------------------------------------------

Task<std::optional<MyPhoto>> PhotoRows::myPhoto() {
  Db db = co_await open();
  auto rows = co_await db->query("SELECT ver, photo FROM my_photo WHERE id = 1 LIMIT 1");
  if (rows.empty()) co_return std::nullopt;
  co_return MyPhoto{blobOf(rows[0]["photo"]), rows[0]["ver"].intOr(0)};
}

Task<void> PhotoRows::putMyPhoto(std::int64_t ver, const std::optional<Blob>& photo) {
  Args a{ver, Value(photo)};
  Db db = co_await open();
  co_await db->execute("INSERT OR REPLACE INTO my_photo (id, ver, photo) VALUES (1, ?, ?)", a);
}

// ---- debts and sends ---------------------------------------------------------------------------------

Task<std::vector<PhotoPerson>> PhotoRows::photoPeople() {
  Db db = co_await open();
  auto cols = co_await photoCols(*db);
  const std::string sql = "SELECT c.wrem_id AS id, c.accepted, c.back_paired, c.blocked, c.caps, " + cols.ident +
                          " AS ident, " + cols.support +
                          " AS support, p.held, p.want, p.stamp, p.next_at, p.tries FROM contacts c LEFT JOIN "
                          "photo_peers p ON p.wrem_id = c.wrem_id";
  auto rows = co_await db->query(sql);
  std::vector<PhotoPerson> out;
  for (auto& r : rows) {
    PhotoSendFacts f;
    f.dev = lowerTrimmed(r["id"].text()).rfind("dev:", 0) == 0;
    f.accepted = r["accepted"].intOr(0) == 1;
    f.backPaired = r["back_paired"].intOr(0) == 1;
    f.blocked = r["blocked"].intOr(0) == 1;
    f.hasPp = capsOfText(r["caps"].asText()).count("pp") > 0;
    f.mainIdent = r["ident"].intOr(0) == 0;
    f.support = r["support"].intOr(0) != 0;
    out.push_back(PhotoPerson{f, PhotoPeer::of(r)});
  }
  co_return out;
}

Task<void> PhotoRows::owePhoto(std::string_view idV, std::optional<std::int64_t> want, std::int64_t dueAt) {
  const std::string id(idV);
  Db db = co_await open();
  auto body = [id, want, dueAt](Transaction& t) -> Task<void> {
    Args p{id};
    auto rows = co_await t.query("SELECT stamp, sent_at, held FROM photo_peers WHERE wrem_id = ? LIMIT 1", p);
    const std::int64_t stamp = rows.empty() ? 0 : rows[0]["stamp"].intOr(0);
    const std::int64_t sentAt = rows.empty() ? 0 : rows[0]["sent_at"].intOr(0);
    const std::int64_t held = rows.empty() ? 0 : rows[0]["held"].intOr(0);
    const std::int64_t now = nowMs();
    const std::int64_t minute = now - ((now % 60'000) + 60'000) % 60'000;
    const std::int64_t next = want ? std::max(minute, stamp + 1) : stamp;
    std::int64_t due = dueAt;
    if (want && *want >= 1 && sentAt >= 1) due = std::max(due, sentAt + 720'000);
    Args a{id, held, Value(want), next, due, sentAt};
    co_await t.execute(
        "INSERT OR REPLACE INTO photo_peers (wrem_id, held, want, stamp, next_at, tries, sent_at) VALUES (?, ?, ?, ?, "
        "?, 0, ?)",
        a);
  };
  co_await db->transaction(body);
}

Task<std::vector<PhotoPeer>> PhotoRows::duePhotoPeers(std::int64_t now) {
  Db db = co_await open();
  auto cols = co_await photoCols(*db);
  const std::string sql =
      "SELECT p.wrem_id AS id, p.held, p.want, p.stamp, p.next_at, p.tries FROM photo_peers p LEFT JOIN contacts c ON "
      "c.wrem_id = p.wrem_id WHERE p.want IS NOT NULL AND p.next_at <= ? AND (p.want = 0 OR (" +
      cols.ident + " = 0 AND NOT " + cols.support + ")) ORDER BY p.next_at ASC";
  Args a{now};
  auto rows = co_await db->query(sql, a);
  std::vector<PhotoPeer> out;
  for (auto& r : rows) out.push_back(PhotoPeer::of(r));
  co_return out;
}

Task<std::optional<std::int64_t>> PhotoRows::nextPhotoDue() {
  Db db = co_await open();
  auto cols = co_await photoCols(*db);
  const std::string sql =
      "SELECT MIN(p.next_at) AS at FROM photo_peers p LEFT JOIN contacts c ON c.wrem_id = p.wrem_id WHERE p.want IS "
      "NOT NULL AND (p.want = 0 OR (" +
      cols.ident + " = 0 AND NOT " + cols.support + "))";
  auto rows = co_await db->query(sql);
  if (rows.empty()) co_return std::nullopt;
  co_return rows[0]["at"].asInt();
}

Task<void> PhotoRows::photoSent(std::string_view id, std::int64_t want, std::int64_t stamp) {
  Args a{want, nowMs(), id, want, stamp};
  Db db = co_await open();
  co_await db->execute(
      "UPDATE photo_peers SET held = ?, want = NULL, tries = 0, sent_at = ? WHERE wrem_id = ? AND want = ? AND stamp = "
      "?",
      a);
}

Task<void> PhotoRows::photoLater(std::string_view id, std::int64_t stamp, std::int64_t nextAt) {
  Args a{nextAt, id, stamp};
  Db db = co_await open();
  co_await db->execute("UPDATE photo_peers SET tries = tries + 1, next_at = ? WHERE wrem_id = ? AND stamp = ?", a);
}

// ---- incoming photos ------------------------------------------------------------------------------------

Task<bool> PhotoRows::takeWhole(Database& db, std::string_view idV, std::int64_t version, const Blob& joinedIn,
                                std::int64_t now) {
  const std::string id(idV);
  Blob joined = joinedIn;
  std::optional<Blob> prepared;
  {
    auto photos = ports().photos;
    auto preparing = photos->takeIn(std::move(joined));
    prepared = co_await preparing;
  }
  auto body = [id, version, prepared, now](Transaction& t) -> Task<bool> {
    Args iv{id, version};
    auto left = co_await t.query("SELECT 1 FROM photo_parts WHERE wrem_id = ? AND ver = ? LIMIT 1", iv);
    if (left.empty()) co_return false;
    co_await t.execute("DELETE FROM photo_parts WHERE wrem_id = ? AND ver <= ?", iv);
    if (!prepared) co_return false;
    Args c{id};
    auto contact =
        co_await t.query("SELECT 1 FROM contacts WHERE wrem_id = ? AND accepted = 1 AND blocked = 0 LIMIT 1", c);
    if (contact.empty()) co_return false;
    const std::int64_t held = co_await theirVer(t, id);
    if (!photoVersionTakes(version, held, now)) co_return false;
    co_await putTheirs(t, id, prepared, version, now);
    co_return true;
  };
  co_return co_await db.transaction(body);
}

Task<bool> PhotoRows::takePhotoSlice(std::string_view idV, const PhotoFrame& frameIn) {
  const std::string id(idV);
  const PhotoFrame f = frameIn;
  // Bounds first: a photo has 1 to 8 slices of 1 to 12,288 bytes each.
  if (f.drop || f.count < 1 || f.count > kPhotoMaxSlices || f.index < 0 || f.index >= f.count) co_return false;
  if (f.bytes.empty() || static_cast<std::int64_t>(f.bytes.size()) > kPhotoSliceBytes) co_return false;
  const std::int64_t now = nowMs();
  Db db = co_await open();
  auto body = [id, f, now](Transaction& t) -> Task<std::optional<Blob>> {
    const std::int64_t held = co_await theirVer(t, id);
    if (!photoVersionTakes(f.version, held, now)) co_return std::nullopt;
    Args hv{id, f.version};
    auto higher = co_await t.query("SELECT 1 FROM photo_parts WHERE wrem_id = ? AND ver > ? LIMIT 1", hv);
    if (!higher.empty()) co_return std::nullopt;
    Args old{id, f.version, f.count};
    co_await t.execute("DELETE FROM photo_parts WHERE wrem_id = ? AND (ver < ? OR total <> ?)", old);
    Args others{id, f.index};
    auto size = co_await t.query(
        "SELECT IFNULL(SUM(length(part)), 0) AS n FROM photo_parts WHERE wrem_id = ? AND idx != ?", others);
    const std::int64_t heldBytes = size.empty() ? 0 : size[0]["n"].intOr(0);
    if (heldBytes + static_cast<std::int64_t>(f.bytes.size()) > kPhotoPartsMaxBytes) co_return std::nullopt;
    Args a{id, f.index, f.version, f.count, f.bytes, now};
    co_await t.execute(
        "INSERT OR REPLACE INTO photo_parts (wrem_id, idx, ver, total, part, at) VALUES (?, ?, ?, ?, ?, ?)", a);
    auto joined = co_await joinedSlices(t, id, f.version, f.count);
    if (!joined) co_return std::nullopt;
    if (co_await tookLately(t, id, now)) co_return std::nullopt;
    co_return joined;
  };
  auto joined = co_await db->transaction(body);
  if (!joined) co_return false;
  co_return co_await takeWhole(*db, id, f.version, *joined, now);
}

Task<bool> PhotoRows::takeWaitingPhotos() {
  const std::int64_t now = nowMs();
  Db db = co_await open();
  auto sets = co_await db->query(
      "SELECT wrem_id, ver, total FROM photo_parts GROUP BY wrem_id, ver, total HAVING COUNT(*) = total");
  bool any = false;
  for (auto& s : sets) {
    const std::string id = s["wrem_id"].text();
    const std::int64_t ver = s["ver"].intOr(0);
    const std::int64_t total = s["total"].intOr(0);
    auto body = [id, ver, total, now](Transaction& t) -> Task<std::optional<Blob>> {
      if (co_await tookLately(t, id, now)) co_return std::nullopt;
      co_return co_await joinedSlices(t, id, ver, total);
    };
    auto joined = co_await db->transaction(body);
    if (!joined) continue;
    if (co_await takeWhole(*db, id, ver, *joined, now)) any = true;
  }
  co_return any;
}

Task<bool> PhotoRows::takePhotoDrop(std::string_view idV, std::int64_t version) {
  const std::string id(idV);
  Db db = co_await open();
  auto body = [id, version](Transaction& t) -> Task<bool> {
    const std::int64_t now = nowMs();
    Args p{id};
    auto rows = co_await t.query("SELECT theirs, their_ver FROM contact_photos WHERE wrem_id = ? LIMIT 1", p);
    const std::int64_t held = rows.empty() ? 0 : rows[0]["their_ver"].intOr(0);
    if (!photoVersionTakes(version, held, now)) co_return false;
    const bool had = !rows.empty() && blobOf(rows[0]["theirs"]).has_value();
    Args d{id, version};
    co_await t.execute("DELETE FROM photo_parts WHERE wrem_id = ? AND ver < ?", d);
    const std::optional<Blob> none;
    co_await putTheirs(t, id, none, version, now);
    co_return had;
  };
  co_return co_await db->transaction(body);
}

Task<void> PhotoRows::dropStalePhotoParts(std::int64_t now) {
  std::exception_ptr err;
  try {
    Db db = co_await open();
    Args a{now - 1'209'600'000LL};
    co_await db->execute("DELETE FROM photo_parts WHERE at < ?", a);
  } catch (...) {
    err = std::current_exception();
  }
  if (err) note("photo: parts not swept (" + errorType(err) + ")");
}

Task<ContactPhotos> PhotoRows::photosOf(std::string_view id) {
  Args a{id};
  Db db = co_await open();
  auto rows = co_await db->query("SELECT * FROM contact_photos WHERE wrem_id = ? LIMIT 1", a);
  if (rows.empty()) co_return ContactPhotos{};
  co_return ContactPhotos{blobOf(rows[0]["mine"]), rows[0]["their_ver"].intOr(0), blobOf(rows[0]["theirs"])};
}

Task<std::map<std::string, Blob>> PhotoRows::contactPhotos() {
  std::map<std::string, Blob> out;
  std::exception_ptr err;
  try {
    Db db = co_await open();
    auto cols = co_await columnsOf(*db, "contacts");
    std::string sql = "SELECT p.wrem_id, p.mine, p.theirs";
    static const char* const kShots[] = {"shots_on", "shots_at", "shots_can", "shots_by", "shots_when", "blocked"};
    for (const char* c : kShots)
      if (std::find(cols.begin(), cols.end(), c) != cols.end()) sql += std::string(", c.") + c;
    sql +=
        " FROM contact_photos p LEFT JOIN contacts c ON c.wrem_id = p.wrem_id WHERE p.mine IS NOT NULL OR p.theirs IS "
        "NOT NULL";
    auto rows = co_await db->query(sql);
    const bool quiet = quietContainer(db_.container());
    for (auto& r : rows) {
      const ChatShots shots = ChatShots::ofRow(r, quiet);
      if (shots.on && shots.peerCan()) continue;
      if (auto mine = blobOf(r["mine"])) {
        out[r["wrem_id"].text()] = std::move(*mine);
      } else if (auto theirs = blobOf(r["theirs"])) {
        out[r["wrem_id"].text()] = std::move(*theirs);
      }
    }
  } catch (...) {
    err = std::current_exception();
  }
  if (err) out.clear();
  co_return out;
}

Task<bool> PhotoRows::setMinePhoto(std::string_view idV, const std::optional<Blob>& photoIn) {
  const std::string id(idV);
  const std::optional<Blob> photo = photoIn;
  Db db = co_await open();
  auto body = [id, photo](Transaction& t) -> Task<bool> {
    Args p{id};
    auto contact = co_await t.query("SELECT 1 FROM contacts WHERE wrem_id = ? LIMIT 1", p);
    if (contact.empty()) co_return false;
    Args u{Value(photo), id};
    if (co_await t.update("UPDATE contact_photos SET mine = ? WHERE wrem_id = ?", u) == 0 && photo) {
      Args i{id, *photo};
      co_await t.execute("INSERT INTO contact_photos (wrem_id, mine) VALUES (?, ?)", i);
    }
    co_return true;
  };
  co_return co_await db->transaction(body);
}

Task<void> PhotoRows::dropPhotosOf(std::string_view idV) {
  const std::string id(idV);
  std::exception_ptr err;
  try {
    Db db = co_await open();
    Args p{id};
    co_await db->execute("DELETE FROM contact_photos WHERE wrem_id = ?", p);
    co_await db->execute("DELETE FROM photo_parts WHERE wrem_id = ?", p);
  } catch (...) {
    err = std::current_exception();
  }
  if (err) note("photo: not dropped (" + errorType(err) + ")");
}

}  // namespace velmo::db
