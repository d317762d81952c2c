// The camera screen against a fake camera port: an empty list and a failing
// list both give their text and only the close button; a listed camera that
// cannot be opened here offers "Try again"; the lock closes the screen, also
// when it is up already; a clip still held is shredded at the end.
#include <gtest/gtest.h>

#include <any>
#include <stdexcept>
#include <string>
#include <vector>

#include "controls/motion.h"
#include "l10n/desk_words.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "screens/camera_screen.h"
#include "tests/controls/viewer_fakes.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/navigator.h"

namespace camera_screen_test {

using namespace velmo;
using namespace velmo::screens;

class FakeCameras final : public CameraPort {
 public:
  rt::Task<std::vector<CameraFacts>> cameras() override {
    ++lists;
    if (fails) throw std::runtime_error("no camera service");
    co_return listed;
  }
  rt::Task<void> shredCapture(std::string path) override {
    shredded.push_back(std::move(path));
    co_return;
  }
  std::vector<CameraFacts> listed;
  bool fails = false;
  int lists = 0;
  std::vector<std::string> shredded;
};

struct Camera {
  explicit Camera(std::shared_ptr<FakeCameras> port, bool desktop = true, bool locked = false) : cameras(std::move(port)) {
    loc::setDesktopFlag(desktop);
    rig.signals->isLocked = locked;
    route = controls::wremRoute(ui::make<CameraScreen>({.port = cameras}));
    answer = route->popped();
    host.setRoot(ui::make<ui::Navigator>(
        {.initialRoutes = {ui::pageRoute([](ui::BuildContext&) { return ui::coloredBox(ui::Color(0xFF000000)); }),
                           route}}));
    settle();
  }
  ~Camera() {
    host.setRoot(nullptr);
    clock->flush();
    loc::setDesktopFlag(false);
  }
  void settle() {
    host.settle();
    clock->flush();
    host.settle();
  }
  CameraScreenState* state() {
    CameraScreenState* found = nullptr;
    std::function<void(ui::Node&)> walk = [&](ui::Node& n) {
      if (auto* sn = dynamic_cast<ui::StatefulNode*>(&n); sn && !found) found = dynamic_cast<CameraScreenState*>(sn->state());
      if (!found) n.visitChildNodes(walk);
    };
    walk(*host.view().rootNode());
    return found;
  }
  rt::ScopedVirtualClock clock;
  viewerfake::ViewerRig rig;
  std::shared_ptr<FakeCameras> cameras;
  ui::HeadlessHost host{{800, 600}};
  ui::RoutePtr route;
  rt::Task<std::any> answer;
};

TEST(CameraScreen, NoCameraAndAFailingListShowTheirTextAndOnlyTheCloseButton) {
  struct Case {
    const char* what;
    bool fails;
    bool desktop;
    std::string text;
  };
  const std::vector<Case> cases{
      {"the desktop lists none", false, true,
       "Velmo cannot use a camera on this computer yet. Use the link or the code instead."},
      {"a phone lists none", false, false, "No camera on this phone"},
      {"the list fails", true, true, "Camera not available"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto port = std::make_shared<FakeCameras>();
    port->fails = c.fails;
    Camera cam(port, c.desktop);
    EXPECT_TRUE(cam.host.rectOfLabel(c.text));
    EXPECT_TRUE(cam.host.rectOfLabel("Close"));
    EXPECT_FALSE(cam.host.rectOfLabel("Try again"));
    EXPECT_FALSE(cam.host.rectOfLabel("Open settings"));
    ASSERT_TRUE(cam.state());
    EXPECT_FALSE(cam.state()->model().denied);
    cam.host.tap(cam.host.rectOfLabel("Close")->center());
    cam.settle();
    EXPECT_TRUE(cam.answer.done()) << "closed without a result";
  }
}

TEST(CameraScreen, AListedCameraThatCannotOpenHereOffersTryAgainAndPicksTheBackOne) {
  auto port = std::make_shared<FakeCameras>();
  port->listed = {{.name = "front", .facesBack = false}, {.name = "back", .facesBack = true}};
  Camera cam(port);
  EXPECT_TRUE(cam.host.rectOfLabel("Camera not available"));
  ASSERT_TRUE(cam.state());
  EXPECT_EQ(cam.state()->model().cameraIndex, 1);
  cam.host.tap(cam.host.rectOfLabel("Try again")->center());
  cam.settle();
  EXPECT_EQ(port->lists, 2);
}

TEST(CameraScreen, TheLockClosesItAlsoWhenAlreadyUpAndAHeldClipIsShreddedAtTheEnd) {
  {
    SCOPED_TRACE("the lock goes up");
    auto port = std::make_shared<FakeCameras>();
    Camera cam(port);
    ASSERT_TRUE(cam.state());
    cam.state()->model().clip = "/data/captures/clip_1.mp4";
    cam.rig.signals->lock(true);
    cam.settle();
    EXPECT_TRUE(cam.answer.done());
    EXPECT_FALSE(cam.state()) << "the page is gone";
    EXPECT_EQ(port->shredded, std::vector<std::string>{"/data/captures/clip_1.mp4"});
  }
  {
    SCOPED_TRACE("already locked");
    auto port = std::make_shared<FakeCameras>();
    Camera cam(port, true, true);
    EXPECT_TRUE(cam.answer.done());
    EXPECT_TRUE(port->shredded.empty()) << "no clip held";
  }
}

}  // namespace camera_screen_test
