// The way back from a tapped notification: after the app lock opens, the
// payload leads to the chat list, or through its tag to a chat, through the
// ring row of the notification's id to the message that first rang it, and
// to the screen that shows that chat.
#include "app/db/common.h"
#include "messaging/notify/notifications.h"
#include "runtime/error_type.h"

namespace velmo::messaging::notify {

namespace {

bool startsWith(const std::string& s, std::string_view lead) { return s.rfind(lead, 0) == 0; }

}  // namespace

Task<void> Notifications::openChatForNotif(std::optional<std::string> payload, std::optional<std::int64_t> id) {
  if (!payload || payload->empty()) co_return;
  const std::string p = *payload;
  try {
    if (p == kListPayload) {
      auto screens = parts_.screens;
      auto running = parts_.lock->afterUnlock(
          [screens] {
            if (screens->hasNavigator()) screens->openChatList();
            return rt::ready();
          },
          "notif:list");
      co_await running;
      co_return;
    }
    auto running = parts_.lock->afterUnlock([this, p, id] { return openTapped(p, id); }, "notif:" + p);
    co_await running;
  } catch (...) {
    db::note("notif tap: not opened (" + rt::errorTypeName(std::current_exception()) + ")");
  }
}

Task<void> Notifications::openTapped(std::string payload, std::optional<std::int64_t> id) {
  auto finding = notifChatFor(payload);
  const std::optional<std::string> chat = co_await finding;
  if (!chat) co_return;
  std::optional<std::string> uid;
  if (id) {
    try {
      auto reading = parts_.rows->ringOf(*id, *chat);
      uid = co_await reading;
    } catch (...) {
      db::note("notif tap: ring not read (" + rt::errorTypeName(std::current_exception()) + ")");
    }
  }
  auto opening = openChatFor(*chat, uid);
  co_await opening;
}

Task<std::optional<std::string>> Notifications::notifChatFor(std::string payload) {
  if (payload == kSupportPayload) co_return payload;
  try {
    auto reading = parts_.rows->chatOfTag(payload);
    co_return co_await reading;
  } catch (...) {
    db::note("notif tap: not read (" + rt::errorTypeName(std::current_exception()) + ")");
    co_return std::nullopt;
  }
}

Task<std::optional<NotifTarget>> Notifications::notifTargetFor(std::string chat) {
  if (parts_.screens->currentChatPeer() == chat) co_return std::nullopt;
  if (startsWith(chat, "group:")) {
    const std::string group = chat.substr(6);
    if (group.empty()) co_return std::nullopt;
    auto asking = parts_.rows->groupExists(group);
    const bool exists = co_await asking;
    if (!exists) co_return std::nullopt;
    NotifTarget t;
    t.kind = NotifTarget::Kind::group;
    t.group = group;
    co_return t;
  }
  auto listing = parts_.rows->listedContact(chat);
  std::optional<Row> listed = co_await listing;
  if (listed) {
    NotifTarget t;
    t.kind = NotifTarget::Kind::chat;
    t.contact = std::move(*listed);
    co_return t;
  }
  auto reading = parts_.rows->contactRow(chat);
  const std::optional<Row> row = co_await reading;
  if (!row) co_return std::nullopt;
  auto notOne = [&](std::string_view col) { return (*row)[col].asInt().value_or(0) != 1; };
  if (notOne("blocked") && notOne("archived") && notOne("accepted")) {
    NotifTarget t;
    t.kind = NotifTarget::Kind::requests;
    co_return t;
  }
  co_return std::nullopt;
}

Task<void> Notifications::openChatFor(std::string chat, std::optional<std::string> uid) {
  if (chat.empty() || !parts_.screens->hasNavigator()) co_return;
  if (startsWith(chat, kSupportPayload)) {
    auto opening = parts_.screens->openSupport(chat.substr(8));
    co_await opening;
    co_return;
  }
  if (startsWith(chat, "dev:")) {
    if (parts_.screens->currentChatPeer() == chat) co_return;
    auto opening = parts_.screens->openDevChat(chat, uid);
    co_await opening;
    co_return;
  }
  try {
    auto resolving = notifTargetFor(chat);
    const std::optional<NotifTarget> target = co_await resolving;
    if (!target) co_return;
    auto opening = parts_.screens->openChat(chat, *target, uid);
    co_await opening;
  } catch (...) {
    db::note("notif tap: not read (" + rt::errorTypeName(std::current_exception()) + ")");
  }
}

}  // namespace velmo::messaging::notify
