#pragma once
// What the notifications ask of their neighbours: the platform's local
// notifications (on the desktop the quiet notification poster), the stored
// settings, the app lock, the rows that lead from a tapped notification back
// to its chat, and the screens that open it. Each is a small interface; the
// ones whose neighbour is not built yet have NotYet stand-ins
// (messaging/notify/not_yet_notify.h).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/db/sql.h"
#include "runtime/task.h"

namespace velmo::messaging::notify {

using db::Row;
using rt::Task;

// A tapped notification: its payload and id as the platform hands them back.
using NoticeTap = std::function<void(std::optional<std::string> payload, std::optional<std::int64_t> id)>;

// The platform's local notifications. It cannot list what it shows.
class LocalNotices {
 public:
  virtual ~LocalNotices() = default;
  // Shows (or replaces) the notification of this id. A missing title is shown
  // as the program's name with the generic new-message line.
  virtual Task<void> show(std::int64_t id, std::optional<std::string> title, std::string body,
                          std::string payload) = 0;
  virtual Task<void> cancel(std::int64_t id) = 0;
  virtual Task<void> cancelAll() = 0;
  // Sets the facility up: the label of the default action, and the handler of
  // a tap (the window is in front before it runs).
  virtual Task<void> initialise(std::string defaultActionName, NoticeTap onTap) = 0;
};

// The stored boolean settings, by their whole key.
class NoticeSettings {
 public:
  virtual ~NoticeSettings() = default;
  virtual Task<std::optional<bool>> readBool(std::string key) = 0;
  virtual Task<void> writeBool(std::string key, bool value) = 0;
  virtual Task<void> remove(std::string key) = 0;
};

// The app lock as notifications see it.
class NoticeLock {
 public:
  virtual ~NoticeLock() = default;
  // The lock is in its quiet state: nothing is posted.
  virtual bool quietNow() = 0;
  // The quiet (decoy) identity is in use (its container holds the session's
  // everyday database).
  virtual bool decoyInUse() = 0;
  // Runs work after the next unlock while locked (a later call with the same
  // key replaces the waiting one), at once otherwise unless the key just ran.
  virtual Task<void> afterUnlock(std::function<Task<void>()> work, std::string key) = 0;
  // Completes at the next unlock, at once when nothing is locked.
  virtual Task<void> anyUnlock() = 0;
};

// The rows a tap is resolved over (the vault database first while it is open).
class NoticeRows {
 public:
  virtual ~NoticeRows() = default;
  virtual Task<std::optional<std::string>> chatOfTag(std::string tag) = 0;
  // The message of the ring row of this id and chat, while the message exists.
  virtual Task<std::optional<std::string>> ringOf(std::int64_t id, std::string chat) = 0;
  virtual Task<bool> groupExists(std::string group) = 0;
  // The contact list's row of the peer, none when the list does not hold it.
  virtual Task<std::optional<Row>> listedContact(std::string peer) = 0;
  // The contact row itself (also one the list leaves out), none when none.
  virtual Task<std::optional<Row>> contactRow(std::string peer) = 0;
};

// Where a tapped chat leads.
struct NotifTarget {
  enum class Kind { chat, group, requests };
  Kind kind = Kind::chat;
  Row contact;        // chat: the contact's row ("wrem_id", "onion", "xpub", "avatar", "nickname")
  std::string group;  // group: the group id
};

// The screens a tap opens.
class NoticeScreens {
 public:
  virtual ~NoticeScreens() = default;
  // Whether a navigator exists to open anything in.
  virtual bool hasNavigator() = 0;
  // The chat on screen (none while locked or when no chat is shown).
  virtual std::optional<std::string> currentChatPeer() = 0;
  // Back to the first page (the chat list).
  virtual void openChatList() = 0;
  // Opens a chat, a group or the message requests at the message, when given.
  virtual Task<void> openChat(std::string chat, NotifTarget target, std::optional<std::string> uid) = 0;
  // The support inbox (the rest of a "support:" key; empty for the summary).
  virtual Task<void> openSupport(std::string rest) = 0;
  // The developers chat (a "dev:" key), unless it is on screen.
  virtual Task<void> openDevChat(std::string chat, std::optional<std::string> uid) = 0;
};

}  // namespace velmo::messaging::notify
