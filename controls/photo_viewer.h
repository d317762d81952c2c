#pragma once
// The single-picture viewer: one picture full screen over the page that
// opened it, zoomed by a pinch or the wheel (1 to 4 times) and by a double
// tap (2.5 times about the tapped point, or back), panned while zoomed,
// closed by a tap (which first zooms back when zoomed) or a vertical drag.
// The picture flies from where it was tapped with its corners squaring on
// the way in. A stored picture is drawn through the stored-picture view (its
// blur, and nothing while the lock shuts pictures); a picture held in memory
// is drawn as it is. Window secrecy, when the caller asks for it, lasts as
// long as the viewer's page.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "controls/viewer_parts.h"
#include "runtime/task.h"
#include "ui/animation.h"
#include "ui/element.h"
#include "ui/images.h"
#include "ui/zoom_view.h"

namespace velmo::controls {

// A stored picture's file and the width it is decoded at (device pixels).
struct PhotoMedia {
  std::string path;
  int width = 0;
};

// The flight tag of a picture opened from a place ("chat", "notes", "gallery").
std::string photoHeroTag(const std::string& path, const std::string& from);

// What flies: the image filling its box (the previous frame kept while a new
// one decodes), its corners from `radius` at 0 to square at 1.
ui::El photoFlight(const ui::Anim& animation, ui::SourcePtr image, double radius);

class PhotoViewer final : public ui::StatefulElement {
 public:
  struct Props {
    ui::SourcePtr image;
    std::optional<PhotoMedia> media;
    std::string tag;  // empty: no flight
    double radius = 0;
    ui::Anim route;
  };
  explicit PhotoViewer(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class PhotoViewerState final : public ui::State<PhotoViewer> {
 public:
  void initState() override;
  void didUpdateElement(const PhotoViewer& old) override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;

  bool zoomed() const { return zoom_->zoomed(); }
  bool closing() const { return closing_; }
  const DismissDrag& drag() const { return drag_; }
  ui::TransformationController& matrix() { return matrix_; }
  void tap();
  void doubleTap();
  void dragUpdate(double dy);
  void dragEnd(double velocity);
  void close();

 private:
  void listenRoute();
  ui::TransformationController matrix_{ui::Matrix()};
  ui::GlobalKey viewerKey_{"photo viewer"};
  std::unique_ptr<ZoomSteps> zoom_;
  std::unique_ptr<DragSettle> settle_;
  DismissDrag drag_;
  bool closing_ = false;
  rt::ListenerHandle route_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Opens a picture held as a source; completes when the viewer has closed, or
// at once when another picture is being prepared. `label` is read by screen
// readers (the page is then an image).
rt::Task<void> openPhotoImage(ui::BuildContext& ctx, ui::SourcePtr image, bool secure, std::string tag, double radius,
                              std::string label = {}, std::optional<PhotoMedia> media = std::nullopt);

// Opens a stored picture by its path, decoded at twice the screen's width.
rt::Task<void> openPhoto(ui::BuildContext& ctx, std::string path, double radius = 0, bool secure = false,
                         std::string tag = {});

// Whether a viewer is being prepared now (tests).
bool photoOpening();

}  // namespace velmo::controls
