#include "screens/chat_screen_rows.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include <nlohmann/json.hpp>

#include "app/db/message_rules.h"
#include "l10n/l10n.h"
#include "messaging/chat/burns.h"
#include "messaging/wire/envelope.h"

namespace velmo::screens::chat {

namespace {

// The readers of one column: none for NULL, an error for another type.
std::optional<std::string> rowsTextOf(const db::Row& r, std::string_view col) {
  const db::Value& v = r[col];
  if (v.isNull()) return std::nullopt;
  if (!v.isText()) throw RowReadError(std::string(col) + ": not a text");
  return v.text();
}

std::optional<std::int64_t> rowsWholeOf(const db::Row& r, std::string_view col) {
  const db::Value& v = r[col];
  if (v.isNull()) return std::nullopt;
  if (v.isInt()) return v.asInt();
  if (v.isReal()) {
    const double d = std::get<double>(v.var());
    if (!std::isfinite(d) || std::abs(d) > 9.0e18) throw RowReadError(std::string(col) + ": not a whole number");
    return static_cast<std::int64_t>(std::floor(d));
  }
  throw RowReadError(std::string(col) + ": not a number");
}

// A stored flag: true only when it equals 1.
bool rowsFlagOf(const db::Row& r, std::string_view col) {
  const db::Value& v = r[col];
  if (v.isNull()) return false;
  if (v.isInt()) return v.asInt() == 1;
  if (v.isReal()) return std::get<double>(v.var()) == 1.0;
  throw RowReadError(std::string(col) + ": not a flag");
}

std::optional<std::string> rowsLooseText(const db::Row& r, std::string_view col) {
  const db::Value& v = r[col];
  if (!v.isText()) return std::nullopt;
  return v.text();
}

std::optional<db::AlbumTag> rowsAlbumOf(const db::Row& r) {
  const db::Value& id = r["album_id"];
  const db::Value& n = r["album_n"];
  const db::Value& i = r["album_i"];
  if (!id.isText() || !n.isNumber() || !i.isNumber()) return std::nullopt;
  nlohmann::json j = {{"id", id.text()}};
  j["n"] = n.isInt() ? nlohmann::json(*n.asInt()) : nlohmann::json(std::get<double>(n.var()));
  j["i"] = i.isInt() ? nlohmann::json(*i.asInt()) : nlohmann::json(std::get<double>(i.var()));
  return messaging::albumFromWire(j);
}

std::optional<std::map<std::string, std::string>> rowsPreviewOf(const db::Row& r) {
  const auto text = rowsLooseText(r, "preview");
  if (!text || text->empty()) return std::nullopt;
  const nlohmann::json j = nlohmann::json::parse(*text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  std::map<std::string, std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out[it.key()] = messaging::textForm(it.value());
  return out;
}

}  // namespace

Msg::Msg(std::string dir, std::string body, std::int64_t timeMs, Made m)
    : direction(std::move(dir)),
      text(std::move(body)),
      time(timeMs),
      burnAt(m.burnAt),
      burnSecs(m.burnSecs),
      burnUnseen(m.burnUnseen),
      msgUid(std::move(m.msgUid)),
      replyTo(std::move(m.replyTo)),
      secure(m.secure),
      sending(m.sending),
      delivered(m.delivered),
      edited(m.edited),
      pinned(m.pinned),
      mediaPath(std::move(m.mediaPath)),
      filePath(std::move(m.filePath)),
      fileName(std::move(m.fileName)),
      voiceDisguised(m.voiceDisguised),
      saved(m.saved),
      reactions(std::move(m.reactions)),
      sticker(std::move(m.sticker)),
      welcome(m.welcome),
      viaDev(m.viaDev),
      album(std::move(m.album)) {}

std::optional<std::string> Msg::burnLabel(std::int64_t nowMs) const {
  if (burnAt) return messaging::chat::burnLeft(std::max<std::int64_t>(0, *burnAt - nowMs));
  if (burnWaits()) return messaging::chat::burnLeft(*burnSecs * 1000);
  return std::nullopt;
}

MsgPtr rowFromStored(const db::Row& r) {
  const auto direction = rowsTextOf(r, "direction");
  if (!direction) throw RowReadError("direction: missing");
  const std::string text = rowsTextOf(r, "plaintext").value_or("");
  const auto writtenAt = rowsWholeOf(r, "written_at");
  const auto sentAt = rowsWholeOf(r, "sent_at");
  Msg::Made m{
      .album = rowsAlbumOf(r),
      .burnAt = rowsWholeOf(r, "burn_at"),
      .burnSecs = rowsWholeOf(r, "burn_secs"),
      .burnUnseen = rowsFlagOf(r, "burn_unseen"),
      .delivered = rowsFlagOf(r, "delivered"),
      .edited = rowsFlagOf(r, "edited"),
      .fileName = rowsTextOf(r, "file_name"),
      .filePath = rowsTextOf(r, "file_path"),
      .mediaPath = rowsTextOf(r, "media_path"),
      .msgUid = rowsTextOf(r, "msg_uid"),
      .pinned = rowsFlagOf(r, "pinned"),
      .replyTo = rowsTextOf(r, "reply_to"),
      .saved = rowsFlagOf(r, "saved"),
      .secure = rowsFlagOf(r, "secure"),
      .sticker = std::nullopt,
      .viaDev = rowsFlagOf(r, "via_dev"),
      .voiceDisguised = rowsFlagOf(r, "voice_disguised"),
  };
  if (const auto s = rowsLooseText(r, "sticker")) m.sticker = messaging::stickerOf(*s);
  // A missing "sent" counts as sent.
  const std::int64_t sent = r.has("sent") ? rowsWholeOf(r, "sent").value_or(1) : 1;
  m.sending = *direction == "out" && sent == 0;
  auto row = std::make_shared<Msg>(*direction, text, writtenAt ? *writtenAt : sentAt.value_or(0), std::move(m));
  row->rowid = rowsWholeOf(r, "rowid").value_or(0);
  row->sentAt = sentAt;
  if (sent == -1) {
    row->failed = true;
    row->held = true;
  }
  row->preview = rowsPreviewOf(r);
  return row;
}

MsgPtr rowFromStoredOrUnreadable(const db::Row& r) {
  try {
    return rowFromStored(r);
  } catch (const std::exception&) {
    // What can be read of its place; anything else stays at its default.
    auto whole = [&](std::string_view c) {
      const db::Value& v = r[c];
      return v.isInt() ? v.asInt() : std::nullopt;
    };
    const auto dir = rowsLooseText(r, "direction");
    auto bad = std::make_shared<Msg>(dir == std::optional<std::string>("out") ? "out" : "in", "",
                                     whole("written_at").value_or(whole("sent_at").value_or(0)));
    bad->msgUid = rowsLooseText(r, "msg_uid");
    bad->rowid = whole("rowid").value_or(0);
    bad->unreadable = true;
    return bad;
  }
}

MsgList rowsFromStored(const db::Rows& stored) {
  MsgList out;
  out.reserve(stored.size());
  for (const db::Row& r : stored) out.push_back(rowFromStoredOrUnreadable(r));
  return out;
}

std::string rowKey(const Msg& m) {
  if (m.welcome) return "welcome";
  if (m.msgUid) return *m.msgUid;
  return "r" + std::to_string(m.rowid);
}

bool writtenBefore(const Msg& a, const Msg& b) { return db::byWritten(a.time, a.rowid, b.time, b.rowid) < 0; }

void normaliseRows(MsgList& rows, std::map<std::string, MsgPtr>& byUid) {
  std::stable_sort(rows.begin(), rows.end(), [](const MsgPtr& a, const MsgPtr& b) { return writtenBefore(*a, *b); });
  std::set<std::string> seen;
  MsgList kept;
  kept.reserve(rows.size());
  for (auto& r : rows) {
    if (r->msgUid && !seen.insert(*r->msgUid).second) continue;
    kept.push_back(std::move(r));
  }
  rows = std::move(kept);
  byUid.clear();
  for (const auto& r : rows)
    if (r->msgUid) byUid[*r->msgUid] = r;
}

std::optional<std::size_t> indexOfRow(const MsgList& rows, std::string_view key) {
  for (std::size_t i = rows.size(); i-- > 0;)
    if (rowKey(*rows[i]) == key) return rows.size() - i - 1;
  return std::nullopt;
}

// ---- albums --------------------------------------------------------------------------------------

bool mayJoinAlbum(const Msg& row, const std::function<bool(const Msg&)>& isVideo) {
  if (!row.album || row.sticker) return false;
  if (row.preparing || row.mediaPath) return true;
  if (row.filePath) return !db::isVoiceName(row.fileName.value_or("")) && isVideo && isVideo(row);
  return row.in();
}

MsgPtr albumFace(const MsgList& present, const MsgPtr& anchor) {
  const Msg& a = *anchor;
  Msg::Made made{.album = a.album, .burnSecs = a.burnSecs, .msgUid = a.msgUid, .viaDev = a.viaDev};
  std::string caption;
  for (const auto& m : present) {
    const bool blank = std::all_of(m->text.begin(), m->text.end(), [](unsigned char c) { return std::isspace(c); });
    if (!blank) {
      caption = m->text;
      break;
    }
  }
  made.mediaPath = a.mediaPath ? a.mediaPath : a.filePath ? a.filePath : std::optional<std::string>("");
  for (const auto& m : present)
    if (m->replyTo) {
      made.replyTo = m->replyTo;
      break;
    }
  auto face = std::make_shared<Msg>(a.direction, caption, a.time, std::move(made));
  face->sentAt = a.sentAt;
  face->rowid = a.rowid;
  bool allDelivered = !present.empty();
  for (const auto& m : present) {
    face->secure |= m->secure;
    face->sending |= m->sending;
    face->pinned |= m->pinned;
    face->saved |= m->saved;
    face->failed |= m->failed;
    face->parked |= m->parked;
    face->held |= m->held;
    face->gaveUp |= m->gaveUp;
    face->leaving |= m->leaving;
    face->burnt |= m->burnt;
    face->fresh |= m->fresh;
    face->burnUnseen |= m->burnUnseen;
    allDelivered &= m->delivered;
    for (const auto& [who, emoji] : m->reactions) face->reactions.emplace(who, emoji);
    if (m->burnAt && (!face->burnAt || *m->burnAt < *face->burnAt)) face->burnAt = m->burnAt;
  }
  face->delivered = allDelivered;
  return face;
}

std::vector<ReactionFace> reactionFacesOf(const std::map<std::string, std::string>& reactions) {
  std::vector<ReactionFace> out;
  const auto own = reactions.find("");
  for (const auto& [who, emoji] : reactions) {
    (void)who;
    if (emoji.empty()) continue;
    auto at = std::find_if(out.begin(), out.end(), [&](const ReactionFace& f) { return f.emoji == emoji; });
    if (at == out.end()) {
      out.push_back({.emoji = emoji, .count = 0, .mine = own != reactions.end() && own->second == emoji});
      at = std::prev(out.end());
    }
    ++at->count;
  }
  return out;
}

QuoteLine quoteLineOf(const std::string& replyTo, const std::map<std::string, MsgPtr>& byUid,
                      const std::function<bool(const Msg&)>& mediaHeld) {
  const auto& words = loc::l10n();
  const auto it = byUid.find(replyTo);
  if (it == byUid.end() || !it->second) return {.who = std::nullopt, .text = words.chatMessageUnavailable()};
  const Msg& q = *it->second;
  QuoteLine line{.who = q.out() ? words.groupChatYou() : words.chatThem(), .text = {}};
  if (q.burnUnread()) line.text = words.timedMessageLabel();
  else if ((q.mediaPath || q.fileName) && mediaHeld && mediaHeld(q)) line.text = words.requestReceiverMediaLater();
  else if (q.sticker) line.text = words.stickerLabel();
  else if (!q.text.empty()) line.text = q.text;
  else if (q.album) line.text = words.albumQuoted();
  else if (q.mediaPath) line.text = words.appPhoto();
  else if (q.fileName && db::isVoiceName(*q.fileName)) line.text = words.appVoiceMessage();
  else if (q.fileName) line.text = *q.fileName;
  else return {.who = std::nullopt, .text = words.chatMessageUnavailable()};
  return line;
}

}  // namespace velmo::screens::chat
