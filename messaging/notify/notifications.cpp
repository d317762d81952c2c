// Posting: the choice of content mode, the fold turn, ringing a fold, making
// room, posting a fold, and the ids, tags and media lines of notifications.
#include "messaging/notify/notifications.h"

#include <algorithm>
#include <stdexcept>

#include "app/db/common.h"
#include "app/db/message_rules.h"
#include "app/db/new_ids.h"
#include "l10n/l10n.h"
#include "messaging/notify/notice_parts.h"
#include "messaging/notify/not_yet_notify.h"
#include "runtime/clock.h"
#include "runtime/error_type.h"
#include "runtime/utf8.h"

namespace velmo::messaging::notify {

namespace {

// A step of a turn that ran over its limit.
class TurnTimeout : public std::runtime_error {
 public:
  TurnTimeout() : std::runtime_error("the step ran over its limit") {}
};

std::string lowerAscii(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool nameSaysVideo(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string ext = lowerAscii(name.substr(dot + 1));
  for (const char* v : {"mp4", "m4v", "mov", "3gp", "3g2", "mkv", "webm"})
    if (ext == v) return true;
  return false;
}

}  // namespace

// ---- ids, tags, media lines -----------------------------------------------------------------------

std::int64_t notifIdFor(std::string_view text) {
  std::uint32_t h = 2166136261u;
  auto step = [&h](std::uint32_t unit) { h = (h ^ unit) * 16777619u; };
  for (char32_t cp : rt::toUtf32(text)) {
    if (cp >= 0x10000) {
      const std::uint32_t v = static_cast<std::uint32_t>(cp) - 0x10000;
      step(0xD800 + (v >> 10));
      step(0xDC00 + (v & 0x3FF));
    } else {
      step(static_cast<std::uint32_t>(cp));
    }
  }
  std::int64_t id = static_cast<std::int64_t>(h & 0x7FFFFFFFu);
  if (id < kLowestHashedId) id += kLowestHashedId;
  return id;
}

std::string newNotifTag() { return db::newNotifTag(); }

std::string notifMediaLine(const std::optional<std::string>& fileName, const std::optional<std::string>& media) {
  const auto& l = loc::l10n();
  if (fileName && db::isVoiceName(*fileName)) return l.appVoiceMessage();
  if (fileName && nameSaysVideo(*fileName)) return l.videoBubbleVideo();
  if (fileName) return *fileName;
  if (media) return l.appPhoto();
  return {};
}

std::int64_t plainIdFor(std::int64_t micros, const std::function<bool(std::int64_t)>& taken) {
  constexpr std::int64_t kTop = 0x7FFFFFFF;
  std::int64_t id = micros & kTop;
  if (id < kLowestHashedId) id += kLowestHashedId;
  // Every id from 65536 up is a candidate; at most a few are taken.
  for (std::int64_t tries = 0; taken && taken(id) && tries <= kTop; ++tries) {
    id = id >= kTop ? kLowestHashedId : id + 1;
  }
  return id;
}

// ---- construction and the poster --------------------------------------------------------------------

Notifications::Notifications(NotificationParts parts) : parts_(std::move(parts)) {
  if (!parts_.shade) parts_.shade = std::make_shared<NotYetLocalNotices>();
  if (!parts_.settings) parts_.settings = std::make_shared<PrefsNoticeSettings>();
  if (!parts_.lock) parts_.lock = std::make_shared<NotYetNoticeLock>();
  if (!parts_.rows) parts_.rows = std::make_shared<SessionNoticeRows>();
  if (!parts_.screens) parts_.screens = std::make_shared<NotYetNoticeScreens>();
  ringsForget_ = [](std::optional<std::string>, std::optional<std::string>) { return rt::ready(); };
  notifTagsOf_ = [](std::string) { return rt::ready(std::set<std::string>()); };
}

Task<std::optional<std::int64_t>> Notifications::showMessage(MessageNotice n) {
  return showMessageNotification(std::move(n.body), n.burnAt, std::move(n.chat), n.vault, std::move(n.uid),
                                 n.tag.value_or(""), std::move(n.title));
}

Task<bool> Notifications::ringIsFirst(std::string chat) {
  const Fold* f = foldOf(chat);
  return rt::ready(!f || f->rings < 2);
}

Task<void> Notifications::clearFor(std::string chat, std::set<std::string> tags) {
  return clearNotificationsFor(std::move(chat), std::move(tags));
}

bool Notifications::quiet() const {
  try {
    return parts_.lock->quietNow();
  } catch (...) {
    return true;  // a lock state that cannot be told counts as quiet
  }
}

std::vector<std::string> Notifications::foldChats() const {
  std::vector<std::string> out;
  for (const auto& [chat, fold] : folds_) out.push_back(chat);
  return out;
}

const Fold* Notifications::foldOf(const std::string& chat) const {
  for (const auto& [c, fold] : folds_)
    if (c == chat) return fold.get();
  return nullptr;
}

std::optional<std::int64_t> Notifications::chatGen(const std::string& chat) const {
  auto it = chatGen_.find(chat);
  if (it == chatGen_.end()) return std::nullopt;
  return it->second;
}

Notifications::Snapshot Notifications::snapshot(const std::string& chat) const { return {shadeGen_, chatGen(chat)}; }

bool Notifications::staleSince(const Snapshot& s, const std::string& chat) const {
  return s.shade != shadeGen_ || s.chat != chatGen(chat);
}

// ---- choosing the mode --------------------------------------------------------------------------------

Task<std::optional<std::int64_t>> Notifications::showMessageNotification(std::string body,
                                                                         std::optional<std::int64_t> burnAt,
                                                                         std::string chat, bool masked,
                                                                         std::optional<std::string> uid,
                                                                         std::string tag, std::string title) {
  try {
    if (quiet()) co_return std::nullopt;
    auto plainRead = loadNotifPlain();
    const bool plain = co_await plainRead;
    if (plain) {
      auto posting = showPlain(chat, uid);
      co_return co_await posting;
    }
    auto hideRead = loadHideNotifContent();
    const bool hide = co_await hideRead;
    if (hide) {
      auto ringing = ringShared(burnAt, chat, uid);
      co_return co_await ringing;
    }
    if (masked) {
      body = loc::l10n().notificationsNewMessage();
      title = kProductName;
    }
    if (tag.empty()) {
      db::note("shade: no tag");
      co_return std::nullopt;
    }
    NoticeLine line{uid, std::move(title), std::move(body), masked, burnAt, rt::appClock().nowMs()};
    auto ringing = ringFold(chat, std::move(line), std::move(tag), false);
    co_return co_await ringing;
  } catch (...) {
    db::note("shade: not shown (" + rt::errorTypeName(std::current_exception()) + ")");
    co_return std::nullopt;
  }
}

// ---- the turns --------------------------------------------------------------------------------------------

Task<std::optional<std::int64_t>> Notifications::onTurn(Task<void>& tail,
                                                        std::function<Task<std::optional<std::int64_t>>()> step,
                                                        std::int64_t limitMs, std::string failLine) {
  using Result = std::optional<std::int64_t>;
  rt::Completer<Result> result;
  rt::Completer<void> ended;
  Task<void> previous = tail;
  tail = ended.task();
  previous.onDone([step = std::move(step), result, ended, limitMs, failLine]() {
    auto failed = [result, failLine](std::exception_ptr e) {
      if (result.complete(std::nullopt)) db::note(failLine + " (" + rt::errorTypeName(e) + ")");
    };
    Task<Result> running;
    try {
      running = step();
    } catch (...) {
      failed(std::current_exception());
      ended.complete();
      return;
    }
    struct Gate {
      rt::TimerId timer = 0;
    };
    auto gate = std::make_shared<Gate>();
    rt::Clock* clock = &rt::appClock();
    gate->timer = clock->startTimer(limitMs, [gate, failed, ended] {
      gate->timer = 0;
      failed(std::make_exception_ptr(TurnTimeout()));
      ended.complete();  // the next step starts; this one may run on beside it
    });
    running.onDone([running, gate, clock, failed, result, ended] {
      if (gate->timer) clock->cancelTimer(gate->timer);
      gate->timer = 0;
      if (running.failed()) {
        failed(running.error());
      } else {
        result.complete(running.get());
      }
      ended.complete();
    });
  });
  return result.task();
}

Task<std::optional<std::int64_t>> Notifications::foldTurnOf(std::function<Task<std::optional<std::int64_t>>()> step) {
  return onTurn(foldTurn_, std::move(step), kFoldPostLimitMs, "shade: fold not done");
}

Task<std::optional<std::int64_t>> Notifications::plainTurnOf(
    std::function<Task<std::optional<std::int64_t>>()> step) {
  return onTurn(plainTurn_, std::move(step), kPlainPostLimitMs, "plain: not posted");
}

// ---- folds ----------------------------------------------------------------------------------------------------

Task<std::optional<std::int64_t>> Notifications::ringFold(std::string chat, NoticeLine line, std::string tag,
                                                          bool support) {
  return foldTurnOf([this, chat = std::move(chat), line = std::move(line), tag = std::move(tag), support]() {
    if (quiet()) return rt::ready(std::optional<std::int64_t>());
    return ringFoldNow(chat, line, support, tag);
  });
}

void Notifications::dropFold(const std::string& chat) {
  folds_.erase(std::remove_if(folds_.begin(), folds_.end(), [&](const auto& e) { return e.first == chat; }),
               folds_.end());
  shownForMsg_.erase(std::remove_if(shownForMsg_.begin(), shownForMsg_.end(),
                                    [&](const auto& e) { return e.second.chat == chat; }),
                     shownForMsg_.end());
}

void Notifications::dropFoldOf(const std::shared_ptr<Fold>& fold) {
  for (const auto& [chat, f] : folds_) {
    if (f == fold) {
      const std::string c = chat;
      dropFold(c);
      return;
    }
  }
}

void Notifications::noteShownMsg(const std::string& uid, ShownMsg shown) {
  shownForMsg_.erase(std::remove_if(shownForMsg_.begin(), shownForMsg_.end(),
                                    [&](const auto& e) { return e.first == uid; }),
                     shownForMsg_.end());
  shownForMsg_.emplace_back(uid, std::move(shown));
  while (shownForMsg_.size() > kMaxShownMessages) shownForMsg_.erase(shownForMsg_.begin());
}

bool Notifications::foldUp(const Fold&) {
  // The facility cannot list what it shows: the fold is taken as gone.
  db::note("shade: not read (NotListed)");
  return false;
}

bool Notifications::isUp(std::int64_t) {
  db::note("shade: not read (NotListed)");
  return false;
}

Task<void> Notifications::cancelIn(std::int64_t id, std::string area) {
  auto shade = parts_.shade;
  return cancelWithRetry([shade, id] { return shade->cancel(id); }, std::move(area));
}

Task<std::optional<std::int64_t>> Notifications::ringFoldNow(std::string chat, NoticeLine line, bool support,
                                                             std::string tag) {
  const Snapshot snap = snapshot(chat);
  auto stale = [this, snap, chat] { return staleSince(snap, chat); };
  std::shared_ptr<Fold> fold;
  for (const auto& [c, f] : folds_)
    if (c == chat) fold = f;
  if (fold && fold->tag != tag) {
    const std::int64_t oldId = fold->id;
    dropFold(chat);
    fold.reset();
    auto cancelling = cancelIn(oldId, "shade");
    co_await cancelling;
  }
  if (fold && !foldUp(*fold)) {
    dropFold(chat);
    fold.reset();
  }
  if (!fold) {
    auto room = makeRoom();
    co_await room;
    fold = std::make_shared<Fold>();
    fold->tag = tag;
    fold->channel = support ? kSupportChannel : kChatChannel;
    fold->id = notifIdFor(tag);
  }
  if (stale()) co_return std::nullopt;
  folds_.erase(std::remove_if(folds_.begin(), folds_.end(), [&](const auto& e) { return e.first == chat; }),
               folds_.end());
  folds_.emplace_back(chat, fold);
  fold->rings += 1;
  const std::optional<std::string> uid = line.uid;
  fold->lines.push_back(std::move(line));
  if (fold->lines.size() > kMaxFoldLines) fold->lines.erase(fold->lines.begin());
  if (uid) noteShownMsg(*uid, ShownMsg{chat, fold->id, tag});
  auto posting = postFold(fold, true, stale);
  const bool posted = co_await posting;
  if (!posted) co_return std::nullopt;
  co_return fold->id;
}

Task<void> Notifications::makeRoom() {
  // The shade cannot be listed, so there are no strays to count or cancel.
  db::note("shade: not read (NotListed)");
  while (folds_.size() >= kMaxFolds) {
    const std::string oldest = folds_.front().first;
    auto clearing = clearChatNow(oldest, std::set<std::string>());
    co_await clearing;
    // A clearing that could not forget the chat would loop for ever.
    if (!folds_.empty() && folds_.front().first == oldest) folds_.erase(folds_.begin());
  }
}

Task<bool> Notifications::postFold(std::shared_ptr<Fold> fold, bool alert, std::function<bool()> stale) {
  (void)alert;  // reaches only hosts that style notifications
  const std::int64_t now = rt::appClock().nowMs();
  auto& lines = fold->lines;
  lines.erase(std::remove_if(lines.begin(), lines.end(), [now](const NoticeLine& l) { return l.burnAt && *l.burnAt <= now; }),
              lines.end());
  if (lines.empty()) {
    dropFoldOf(fold);
    auto cancelling = cancelIn(fold->id, "shade");
    co_await cancelling;
    co_return false;
  }
  const NoticeLine last = lines.back();
  if (quiet() || (stale && stale())) {
    dropFoldOf(fold);
    co_return false;
  }
  // The desktop facility shows the newest line only; the earlier lines of the
  // same sender would reach a host that styles notifications.
  auto showing = parts_.shade->show(fold->id, last.title, last.body, fold->tag);
  co_await showing;
  co_return true;
}

// ---- the shared notification ------------------------------------------------------------------------------------

void Notifications::sharedReset() {
  sharedChats_.clear();
  sharedUids_.clear();
  sharedBurnAt_.reset();
  sharedLasting_ = false;
}

Task<void> Notifications::postShared(bool alert) {
  (void)alert;
  auto showing = parts_.shade->show(kSharedNoticeId, std::string(kProductName),
                                    loc::l10n().notificationsNewMessage(), kListPayload);
  co_await showing;
}

Task<std::optional<std::int64_t>> Notifications::ringShared(std::optional<std::int64_t> burnAt, std::string chat,
                                                            std::optional<std::string> uid) {
  return foldTurnOf([this, burnAt, chat = std::move(chat), uid = std::move(uid)] {
    return ringSharedNow(burnAt, chat, uid);
  });
}

Task<std::optional<std::int64_t>> Notifications::ringSharedNow(std::optional<std::int64_t> burnAt, std::string chat,
                                                               std::optional<std::string> uid) {
  {
    if (quiet()) co_return std::nullopt;
    const Snapshot snap = snapshot(chat);
    sharedOverNamed(false);
    if (!isUp(kSharedNoticeId)) sharedReset();
    if (staleSince(snap, chat)) co_return std::nullopt;
    sharedChats_[chat] += 1;
    if (!burnAt) {
      sharedLasting_ = true;
    } else if (!sharedBurnAt_ || *sharedBurnAt_ < *burnAt) {
      sharedBurnAt_ = burnAt;
    }
    if (uid) {
      sharedUids_.erase(std::remove_if(sharedUids_.begin(), sharedUids_.end(),
                                       [&](const auto& e) { return e.first == *uid; }),
                        sharedUids_.end());
      sharedUids_.emplace_back(*uid, chat);
      while (sharedUids_.size() > kMaxShownMessages) sharedUids_.erase(sharedUids_.begin());
    }
    if (!quiet() && !staleSince(snap, chat)) {
      auto posting = postShared(true);
      co_await posting;
      co_return kSharedNoticeId;
    }
    sharedChats_.erase(chat);
    co_return std::nullopt;
  }
}

void Notifications::forgetChatFolds() {
  std::vector<std::string> chats;
  for (const auto& [chat, fold] : folds_)
    if (fold->channel == kChatChannel) chats.push_back(chat);
  for (const auto& c : chats) dropFold(c);
}

void Notifications::sharedOverNamed(bool post) {
  (void)post;
  db::note("shared: shade not read (NotListed)");
  // No shown chat notification can be kept: the named folds are forgotten and
  // their notifications stay until the user or a later clearing removes them.
  forgetChatFolds();
}

void Notifications::plainOverNamed() {
  forgetChatFolds();
  sharedReset();
  if (quiet()) return;
  db::note("plain: shade not read (NotListed)");
}

// ---- plain notifications -------------------------------------------------------------------------------------------

void Notifications::noteShown(const std::string& chat, ShownNotice shown, const std::optional<std::string>& uid) {
  shownFor_[chat].push_back(shown);
  if (uid) noteShownMsg(*uid, ShownMsg{chat, shown.id, shown.tag});
}

Task<std::optional<std::int64_t>> Notifications::showPlain(std::string chat, std::optional<std::string> uid) {
  return plainTurnOf([this, chat = std::move(chat), uid = std::move(uid)] { return postPlain(chat, uid); });
}

Task<std::optional<std::int64_t>> Notifications::postPlain(std::string chat, std::optional<std::string> uid) {
  if (quiet()) co_return std::nullopt;
  auto clearing = clearPlainNotification();
  co_await clearing;
  // Microseconds that only grow, so two posts in one millisecond differ.
  std::int64_t micros = rt::appClock().nowMs() * 1000;
  if (micros <= lastPlainMicros_) micros = lastPlainMicros_ + 1;
  lastPlainMicros_ = micros;
  const std::int64_t id = plainIdFor(micros, [this](std::int64_t candidate) {
    if (candidate == kSharedNoticeId || candidate == kSupportSummaryId || candidate == kBootNoticeId) return true;
    for (const auto& [c, f] : folds_)
      if (f->id == candidate) return true;
    return false;
  });
  const ShownNotice shown{id, std::string(kPlainTag)};
  noteShown(chat, shown, uid);
  plainUp_.insert(shown);
  auto showing = parts_.shade->show(id, std::nullopt, loc::l10n().notifPlainLine(), kListPayload);
  co_await showing;
  co_return id;
}

Task<void> Notifications::clearPlainNotification() {
  const std::set<ShownNotice> up = plainUp_;
  plainUp_.clear();
  db::note("plain: shade not read (NotListed)");
  for (const auto& s : up) {
    auto cancelling = cancelIn(s.id, "plain");
    co_await cancelling;
  }
}

Task<void> Notifications::plainSeen() {
  bool decoy = true;
  try {
    decoy = parts_.lock->decoyInUse();
  } catch (...) {
    decoy = true;
  }
  if (decoy) co_return;
  auto clearing = clearPlainNotification();
  co_await clearing;
}

}  // namespace velmo::messaging::notify
