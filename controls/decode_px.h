#pragma once
// How large stored pictures are decoded and how wide a photo bubble may be:
// pictures are decoded at the width at which they are drawn, in device pixels.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/db/container.h"
#include "controls/blur_painter.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
#include "ui/element.h"
#include "ui/images.h"
#include "vault/pictures.h"

namespace velmo::controls {

// A stored picture's blur placeholder as the views need it: the picture's
// size in pixels and the lattice the blur painter draws.
struct PictureBlur {
  int width = 0, height = 0;
  std::shared_ptr<const BlurMesh> mesh;
};

// What the stored-picture views need of the lock, the media layer and the
// history copy (filled by the composition root). Interface thread.
class PictureLinks {
 public:
  virtual ~PictureLinks() = default;
  // True while the app lock hides pictures.
  virtual rt::ValueNotifier<bool>& shut() = 0;
  virtual std::optional<PictureBlur> blurNow(const std::string& path) = 0;
  virtual void makeBlurSoon(const std::string& path) = 0;
  // A decode's outcome for the desktop trace (none: it decoded).
  virtual void traceDecode(const std::string& path, const std::optional<std::string>& error) = 0;
  // The open container whose chat files may be drawn (none: no file may).
  virtual std::optional<db::WremContainer> container() = 0;
  // Whether a running history copy still brings the file, and its changes.
  virtual bool coming(const std::string& path) = 0;
  virtual rt::Notifier& comingChanged() = 0;
  // The placeholder of a file still arriving.
  virtual ui::El arriving() = 0;
};
// The process's links; until the composition root fills them, a stand-in
// that says so and keeps pictures shut (nothing stored is read or drawn).
std::shared_ptr<PictureLinks>& pictureLinks();

// The widest picture bubble: 78 % of the screen's logical width, at most 420.
double photoMaxWidthFor(double screenWidth);
double photoMaxWidth(ui::BuildContext& ctx);

// A logical size in device pixels, rounded up.
int decodePxAt(double logical, double devicePixelRatio);
int decodePx(ui::BuildContext& ctx, double logical);

// The screen's width in device pixels times `times`, rounded up.
int screenPxAt(double screenWidth, double devicePixelRatio, double times = 1);
int screenPx(ui::BuildContext& ctx, double times = 1);

// A stored file read through the file layer, decoded to at most `width`
// device pixels wide, never enlarged. Equal path and width share one frame.
ui::SourcePtr mediaImage(const std::string& path, int width);

// The pixel size of an encoded picture from its header, without decoding it;
// none when the bytes are no picture.
rt::Task<std::optional<ui::Size>> photoSize(std::shared_ptr<const std::vector<std::uint8_t>> bytes);

// The blur kept for a stored picture now, as the views draw it (none when
// none is kept; never starts work).
std::optional<PictureBlur> storedBlurNow(const std::string& path);

// The media layer's decoder as the toolkit's picture codec (what the
// program installs into ui::pictureCodec()).
ui::PictureCodec mediaPictureCodec();

// The toolkit's decoded-picture cache as the picture lock sees it.
class ToolkitPictureCache final : public vault::PictureCache {
 public:
  std::int64_t maxBytes() const override { return ui::imageCache().maxBytes(); }
  void setMaxBytes(std::int64_t n) override { ui::imageCache().setMaxBytes(n); }
  void clear() override { ui::imageCache().clear(); }
  void clearLiveImages() override { ui::imageCache().clearLiveImages(); }
  std::int64_t entries() const override { return ui::imageCache().entries(); }
  std::int64_t bytes() const override { return ui::imageCache().bytes(); }
  std::int64_t liveImages() const override { return ui::imageCache().liveImages(); }
  std::int64_t pendingImages() const override { return ui::imageCache().pendingImages(); }
};

}  // namespace velmo::controls
