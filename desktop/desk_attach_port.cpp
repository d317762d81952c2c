#include "desktop/desk_attach_port.h"

#include "desktop/attach_tray.h"
#include "desktop/desk_dialogs.h"
#include "desktop/drag_in_zone.h"
#include "desktop/paste_files.h"
#include "desktop/tray_strip.h"
#include "runtime/sealed_layer.h"
#include "ui/basic.h"

namespace velmo::desktop {

namespace {

using controls::StagedItem;
using controls::StagedKind;
using ui::El;

controls::StagedKind stagedKindOf(TrayKind k) {
  switch (k) {
    case TrayKind::photo:
      return StagedKind::photo;
    case TrayKind::video:
      return StagedKind::video;
    case TrayKind::file:
      break;
  }
  return StagedKind::file;
}

StagedItem stagedOf(const TrayItemRef& item) {
  return StagedItem{.path = item->path,
                    .name = item->name,
                    .size = item->size,
                    .kind = stagedKindOf(item->kind),
                    .pasted = item->bytes.has_value(),
                    .handle = item};
}

std::vector<StagedItem> stagedOf(const std::vector<TrayItemRef>& items) {
  std::vector<StagedItem> out;
  out.reserve(items.size());
  for (const auto& it : items) out.push_back(stagedOf(it));
  return out;
}

// The tray's own item behind a staged one (none for an item of another tray).
TrayItemRef trayItemOf(const StagedItem& item) {
  return std::const_pointer_cast<TrayItem>(std::static_pointer_cast<const TrayItem>(item.handle));
}

std::vector<TrayItemRef> trayItemsOf(const std::vector<StagedItem>& items) {
  std::vector<TrayItemRef> out;
  out.reserve(items.size());
  for (const auto& it : items) {
    if (auto ref = trayItemOf(it)) out.push_back(std::move(ref));
  }
  return out;
}

class DeskStagedTray final : public controls::StagedTray {
 public:
  explicit DeskStagedTray(std::shared_ptr<AttachTray> tray) : tray_(std::move(tray)) {}

  bool isEmpty() override { return tray_->isEmpty(); }
  std::vector<StagedItem> items() override { return stagedOf(tray_->items()); }
  std::optional<std::string> line() override { return tray_->line(); }
  rt::Task<void> add(std::vector<std::string> paths, controls::StagedLimit limit) override {
    return tray_->add(std::move(paths), std::move(limit));
  }
  rt::Task<void> addPicture(rt::SecureBytes bytes, controls::StagedLimit limit) override {
    return tray_->addPicture(std::move(bytes), std::move(limit));
  }
  void say(std::string text) override { tray_->say(std::move(text)); }
  void clear() override { tray_->clear(); }
  std::vector<StagedItem> take() override { return stagedOf(tray_->take()); }
  void sent(const std::vector<StagedItem>& items) override { AttachTray::sent(trayItemsOf(items)); }
  controls::StagedPlan plan(const std::vector<StagedItem>& items, const std::string& caption) override {
    const TrayPlan p = trayPlan(trayItemsOf(items), caption);
    controls::StagedPlan out;
    out.media = stagedOf(p.media);
    for (const auto& [item, text] : p.files) out.files.emplace_back(stagedOf(item), text);
    return out;
  }
  rt::Task<std::optional<std::vector<std::uint8_t>>> bytesOf(StagedItem item) override {
    TrayItemRef ref = trayItemOf(item);
    if (!ref) co_return std::nullopt;
    std::vector<std::uint8_t> bytes;
    try {
      auto reading = rt::onFileWorker([ref] { return trayBytes(*ref); });
      bytes = co_await reading;
    } catch (...) {
      co_return std::nullopt;
    }
    if (bytes.empty()) co_return std::nullopt;
    co_return bytes;
  }
  rt::Notifier& changes() override { return *tray_; }
  El strip() override { return ui::create<TrayStrip>(tray_); }

 private:
  std::shared_ptr<AttachTray> tray_;
};

class DeskAttachPort final : public controls::DeskAttach {
 public:
  std::shared_ptr<controls::StagedTray> trayOf(const std::string& key) override {
    return std::make_shared<DeskStagedTray>(DeskTrays::of(key));
  }
  El dropZone(controls::DropZoneAsk ask) override {
    return ui::make<DragInZone>(DragInZone::Props{.child = std::move(ask.child),
                                                  .enabled = ask.enabled,
                                                  .onFiles = std::move(ask.onFiles),
                                                  .noFiles = std::move(ask.noFiles)});
  }
  El pasteFiles(controls::PasteAsk ask) override {
    return ui::make<PasteFiles>(PasteFiles::Props{
        .onFiles = std::move(ask.onFiles), .onPicture = std::move(ask.onPicture), .child = std::move(ask.child)});
  }
  rt::Task<std::optional<std::string>> openDialog(std::string kind) override {
    return desktop::openDialog(std::move(kind));
  }
};

}  // namespace

std::shared_ptr<controls::DeskAttach> deskAttachPort() {
  static auto port = std::make_shared<DeskAttachPort>();
  return port;
}

}  // namespace velmo::desktop
