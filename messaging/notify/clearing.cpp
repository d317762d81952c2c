// Clearing notifications: one message (on the fold turn), one chat (at once,
// after raising its generation), everything (after raising the shade's
// generation), and the one retrying cancel they all go through.
#include <algorithm>

#include "app/db/common.h"
#include "messaging/notify/notifications.h"
#include "runtime/clock.h"
#include "runtime/error_type.h"

namespace velmo::messaging::notify {

Task<void> Notifications::cancelWithRetry(std::function<Task<void>()> cancel, std::string area) {
  std::exception_ptr first;
  try {
    auto cancelling = cancel();
    co_await cancelling;
    co_return;
  } catch (...) {
    first = std::current_exception();
  }
  auto pause = rt::sleepMs(kCancelRetryMs);
  co_await pause;
  try {
    auto again = cancel();
    co_await again;
  } catch (...) {
    db::note(area + ": not cancelled (" + rt::errorTypeName(std::current_exception()) + ")");
  }
}

void Notifications::forgetRings(std::optional<std::string> chat, std::optional<std::string> msgUid) {
  Task<void> forgetting;
  try {
    forgetting = ringsForget_(std::move(chat), std::move(msgUid));
  } catch (...) {
    db::note("shade: rings not dropped (" + rt::errorTypeName(std::current_exception()) + ")");
    return;
  }
  if (!forgetting.valid()) return;
  forgetting.onDone([forgetting] {
    if (forgetting.failed()) db::note("shade: rings not dropped (" + rt::errorTypeName(forgetting.error()) + ")");
  });
}

bool Notifications::mayRepost(const Fold& fold) {
  if (!foldUp(fold)) return false;
  if (fold.channel != kSupportChannel && plainKnown()) return false;
  const bool lastMasked = !fold.lines.empty() && fold.lines.back().masked;
  return lastMasked || !hideKnownEveryday();
}

// ---- one message ------------------------------------------------------------------------------------

Task<void> Notifications::clearMessageNotification(std::string uid) {
  auto step = foldTurnOf([this, uid = std::move(uid)] { return clearMessageNow(uid); });
  co_await step;
}

Task<std::optional<std::int64_t>> Notifications::clearMessageNow(std::string uid) {
  const std::int64_t shadeAt = shadeGen_;
  const std::map<std::string, std::int64_t> gensAt = chatGen_;
  forgetRings(std::nullopt, uid);

  // A message of the shared notification lowers its chat's count.
  for (auto it = sharedUids_.begin(); it != sharedUids_.end(); ++it) {
    if (it->first != uid) continue;
    const std::string chat = it->second;
    sharedUids_.erase(it);
    auto count = sharedChats_.find(chat);
    const int c = count == sharedChats_.end() ? 1 : count->second;
    if (c - 1 > 0) {
      sharedChats_[chat] = c - 1;
    } else {
      leaveShared({chat});
    }
    co_return std::nullopt;
  }

  std::optional<ShownMsg> q;
  for (auto it = shownForMsg_.begin(); it != shownForMsg_.end(); ++it) {
    if (it->first == uid) {
      q = it->second;
      shownForMsg_.erase(it);
      break;
    }
  }
  std::optional<std::string> rChat;
  for (const auto& [chat, fold] : folds_) {
    const bool has = std::any_of(fold->lines.begin(), fold->lines.end(),
                                 [&](const NoticeLine& l) { return l.uid == uid; });
    if (has) {
      rChat = chat;
      break;
    }
  }
  std::optional<std::string> chat = rChat ? rChat : (q ? std::optional<std::string>(q->chat) : std::nullopt);
  std::shared_ptr<Fold> fold;
  if (chat)
    for (const auto& [c, f] : folds_)
      if (c == *chat) fold = f;

  const bool belongs = fold && (rChat || (q && q->id == fold->id && q->tag == fold->tag));
  if (belongs) {
    const std::string key = *chat;
    auto& lines = fold->lines;
    lines.erase(std::remove_if(lines.begin(), lines.end(), [&](const NoticeLine& l) { return l.uid == uid; }),
                lines.end());
    fold->rings -= 1;
    auto genOf = [](const std::map<std::string, std::int64_t>& m, const std::string& k) {
      auto it = m.find(k);
      return it == m.end() ? std::optional<std::int64_t>() : std::optional<std::int64_t>(it->second);
    };
    auto stale = [this, shadeAt, gensAt, key, genOf] {
      return shadeGen_ != shadeAt || genOf(chatGen_, key) != genOf(gensAt, key);
    };
    if (fold->rings > 0 && !lines.empty() && mayRepost(*fold) && !quiet()) {
      auto posting = postFold(fold, false, stale);
      co_await posting;
      co_return std::nullopt;
    }
    if (!stale()) {
      const std::int64_t id = fold->id;
      dropFold(key);
      auto cancelling = cancelIn(id, "shade");
      co_await cancelling;
    }
    co_return std::nullopt;
  }
  if (q) {
    auto list = shownFor_.find(q->chat);
    if (list != shownFor_.end()) {
      auto& v = list->second;
      const ShownNotice shown{q->id, q->tag};
      v.erase(std::remove(v.begin(), v.end(), shown), v.end());
      if (v.empty()) shownFor_.erase(list);
    }
    auto cancelling = cancelIn(q->id, "shade");
    co_await cancelling;
  }
  co_return std::nullopt;
}

// ---- one chat ----------------------------------------------------------------------------------------------

Task<void> Notifications::clearNotificationsFor(std::string chat, std::optional<std::set<std::string>> tags) {
  chatGen_[chat] += 1;
  auto clearing = clearChatNow(std::move(chat), std::move(tags));
  co_await clearing;
}

Task<void> Notifications::clearChatNow(std::string chat, std::optional<std::set<std::string>> tags) {
  forgetRings(chat, std::nullopt);
  shownForMsg_.erase(std::remove_if(shownForMsg_.begin(), shownForMsg_.end(),
                                    [&](const auto& e) { return e.second.chat == chat; }),
                     shownForMsg_.end());
  std::shared_ptr<Fold> fold;
  for (auto it = folds_.begin(); it != folds_.end(); ++it) {
    if (it->first == chat) {
      fold = it->second;
      folds_.erase(it);
      break;
    }
  }
  std::vector<ShownNotice> toCancel;
  if (auto it = shownFor_.find(chat); it != shownFor_.end()) {
    toCancel = it->second;
    shownFor_.erase(it);
  }
  if (fold) toCancel.push_back(ShownNotice{fold->id, fold->tag});

  std::set<std::string> gathered;
  for (const auto& s : toCancel)
    if (s.tag) gathered.insert(*s.tag);
  if (tags) {
    gathered.insert(tags->begin(), tags->end());
  } else {
    try {
      auto asking = notifTagsOf_(chat);
      auto more = co_await asking;
      gathered.insert(more.begin(), more.end());
    } catch (...) {
      db::note("shade: tags not read (" + rt::errorTypeName(std::current_exception()) + ")");
    }
  }
  std::set<std::string> leaving = gathered;
  leaving.insert(chat);
  leaveShared(leaving);

  for (const auto& s : toCancel) {
    auto cancelling = cancelIn(s.id, "shade");
    co_await cancelling;
  }
  if (gathered.empty()) co_return;
  // Notifications carrying one of the tags would be found in the shade, which
  // the facility cannot list.
  db::note("shade: not read (NotListed)");
}

void Notifications::leaveShared(const std::set<std::string>& keys) {
  if (sharedChats_.empty()) return;
  bool present = false;
  for (const auto& k : keys) present = sharedChats_.erase(k) > 0 || present;
  sharedUids_.erase(std::remove_if(sharedUids_.begin(), sharedUids_.end(),
                                   [&](const auto& e) { return keys.count(e.second) > 0; }),
                    sharedUids_.end());
  if (present && sharedChats_.empty()) {
    sharedReset();
    rt::detach(cancelIn(kSharedNoticeId, "shared"), "shared cancel");
  }
}

// ---- everything --------------------------------------------------------------------------------------------

void Notifications::forgetFolds() {
  folds_.clear();
  shownFor_.clear();
  shownForMsg_.clear();
  sharedReset();
}

Task<void> Notifications::clearAllNotifications(std::string area) {
  shadeGen_ += 1;
  forgetFolds();
  auto shade = parts_.shade;
  auto cancelling = cancelWithRetry([shade] { return shade->cancelAll(); }, std::move(area));
  co_await cancelling;
}

Task<void> Notifications::clearUntaggedShade() {
  db::note("old shade: not read (NotListed)");
  return rt::ready();
}

}  // namespace velmo::messaging::notify
