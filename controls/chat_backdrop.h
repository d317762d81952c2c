#pragma once
// The element chat screens place behind their message list: the chat's
// wallpaper photo when its wall has one, else the atmosphere wash keyed by its
// atmosphere, else an empty layer keyed "none"; a change of layer cross-fades
// over 260 ms (at once under reduced motion), through the toolkit's switcher.
//
// The photo layer reads the photo's pixel size and its 8 × 8 colour samples
// off the interface thread, lays the ink veil over it (0.6 until the samples
// are known; veilFor's choice after, its changes over 200 ms) and shows the
// picture decoded once per chat and screen size, cover fit, keeping the old
// frame while a new one decodes. Reading and decoding pictures belong to the
// media and viewer layers: they reach this one through the WallPhotos port.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/atmosphere.h"
#include "runtime/not_yet.h"
#include "runtime/task.h"
#include "ui/element.h"

namespace velmo::controls {

using PhotoBytes = std::vector<std::uint8_t>;

// A chat's background setting: its atmosphere and its wallpaper photo (the
// encoded picture; none when the chat has no photo). Equal walls hold the very
// same photo object; sameAs also takes separate photos of equal bytes as the
// same backdrop (a reload that changed nothing needs no redraw).
struct ChatWall {
  Atmo atmo = Atmo::none;
  std::shared_ptr<const PhotoBytes> photo;
  bool operator==(const ChatWall&) const = default;
  bool sameAs(const ChatWall& other) const;
};

// A picture's size in pixels.
struct PhotoSize {
  int width = 0, height = 0;
  bool operator==(const PhotoSize&) const = default;
};

// The veil's opacity while a photo's colours are not known, and its range.
inline constexpr double kVeilUnknown = 0.6;
inline constexpr double kVeilLeast = 0.4;
inline constexpr double kVeilMost = 0.86;

// The opacity of the base colour laid over a photo with these colour samples
// so that text stays readable: the least in 0.4 .. 0.86 at which the photo's
// dark part (light palette) mixed with the base reaches a relative luminance
// of 0.55, or its light part (dark palette) stays at 0.06 or below; 0.86 when
// even that is not enough, 0.6 without samples.
double veilFor(const std::optional<std::vector<Color>>& samples, Color base, bool light);

// What the backdrop asks of the media and viewer layers.
class WallPhotos {
 public:
  virtual ~WallPhotos() = default;
  // The photo decoded to 8 × 8 pixels: 64 opaque colours, row by row; none
  // when it cannot be decoded. Runs off the interface thread.
  virtual rt::Task<std::optional<std::vector<Color>>> photoSamples(std::shared_ptr<const PhotoBytes> photo) = 0;
  // The photo's size in pixels; none when it cannot be read. Off the interface thread.
  virtual rt::Task<std::optional<PhotoSize>> photoSize(std::shared_ptr<const PhotoBytes> photo) = 0;
  // The opacity of the ink veil over a photo of these colours (0.6 without samples).
  virtual double veilFor(const std::optional<std::vector<Color>>& samples, Color ink, bool light) = 0;
  // The photo filling its box, cover fit, decoded once per key and screen size
  // (in physical pixels) off the interface thread, keeping the old frame while
  // a new one decodes; null when nothing can be shown.
  virtual ui::El wallPicture(const std::string& memoKey, std::shared_ptr<const PhotoBytes> photo, PhotoSize size,
                             ui::Size screenPx) = 0;
};

// The stand-in until the media and viewer layers serve the port: no samples,
// no size, no picture (a wall with a photo shows the ink veil at 0.6 over the
// page ground); the veil is the one above.
class NotYetWallPhotos final : public WallPhotos, public rt::NotYet {
 public:
  NotYetWallPhotos() : rt::NotYet("WallPhotos") {}
  rt::Task<std::optional<std::vector<Color>>> photoSamples(std::shared_ptr<const PhotoBytes>) override;
  rt::Task<std::optional<PhotoSize>> photoSize(std::shared_ptr<const PhotoBytes>) override;
  double veilFor(const std::optional<std::vector<Color>>& samples, Color ink, bool light) override;
  ui::El wallPicture(const std::string&, std::shared_ptr<const PhotoBytes>, PhotoSize, ui::Size) override;
};

// The process's port (the stand-in until one is installed); installing none
// puts the stand-in back. Interface thread only.
WallPhotos& wallPhotos();
void installWallPhotos(std::shared_ptr<WallPhotos> photos);

// ---- The backdrop ------------------------------------------------------------------------------------------

class ChatBackdrop final : public ui::StatelessElement {
 public:
  struct Props {
    ChatWall wall;
    // Names the chat for the decoded-picture cache ("appearance" for the preview).
    std::string memoKey;
  };
  explicit ChatBackdrop(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

// The photo layer of a backdrop (keyed by the photo's identity in the backdrop).
class BackdropPhoto final : public ui::StatefulElement {
 public:
  struct Props {
    std::shared_ptr<const PhotoBytes> photo;
    std::string memoKey;
  };
  explicit BackdropPhoto(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class BackdropPhotoState final : public ui::State<BackdropPhoto> {
 public:
  void initState() override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  // The veil's opacity now (0.6 until the samples are known).
  double veil() const;
  const std::optional<PhotoSize>& size() const { return size_; }
  const std::optional<std::vector<Color>>& samples() const { return samples_; }

 private:
  rt::Task<void> readSize(std::shared_ptr<const PhotoBytes> photo);
  rt::Task<void> readSamples(std::shared_ptr<const PhotoBytes> photo);
  std::optional<PhotoSize> size_;
  std::optional<std::vector<Color>> samples_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmo::controls
