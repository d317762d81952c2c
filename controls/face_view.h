#pragma once
// A face's stored photo, full screen: `faceOpens` tells whether the photo
// store holds a picture for a face key (callers hide the action otherwise),
// and `openFace` shows it, decoded to fit 512 × 512 pixels, with the window
// kept secret (no screen capture) for exactly as long as the face page is
// open, also when opening fails. One face page at a time; a face key without
// a photo opens nothing.
//
// The program installs the window's secrecy count and the viewer through
// FaceViewPort; until it does, the stand-in traces once, keeps no secrecy and
// shows the plain face page.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/not_yet.h"
#include "runtime/task.h"
#include "ui/element.h"
#include "ui/images.h"
#include "ui/navigator.h"

namespace velmo::controls {

struct FaceViewMetrics {
  static constexpr int decodePx = 512;
  static constexpr int inMs = 280, outMs = 240;
  static constexpr double side = 24;
};

// How a face opens: the label read to screen readers, the hero tag it flies
// from (none: no flight) and the corner radius at the start of the flight.
struct FaceOpen {
  std::string label;
  std::string tag;
  double radius = 0;
};

class FaceViewPort {
 public:
  virtual ~FaceViewPort() = default;
  // One holder more (true) or less (false) of the window's secrecy.
  virtual void forceSecure(bool on) = 0;
  // Shows the decoded photo full screen; completes when it is closed.
  virtual rt::Task<void> openImage(ui::BuildContext& ctx, ui::SourcePtr image, FaceOpen how) = 0;
};

class NotYetFaceView final : public FaceViewPort, public rt::NotYet {
 public:
  NotYetFaceView() : rt::NotYet("FaceView") {}
  void forceSecure(bool on) override;
  // The plain face page.
  rt::Task<void> openImage(ui::BuildContext& ctx, ui::SourcePtr image, FaceOpen how) override;
};

FaceViewPort& faceViewPort();
// Installs the port (null puts the stand-in back).
void installFaceViewPort(std::shared_ptr<FaceViewPort> port);

// The photo bytes decoded to fit a square of px pixels (the longer side px).
ui::SourcePtr photoImage(std::shared_ptr<const std::vector<std::uint8_t>> bytes, int px);

// The photo store holds a picture for the face key.
bool faceOpens(const std::string& faceKey);

// Opens the face's photo; completes when it is closed, or at once when there
// is none (or a face page is already open).
rt::Task<void> openFace(ui::BuildContext& ctx, std::string faceKey, std::string label, std::string tag = {},
                        double radius = 0);

// Whether a face page is open (the secrecy it holds lasts exactly as long).
bool facePageOpen();

// The plain face page: the photo contained on the dark ground, in a hero of
// the tag; a tap or Escape closes it.
ui::RoutePtr facePageRoute(ui::SourcePtr image, FaceOpen how);

}  // namespace velmo::controls
