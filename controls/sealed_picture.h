#pragma once
// SealedPicture: the view of every stored picture. It draws the picture with
// its blur placeholder underneath and fades it in with its first decoded
// frame (at once when the frame came from the cache, or under reduced
// motion); shows the arriving placeholder while a history copy still brings
// the file; shows the caller's error view when the file does not decode or its
// path does not resolve inside the open container's folders; and while
// pictures are shut keeps its last size and draws nothing.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/element.h"
#include "ui/images.h"
#include "ui/layout.h"

namespace velmo::controls {

// Opacity 1 when shown, else 0, eased over the picture fade (at once when still).
class PictureFade final : public ui::StatelessElement {
 public:
  struct Props {
    bool shown = false;
    bool still = false;
    ui::El child;
  };
  explicit PictureFade(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

class SealedPicture final : public ui::StatefulElement {
 public:
  struct Props {
    std::string path;      // the stored file (stored or absolute form)
    ui::SourcePtr image;   // normally mediaImage of the resolved path; none: only the ground
    ui::BoxFit fit = ui::BoxFit::cover;
    bool shaped = false;   // take the placeholder's proportions
    std::optional<int> maxPx;  // caps the natural width when shaped
    std::optional<ui::Color> background;  // none: the palette's surface2
    ui::FilterQuality quality = ui::FilterQuality::medium;
    std::string label;
    std::function<ui::El(ui::BuildContext&, const std::string& error)> onError;
    std::function<ui::El(ui::El)> frame;  // wraps what is shown
    bool keepShrunk = false;  // see ui::Image::Props::keepShrunk
  };
  explicit SealedPicture(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

// The absolute path of a stored picture when it resolves inside the open
// container's folders; none for any other path.
std::optional<std::string> storedPicturePath(const std::string& path);

}  // namespace velmo::controls
