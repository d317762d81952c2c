#pragma once
// What the chat list takes from its neighbours: the contact and group
// operations its menus call, the outbox and link state of the status place,
// the typing notifiers, the vault and linked-computer flags, the lines of the
// group screens, the developers chat's operations, the lock guard's quiet
// test, and the menu and confirmation sheets (recording fakes answer them in
// tests). NeutralChatListNeighbours is what stands until each neighbour lands:
// it records and changes nothing, nothing is queued, nobody types, and the
// group lines are plain catalogue lines.
#include <cstdint>
#include <optional>
#include <string>

#include "runtime/not_yet.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
#include "screens/chat_list_model.h"
#include "ui/element.h"

namespace velmo::screens {

class ChatListNeighbours {
 public:
  virtual ~ChatListNeighbours() = default;

  // ---- contacts and groups (they refresh the list through the application state)
  virtual rt::Task<void> mute(std::string peer) = 0;
  virtual rt::Task<void> unmute(std::string peer) = 0;
  virtual rt::Task<void> archive(std::string peer) = 0;
  virtual rt::Task<void> deleteConversation(std::string peer) = 0;
  virtual rt::Task<void> leaveGroupAndAnnounce(std::string group) = 0;
  // Moves a chat or group into the vault or out of it (it gives its own toast).
  virtual rt::Task<bool> moveHiddenChat(ui::BuildContext& ctx, std::string id, bool group, bool hide) = 0;
  // The stored group row's admin mark: none without a row.
  virtual rt::Task<std::optional<bool>> groupIsAdmin(std::string group) = 0;

  // ---- what the rows show
  virtual std::int64_t queuedFor(const std::string& chatId) = 0;
  virtual bool linkUp() = 0;
  virtual rt::ValueNotifier<bool>& typing(const std::string& chatId) = 0;
  virtual bool vaultOpen() = 0;
  virtual bool linkedComputer() = 0;
  virtual std::string endedLine(const std::string& endedBy) = 0;
  virtual std::string roomJoinLine(std::int64_t joiningAt, bool full) = 0;
  virtual std::string roomCountdown(std::int64_t expiresAt) = 0;
  virtual bool roomFull(const std::string& group) = 0;
  virtual std::string leaveLine(bool admin, bool room) = 0;

  // ---- the developers chat
  virtual rt::Task<void> setDevMuted(bool on) = 0;
  virtual rt::Task<void> setDevArchived(bool on) = 0;
  virtual rt::Task<void> setDevPinned(bool on) = 0;
  virtual rt::Task<void> deleteDevChat(ui::BuildContext& ctx, ListDev row) = 0;

  // ---- the lock guard: true while the lock state has not loaded or the application is locked
  virtual bool quiet() = 0;

  // ---- sheets: the chosen word (none when dismissed), and whether the confirmation was given
  virtual rt::Task<std::optional<std::string>> menu(ui::BuildContext& ctx, MenuEntries entries) = 0;
  virtual rt::Task<bool> confirm(ui::BuildContext& ctx, ConfirmWords words) = 0;
};

// The stand-ins: each call traces once; the operations change nothing. The
// menus and confirmations are the design system's own sheets.
class NeutralChatListNeighbours : public ChatListNeighbours, public rt::NotYet {
 public:
  NeutralChatListNeighbours() : rt::NotYet("ChatListNeighbours") {}
  rt::Task<void> mute(std::string peer) override;
  rt::Task<void> unmute(std::string peer) override;
  rt::Task<void> archive(std::string peer) override;
  rt::Task<void> deleteConversation(std::string peer) override;
  rt::Task<void> leaveGroupAndAnnounce(std::string group) override;
  rt::Task<bool> moveHiddenChat(ui::BuildContext& ctx, std::string id, bool group, bool hide) override;
  rt::Task<std::optional<bool>> groupIsAdmin(std::string group) override;
  std::int64_t queuedFor(const std::string& chatId) override;
  bool linkUp() override;
  rt::ValueNotifier<bool>& typing(const std::string& chatId) override;
  bool vaultOpen() override;
  bool linkedComputer() override;
  std::string endedLine(const std::string& endedBy) override;
  std::string roomJoinLine(std::int64_t joiningAt, bool full) override;
  std::string roomCountdown(std::int64_t expiresAt) override;
  bool roomFull(const std::string& group) override;
  std::string leaveLine(bool admin, bool room) override;
  rt::Task<void> setDevMuted(bool on) override;
  rt::Task<void> setDevArchived(bool on) override;
  rt::Task<void> setDevPinned(bool on) override;
  rt::Task<void> deleteDevChat(ui::BuildContext& ctx, ListDev row) override;
  bool quiet() override;
  rt::Task<std::optional<std::string>> menu(ui::BuildContext& ctx, MenuEntries entries) override;
  rt::Task<bool> confirm(ui::BuildContext& ctx, ConfirmWords words) override;
};

// The process-wide marks of the row entrance: the entrance has had its one
// showing in this run; rows were first built while the app lock held the
// application. The lock gate sets the first on a lift when the second is set.
bool& entrancesDone();
bool& entranceHeld();
// What the lock gate calls each time it lifts the lock.
void entranceLockLifted();

}  // namespace velmo::screens
