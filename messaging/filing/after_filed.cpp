// After a message row is saved: the avatar, the scam shield of a message
// request, the claims let go, the parked frames that waited for the message,
// the receipt, unread and mention marks, the chat list, the trace line and the
// notification (or the support ring). With them the small operations the
// message path shares: the stored preview and poll, the sticker library, the
// chat-being-read test and the support ring.
#include <exception>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/db/message_rules.h"
#include "app/db/row_forms.h"
#include "app/db/wrem_db.h"
#include "l10n/l10n.h"
#include "l10n/numbers.h"
#include "messaging/filing/message_path.h"
#include "runtime/utf8.h"

namespace velmo::messaging {

namespace {

bool afterWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool afterBlank(const std::string& s) {
  for (char c : s)
    if (!afterWhite(c)) return false;
  return true;
}

// Runs of white space become one space; the ends are trimmed.
std::string foldedTitle(const std::string& s) {
  std::string out;
  bool space = false;
  for (char c : s) {
    if (afterWhite(c)) {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// The longest start of a UTF-8 text that is at most n UTF-16 units long
// (characters count as the other bounds of arrivals count them; a character
// of two units is never cut in half).
std::string firstUnits(const std::string& s, std::size_t n) {
  std::size_t i = 0, units = 0;
  while (i < s.size()) {
    std::size_t next = i;
    const char32_t cp = rt::nextCodePoint(s, next);
    const std::size_t width = cp > 0xFFFF ? 2 : 1;
    if (units + width > n) break;
    units += width;
    i = next;
  }
  return s.substr(0, i);
}

const std::string* previewValue(const StringPairs& pairs, const std::string& key) {
  for (const auto& [k, v] : pairs)
    if (k == key) return &v;
  return nullptr;
}

// The container a vault container extends (everyday for the vault, the quiet
// container for the decoy's vault); none for the primary containers.
const db::WremContainer* extendedContainer(const db::WremContainer& c) {
  if (c == db::WremContainer::vault()) return &db::WremContainer::everyday();
  if (c == db::WremContainer::decoyVault()) return &db::WremContainer::quiet();
  return nullptr;
}

Task<void> shieldUnawaited(std::shared_ptr<ScamShield> shield, std::string peer, std::string text, DbPtr db,
                           std::function<void()> notify) {
  try {
    co_await runShield(*shield, std::move(peer), std::move(text), std::move(db), std::move(notify));
  } catch (...) {
  }
}

}  // namespace

// ---- the stored forms -----------------------------------------------------------------------

std::optional<std::string> shippedPreview(const std::optional<StringPairs>& preview, bool trusted) {
  if (!trusted || !preview) return std::nullopt;
  const std::string* url = previewValue(*preview, "url");
  const std::string* title = previewValue(*preview, "title");
  if (!url || !title || afterBlank(*title)) return std::nullopt;
  std::string t = foldedTitle(*title);
  if (rt::utf16Length(t) > kPreviewTitleMax) t = firstUnits(t, kPreviewTitleMax);
  nlohmann::ordered_json j;
  j["url"] = *url;
  j["title"] = t;
  j["by"] = "sender";
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::string> arrivingPoll(const std::optional<nlohmann::json>& poll) {
  if (!poll) return std::nullopt;
  std::optional<db::PollSpec> spec = db::PollSpec::parse(poll->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  if (!spec) return std::nullopt;
  spec->closed = false;
  return spec->toRow();
}

// ---- the small operations -------------------------------------------------------------------

Task<std::shared_ptr<const StickerLibrary>> MessageFiling::stickers() {
  std::shared_ptr<const StickerLibrary> library;
  try {
    library = co_await ports_.stickers->load();
  } catch (const std::exception&) {
    library = nullptr;
  }
  co_return library;
}

bool MessageFiling::readingIn(const std::string& chatKey, const db::WremContainer& container) {
  if (ports_.app->locked()) return false;
  const std::optional<std::string>& open = openChats_.openChatId();
  if (!open || *open != chatKey) return false;
  const std::optional<std::string>& in = openChats_.openChatContainer();
  if (!in) return false;
  if (*in == container.id) return true;
  const db::WremContainer* base = extendedContainer(container);
  return base && *in == base->id;
}

Task<void> MessageFiling::ringSupport(std::string peer, DbPtr db, bool fresh, bool accepted, std::string body,
                                      std::optional<std::string> uid, std::string title) {
  try {
    if (accepted) {
      const std::string chat = "support:" + peer;
      std::string tag = co_await db->notifTag(chat);
      co_await ports_.developers->showSupportMessage(body, peer, uid, tag, title);
      co_return;
    }
    if (readingIn("support:", db->container())) co_return;
    bool ring = fresh;
    if (!ring) ring = co_await db->countMessagesFrom(peer) == 1;
    co_await ports_.developers->ringSupport(peer, ring);
  } catch (...) {
    // The ring never fails a filing.
  }
}

// ---- after the row --------------------------------------------------------------------------

Task<void> MessageFiling::afterFiled(FilingContext& ctx, Filed f) {
  const std::string peer = ctx.in.peer;
  const UnwrappedMessage& m = ctx.in.message;
  DbPtr db = ctx.db;
  const std::optional<std::string> group = m.groupId && !m.groupId->empty() ? m.groupId : std::nullopt;
  const std::string me = myId();
  const bool live = !ctx.in.arrivedAt.has_value();

  // 1. The sender's avatar.
  if (m.senderAvatar) co_await db->setContactAvatar(peer, m.senderAvatar);

  // 2. The scam shield on a message request, not awaited.
  if (!group && !f.accepted && peer != me && !db::isDevId(peer)) {
    auto core = ports_.core;
    shieldUnawaited(ports_.shield, peer, f.plain, db, [core] { core->notifyListeners(); });
  }

  // 3. The claims go before the parked frames are filed, so that an edit
  // parked for this message finds the row and no claim in its way.
  releaseClaims(ctx);

  // 4. Frames that waited for this message.
  std::optional<std::string> edited;
  if (m.msgUid) edited = co_await early_.applyEarly(*m.msgUid, peer, db, ctx.marks);

  // 5. The receipt, not awaited.
  if (!group && m.msgUid && live && peer != me) receiptSoon(ctx, peer, *m.msgUid);

  // 6. Unread and mentions.
  const std::string chatKey = group ? "group:" + *group : peer;
  const bool reading = readingIn(chatKey, db->container());
  if (group) {
    if (reading) {
      co_await db->clearGroupUnread(*group);
    } else {
      co_await db->bumpGroupUnread(*group);
      if (mentionsMe(f.plain, me)) co_await db->setGroupMentioned(*group);
    }
  } else if (reading) {
    co_await db->clearUnread(peer);
  } else {
    co_await db->bumpUnread(peer);
  }

  // 7. An arrival kept earlier and filed now raises no notification.
  if (!live) co_return;

  // 8. The chat list.
  co_await ports_.app->refreshContacts();
  if (group) co_await ports_.app->refreshGroups();

  // 9. Items of an album already shown, of a gone album, or already burnt.
  if (f.joinedAlbum || f.albumGone || f.burnt) co_return;

  // 10. Body and sender name.
  const auto& words = loc::l10n();
  std::string body = edited ? *edited : m.text;
  std::string name;
  {
    std::optional<Row> contact = co_await db->getContact(peer);
    if (contact) name = (*contact)["nickname"].text();
    if (name.empty()) name = words.notificationsSomeone();
  }
  auto attachmentLine = [&]() {
    if (f.album) return words.albumLabel(loc::whole(f.album->n));
    return ports_.media->notifMediaLine(m.fileName, f.mediaPath);
  };

  std::string title, shown, tag;
  bool silent = false;
  std::string who;
  if (group) {
    // 11. A group message.
    std::optional<Row> g = co_await db->getGroup(*group);
    if (g && !(*g)["ended_at"].isNull()) {
      co_await ports_.groups->wipeAgain(*group, db);
      co_return;
    }
    const bool hidden = g && (!(*g)["room_pub"].isNull() || (*g)["shots_on"].intOr(0) == 2);
    if (hidden) {
      title = "Velmo";
    } else if (g && !(*g)["name"].text().empty()) {
      title = (*g)["name"].text();
    } else {
      title = words.notificationsUnnamedGroup();
    }
    if (f.sticker) {
      body = words.stickerLabel();
    } else if (m.poll && arrivingPoll(m.poll)) {
      body = words.pollPreview(m.text);
    } else if (body.empty()) {
      body = attachmentLine();
    }
    if (looksLikeRoomKey(peer)) name = words.notificationsSomeone();
    shown = hidden ? words.notificationsNewMessage() : name + ": " + body;
    tag = chatKey;
    silent = reading;
    who = "group";
  } else if (f.accepted) {
    // 12. A one-to-one message from a contact.
    const bool shots = co_await ports_.app->shotsBlock(db, peer);
    if (shots) {
      shown = words.notificationsNewMessage();
      title = "Velmo";
    } else {
      if (isDevChat(peer)) name = "Corvel";
      if (f.sticker) {
        body = words.stickerLabel();
      } else if (body.empty()) {
        body = attachmentLine();
      }
      shown = body;
      title = name;
    }
    tag = peer;
    silent = reading;
    if (!silent) silent = co_await db->isMuted(peer);
    who = "accepted";
  } else {
    // 13. A message request: never its text or the sender's name.
    title = words.appNewRequest();
    shown = words.appSomeoneYouHaveNot();
    tag = peer;
    silent = reading;
    if (!silent) silent = co_await db->isMuted(peer);
    who = "request";
  }

  // 14. The trace line.
  {
    std::string kind = "empty";
    if (f.sticker) {
      kind = "sticker";
    } else if (m.poll) {
      kind = "poll";
    } else if (f.mediaPath && !f.mediaPath->empty()) {
      kind = "media";
    } else if (f.filePath && !f.filePath->empty()) {
      kind = "file";
    } else if (!afterBlank(f.plain)) {
      kind = "text";
    }
    const std::string toast = reading ? "chat on screen" : (silent ? "no toast" : "toast");
    ports_.core->trace("message in: " + kind + ", " + who + ", " + toast);
  }

  // 15. Posting.
  if (silent) co_return;
  if (!ctx.support.on || group) {
    if (ctx.route == RouteTo::vault) {
      if (filing_.openVault() != db) co_return;
      state_.vaultTags.insert(tag);
    }
    co_await io_.notify(shown, f.notifBurnAt, m.msgUid, db, tag, title);
  } else {
    co_await ringSupport(peer, db, ctx.support.fresh, f.accepted, shown, m.msgUid, title);
  }
}

}  // namespace velmo::messaging
