#include "app/profile_wiring.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "app/home_wiring.h"
#include "app/my_velmo_wiring.h"
#include "controls/avatar.h"
#include "controls/clip_drop.h"
#include "controls/motion.h"
#include "l10n/l10n.h"
#include "runtime/not_yet.h"
#include "screens/profile_screen.h"
#include "ui/screen.h"
#include "wide/wide_pane.h"

namespace velmo::app {

namespace {

// The supporter badge, the avatar page and the photo sheet belong to the
// tools, the avatar editor and the media layer's photos, which are not in the
// program yet: the page reads no tier (so no badge shows) and says so once.
class AppProfile final : public screens::ProfilePort, public rt::NotYet {
 public:
  AppProfile() : rt::NotYet("Profile page") {}
  std::string sessionId() override { return servingId(); }
  std::string sessionOnion() override { return appState().myOnion; }
  std::optional<std::int64_t> myAvatar() override {
    asked("myAvatar");
    return std::nullopt;
  }
  bool linkedDevice() override { return ports().devices->linkedDevice(); }
  bool hasPhoto(const std::string& id) override { return controls::avatarPhotos().photoOf(id) != nullptr; }
  rt::Task<screens::BadgeSettings> loadBadge() override {
    asked("supporter badge");
    return rt::ready(screens::BadgeSettings{});
  }
  void saveShowBadgeSelf(bool) override { asked("saveShowBadgeSelf"); }
  void saveShareBadge(bool) override { asked("saveShareBadge"); }
  rt::Notifier& badgeMoves() override { return moves_; }
  std::string tierLabel(screens::SupporterTier tier) override {
    const auto& l = loc::l10n();
    switch (tier) {
      case screens::SupporterTier::patron: return l.donateTierPatron();
      case screens::SupporterTier::guardian: return l.donateTierGuardian();
      default: return l.homeSupporter();
    }
  }
  rt::Task<void> copySensitive(std::string text) override { return controls::copySensitive(std::move(text)); }
  void toast(const std::string& text) override { ports().overlays->showToast(text); }
  void openSettings(ui::BuildContext& ctx) override {
    rt::detach(wide::deskPush(ctx, controls::wremRoute(ports().screens->settingsScreen())), "profile settings");
  }
  void openMyAddress(ui::BuildContext& ctx) override {
    rt::detach(wide::deskPush(ctx, controls::wremRoute(myVelmoPage())), "profile address");
  }
  void addContact(ui::BuildContext& ctx, controls::LinkPlace place) override {
    appHomeNeighbours()->showAddContact(ctx, std::move(place));
  }
  rt::Task<void> openFaces(ui::BuildContext&) override {
    asked("avatar page");
    return rt::ready();
  }
  rt::Task<std::optional<screens::ProfilePhotoChoice>> photoSheet(ui::BuildContext&, std::string, bool) override {
    asked("photo sheet");
    return rt::ready(std::optional<screens::ProfilePhotoChoice>());
  }
  void viewPhoto(ui::BuildContext&, std::string) override { asked("viewPhoto"); }
  void removePhoto() override { asked("removePhoto"); }
  rt::Subscription listenState(std::function<void()> changed) override {
    const rt::ListenerId id = appState().addListener(std::move(changed));
    return rt::Subscription([id] {
      if (AppState* s = currentAppState()) s->removeListener(id);
    });
  }

 private:
  rt::Notifier moves_;
};

// The desktop program lists no cameras (its camera service has none).
class AppScan final : public screens::ScanPort {
 public:
  rt::Task<std::vector<std::string>> cameras() override { return rt::ready(std::vector<std::string>{}); }
  bool desktop() override { return ui::Platform::isDesktop(); }
};

}  // namespace

ui::El profilePage(std::function<void()> toSupport) {
  static auto* port = new std::shared_ptr<AppProfile>(std::make_shared<AppProfile>());
  return ui::make<screens::ProfileScreen>({.port = *port, .onSupport = std::move(toSupport)});
}

ui::El scanPage(screens::ScanMode mode) {
  static auto* port = new std::shared_ptr<AppScan>(std::make_shared<AppScan>());
  return ui::make<screens::ScanScreen>({.mode = mode, .port = *port});
}

}  // namespace velmo::app
