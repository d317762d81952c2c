#include "controls/desk_attach.h"

#include <map>
#include <mutex>

#include "ui/basic.h"

namespace velmo::controls {

namespace {

// A tray that stays empty: nothing is staged without the desktop's trays.
class EmptyTray final : public StagedTray, public rt::NotYet {
 public:
  EmptyTray() : rt::NotYet("StagedTray") {}
  bool isEmpty() override { return true; }
  std::vector<StagedItem> items() override { return {}; }
  std::optional<std::string> line() override { return std::nullopt; }
  rt::Task<void> add(std::vector<std::string>, StagedLimit) override {
    asked("add");
    return rt::ready();
  }
  rt::Task<void> addPicture(rt::SecureBytes, StagedLimit) override {
    asked("addPicture");
    return rt::ready();
  }
  void say(std::string) override { asked("say"); }
  void clear() override {}
  std::vector<StagedItem> take() override { return {}; }
  void sent(const std::vector<StagedItem>&) override {}
  StagedPlan plan(const std::vector<StagedItem>&, const std::string&) override { return {}; }
  rt::Task<std::optional<std::vector<std::uint8_t>>> bytesOf(StagedItem) override {
    return rt::ready(std::optional<std::vector<std::uint8_t>>());
  }
  rt::Notifier& changes() override { return changes_; }
  ui::El strip() override { return ui::sizedBox(0, 0); }

 private:
  rt::Notifier changes_;
};

std::mutex& deskAttachLock() {
  static std::mutex m;
  return m;
}
std::shared_ptr<DeskAttach>& deskAttachSlot() {
  static auto* slot = new std::shared_ptr<DeskAttach>(std::make_shared<NotYetDeskAttach>());
  return *slot;
}

}  // namespace

std::shared_ptr<StagedTray> NotYetDeskAttach::trayOf(const std::string&) {
  static auto* tray = new std::shared_ptr<StagedTray>(std::make_shared<EmptyTray>());
  return *tray;
}

ui::El NotYetDeskAttach::dropZone(DropZoneAsk ask) { return ask.child; }
ui::El NotYetDeskAttach::pasteFiles(PasteAsk ask) { return ask.child; }

rt::Task<std::optional<std::string>> NotYetDeskAttach::openDialog(std::string) {
  asked("openDialog");
  return rt::ready(std::optional<std::string>());
}

DeskAttach& deskAttach() {
  std::lock_guard lock(deskAttachLock());
  return *deskAttachSlot();
}

std::deque<std::string>& picksInAdvance() {
  static auto* q = new std::deque<std::string>();
  return *q;
}

void installDeskAttach(std::shared_ptr<DeskAttach> port) {
  std::lock_guard lock(deskAttachLock());
  deskAttachSlot() = port ? std::move(port) : std::make_shared<NotYetDeskAttach>();
}

}  // namespace velmo::controls
