#include "screens/saved_model.h"

#include <exception>
#include <utility>

#include "app/db/message_rules.h"
#include "l10n/dates.h"
#include "l10n/desk_words.h"
#include "l10n/l10n.h"
#include "messaging/filing/message_path.h"
#include "runtime/clock.h"
#include "runtime/utf8.h"

namespace velmo::screens {

namespace {

std::string textOr(const db::Row& row, const char* col) { return row.textOf(col).value_or(std::string()); }

bool savedSpace(char32_t c) {
  return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

std::string savedTrim(const std::string& s) {
  std::u32string cps = rt::toUtf32(s);
  std::size_t a = 0, b = cps.size();
  while (a < b && savedSpace(cps[a])) ++a;
  while (b > a && savedSpace(cps[b - 1])) --b;
  return rt::toUtf8(std::u32string_view(cps).substr(a, b - a));
}

}  // namespace

std::string savedWho(const std::string& peer, const SavedNames& names, const SavedRules& rules) {
  if (messaging::isDevChat(peer)) return loc::l10n().devRowTitle();
  if (auto it = names.people.find(peer); it != names.people.end()) return it->second;
  if (messaging::looksLikeRoomKey(peer)) return rules.roomTag ? rules.roomTag(peer) : peer;
  return peer;
}

AuthorColour savedAuthorColour(const std::string& peer) {
  constexpr std::uint64_t kMod = std::uint64_t(1) << 31;
  std::uint64_t h = 0;
  auto step = [&h](std::uint64_t unit) { h = (h * 31 + unit) % kMod; };
  for (char32_t c : rt::toUtf32(peer)) {
    if (c < 0x10000) {
      step(c);
    } else {
      const std::uint64_t v = c - 0x10000;
      step(0xD800 + (v >> 10));
      step(0xDC00 + (v & 0x3FF));
    }
  }
  return static_cast<AuthorColour>(h % 4);
}

std::string savedTime(std::int64_t writtenMs) {
  if (writtenMs == 0) return {};
  return loc::hourMinute(loc::LocalTime::fromEpochMs(writtenMs));
}

bool savedIsVoice(const db::Row& row) { return db::isVoiceName(textOr(row, "file_name")); }

bool savedIsPhoto(const db::Row& row) {
  return !row.textOf("file_name") && row.textOf("media_path").has_value();
}

bool savedKept(const db::Row& row, const SavedRules& rules) {
  if (auto g = row.textOf("group_id"); g && !g->empty()) return rules.shotsBlocksGroup && rules.shotsBlocksGroup(*g);
  if (auto p = row.textOf("peer_id"); p && !p->empty()) return rules.shotsBlocksChat && rules.shotsBlocksChat(*p);
  return false;
}

std::string savedPreview(const db::Row& row, bool kept) {
  const auto& l = loc::l10n();
  if (kept) return l.savedKeptInChat();
  if (auto s = row.textOf("sticker"); s && !s->empty()) return l.stickerLabel();
  if (auto f = row.textOf("file_name"); f && !f->empty()) return *f;
  return textOr(row, "plaintext");
}

SavedCard savedCard(const db::Row& row, const SavedNames& names, const SavedRules& rules) {
  SavedCard c;
  c.uid = textOr(row, "msg_uid");
  c.peer = textOr(row, "peer_id");
  if (auto g = row.textOf("group_id"); g && !g->empty()) c.groupId = *g;
  c.header = savedWho(c.peer, names, rules);
  if (c.groupId) {
    if (auto it = names.groups.find(*c.groupId); it != names.groups.end() && !it->second.empty())
      c.header += " \xC2\xB7 " + it->second;
  }
  c.time = savedTime(db::rowWrittenAt(row));
  c.colour = savedAuthorColour(c.peer);
  c.kept = savedKept(row, rules);
  c.mediaPath = textOr(row, "media_path");
  const std::string sticker = textOr(row, "sticker");
  if (!c.kept && !sticker.empty() && rules.isSticker && rules.isSticker(sticker)) {
    c.body = SavedBody::sticker;
    c.sticker = sticker;
  } else if (!c.kept && savedIsVoice(row)) {
    c.body = SavedBody::voice;
  } else if (!c.kept && savedIsPhoto(row)) {
    c.body = SavedBody::photo;
    c.caption = savedTrim(textOr(row, "plaintext"));
  } else {
    c.body = SavedBody::text;
  }
  c.preview = savedPreview(row, c.kept);
  return c;
}

// ---- the page ------------------------------------------------------------------------------------------------------

SavedPage::SavedPage(std::shared_ptr<SavedNeighbours> n, std::function<void()> changed,
                     std::function<void(const std::string&)> toast)
    : n_(std::move(n)), changed_(std::move(changed)), toast_(std::move(toast)) {}

SavedPage::~SavedPage() { *alive_ = false; }

SavedRules SavedPage::rules() const {
  SavedRules r;
  auto n = n_;
  r.shotsBlocksChat = [n](const std::string& p) { return n->shotsBlocksChat(p); };
  r.shotsBlocksGroup = [n](const std::string& g) { return n->shotsBlocksGroup(g); };
  r.roomTag = [n](const std::string& k) { return n->roomTag(k); };
  r.isSticker = [n](const std::string& s) { return n->stickerLine(s, {}) != nullptr; };
  return r;
}

rt::Task<void> SavedPage::load() {
  std::weak_ptr<bool> alive = alive_;
  auto n = n_;
  db::Rows rows;
  SavedNames names;
  try {
    rows = co_await n->savedMessages();
    if (rows.size() > kSavedMost) rows.resize(kSavedMost);
    db::Rows people = co_await n->contacts();
    for (const auto& c : people) {
      const std::string id = textOr(c, "wrem_id");
      if (id.empty()) continue;
      auto nick = c.textOf("nickname");
      names.people.emplace(id, nick ? *nick : id);
    }
    bool grouped = false;
    for (const auto& r : rows)
      if (auto g = r.textOf("group_id"); g && !g->empty()) grouped = true;
    if (grouped) {
      db::Rows groups = co_await n->loadGroups();
      for (const auto& g : groups) names.groups.emplace(textOr(g, "group_id"), textOr(g, "name"));
    }
  } catch (const std::exception& e) {
    auto live = alive.lock();
    if (live && *live) n->trace(std::string("saved messages: the load failed: ") + e.what());
    co_return;
  }
  auto live = alive.lock();
  if (!live || !*live) co_return;
  rows_ = std::move(rows);
  names_ = std::move(names);
  loaded_ = true;
  if (changed_) changed_();
}

rt::Task<void> SavedPage::unsave(std::string uid) {
  if (uid.empty()) co_return;
  if (!unsaving_.insert(uid).second) co_return;
  std::weak_ptr<bool> alive = alive_;
  auto n = n_;
  if (changed_) changed_();
  bool failed = false;
  try {
    co_await n->setSaved(uid, false);
  } catch (const std::exception& e) {
    failed = true;
    auto live = alive.lock();
    if (live && *live) n->trace(std::string("saved messages: clearing a saved mark failed: ") + e.what());
  }
  {
    auto live = alive.lock();
    if (!live || !*live) co_return;
  }
  if (failed) {
    // The message is still saved: its card comes back and its bookmark works again.
    unsaving_.erase(uid);
    if (changed_) changed_();
    if (toast_) toast_(loc::l10n().commonTryAgain());
    co_return;
  }
  co_await rt::sleepMs(kSavedReloadMs);
  {
    auto live = alive.lock();
    if (!live || !*live) co_return;
  }
  co_await load();
  auto live = alive.lock();
  if (!live || !*live) co_return;
  unsaving_.erase(uid);
  if (changed_) changed_();
}

rt::Task<void> SavedPage::open(ui::BuildContext& ctx, db::Row row) {
  std::weak_ptr<bool> alive = alive_;
  auto n = n_;
  std::optional<std::string> group, uid;
  if (auto g = row.textOf("group_id")) group = *g;
  if (auto u = row.textOf("msg_uid"); u && !u->empty()) uid = *u;
  bool opened = false;
  try {
    opened = co_await n->openChatAt(ctx, textOr(row, "peer_id"), group, uid);
  } catch (const std::exception& e) {
    auto live = alive.lock();
    if (live && *live) n->trace(std::string("saved messages: opening the chat failed: ") + e.what());
  }
  auto live = alive.lock();
  if (opened || !live || !*live) co_return;
  if (toast_) toast_(loc::l10n().savedChatGoneShown());
}

}  // namespace velmo::screens
