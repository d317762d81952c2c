// The drop zone element on a headless screen, with the platform's drop target
// replaced by one the test drives: the child alone outside the desktop
// program, the shade only while a drag is over an open zone, drops handed on
// or answered with the toast; and the desktop's media services once installed.
#include <gtest/gtest.h>

#include "../desktop_test_util.h"
#include "desktop/audio_player.h"
#include "desktop/connectivity.h"
#include "desktop/drag_in_zone.h"
#include "desktop/lock_notice.h"
#include "desktop/media_services.h"
#include "desktop/mode_hooks.h"
#include "desktop/no_camera.h"
#include "desktop/notifications.h"
#include "desktop/recorder.h"
#include "l10n/l10n.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "ui/headless.h"
#include "ui/layout.h"

namespace velmo::desktop {
namespace {

using namespace ui;
using testing::rawWrite;
using testing::TempDir;

const Color kChild(0xFF0000FF);

class DragInZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    deskMode = true;
    deskLockNotice().locked = [this] { return locked; };
    savedTarget = dropTarget();
    dropTarget() = [this](DropTargetProps p) {
      target = p;
      ++targets;
      return p.child;
    };
    savedToast = dropToast();
    dropToast() = [this](const std::string& t) { toasts.push_back(t); };
    rawWrite(file, {1, 2, 3});
    rt::plainFileSystem()->directory(folder)->create(true);
  }
  void TearDown() override {
    deskMode = false;
    deskLockNotice().locked = nullptr;
    dropTarget() = savedTarget;
    dropToast() = savedToast;
  }
  void show(bool enabled = true, std::function<std::optional<std::string>()> label = nullptr) {
    host.setRoot(make<DragInZone>({.child = make<Container>({.color = kChild}),
                                   .enabled = enabled,
                                   .onFiles = [this](std::vector<std::string> f) { dropped.push_back(std::move(f)); },
                                   .noFiles = [] { return loc::l10n().chatCouldNotReadThat(); },
                                   .label = std::move(label)}));
    host.settle();
  }
  // The corner lies in the shade's 16-pixel margin: the child's colour shows
  // there exactly when the shade is hidden.
  bool shadeVisible() { return host.pixel(4, 4) != kChild; }

  rt::ScopedVirtualClock clock;
  bool locked = false;
  TempDir dir;
  std::string file = dir / "note.txt";
  std::string folder = dir / "folder";
  std::function<El(DropTargetProps)> savedTarget;
  std::function<void(const std::string&)> savedToast;
  DropTargetProps target;
  int targets = 0;
  std::vector<std::string> toasts;
  std::vector<std::vector<std::string>> dropped;
  HeadlessHost host{Size{300, 200}};
};

TEST_F(DragInZoneTest, OutsideTheDesktopProgramTheChildAlone) {
  deskMode = false;
  show();
  EXPECT_EQ(targets, 0);
  EXPECT_EQ(host.pixel(4, 4), kChild);
  EXPECT_FALSE(host.rectOfLabel("Drop here to add"));
}

TEST_F(DragInZoneTest, TheShadeShowsWhileADragIsOverAndGoesOnDrop) {
  show();
  ASSERT_GT(targets, 0);
  EXPECT_TRUE(target.enabled);
  EXPECT_FALSE(shadeVisible());
  EXPECT_FALSE(host.rectOfLabel("Drop here to add"));  // hidden from screen readers too

  target.onHover(true);
  host.settle();
  EXPECT_TRUE(shadeVisible());
  EXPECT_TRUE(host.rectOfLabel("Drop here to add"));

  target.onHover(false);
  host.settle();
  EXPECT_FALSE(shadeVisible());

  target.onHover(true);
  host.settle();
  target.onDrop({folder, file});
  host.settle();
  EXPECT_FALSE(shadeVisible());
  EXPECT_EQ(dropped, (std::vector<std::vector<std::string>>{{file}}));
  EXPECT_TRUE(toasts.empty());
}

TEST_F(DragInZoneTest, AFolderAloneShowsTheToastAndAClosedZoneTakesNothing) {
  show();
  target.onDrop({folder});
  host.settle();
  EXPECT_TRUE(dropped.empty());
  EXPECT_EQ(toasts, (std::vector<std::string>{"Could not read that file"}));

  // A disabled zone: the target is off, no shade, drops ignored.
  show(false);
  EXPECT_FALSE(target.enabled);
  target.onHover(true);
  host.settle();
  EXPECT_FALSE(shadeVisible());
  target.onDrop({file});
  EXPECT_TRUE(dropped.empty());

  // A locked application: the same.
  show(true);
  locked = true;
  target.onHover(true);
  host.settle();
  EXPECT_FALSE(target.enabled);
  EXPECT_FALSE(shadeVisible());
  target.onDrop({file});
  EXPECT_TRUE(dropped.empty());
  EXPECT_EQ(toasts.size(), 1u);
}

TEST_F(DragInZoneTest, TheLabelOfTheOwnerOrTheDefault) {
  show(true, [] { return std::optional<std::string>("Drop to clean"); });
  target.onHover(true);
  host.settle();
  EXPECT_TRUE(host.rectOfLabel("Drop to clean"));
  show(true, [] { return std::optional<std::string>(); });
  target.onHover(true);
  host.settle();
  EXPECT_TRUE(host.rectOfLabel("Drop here to add"));
}

TEST_F(DragInZoneTest, ReportsAfterTheZoneWentAreIgnored) {
  show();
  auto late = target;
  host.setRoot(make<Container>({.color = kChild}));
  host.settle();
  late.onHover(true);
  late.onDrop({file});
  host.settle();
  EXPECT_TRUE(dropped.empty());
}

TEST(DeskMediaServices, InstalledInPlaceOfThePlatforms) {
  const char* old = ::getenv("PATH");
  const std::string saved = old ? old : "";
  ::setenv("PATH", "", 1);  // no recorder program here
  installDeskMediaServices(std::nullopt);
  ::setenv("PATH", saved.c_str(), 1);
  auto record = std::dynamic_pointer_cast<WinRecord>(recordPlatform());
  ASSERT_TRUE(record);
  EXPECT_FALSE(record->hasPermission("r"));
  EXPECT_EQ(micRefusedLine(), "The mic would not start. Try again");
  EXPECT_TRUE(std::dynamic_pointer_cast<DesktopAudio>(audioPlatform()));
  EXPECT_TRUE(std::dynamic_pointer_cast<DesktopConnectivity>(connectivityService()));
  EXPECT_TRUE(std::dynamic_pointer_cast<QuietLinuxNotifications>(localNotifications()));
  ASSERT_TRUE(cameraService());
  EXPECT_TRUE(rt::waitFor(cameraService()->availableCameras()).empty());
  uninstallDeskMediaServices();
  EXPECT_FALSE(recordPlatform());
  EXPECT_FALSE(cameraService());
}

}  // namespace
}  // namespace velmo::desktop
