#include "screens/chat_screen_registry.h"

#include <algorithm>
#include <memory>

#include "messaging/chat/drafts.h"

namespace velmo::screens::chat {

void OpenChats::add(const std::string& peer, OpenChatScreen* screen) {
  if (!screen) return;
  auto& list = open_[peer];
  if (std::find(list.begin(), list.end(), screen) == list.end()) list.push_back(screen);
}

void OpenChats::remove(const std::string& peer, OpenChatScreen* screen) {
  auto it = open_.find(peer);
  if (it == open_.end()) return;
  auto& list = it->second;
  list.erase(std::remove(list.begin(), list.end(), screen), list.end());
  if (list.empty()) open_.erase(it);
}

std::vector<OpenChatScreen*> OpenChats::of(const std::string& peer) const {
  auto it = open_.find(peer);
  return it == open_.end() ? std::vector<OpenChatScreen*>{} : it->second;
}

std::vector<std::string> OpenChats::peers() const {
  std::vector<std::string> out;
  for (const auto& [peer, list] : open_) out.push_back(peer);
  return out;
}

OpenChats& openChats() {
  static auto* chats = new OpenChats();  // lives as long as the process
  return *chats;
}

rt::Task<void> dropChatDraft(db::SessionPtr session, std::string peer) {
  // A copy of the list: emptying a composer runs its listeners, which may
  // open or close screens.
  for (OpenChatScreen* s : openChats().of(peer))
    if (s->screenMounted()) s->emptyComposer(false);
  if (!session) co_return;
  // Held by the session for as long as the drop runs.
  std::shared_ptr<db::WremDb> serving(session, &session->ofChat(peer));
  auto dropping = messaging::drafts().dropDraft(std::move(serving), peer, false);
  co_await dropping;
}

void emptyChatComposer(const std::string& containerId, const std::string& peer) {
  const std::string key = containerId + "|" + peer;
  for (OpenChatScreen* s : openChats().of(peer))
    if (s->screenMounted() && s->chatKey() == key) s->emptyComposer(true);
}

bool chatOnScreen(const std::string& peer) {
  const auto list = openChats().of(peer);
  return std::any_of(list.begin(), list.end(),
                     [](OpenChatScreen* s) { return s->screenMounted() && s->pageInFront(); });
}

bool landInOpenChat(const std::string& peer, const std::string& words) {
  for (OpenChatScreen* s : openChats().of(peer)) {
    if (!s->screenMounted() || !s->pageOnTop()) continue;
    s->takeWords(words);
    return true;
  }
  return false;
}

}  // namespace velmo::screens::chat
