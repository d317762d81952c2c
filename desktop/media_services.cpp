#include "desktop/media_services.h"

#include "desktop/audio_player.h"
#include "desktop/connectivity.h"
#include "desktop/no_camera.h"
#include "desktop/notifications.h"
#include "desktop/recorder.h"

namespace velmo::desktop {

void installDeskMediaServices(const std::optional<std::string>& cacheFolder) {
  recordPlatform() = std::make_shared<WinRecord>(ProcessMic::here());
  audioPlatform() = std::make_shared<DesktopAudio>(cacheFolder);
  connectivityService() = std::make_shared<DesktopConnectivity>();
  localNotifications() = std::make_shared<QuietLinuxNotifications>(std::make_shared<FreedesktopNotifications>());
  cameraService() = std::make_shared<NoCameras>();
}

void uninstallDeskMediaServices() {
  recordPlatform() = nullptr;
  audioPlatform() = nullptr;
  connectivityService() = nullptr;
  localNotifications() = nullptr;
  cameraService() = nullptr;
}

}  // namespace velmo::desktop
