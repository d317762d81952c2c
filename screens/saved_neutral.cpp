// The saved page's neighbours as they stand until each lands.
#include <string>

#include "runtime/task.h"
#include "screens/saved_ports.h"

namespace velmo::screens {

namespace {

template <class T>
rt::Task<T> savedAnswer(T value) {
  rt::Completer<T> done;
  done.complete(std::move(value));
  return done.task();
}

}  // namespace

rt::Task<db::Rows> NeutralSavedNeighbours::savedMessages() {
  asked("savedMessages");
  return savedAnswer(db::Rows{});
}

rt::Task<void> NeutralSavedNeighbours::setSaved(std::string, bool) {
  rt::Completer<void> done;
  done.failWith(refused("setSaved"));
  return done.task();
}

rt::Task<db::Rows> NeutralSavedNeighbours::contacts() {
  asked("contacts");
  return savedAnswer(db::Rows{});
}

rt::Task<db::Rows> NeutralSavedNeighbours::loadGroups() {
  asked("loadGroups");
  return savedAnswer(db::Rows{});
}

// Without the chats' rules every chat counts as one that keeps its content.
bool NeutralSavedNeighbours::shotsBlocksChat(const std::string&) {
  asked("shotsBlocksChat");
  return true;
}

bool NeutralSavedNeighbours::shotsBlocksGroup(const std::string&) {
  asked("shotsBlocksGroup");
  return true;
}

std::string NeutralSavedNeighbours::roomTag(const std::string& key) {
  asked("roomTag");
  return key.substr(0, 6);
}

ui::El NeutralSavedNeighbours::stickerLine(const std::string&, const ui::TextStyle&) {
  asked("stickerLine");
  return nullptr;
}

ui::El NeutralSavedNeighbours::picture(const std::string&, double) {
  asked("picture");
  return nullptr;
}

rt::Task<bool> NeutralSavedNeighbours::openChatAt(ui::BuildContext&, std::string, std::optional<std::string>,
                                                  std::optional<std::string>) {
  asked("openChatAt");
  return savedAnswer(false);
}

void NeutralSavedNeighbours::toast(ui::BuildContext&, const std::string&) { asked("toast"); }

void NeutralSavedNeighbours::trace(const std::string&) { asked("trace"); }

}  // namespace velmo::screens
