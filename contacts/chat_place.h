#pragma once
// Placing a one-to-one chat in the user's lists and taking it away: archive
// and unarchive, mute and unmute, the move into the developers' support inbox
// (developer mode), deleting the conversation, and whether a chat is hidden in
// a shut vault. What the chat list, the chat screen, the contact page and the
// archived list call. Interface thread.
#include <memory>
#include <set>
#include <string>

#include "app/db/session.h"
#include "runtime/not_yet.h"
#include "runtime/task.h"

namespace velmo::contacts {

using rt::Task;

// What chat placement needs of its neighbours.
class ChatPlaceNeeds {
 public:
  virtual ~ChatPlaceNeeds() = default;
  virtual db::SessionPtr session() = 0;
  virtual Task<void> refreshContacts() = 0;
  virtual void notifyListeners() = 0;
  // Developer mode, the developers' chat and its support inbox.
  virtual bool devMode() = 0;
  virtual bool isDevChat(const std::string& id) = 0;
  virtual Task<bool> supportHas(std::string id) = 0;
  virtual Task<bool> supportWasFiled(std::string id) = 0;
  virtual Task<void> supportFile(std::string id) = 0;
  virtual Task<void> clearNotifications(std::string id) = 0;
  virtual Task<void> dropChatDraft(std::string id) = 0;
  // Hello rows: the 66-digit keys of the contact, and letting their rows go.
  virtual Task<std::set<std::string>> hellosKeysOf(std::string id) = 0;
  virtual Task<void> dropHellos(std::set<std::string> keys) = 0;
  // Forgets the peer's devices.
  virtual Task<void> devForget(std::string id) = 0;
  // Sweeps the profile photos owed to contacts.
  virtual Task<void> photoSweep() = 0;
  virtual void forgetPairSeen(const std::string& id) = 0;
  // One own-device sync pass.
  virtual void ownPass() = 0;
  // The vault is shut, and its router holds a card for the id.
  virtual bool vaultShut() = 0;
  virtual bool vaultCardOf(const std::string& id) = 0;
};

// The stand-in: no developer mode, an empty inbox, the vault taken as shut
// with a card for every id (a chat is never shown through it by mistake).
class NotYetChatPlaceNeeds final : public ChatPlaceNeeds, public rt::NotYet {
 public:
  NotYetChatPlaceNeeds() : rt::NotYet("ChatPlaceNeeds") {}
  db::SessionPtr session() override;
  Task<void> refreshContacts() override;
  void notifyListeners() override;
  bool devMode() override;
  bool isDevChat(const std::string&) override;
  Task<bool> supportHas(std::string) override;
  Task<bool> supportWasFiled(std::string) override;
  Task<void> supportFile(std::string) override;
  Task<void> clearNotifications(std::string) override;
  Task<void> dropChatDraft(std::string) override;
  Task<std::set<std::string>> hellosKeysOf(std::string) override;
  Task<void> dropHellos(std::set<std::string>) override;
  Task<void> devForget(std::string) override;
  Task<void> photoSweep() override;
  void forgetPairSeen(const std::string&) override;
  void ownPass() override;
  bool vaultShut() override;
  bool vaultCardOf(const std::string&) override;
};

class ChatPlace {
 public:
  explicit ChatPlace(std::shared_ptr<ChatPlaceNeeds> needs);

  Task<void> archive(std::string id);
  Task<void> unarchive(std::string id);
  Task<void> mute(std::string id);
  Task<void> unmute(std::string id);
  Task<bool> movableToInbox(std::string id);
  // Files the chat in the support inbox when it is movable; else nothing.
  Task<void> moveToInbox(std::string id);
  // Deletes the conversation; the contact row stays, not accepted and
  // archived, and no hello row of its keys is left.
  Task<void> deleteConversation(std::string id);
  // The chat exists in the shut vault: it must not be shown or reached.
  bool hiddenWhileShut(const std::string& id);

 private:
  std::shared_ptr<ChatPlaceNeeds> needs_;
};

}  // namespace velmo::contacts
