#include "screens/chat_screen_tools_ports.h"

#include "runtime/not_yet.h"

namespace velmo::screens::chat {

namespace {

class NotYetChatTools final : public ChatToolNeighbours, public rt::NotYet {
 public:
  NotYetChatTools() : rt::NotYet("ChatToolNeighbours") {}
  rt::Task<void> pinInChat(std::string, std::string, bool) override {
    return rt::failedWith<void>(refused("pinInChat"));
  }
  rt::Task<std::vector<WordsContact>> wordsContacts() override {
    asked("wordsContacts");
    co_return std::vector<WordsContact>{};
  }
  rt::Task<void> saveDisguise(std::string, bool) override { return rt::failedWith<void>(refused("saveDisguise")); }
};

}  // namespace

std::shared_ptr<ChatToolNeighbours> notYetChatTools() {
  static auto* t = new std::shared_ptr<ChatToolNeighbours>(std::make_shared<NotYetChatTools>());
  return *t;
}

}  // namespace velmo::screens::chat
