#pragma once
// The camera service of the desktop: there is no camera to list.
#include <memory>
#include <string>
#include <vector>

#include "runtime/task.h"

namespace velmo::desktop {

struct CameraDescription {
  std::string name;
  int lensDirection = 0;
  int sensorOrientation = 0;
};

class CameraService {
 public:
  virtual ~CameraService() = default;
  virtual rt::Task<std::vector<CameraDescription>> availableCameras() = 0;
};
// The process's camera service (none until the desktop entry installs one).
std::shared_ptr<CameraService>& cameraService();

class NoCameras final : public CameraService {
 public:
  rt::Task<std::vector<CameraDescription>> availableCameras() override {
    return rt::ready(std::vector<CameraDescription>{});
  }
};

}  // namespace velmo::desktop
