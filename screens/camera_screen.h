#pragma once
// The in-app camera (CameraScreen). It lists the cameras through its port;
// with none (always on the desktop) it shows only its message and the close
// button, without permission advice. The live, recording and review looks
// need a camera component that opens, previews and records, which this
// computer does not offer: a listed camera that cannot be opened here gives
// "Camera not available" with "Try again". The screen closes when the app
// lock goes up (at once when it is up already) and shreds a clip it still
// holds when it goes.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/task.h"
#include "ui/element.h"
#include "ui/navigator.h"

namespace velmo::screens {

struct CameraFacts {
  std::string name;
  bool facesBack = false;
};

// What the camera answers: exactly one of a photo's bytes and a clip's path.
struct CaptureResult {
  std::optional<std::vector<std::uint8_t>> photo;
  std::optional<std::string> clip;
};

// The camera's neighbours.
class CameraPort {
 public:
  virtual ~CameraPort() = default;
  virtual rt::Task<std::vector<CameraFacts>> cameras() = 0;
  // Forgets the clip's video facts, then overwrites and deletes the file.
  virtual rt::Task<void> shredCapture(std::string path) = 0;
};

class CameraModel {
 public:
  struct Face {
    std::function<void()> changed;
  };
  CameraModel(std::shared_ptr<CameraPort> port, Face face);
  ~CameraModel();
  CameraModel(const CameraModel&) = delete;
  CameraModel& operator=(const CameraModel&) = delete;

  // Lists the cameras and settles the look.
  rt::Task<void> setup();
  rt::Task<void> tryAgain();
  // The screen's end: a clip still held is shredded.
  void end();

  std::vector<CameraFacts> cameras;
  int cameraIndex = 0;
  std::optional<std::string> problem;  // the failed look's text
  bool denied = false, micDenied = false;
  std::optional<std::string> clip;     // a recorded clip under review
  bool failed() const { return problem.has_value(); }
  // The failed look offers its buttons only when some camera was listed.
  bool offersRetry() const { return failed() && !cameras.empty(); }

 private:
  std::shared_ptr<CameraPort> port_;
  Face face_;
  bool ended_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class CameraScreen final : public ui::StatefulElement {
 public:
  struct Props {
    bool photoOnly = false;
    std::shared_ptr<CameraPort> port;  // none: no camera is listed
  };
  explicit CameraScreen(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class CameraScreenState final : public ui::State<CameraScreen> {
 public:
  void initState() override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  CameraModel& model() { return *model_; }

 private:
  void closeForLock();
  ui::El failedLook(ui::BuildContext& ctx);
  std::unique_ptr<CameraModel> model_;
  std::function<void()> lockRelease_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Pushes the camera on the standard page route; completes with its answer.
rt::Task<std::optional<CaptureResult>> openCamera(ui::BuildContext& ctx, CameraScreen::Props props);

}  // namespace velmo::screens
