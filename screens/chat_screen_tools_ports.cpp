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
  rt::Task<void> setArchived(std::string, bool) override { return rt::failedWith<void>(refused("setArchived")); }
  // Taken as shut: nothing is offered to hide.
  bool vaultOpen() override {
    asked("vaultOpen");
    return false;
  }
  rt::Task<bool> moveHidden(ui::BuildContext&, std::string, bool) override {
    return rt::failedWith<bool>(refused("moveHidden"));
  }
  rt::Task<bool> movableToInbox(std::string) override {
    asked("movableToInbox");
    co_return false;
  }
  rt::Task<void> moveToInbox(std::string) override { return rt::failedWith<void>(refused("moveToInbox")); }
  rt::Task<void> introduce(ui::BuildContext&, std::string, std::string) override {
    return rt::failedWith<void>(refused("introduce"));
  }
  rt::Task<controls::ChatWall> wallOf(std::string) override {
    asked("wallOf");
    co_return controls::ChatWall{};
  }
  rt::Task<controls::ChatWall> defaultWall() override {
    asked("defaultWall");
    co_return controls::ChatWall{};
  }
  rt::Task<bool> followsDefault(std::string) override {
    asked("followsDefault");
    co_return true;
  }
  rt::Task<void> setAtmosphere(std::string, std::optional<std::string>) override {
    return rt::failedWith<void>(refused("setAtmosphere"));
  }
  rt::Task<WallPhotoEnd> pickWallPhoto(std::string) override {
    return rt::failedWith<WallPhotoEnd>(refused("pickWallPhoto"));
  }
};

}  // namespace

std::shared_ptr<ChatToolNeighbours> notYetChatTools() {
  static auto* t = new std::shared_ptr<ChatToolNeighbours>(std::make_shared<NotYetChatTools>());
  return *t;
}

}  // namespace velmo::screens::chat
