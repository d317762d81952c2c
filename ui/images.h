#pragma once
// The toolkit's images: sources that name a decoded picture (a file at a decode
// width, or bytes in memory at a fixed side), decoded on workers through the
// installed picture codec and delivered on the interface thread; one
// process-wide cache of decoded frames with a byte limit; and the Image element
// that draws a source with a fit, a filter quality and a screen-reader label.
//
//   auto src = std::make_shared<FileImage>("/data/media/in_….jpg", 920);
//   make<Image>({.source = src, .fit = BoxFit::cover, .label = "Photo"});
//
// Frames are premultiplied cairo surfaces of device pixels; their pixels are
// zero-filled when the last holder lets them go. Interface thread, except the
// loaders, which run on workers.
#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/element.h"
#include "ui/layout.h"

namespace velmo::ui {

enum class FilterQuality { none, low, medium, high };

// Decoded pixels as the codec gives them: straight RGBA, four bytes a pixel.
struct DecodedPixels {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// The picture codec the composition root installs (the media layer's decoder).
// `fit` maps the picture's own size to the wanted one; the codec never enlarges.
struct PictureCodec {
  using Fit = std::function<std::pair<int, int>(int width, int height)>;
  std::function<std::optional<DecodedPixels>(const std::uint8_t*, std::size_t, const Fit&)> decode;
  std::function<std::optional<std::pair<int, int>>(const std::uint8_t*, std::size_t)> sizeOf;
};
// None installed: every decode fails with "no picture codec" (traced once).
PictureCodec& pictureCodec();

// One decoded frame. Owns its surface; the pixels are zeroed when it goes.
class ImageFrame {
 public:
  explicit ImageFrame(cairo_surface_t* surface);
  ~ImageFrame();
  ImageFrame(const ImageFrame&) = delete;
  ImageFrame& operator=(const ImageFrame&) = delete;
  cairo_surface_t* surface() const { return surface_; }
  int width() const;
  int height() const;
  std::int64_t bytes() const;

 private:
  cairo_surface_t* surface_;
};
using FramePtr = std::shared_ptr<const ImageFrame>;

// A premultiplied frame of straight RGBA pixels (wiping them); null when empty.
FramePtr frameOfPixels(DecodedPixels& px);

// What names a decoded picture. Two sources with the same key share one frame.
class ImageSource {
 public:
  virtual ~ImageSource() = default;
  virtual std::string key() const = 0;
  // The blocking decode, run on a worker that sees the file layer; throws
  // std::runtime_error naming the kind of failure ("FileSystemError": not
  // read, "FormatError": no picture, "NotYetError": no codec installed).
  virtual std::function<FramePtr()> loader() const = 0;
};
using SourcePtr = std::shared_ptr<const ImageSource>;

// A file read through the file layer, decoded at most `width` device pixels
// wide (the height follows the picture's aspect; never enlarged).
class FileImage final : public ImageSource {
 public:
  FileImage(std::string path, int width) : path_(std::move(path)), width_(width) {}
  std::string key() const override;
  std::function<FramePtr()> loader() const override;
  const std::string& path() const { return path_; }
  int width() const { return width_; }

 private:
  std::string path_;
  int width_;
};

// Bytes in memory decoded with one side fixed (device pixels, never enlarged);
// the key is the bytes' identity, so every source made for a list is its own.
class MemoryImage final : public ImageSource {
 public:
  enum class Side { width, height };
  MemoryImage(std::shared_ptr<const std::vector<std::uint8_t>> bytes, Side side, int px);
  std::string key() const override;
  std::function<FramePtr()> loader() const override;
  const std::shared_ptr<const std::vector<std::uint8_t>>& bytes() const { return bytes_; }
  Side side() const { return side_; }
  int px() const { return px_; }

 private:
  std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
  Side side_;
  int px_;
  std::uint64_t serial_;
};

// The decode of one source: its frame once there, or its error. Listeners are
// told on the interface thread; a listener's token removes it when dropped.
class ImageStream {
 public:
  struct Listener {
    std::function<void(const FramePtr&, bool synchronous)> onFrame;
    std::function<void(const std::string& error)> onError;
  };
  using Token = std::shared_ptr<Listener>;
  const std::string& key() const { return key_; }
  const FramePtr& frame() const { return frame_; }
  const std::optional<std::string>& error() const { return error_; }
  // Adds a listener; a frame or error already there is told at once (a frame
  // told so came synchronously).
  Token listen(Listener l);
  explicit ImageStream(std::string key) : key_(std::move(key)) {}

 private:
  friend class ImageCache;
  void deliver(FramePtr f);
  void fail(std::string e);
  std::string key_;
  FramePtr frame_;
  std::optional<std::string> error_;
  std::vector<std::weak_ptr<Listener>> listeners_;
};
using StreamPtr = std::shared_ptr<ImageStream>;

// The process-wide cache of decoded frames, least recently used first out
// when the byte limit is passed. Live images are the streams handed out that
// are still held; a source resolved again while its stream lives shares it.
class ImageCache {
 public:
  static constexpr std::int64_t kDefaultMaxBytes = 104'857'600;
  StreamPtr resolve(const SourcePtr& source);
  // The cached frame of a key (touching it), or null.
  FramePtr peek(const std::string& key);
  bool evict(const std::string& key);
  void clear();            // every cached frame; decodes under way are dropped when they land
  void clearLiveImages();  // forgets the streams handed out
  std::int64_t maxBytes() const { return maxBytes_; }
  void setMaxBytes(std::int64_t n);
  std::int64_t entries() const { return static_cast<std::int64_t>(entries_.size()); }
  std::int64_t bytes() const { return bytes_; }
  std::int64_t liveImages() const;
  std::int64_t pendingImages() const { return static_cast<std::int64_t>(pending_.size()); }
  // Decodes started since the process began (tests and benchmarks).
  std::int64_t decodesStarted() const { return decodes_; }

 private:
  struct Entry {
    FramePtr frame;
    std::list<std::string>::iterator order;
  };
  void store(const std::string& key, const FramePtr& f);
  void trim();
  std::map<std::string, Entry> entries_;
  std::list<std::string> order_;  // least recently used first
  std::map<std::string, std::weak_ptr<ImageStream>> live_;
  std::map<std::string, std::weak_ptr<ImageStream>> pending_;
  std::int64_t maxBytes_ = kDefaultMaxBytes;
  std::int64_t bytes_ = 0;
  std::int64_t decodes_ = 0;
  std::uint64_t generation_ = 0;
};
ImageCache& imageCache();

// What the image shows, given to the frame builder: whether a frame is there
// and whether it came synchronously from the cache.
struct ImageShowing {
  bool shown = false;
  bool synchronous = false;
};

// Draws a source into its box. While a new source decodes the old frame stays
// (gapless), unless gapless is off. The frame builder wraps what is drawn (a
// fade, for example); the error builder gives the view of a failed decode.
class Image final : public StatefulElement {
 public:
  struct Props {
    SourcePtr source;
    BoxFit fit = BoxFit::contain;
    FilterQuality quality = FilterQuality::medium;
    std::string label;  // screen-reader label (empty: the image is not read)
    bool gapless = true;
    std::function<El(BuildContext&, El child, ImageShowing)> frameBuilder;
    std::function<El(BuildContext&, const std::string& error)> errorBuilder;
    std::function<void(const std::string& error)> onError;  // told once per failed source
    // Keep a copy shrunk to the size drawn, for a big picture drawn again and
    // again at about one size (see RenderRawImage::setKeepShrunk).
    bool keepShrunk = false;
  };
  explicit Image(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<StateBase> createState() const override;
};

// The leaf that paints a frame: sized by the constraints, keeping the frame's
// proportions when they are loose (logical size = pixels / scale).
class RenderRawImage final : public RenderBox {
 public:
  RenderRawImage(FramePtr f, BoxFit fit, FilterQuality q, double scale)
      : frame_(std::move(f)), fit_(fit), quality_(q), scale_(scale) {}
  std::string debugName() const override { return "RenderRawImage"; }
  ~RenderRawImage() override;
  void set(FramePtr f, BoxFit fit, FilterQuality q, double scale);
  // With it on, a frame drawn shrunk by more than the filter does cheaply is
  // shrunk once into a copy of the device pixels drawn, and that copy is drawn
  // while the size on the device stays within a step below it (a drag that
  // scales the picture a little, a page that slides); a larger size, or a much
  // smaller one, makes a new copy, and a frame drawn at its own size or larger
  // is drawn from itself.
  void setKeepShrunk(bool on);
  void paint(PaintContext& ctx, Offset offset) override;
  const FramePtr& frame() const { return frame_; }
  // The size of the shrunk copy held now (tests); none without one.
  std::optional<std::pair<int, int>> shrunkSize() const;

 protected:
  void performLayout() override;
  double computeMinIntrinsicWidth(double h) override { return computeMaxIntrinsicWidth(h); }
  double computeMaxIntrinsicWidth(double h) override;
  double computeMinIntrinsicHeight(double w) override { return computeMaxIntrinsicHeight(w); }
  double computeMaxIntrinsicHeight(double w) override;

 private:
  Size natural() const;
  void dropShrunk();
  FramePtr frame_;
  BoxFit fit_;
  FilterQuality quality_;
  double scale_;
  bool keepShrunk_ = false;
  cairo_surface_t* shrunk_ = nullptr;  // the copy, of the frame below
  const ImageFrame* shrunkOf_ = nullptr;
};

class RawImage final : public LeafRenderElement {
 public:
  struct Props {
    FramePtr frame;
    BoxFit fit = BoxFit::contain;
    FilterQuality quality = FilterQuality::medium;
    double scale = 1;
    bool keepShrunk = false;
  };
  explicit RawImage(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override {
    auto r = std::make_unique<RenderRawImage>(props.frame, props.fit, props.quality, props.scale);
    r->setKeepShrunk(props.keepShrunk);
    return r;
  }
  void updateRenderObject(BuildContext&, RenderObject& ro) const override {
    auto& r = static_cast<RenderRawImage&>(ro);
    r.set(props.frame, props.fit, props.quality, props.scale);
    r.setKeepShrunk(props.keepShrunk);
  }
};

}  // namespace velmo::ui
