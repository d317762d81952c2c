#pragma once
// What the chat's pins, forwarding and shared photos ask of the layers below
// the screens: the pin frame to the peer and the chats words can be handed
// to. The composition root implements it; tests hand in fakes. Until it is
// wired, a stand-in traces once and refuses (a pin is stored nowhere and
// nothing is offered as a target).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/task.h"

namespace velmo::screens::chat {

// One chat of the contact list as a target for words.
struct WordsContact {
  std::string id;
  std::optional<std::string> nickname;
  std::optional<std::int64_t> avatar;
  bool blocked = false;
  bool pinned = false;
  std::int64_t lastAt = 0;
  bool operator==(const WordsContact&) const = default;
};

class ChatToolNeighbours {
 public:
  virtual ~ChatToolNeighbours() = default;
  // Stores the pin (and its time) and, unless the peer is blocked in any
  // container, queues and sends the pin frame.
  virtual rt::Task<void> pinInChat(std::string peer, std::string uid, bool pinned) = 0;
  // The contact list in its order (blocked ones included: the caller leaves them out).
  virtual rt::Task<std::vector<WordsContact>> wordsContacts() = 0;
  // Stores the chat's own voice disguise choice.
  virtual rt::Task<void> saveDisguise(std::string chat, bool on) = 0;
};

std::shared_ptr<ChatToolNeighbours> notYetChatTools();

}  // namespace velmo::screens::chat
