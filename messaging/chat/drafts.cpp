#include "messaging/chat/drafts.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/db/common.h"
#include "app/db/container.h"
#include "app/db/wrem_db.h"
#include "runtime/stores.h"
#include "vault/containers.h"

namespace velmo::messaging {

namespace {

constexpr std::size_t kContainerIdSize = 32;

bool draftBlank(const std::string& s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

std::int64_t draftNow() { return rt::appClock().nowMs(); }

// The container id of a draft key, and the chat id and group flag behind it.
std::string containerOfKey(const std::string& key) { return key.substr(1, kContainerIdSize); }
std::string idOfKey(const std::string& key) { return key.size() > kContainerIdSize + 2 ? key.substr(kContainerIdSize + 2) : ""; }
bool groupOfKey(const std::string& key) { return !key.empty() && key[0] == 'g'; }

// A handle on a database the caller keeps alive for the call.
DbPtr borrowed(db::WremDb& db) { return DbPtr(std::shared_ptr<void>(), &db); }

}  // namespace

bool sameAs(const Draft& a, const Draft& b) {
  return a.text == b.text && a.replyTo == b.replyTo && a.burnSecs == b.burnSecs;
}

bool burnt(const Draft& d, std::int64_t nowMs) { return d.burnSecs && nowMs >= d.updatedAt + *d.burnSecs * 1000; }

std::string DraftKeeper::key(const std::string& containerId, const std::string& id, bool group) {
  return std::string(group ? "g" : "p") + containerId + "|" + id;
}

void DraftKeeper::typedDraft(DbPtr db, std::string id, Draft draft, bool clock, bool group, bool burnKnown) {
  if (forgotten_ || heldForMove(id) || !db) return;
  const std::string k = key(db->container().id, id, group);
  if (draftBlank(draft.text)) {
    if (held_.count(k) || waiting_.count(k)) rt::detach(dropDraft(db, id, group), "draft drop");
    return;
  }
  if (auto h = held_.find(k); h != held_.end()) {
    const Draft& old = h->second;
    const bool bodySame = old.text == draft.text;
    if (bodySame && old.replyTo == draft.replyTo && !clock) return;
    if (!clock) {
      if (bodySame) {
        draft.updatedAt = old.updatedAt;
        draft.burnSecs = old.burnSecs;
      } else if (!burnKnown) {
        draft.burnSecs = old.burnSecs;
      }
    }
    if (sameAs(draft, old) && draft.updatedAt == old.updatedAt) return;
  }
  held_[k] = draft;
  waiting_.erase(k);  // its timer goes with it
  Waiting w;
  w.db = std::move(db);
  w.id = std::move(id);
  w.group = group;
  w.draft = std::move(draft);
  w.timer = rt::Timer::once(kDebounceMs, [this, k] { startWrite(k); });
  waiting_.emplace(k, std::move(w));
}

void DraftKeeper::startWrite(const std::string& k) { rt::detach(write(k), "draft write"); }

Task<void> DraftKeeper::write(std::string k) {
  auto it = waiting_.find(k);
  if (it == waiting_.end()) co_return;
  Waiting w = std::move(it->second);
  waiting_.erase(it);
  w.timer.cancel();
  if (heldForMove(w.id)) {
    putOff_.insert(k);
    waiting_.emplace(k, std::move(w));
    co_return;
  }
  // A draft is never the reason to open a database: a shut one keeps it in memory.
  if (forgotten_ || !w.db || !w.db->isOpen()) co_return;
  std::exception_ptr err;
  std::shared_ptr<bool> alive = alive_;
  try {
    auto putting = w.db->putDraft(w.id, w.draft, w.group);
    co_await putting;
  } catch (...) {
    err = std::current_exception();
  }
  if (!*alive) co_return;
  if (!err) {
    bump();
    co_return;
  }
  db::note("drafts: not written (" + db::errorType(err) + ")");
  // Tried again while the database stays open, unless a newer change took its
  // place, the chat was dropped or everything was forgotten meanwhile.
  auto h = held_.find(k);
  if (forgotten_ || waiting_.count(k) || h == held_.end() || !sameAs(h->second, w.draft) ||
      h->second.updatedAt != w.draft.updatedAt || !w.db->isOpen()) {
    co_return;
  }
  ++w.tries;
  const std::int64_t wait = std::min<std::int64_t>(kRetryMostMs, kRetryFirstMs << std::min(w.tries - 1, 6));
  w.timer = rt::Timer::once(wait, [this, k] { startWrite(k); });
  waiting_.emplace(k, std::move(w));
}

Task<void> DraftKeeper::dropDraft(DbPtr db, std::string id, bool group) {
  if (!db) co_return;
  const std::string k = key(db->container().id, id, group);
  held_.erase(k);
  waiting_.erase(k);
  if (forgotten_ || !db->isOpen()) co_return;
  std::shared_ptr<bool> alive = alive_;
  try {
    auto dropping = db->dropDraftRow(id, group);
    co_await dropping;
    if (*alive) bump();
  } catch (...) {
    db::note("drafts: not dropped (" + db::errorType(std::current_exception()) + ")");
  }
}

Task<void> DraftKeeper::writeDraftNow(DbPtr db, std::string id, bool group) {
  if (!db) co_return;
  auto writing = write(key(db->container().id, id, group));
  co_await writing;
}

std::optional<Draft> DraftKeeper::heldDraft(const std::string& containerId, const std::string& id, bool group) {
  const std::string k = key(containerId, id, group);
  auto h = held_.find(k);
  if (h == held_.end()) return std::nullopt;
  if (burnt(h->second, draftNow())) {
    held_.erase(h);
    waiting_.erase(k);
    return std::nullopt;
  }
  return h->second;
}

Task<KeptDraft> DraftKeeper::readKeptDraft(DbPtr db, std::string id, bool group) {
  if (forgotten_ || !db) co_return KeptDraft{std::nullopt, true};
  const std::string containerId = db->container().id;
  if (auto h = heldDraft(containerId, id, group)) co_return KeptDraft{h, true};
  const std::string k = key(containerId, id, group);
  try {
    auto reading = db->draftOf(id, group);
    std::optional<Draft> row = co_await reading;
    if (row && !draftBlank(row->text) && !waiting_.count(k) && !forgotten_) {
      if (burnt(*row, draftNow())) {
        auto dropping = dropDraft(db, id, group);
        co_await dropping;
        co_return KeptDraft{std::nullopt, true};
      }
      held_.emplace(k, *row);  // unless one appeared meanwhile
      co_return KeptDraft{held_[k], true};
    }
    auto h = held_.find(k);
    co_return KeptDraft{h == held_.end() ? std::nullopt : std::optional<Draft>(h->second), true};
  } catch (...) {
    db::note("drafts: not read (" + db::errorType(std::current_exception()) + ")");
  }
  co_return KeptDraft{std::nullopt, false};
}

Task<void> DraftKeeper::flushDrafts(std::optional<std::string> only) {
  std::vector<std::string> keys;
  for (auto& [k, w] : waiting_) {
    if (!only || containerOfKey(k) == *only) keys.push_back(k);
  }
  for (const auto& k : keys) {
    auto writing = write(k);
    co_await writing;
  }
}

Task<void> DraftKeeper::restartKeepingDrafts(std::function<Task<void>()> restart) {
  auto flushing = flushDrafts();
  co_await flushing;
  if (restart) {
    auto restarting = restart();
    co_await restarting;
  }
}

std::function<void()> DraftKeeper::holdDraftsOf(const std::vector<std::string>& idsIn) {
  std::set<std::string> ids(idsIn.begin(), idsIn.end());
  for (const auto& id : ids) ++moving_[id];
  auto once = std::make_shared<bool>(false);
  std::shared_ptr<bool> alive = alive_;
  return [this, ids, once, alive] {
    if (*once || !*alive) return;
    *once = true;
    for (const auto& id : ids) {
      auto m = moving_.find(id);
      if (m == moving_.end()) continue;
      if (m->second <= 1) {
        moving_.erase(m);
      } else {
        --m->second;
      }
    }
    std::vector<std::string> due;
    for (auto p = putOff_.begin(); p != putOff_.end();) {
      auto w = waiting_.find(*p);
      if (w == waiting_.end()) {
        p = putOff_.erase(p);
      } else if (!heldForMove(w->second.id)) {
        due.push_back(*p);
        p = putOff_.erase(p);
      } else {
        ++p;
      }
    }
    for (const auto& k : due) startWrite(k);
  };
}

void DraftKeeper::forgetAllDrafts() {
  forgotten_ = true;
  waiting_.clear();
  held_.clear();
  putOff_.clear();
}

void DraftKeeper::forgetDrafts(const std::string& containerId) {
  std::erase_if(waiting_, [&](const auto& e) { return containerOfKey(e.first) == containerId; });
  std::erase_if(held_, [&](const auto& e) { return containerOfKey(e.first) == containerId; });
}

Task<void> DraftKeeper::settleDrafts(std::string containerId) {
  std::erase_if(held_, [&](const auto& e) { return containerOfKey(e.first) == containerId; });
  auto flushing = flushDrafts(containerId);
  co_await flushing;
}

Task<void> DraftKeeper::restoreKeptDrafts(DbPtr db) {
  if (!db) co_return;
  const std::string item = vault::settingKey(db::WremContainer::everyday(), "kept_drafts");
  rt::SecureStorage& store = rt::secureStorage();
  auto reading = store.read(item);
  std::optional<rt::SecureString> kept = co_await reading;
  if (!kept) co_return;
  auto removing = store.remove(item);
  co_await removing;
  const std::string head = db::WremContainer::everyday().id + "|";
  try {
    const nlohmann::json all = nlohmann::json::parse(kept->view());
    for (const char* part : {"p", "g"}) {
      const bool group = part[0] == 'g';
      auto members = all.find(part);
      if (members == all.end() || !members->is_object()) continue;
      for (auto& [name, value] : members->items()) {
        if (!value.is_string() || name.compare(0, head.size(), head) != 0) continue;
        const std::string id = name.substr(head.size());
        const std::string text = value.get<std::string>();
        if (id.empty() || draftBlank(text)) continue;
        auto asking = db->draftOf(id, group);
        std::optional<Draft> existing = co_await asking;
        if (existing) continue;
        auto putting = db->putDraft(id, Draft{text, std::nullopt, draftNow(), std::nullopt}, group);
        co_await putting;
      }
    }
  } catch (...) {
    db::note("drafts: old copy not read (" + db::errorType(std::current_exception()) + ")");
  }
}

Task<void> DraftKeeper::sweepDrafts(DbPtr db, ChatGone gone, ChatTest onScreen,
                                    std::optional<std::vector<db::SpentDraft>> spent) {
  if (forgotten_ || !db || !db->isOpen()) co_return;
  const std::string containerId = db->container().id;
  std::shared_ptr<bool> alive = alive_;
  try {
    std::vector<std::string> burntKeys;
    const std::int64_t t = draftNow();
    for (auto& [k, d] : held_) {
      if (containerOfKey(k) == containerId && burnt(d, t)) burntKeys.push_back(k);
    }
    for (const auto& k : burntKeys) {
      const std::string id = idOfKey(k);
      const bool group = groupOfKey(k);
      if (onScreen && onScreen(id, group)) continue;
      held_.erase(k);
      waiting_.erase(k);
      if (gone) gone(containerId, id, group);
    }
    if (!spent) {
      auto listing = db->spentDrafts(draftNow());
      spent = co_await listing;
    }
    for (const auto& s : *spent) {
      if (!*alive || forgotten_) co_return;
      if (onScreen && onScreen(s.chat, s.group)) continue;
      if (held_.count(key(containerId, s.chat, s.group))) continue;
      auto dropping = db->dropDraftRow(s.chat, s.group);
      co_await dropping;
      if (!*alive) co_return;
      bump();
      if (gone) gone(containerId, s.chat, s.group);
    }
  } catch (...) {
    db::note("drafts: not swept (" + db::errorType(std::current_exception()) + ")");
  }
}

DraftKeeper& drafts() {
  static DraftKeeper* keeper = new DraftKeeper();  // never freed: timers may outlive static destruction
  return *keeper;
}

KeeperDataDrafts::KeeperDataDrafts(std::function<DraftKeeper&()> keeper, DraftKeeper::ChatTest onScreen,
                                   DraftKeeper::ChatGone gone)
    : keeper_(std::move(keeper)), onScreen_(std::move(onScreen)), gone_(std::move(gone)) {
  if (!keeper_) keeper_ = []() -> DraftKeeper& { return drafts(); };
}

Task<void> KeeperDataDrafts::sweep(db::WremDb& db, std::int64_t now) {
  DraftKeeper& k = keeper_();
  // The burn sweep's own handle is busy with its pass: the burnt rows are read here.
  auto listing = db.spentDrafts(now);
  std::vector<db::SpentDraft> spent = co_await listing;
  auto sweeping = k.sweepDrafts(borrowed(db), gone_, onScreen_, std::move(spent));
  co_await sweeping;
}

Task<void> KeeperDataDrafts::drop(db::WremDb& db, const std::string& chatId, bool group) {
  auto dropping = keeper_().dropDraft(borrowed(db), chatId, group);
  co_await dropping;
}

}  // namespace velmo::messaging
