// The content settings and their conversions, the set-up at boot, the support
// inbox's notifications, and the permission answers with the home card's hint.
#include <algorithm>

#include "app/db/common.h"
#include "l10n/l10n.h"
#include "messaging/notify/notifications.h"
#include "runtime/channels.h"
#include "runtime/clock.h"
#include "runtime/error_type.h"
#include "vault/containers.h"

namespace velmo::messaging::notify {

namespace {

const rt::MethodChannel& platform() {
  static const rt::MethodChannel channel("wrem/platform");
  return channel;
}

std::string hideKeyOf(const db::WremContainer& c) { return vault::settingKey(c, kHideContentKey); }

}  // namespace

// ---- the settings ---------------------------------------------------------------------------------------

bool Notifications::hideKnownEveryday() const {
  return hideNotifContentKnown(WremContainer::everyday()).value_or(true);
}

std::optional<bool> Notifications::hideNotifContentKnown(const WremContainer& container) const {
  auto it = hideKnown_.find(hideKeyOf(container));
  if (it == hideKnown_.end()) return std::nullopt;
  return it->second;
}

Task<bool> Notifications::loadHideNotifContent(const WremContainer& container) {
  const std::string key = hideKeyOf(container);
  auto reading = parts_.settings->readBool(key);
  const std::optional<bool> stored = co_await reading;
  const bool value = stored.value_or(true);
  hideKnown_[key] = value;
  co_return value;
}

void Notifications::maskFolds() {
  const std::string newMessage = loc::l10n().notificationsNewMessage();
  for (auto& [chat, fold] : folds_) {
    for (auto& l : fold->lines) {
      if (l.masked) continue;
      l = NoticeLine{l.uid, kProductName, newMessage, true, l.burnAt, l.at};
    }
  }
}

Task<void> Notifications::setHideNotifContent(bool value, const WremContainer& container) {
  const std::string key = hideKeyOf(container);
  const bool everyday = container.id == WremContainer::everyday().id;
  auto writing = parts_.settings->writeBool(key, value);
  co_await writing;
  hideKnown_[key] = value;
  revision_.setValue(revision_.value() + 1);
  if (!value) co_return;
  maskFolds();
  if (!everyday) co_return;
  shadeGen_ += 1;
  sharedOverNamed(true);
}

Task<bool> Notifications::loadNotifPlain() {
  auto reading = parts_.settings->readBool(kPlainKey);
  const std::optional<bool> stored = co_await reading;
  plainOn_ = stored.value_or(false);
  co_return *plainOn_;
}

Task<void> Notifications::setNotifPlain(bool value) {
  auto writing = parts_.settings->writeBool(kPlainKey, value);
  co_await writing;
  plainOn_ = value;
  revision_.setValue(revision_.value() + 1);
  if (value) plainOverNamed();  // the plain channel exists only on phone hosts
  try {
    auto telling = platform().invokeMethod("applyDeliveryMode");
    co_await telling;
  } catch (...) {
    db::note("plain: service not told (" + rt::errorTypeName(std::current_exception()) + ")");
  }
}

Task<std::string> Notifications::messageChannelId() {
  if (!plainOn_) {
    auto reading = loadNotifPlain();
    co_await reading;
  }
  co_return plainKnown() ? std::string(kPlainChannel) : std::string(kChatChannel);
}

Task<void> Notifications::nameNotificationChannel() {
  // Channels are named on phone hosts only; the desktop facility has none.
  return rt::ready();
}

// ---- set-up -----------------------------------------------------------------------------------------------

Task<void> Notifications::initNotifications(RingsForget ringsForget, TagsOf notifTagsOf) {
  if (ringsForget) ringsForget_ = std::move(ringsForget);
  if (notifTagsOf) notifTagsOf_ = std::move(notifTagsOf);
  try {
    NoticeTap onTap = [this](std::optional<std::string> payload, std::optional<std::int64_t> id) {
      rt::detach(openChatForNotif(std::move(payload), id), "notification tap");
    };
    auto initialising = parts_.shade->initialise(loc::l10n().desktopLockOpen(), std::move(onTap));
    co_await initialising;
  } catch (...) {
    db::note("notifications: not set up (" + rt::errorTypeName(std::current_exception()) + ")");
  }
  try {
    auto naming = nameNotificationChannel();
    co_await naming;
    auto clearing = clearUntaggedShade();
    co_await clearing;
  } catch (...) {
    db::note("notifications: channels not named (" + rt::errorTypeName(std::current_exception()) + ")");
  }
  // The permission is asked after the next unlock (the desktop answers nothing).
  auto lock = parts_.lock;
  auto ask = [](std::shared_ptr<NoticeLock> guard) -> Task<void> {
    try {
      auto unlocking = guard->anyUnlock();
      co_await unlocking;
      auto asking = platform().invokeMethod("askNotifications");
      co_await asking;
    } catch (...) {
      db::note("notifications: permission ask skipped: " + rt::errorText(std::current_exception()));
    }
  };
  rt::detach(ask(lock), "notification permission");
}

// ---- the support inbox ----------------------------------------------------------------------------------

Task<void> Notifications::showSupportMessage(std::string body, std::string chat, std::optional<std::string> uid,
                                             std::string tag, std::string title) {
  try {
    if (quiet()) co_return;
    supportChannelMade_ = true;  // made on phone hosts only
    auto hideRead = loadHideNotifContent();
    const bool hide = co_await hideRead;
    if (hide) {
      body = loc::l10n().notificationsNewMessage();
      title = kProductName;
    }
    NoticeLine line{uid, std::move(title), std::move(body), hide, std::nullopt, rt::appClock().nowMs()};
    auto ringing = ringFold(std::move(chat), std::move(line), std::move(tag), true);
    co_await ringing;
  } catch (...) {
    db::note("shade: support not shown (" + rt::errorTypeName(std::current_exception()) + ")");
  }
}

Task<void> Notifications::showSupportSummary(bool alert, std::int64_t newChats, std::int64_t newMessages) {
  (void)alert;  // the desktop's sound follows its own setting
  if (quiet()) co_return;
  supportChannelMade_ = true;
  const auto& dev = loc::l10nDev();
  const std::string body = dev.supportNotifNewChats(newChats) + " · " + dev.supportNotifNewMessages(newMessages);
  auto showing = parts_.shade->show(kSupportSummaryId, dev.supportTitle(), body, kSupportPayload);
  co_await showing;
}

Task<void> Notifications::clearSupportSummary() {
  try {
    auto cancelling = parts_.shade->cancel(kSupportSummaryId);
    co_await cancelling;
  } catch (...) {
    // Nothing shown, or the facility unreachable: either way nothing to do.
  }
}

// ---- permission answers and the hint ------------------------------------------------------------------

Task<bool> Notifications::notificationsEnabled() {
  try {
    auto asking = platform().invokeMethod("notificationsEnabled");
    const codec::Value answer = co_await asking;
    co_return answer.asBool().value_or(true);
  } catch (...) {
    co_return true;
  }
}

Task<bool> Notifications::openNotificationSettings(std::optional<std::string> channel) {
  try {
    codec::Map args;
    args.push_back(codec::MapEntry{codec::Value("channel"), channel ? codec::Value(*channel) : codec::Value(nullptr)});
    auto asking = platform().invokeMethod("openNotificationSettings", codec::Value(std::move(args)));
    const codec::Value answer = co_await asking;
    co_return answer.asBool().value_or(false);
  } catch (...) {
    co_return false;
  }
}

Task<bool> Notifications::notifHintDismissed() {
  auto reading = parts_.settings->readBool(kHintDismissedKey);
  const std::optional<bool> stored = co_await reading;
  co_return stored.value_or(false);
}

Task<void> Notifications::dismissNotifHint() { return parts_.settings->writeBool(kHintDismissedKey, true); }

Task<void> Notifications::clearNotifHintDismissal() { return parts_.settings->remove(kHintDismissedKey); }

}  // namespace velmo::messaging::notify
