#include "app/design_hooks.h"

#include <string>
#include <utility>

#include "app/app_state.h"
#include "controls/clip_drop.h"
#include "controls/desk_menu.h"
#include "controls/sheet.h"
#include "controls/toast.h"
#include "controls/wall_images.h"
#include "runtime/not_yet.h"
#include "ui/navigator.h"
#include "vault/lock_guard.h"
#include "vault/not_yet_ports.h"

namespace velmo::app {

void installDesignHooks(const EntryHooks& hooks) {
  // Toasts asked for while locked wait for the unlock, each separately and in
  // order; the lock guard drops them on a lift into the decoy.
  controls::toastGate() = hooks.afterUnlock;
  auto overlay = hooks.overlay;
  controls::toastHost() = [overlay]() -> ui::OverlayState* {
    return overlay ? static_cast<ui::OverlayState*>(overlay()) : nullptr;
  };
  controls::clipGoesWithLock() = hooks.copyGoesWithLock;
  controls::clipTrace() = [](const std::string& line) { ports().platform->trace(line); };
  controls::deskMenuCloseOnLock() = [](std::function<void()> close) {
    return vault::lockGuard().closeOnLock(std::move(close));
  };
}

namespace {

rt::Task<bool> askConfirm(std::string title, std::string line, std::string confirm, std::string keep) {
  ui::BuildContext* ctx = controls::rootSheetContext() ? controls::rootSheetContext()() : nullptr;
  if (!ctx) co_return false;
  controls::ConfirmSheet s{.line = std::move(line), .title = std::move(title), .confirm = std::move(confirm)};
  if (!keep.empty()) s.keep = std::move(keep);
  auto asked = controls::showConfirmSheet(*ctx, std::move(s));
  const bool yes = co_await asked;
  co_return yes;
}

class DesignOverlays final : public Overlays {
 public:
  // The design system's confirmation over the root navigator, in its
  // destructive look; an empty keep label is the sheet's own "Keep". With no
  // root navigator on screen nothing is shown and the answer is no.
  rt::Task<bool> confirmSheet(std::string title, std::string line, std::string confirm, std::string keep) override {
    return askConfirm(std::move(title), std::move(line), std::move(confirm), std::move(keep));
  }
  void showToast(std::string text) override { controls::showWremToastAnywhere(std::move(text)); }
};

class ClipVaultScreens final : public vault::VaultScreens, public rt::NotYet {
 public:
  explicit ClipVaultScreens(std::shared_ptr<vault::VaultScreens> rest)
      : rt::NotYet("VaultScreens"), rest_(std::move(rest)) {}
  rt::Task<void> nextFrame(std::int64_t limitMs) override { return rest_->nextFrame(limitMs); }
  // all: the lock while copies go with it, or the vault shutting; quietOnly:
  // the lock otherwise; neither: a lift into another container.
  rt::Task<void> dropOurClip(bool all, bool quietOnly) override {
    return controls::dropOurClip({.all = all, .quietOnly = quietOnly});
  }
  rt::Task<void> dropLabelledClip() override { return controls::dropLabelledClip(); }
  void clearToasts() override { controls::wremClearToasts(); }
  // A renewed root navigator forgets the decoded wallpapers.
  void clearWallpaperCache() override { controls::WallImages::clear(); }
  rt::Task<void> dropNotesExports() override { return rest_->dropNotesExports(); }
  void bumpChatRevision(const std::string& chatKey) override { rest_->bumpChatRevision(chatKey); }
  void moveToast(bool ok, bool hide) override { rest_->moveToast(ok, hide); }
  void decoyNoteRead(std::optional<std::string> note) override { rest_->decoyNoteRead(std::move(note)); }
  void keepDecoyNotesWith(std::function<rt::Task<void>(std::string)> keep) override {
    rest_->keepDecoyNotesWith(std::move(keep));
  }

 private:
  std::shared_ptr<vault::VaultScreens> rest_;
};

}  // namespace

std::shared_ptr<Overlays> designOverlays() { return std::make_shared<DesignOverlays>(); }

std::shared_ptr<vault::VaultScreens> clipVaultScreens(std::shared_ptr<vault::VaultScreens> rest) {
  if (!rest) rest = std::make_shared<vault::NotYetVaultScreens>();
  return std::make_shared<ClipVaultScreens>(std::move(rest));
}

}  // namespace velmo::app
