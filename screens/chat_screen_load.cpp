// The chat's rows from storage: the full load with its leaving rows, divider,
// late arrivals and stalled sends; new rows and older pages; the inbox check;
// and the reconciliation of the send and delivery marks with storage.
#include <algorithm>

#include "app/db/message_rules.h"
#include "l10n/l10n.h"
#include "l10n/numbers.h"
#include "messaging/chat/burns.h"
#include "runtime/error_type.h"
#include "screens/chat_screen_model.h"

namespace velmo::screens::chat {

namespace {

std::int64_t loadNow() { return rt::appClock().nowMs(); }

// Written order of two stored rows (a row id below 1 after every stored one).
bool loadSortsBefore(std::int64_t aAt, std::int64_t aId, std::int64_t bAt, std::int64_t bId) {
  return db::byWritten(aAt, aId, bAt, bId) < 0;
}

std::int64_t loadWrittenOf(const db::Row& r) {
  const auto w = r["written_at"].asInt();
  return w ? *w : r["sent_at"].intOr(0);
}

}  // namespace

std::shared_ptr<ChatModel> ChatModel::make(ChatNeighbours& n, ChatOpen open, std::shared_ptr<void> keep) {
  return std::make_shared<ChatModel>(n, std::move(open), std::move(keep));
}

ChatModel::ChatModel(ChatNeighbours& n, ChatOpen open, std::shared_ptr<void> keep)
    : keep_(std::move(keep)), n_(n), open_(std::move(open)) {}

ChatModel::~ChatModel() { dispose(); }

void ChatModel::dispose() {
  mounted_ = false;
  timers_.clear();
}

void ChatModel::rebuild() {
  if (mounted_) changed.notifyListeners();
}

// ---- the full load ------------------------------------------------------------------------------

Task<void> ChatModel::loadMessages() {
  auto self = shared_from_this();
  if (loading) {
    loadAgain = true;
    co_return;
  }
  loading = true;
  std::exception_ptr failure;
  try {
    co_await loadInner();
  } catch (...) {
    failure = std::current_exception();
  }
  loading = false;
  if (loadAgain && mounted_) {
    loadAgain = false;
    rt::detach(loadMessages(), "chat: load");
  }
  if (failure) std::rethrow_exception(failure);
}

Task<void> ChatModel::readStanding() {
  auto self = shared_from_this();
  auto s = n_.session();
  const std::string peer = open_.peerId;
  auto one = [](std::shared_ptr<ChatModel> m, Task<bool> read, bool ChatModel::*field) -> Task<void> {
    try {
      const bool v = co_await read;
      if (!m->mounted_) co_return;
      (*m).*field = v;
      m->rebuild();
    } catch (...) {
      // The standing stays as it was.
    }
  };
  rt::detach(one(self, s->isBackPaired(peer), &ChatModel::backPaired), "chat: standing");
  rt::detach(one(self, s->isBlocked(peer), &ChatModel::blocked), "chat: standing");
  rt::detach(one(self, s->isMuted(peer), &ChatModel::muted), "chat: standing");
  co_return;
}

MsgPtr ChatModel::welcomeBefore(const MsgList&) {
  // The developers chat brings its own welcome row; the one-to-one chats have none.
  return nullptr;
}

Task<void> ChatModel::loadInner() {
  auto self = shared_from_this();
  auto s = n_.session();
  const std::string peer = open_.peerId;
  co_await s->purgeExpiredBurns();
  co_await readStanding();

  const bool hadLoaded = loaded;
  const std::optional<std::string> landingUid = jumpDone ? std::nullopt : open_.jumpToUid;
  // A page comes as rows; the whole history is made into the chat's rows on
  // the database worker as it is read (a long chat is neither copied nor held
  // twice on its way here).
  std::shared_ptr<const db::Rows> stored;
  bool whole = false;
  const MsgPtr oldest = hadLoaded ? oldestHeld() : nullptr;
  if (searching || wholeHistory) {
    whole = true;
    hasOlder = false;
  } else if (!oldest) {
    db::Rows page = co_await s->messagesPage(peer, std::nullopt, std::nullopt, kPage + 1);
    if (static_cast<std::int64_t>(page.size()) > kPage) {
      hasOlder = true;
      page.erase(page.begin());
    } else {
      hasOlder = false;
    }
    if (landingUid) {
      const bool found = std::any_of(page.begin(), page.end(), [&](const db::Row& r) {
        return r["msg_uid"].isText() && r["msg_uid"].text() == *landingUid;
      });
      if (!found) {
        whole = true;
        hasOlder = false;
        wholeHistory = true;
      }
    }
    if (!whole) stored = std::make_shared<const db::Rows>(std::move(page));
  } else {
    stored = std::make_shared<const db::Rows>(co_await s->messagesFrom(peer, oldest->time, oldest->rowid));
  }
  MsgList rows;
  if (whole) {
    auto made = std::make_shared<MsgList>();
    std::function<void(db::Row&&)> make = [made](db::Row&& r) { made->push_back(rowFromStoredOrUnreadable(r)); };
    auto reading = s->wholeChatEach(peer, std::move(make));
    co_await reading;
    rows = std::move(*made);
  }
  if (!mounted_) co_return;

  // The reactions of a page are read on the database worker while its rows
  // are built here: the uids are the rows' own (a text in msg_uid).
  std::vector<std::string> uids;
  if (whole) {
    uids.reserve(rows.size());
    for (const auto& r : rows)
      if (r->msgUid) uids.push_back(*r->msgUid);
  } else {
    uids.reserve(stored->size());
    for (const db::Row& r : *stored)
      if (const db::Value& uid = r["msg_uid"]; uid.isText()) uids.push_back(uid.text());
  }
  auto reacting = s->loadReactionsFor(uids);
  if (!whole) {
    rows = rowsFromStored(*stored);
    stored.reset();
  }
  {
    const auto reactions = co_await reacting;
    if (!mounted_) co_return;
    std::map<std::string, MsgPtr> byNew;
    for (const auto& r : rows)
      if (r->msgUid) byNew.emplace(*r->msgUid, r);
    for (const auto& [uid, list] : reactions) {
      auto it = byNew.find(uid);
      if (it == byNew.end()) continue;
      for (const auto& one : list) it->second->reactions[one.reactor] = one.emoji;
    }
  }
  if (!hasOlder)
    if (MsgPtr w = welcomeBefore(rows)) rows.insert(rows.begin(), w);

  // Rows that came since the previous load.
  if (hadLoaded)
    for (const auto& r : rows)
      if (r->in() && r->msgUid && !knownKeys.count(*r->msgUid)) r->fresh = true;
  knownKeys.clear();
  for (const auto& r : rows)
    if (r->msgUid) knownKeys.insert(*r->msgUid);

  // The divider and the late arrivals, once per screen.
  if (!dividerPlaced) {
    newSinceKey.reset();
    MsgPtr met;
    if (open_.lastSeenRowid) {
      std::size_t i = rows.size();
      while (i-- > 0) {
        const auto& r = rows[i];
        if (r->welcome || (r->rowid > 0 && r->rowid <= *open_.lastSeenRowid)) {
          met = r;
          break;
        }
      }
      const std::size_t from = met ? i + 1 : 0;
      for (std::size_t j = from; j < rows.size(); ++j)
        if (rows[j]->in()) {
          newSinceKey = rowKey(*rows[j]);
          break;
        }
    }
    dividerPlaced = true;
    if (open_.lastSeenRowid && met && !met->welcome) {
      try {
        co_await earlierSince(*open_.lastSeenRowid, met, rows);
      } catch (...) {
        // The late-arrival scan is a courtesy; the load goes on without it.
      }
      if (!mounted_) co_return;
    }
  }

  // Sends that stalled.
  const bool theyWrote = co_await s->isBackPaired(peer);
  if (!mounted_) co_return;
  const std::int64_t now = loadNow();
  for (const auto& r : rows) {
    if (r->msgUid && n_.sendClaimed(*r->msgUid)) continue;
    if (!r->mediaPath && !r->filePath && n_.waitsForCard(peer)) continue;
    if (!r->out() || !r->sending || !n_.torReady()) continue;
    if (r->msgUid && n_.mediaInflight(*r->msgUid)) continue;
    if (now - r->time <= kStallMs) continue;
    r->sending = false;
    (theyWrote ? r->failed : r->parked) = true;
  }
  // The automatic retries follow the row across the reload.
  for (const auto& r : rows) {
    if (!r->msgUid) continue;
    auto it = byUid.find(*r->msgUid);
    if (it == byUid.end()) continue;
    r->autoTries = it->second->autoTries;
    r->gaveUp = it->second->gaveUp;
  }
  const bool toEnd = !hadLoaded || list.atNewest();

  // Apply.
  const MsgList old = messages;
  loaded = true;
  ++fullLoads_;
  messages = rows;
  if (hadLoaded) keepLeaving(old);
  normalise();
  rebuild();

  reloaded.notifyListeners();
  if (searching) {
    // The in-chat search has run its query again over the new rows.
  } else if (landingUid && !jumpDone) {
    jumpDone = true;
    list.jumpTo(*landingUid);
  } else if (toEnd) {
    list.scrollToEnd(false);
  }
  rt::detach(followMediaSends(), "chat: media sends");
  if (!earlier.ids().empty()) co_await pruneEarlier();
}

void ChatModel::keepLeaving(const MsgList& old) {
  std::map<std::string, MsgPtr> oldLeaving;
  for (const auto& o : old)
    if (o->leaving && o->msgUid) oldLeaving.emplace(*o->msgUid, o);
  std::set<std::string> newUids;
  for (auto& r : messages) {
    if (!r->msgUid) continue;
    newUids.insert(*r->msgUid);
    auto it = oldLeaving.find(*r->msgUid);
    if (it != oldLeaving.end()) r = it->second;
  }
  const std::optional<std::int64_t> cutOff =
      messages.empty() ? std::nullopt : std::optional<std::int64_t>(messages.front()->time);
  const std::int64_t now = loadNow();
  for (const auto& o : old) {
    if (!o->msgUid || newUids.count(*o->msgUid) || o->sending) continue;
    if (cutOff && o->time < *cutOff) continue;
    messages.push_back(o);
    if (!o->leaving) {
      o->leaving = true;
      o->burnt = o->burnAt && *o->burnAt <= now;
      leaveLater(o);
    }
  }
}

void ChatModel::leaveLater(const MsgPtr& row) {
  std::weak_ptr<ChatModel> weak = weak_from_this();
  timers_.push_back(rt::Timer::once(kLeaveMs, [weak, row] {
    auto m = weak.lock();
    if (!m || !m->mounted_) return;
    auto& list = m->messages;
    list.erase(std::remove(list.begin(), list.end(), row), list.end());
    m->normalise();
    m->rebuild();
  }));
  // Spent timers go with the next one.
  timers_.erase(std::remove_if(timers_.begin(), timers_.end() - 1, [](const rt::Timer& t) { return !t.active(); }),
                timers_.end() - 1);
}

Task<void> ChatModel::earlierSince(std::int64_t lastSeen, MsgPtr seenRow, MsgList rows) {
  auto self = shared_from_this();
  auto s = n_.session();
  const db::Rows after = co_await s->messagesAfter(open_.peerId, lastSeen);
  std::set<std::string> inRows;
  for (const auto& r : rows)
    if (r->msgUid) inRows.insert(*r->msgUid);
  MsgPtr firstReal;
  for (const auto& r : rows)
    if (!r->welcome) {
      firstReal = r;
      break;
    }
  for (const db::Row& st : after) {
    if (st["direction"].text() != "in" || !st["msg_uid"].isText()) continue;
    const std::string uid = st["msg_uid"].text();
    const std::int64_t at = loadWrittenOf(st), id = st["rowid"].intOr(0);
    bool counts;
    if (inRows.count(uid)) {
      counts = loadSortsBefore(at, id, seenRow->time, seenRow->rowid);
    } else {
      counts = firstReal && loadSortsBefore(at, id, firstReal->time, firstReal->rowid);
    }
    if (counts && at < seenRow->time - kLateMs) earlier.add(uid);
  }
}

Task<void> ChatModel::pruneEarlier() {
  auto self = shared_from_this();
  const auto ids = earlier.ids();
  if (ids.empty()) co_return;
  std::set<std::string> live, held;
  for (const auto& r : messages) {
    if (!r->msgUid) continue;
    held.insert(*r->msgUid);
    if (!r->leaving) live.insert(*r->msgUid);
  }
  std::vector<std::string> dead;
  for (const auto& uid : ids) {
    if (live.count(uid)) continue;
    if (held.count(uid)) {
      dead.push_back(uid);
      continue;
    }
    try {
      auto s = n_.session();
      const bool exists = co_await s->messageExists(uid);
      if (!exists) dead.push_back(uid);
    } catch (...) {
      // Kept until a read answers.
    }
  }
  if (!mounted_ || dead.empty()) co_return;
  for (const auto& uid : dead) earlier.drop(uid);
  rebuild();
}

MsgPtr ChatModel::oldestHeld() const {
  for (const auto& r : messages)
    if (!r->welcome && r->rowid > 0) return r;
  return nullptr;
}

// ---- new rows and older pages -------------------------------------------------------------------

Task<void> ChatModel::tryAppendNew() {
  auto self = shared_from_this();
  if (!loaded || searching) {
    co_await loadMessages();
    co_return;
  }
  std::int64_t top = 0;
  for (const auto& r : messages) top = std::max(top, r->rowid);
  auto s = n_.session();
  const db::Rows after = co_await s->messagesAfter(open_.peerId, top);
  if (!mounted_) co_return;
  std::set<std::string> held;
  for (const auto& r : messages)
    if (r->msgUid) held.insert(*r->msgUid);
  const MsgPtr oldest = hasOlder ? oldestHeld() : nullptr;
  const MsgPtr newest = messages.empty() ? nullptr : messages.back();

  db::Rows fresh;
  for (const db::Row& st : after) {
    const bool hasUid = st["msg_uid"].isText();
    const std::string uid = hasUid ? st["msg_uid"].text() : "";
    const std::int64_t at = loadWrittenOf(st), id = st["rowid"].intOr(0);
    const bool beforeOldest = oldest && !loadSortsBefore(oldest->time, oldest->rowid, at, id);
    if (oldest && newest && hasUid && !held.count(uid) && st["direction"].text() == "in" && beforeOldest &&
        at < newest->time - kLateMs)
      earlier.add(uid);
    if (!hasUid || held.count(uid) || beforeOldest) continue;
    fresh.push_back(st);
  }
  if (fresh.empty()) {
    co_await loadMessages();
    co_return;
  }
  const bool wasNear = list.nearNewest();
  MsgList rows = rowsFromStored(fresh);
  int below = 0;
  bool anyOut = false, anyBelow = false;
  for (const auto& r : rows) {
    if (r->in() && r->msgUid) r->fresh = true;
    if (r->msgUid) knownKeys.insert(*r->msgUid);
    const bool isBelow = !newest || writtenBefore(*newest, *r);
    if (isBelow) anyBelow = true;
    if (r->in() && isBelow) ++below;
    if (r->out()) anyOut = true;
    if (newest && r->in() && r->msgUid && r->time < newest->time - kLateMs) earlier.add(*r->msgUid);
  }
  const bool follow = anyOut || (wasNear && anyBelow);
  if (!follow && !landing) list.holdRowsInView();
  messages.insert(messages.end(), rows.begin(), rows.end());
  normalise();
  if (!follow) newBelow += below;
  rebuild();
  if (follow) list.scrollToEnd(true);
}

void ChatModel::onScrollPage(double offset, double maxOffset) {
  if (hasOlder && offset > maxOffset - 600) rt::detach(loadOlder(), "chat: older page");
}

bool ChatModel::prependOlder(MsgList& rows) {
  // The page read before the oldest row held comes in order and is new: it
  // goes in front as it is. Anything else (an unordered page, a row already
  // held) takes the whole sort.
  for (std::size_t i = 1; i < rows.size(); ++i)
    if (!writtenBefore(*rows[i - 1], *rows[i])) return false;
  if (!messages.empty() && !writtenBefore(*rows.back(), *messages.front())) return false;
  std::set<std::string> fresh;
  for (const MsgPtr& r : rows)
    if (r->msgUid && (byUid.count(*r->msgUid) || !fresh.insert(*r->msgUid).second)) return false;
  messages.insert(messages.begin(), rows.begin(), rows.end());
  for (const MsgPtr& r : rows)
    if (r->msgUid) byUid[*r->msgUid] = r;
  return true;
}

Task<void> ChatModel::loadOlder() {
  auto self = shared_from_this();
  if (loadingOlder || !hasOlder) co_return;
  loadingOlder = true;
  try {
    const MsgPtr oldest = oldestHeld();
    auto s = n_.session();
    const std::optional<std::int64_t> beforeAt = oldest ? std::optional<std::int64_t>(oldest->time) : std::nullopt;
    const std::optional<std::int64_t> beforeId = oldest ? std::optional<std::int64_t>(oldest->rowid) : std::nullopt;
    db::Rows page = co_await s->messagesPage(open_.peerId, beforeAt, beforeId, kPage + 1);
    if (!mounted_) {
      loadingOlder = false;
      co_return;
    }
    hasOlder = static_cast<std::int64_t>(page.size()) > kPage;
    if (hasOlder) {
      page.erase(page.begin());
    } else {
      wholeHistory = true;
    }
    MsgList rows = rowsFromStored(page);
    std::vector<std::string> uids;
    for (const auto& r : rows)
      if (r->msgUid) {
        knownKeys.insert(*r->msgUid);
        uids.push_back(*r->msgUid);
      }
    const auto reactions = co_await s->loadReactionsFor(uids);
    for (const auto& r : rows)
      if (r->msgUid)
        if (auto it = reactions.find(*r->msgUid); it != reactions.end())
          for (const auto& one : it->second) r->reactions[one.reactor] = one.emoji;
    if (!hasOlder && std::none_of(messages.begin(), messages.end(), [](const MsgPtr& r) { return r->welcome; }))
      if (MsgPtr w = welcomeBefore(rows)) rows.insert(rows.begin(), w);
    if (mounted_ && !rows.empty()) {
      if (!prependOlder(rows)) {
        messages.insert(messages.begin(), rows.begin(), rows.end());
        normalise();
      }
      rebuild();
    }
  } catch (...) {
    loadingOlder = false;
    throw;
  }
  loadingOlder = false;
}

Task<void> ChatModel::checkInbox() {
  auto self = shared_from_this();
  if (!mounted_ || !loaded || searching) co_return;
  std::int64_t top = 0;
  for (const auto& r : messages) top = std::max(top, r->rowid);
  auto s = n_.session();
  const db::Rows after = co_await s->messagesAfter(open_.peerId, top);
  if (!mounted_ || after.empty()) co_return;
  for (const db::Row& st : after)
    if (st["msg_uid"].isText() && !byUid.count(st["msg_uid"].text())) {
      co_await tryAppendNew();
      co_return;
    }
}

Task<void> ChatModel::catchUpWithRev() {
  auto self = shared_from_this();
  if (!mounted_) co_return;
  const std::int64_t rev = n_.chatRev(open_.peerId);
  if (rev == seenRev_) co_return;
  seenRev_ = rev;
  co_await tryAppendNew();
  if (!mounted_) co_return;
  co_await refreshDelivered();
}

// ---- reconciliation ----------------------------------------------------------------------------

Task<void> ChatModel::takeBurn(MsgPtr row) {
  auto self = shared_from_this();
  if (!row->burnSecs || row->burnAt || !row->msgUid) co_return;
  auto s = n_.session();
  const auto at = co_await s->lightBurn(*row->msgUid);
  if (at) row->burnAt = *at;
}

void ChatModel::markRead() {
  auto clear = [](ChatNeighbours& n, db::SessionPtr s, std::string peer) -> Task<void> {
    try {
      co_await s->clearUnread(peer);
    } catch (const std::exception& e) {
      n.trace("chat: unread not cleared (" + rt::errorTypeName(e) + ")");
      co_return;
    }
    n.refreshContacts();
  };
  rt::detach(clear(n_, n_.session(), open_.peerId), "chat: mark read");
  n_.clearNotificationsFor(open_.peerId);
}

Task<void> ChatModel::reconcileSending() {
  auto self = shared_from_this();
  MsgList rows;
  for (const auto& r : messages)
    if (r->out() && r->sending && r->msgUid) rows.push_back(r);
  bool moved = false;
  auto s = n_.session();
  const db::ChatScope scope{.peer = open_.peerId};
  for (const auto& r : rows) {
    const bool sent = co_await s->isSent(*r->msgUid, scope);
    // A chat closed meanwhile has nothing left to mark.
    if (!mounted_) co_return;
    if (sent && r->sending) {
      r->sending = false;
      moved = true;
    }
  }
  if (moved) rebuild();
}

Task<void> ChatModel::refreshDelivered() {
  auto self = shared_from_this();
  MsgList rows;
  for (const auto& r : messages)
    if (r->out() && r->msgUid && (!r->delivered || r->sending || r->parked || r->failed)) rows.push_back(r);
  bool moved = false;
  auto s = n_.session();
  const db::ChatScope scope{.peer = open_.peerId};
  for (const auto& r : rows) {
    const db::SendState st = co_await s->sendState(*r->msgUid, scope);
    // A chat closed meanwhile has nothing left to mark, and its neighbours
    // may be gone with it.
    if (!mounted_) co_return;
    if (st.delivered && !r->delivered) {
      r->delivered = true;
      moved = true;
    }
    if ((st.delivered || (st.sent && !n_.mediaInflight(*r->msgUid))) && (r->sending || r->parked || r->failed)) {
      r->sending = r->parked = r->failed = false;
      moved = true;
      co_await takeBurn(r);
      if (!mounted_) co_return;
    }
  }
  if (moved) rebuild();
}

Task<void> ChatModel::followMediaSends() {
  auto self = shared_from_this();
  if (!mounted_) co_return;
  bool moved = false;
  MsgList ended;
  for (const auto& r : messages) {
    if (!r->out() || !r->msgUid || (!r->mediaPath && !r->filePath)) continue;
    // This screen's own sends draw their verdicts themselves.
    if (mediaProgress.count(*r->msgUid)) continue;
    if (n_.mediaInflight(*r->msgUid)) {
      mediaVerdicts.insert(*r->msgUid);
      if (!r->sending && (r->failed || r->parked) && !r->held) {
        r->sending = true;
        r->failed = r->parked = false;
        moved = true;
      }
    } else {
      mediaVerdicts.erase(*r->msgUid);
      if (r->sending) ended.push_back(r);
    }
  }
  if (!ended.empty()) {
    auto s = n_.session();
    const bool theyWrote = co_await s->isBackPaired(open_.peerId);
    for (const auto& r : ended) {
      const db::ChatScope scope{.peer = open_.peerId};
      const db::SendState st = co_await s->sendState(*r->msgUid, scope);
      bool heldBack = false;
      if (!st.sent && !st.delivered) heldBack = co_await s->heldBack(*r->msgUid, scope);
      if (!mounted_) co_return;
      if (!r->sending || n_.mediaInflight(*r->msgUid) || mediaProgress.count(*r->msgUid)) continue;
      r->sending = false;
      moved = true;
      if (st.sent || st.delivered) {
        co_await takeBurn(r);
      } else {
        r->held = heldBack;
        r->failed = heldBack || theyWrote;
        r->parked = !heldBack && !theyWrote;
      }
    }
  }
  if (moved) rebuild();
}

// ---- read-burn ---------------------------------------------------------------------------------

void ChatModel::startWaited(std::int64_t now) {
  for (const auto& r : messages) {
    if (!r->burnWaits()) continue;
    const std::int64_t start = std::min(r->came(), now) + kUnreadBurnMs;
    if (now < start) continue;
    r->burnAt = start + *r->burnSecs * 1000;
    r->burnUnseen = true;
  }
}

messaging::chat::SeenWait ChatModel::burnWait() {
  const std::int64_t now = loadNow();
  startWaited(now);
  std::vector<std::int64_t> starts;
  std::optional<std::int64_t> soonest;
  bool anyLit = false;
  for (const auto& r : messages) {
    if (r->burnWaits()) starts.push_back(std::min(r->came(), now) + kUnreadBurnMs);
    if (!r->burnAt) continue;
    anyLit = true;
    if (r->leaving || r->sending || r->failed) continue;
    if (!soonest || *r->burnAt < *soonest) soonest = *r->burnAt;
  }
  return messaging::chat::burnWaitStarts(now, anyLit, soonest, starts);
}

void ChatModel::burnTick(bool back) {
  if (!mounted_) return;
  const std::int64_t now = loadNow();
  startWaited(now);
  if (std::none_of(messages.begin(), messages.end(), [](const MsgPtr& r) { return r->burnAt.has_value(); })) return;
  MsgList due;
  for (const auto& r : messages)
    if (r->burnAt && *r->burnAt <= now && !r->leaving && !r->sending && !r->failed) due.push_back(r);
  for (const auto& r : due) {
    r->leaving = true;
    r->burnt = true;
    if (r->msgUid) earlier.drop(*r->msgUid);
  }
  if (back) {
    for (const auto& r : due) {
      messages.erase(std::remove(messages.begin(), messages.end(), r), messages.end());
      if (r->msgUid) byUid.erase(*r->msgUid);
      forgetBurnt(r);
    }
  } else {
    std::weak_ptr<ChatModel> weak = weak_from_this();
    for (const auto& r : due) {
      timers_.push_back(rt::Timer::once(kLeaveMs, [weak, r] {
        auto m = weak.lock();
        if (!m || !m->mounted_) return;
        m->messages.erase(std::remove(m->messages.begin(), m->messages.end(), r), m->messages.end());
        m->normalise();
        m->forgetBurnt(r);
        m->rebuild();
      }));
    }
  }
  const std::int64_t sec = now / 1000;
  if (!due.empty() || sec != burnTickSec_) {
    burnTickSec_ = sec;
    rebuild();
  }
}

void ChatModel::forgetBurnt(const MsgPtr& row) {
  if (!row->msgUid) return;
  auto forget = [](ChatNeighbours& n, db::SessionPtr s, std::string uid) -> Task<void> {
    try {
      co_await s->deleteMessage(uid);
    } catch (const std::exception& e) {
      n.trace("chat: burnt row not deleted (" + rt::errorTypeName(e) + ")");
      co_return;
    }
    n.refreshContacts();
  };
  rt::detach(forget(n_, n_.session(), *row->msgUid), "chat: burnt row");
}

Task<std::map<std::string, std::int64_t>> ChatModel::lightRead(std::vector<std::string> uids) {
  auto self = shared_from_this();
  auto s = n_.session();
  const auto lit = co_await s->lightReadBurns(open_.peerId, uids);
  if (mounted_ && !lit.empty()) {
    for (const auto& r : messages) {
      if (!r->msgUid) continue;
      auto it = lit.find(*r->msgUid);
      if (it == lit.end()) continue;
      if (r->burnWaits() || (r->burnUnseen && r->burnAt)) {
        r->burnAt = it->second;
        r->burnUnseen = false;
      }
    }
    rebuild();
    n_.refreshContacts();
  }
  co_return lit;
}

std::string humanBurn(std::int64_t s) {
  const auto& l = loc::l10n();
  if (s < 60) return l.chatS(loc::whole(s));
  if (s < 3600) return l.chatM(loc::whole(s / 60));
  if (s >= 86400) return l.homeD(loc::whole(s / 86400));
  return l.homeH(loc::whole(s / 3600));
}

}  // namespace velmo::screens::chat
