#pragma once
// A video message: its poster at the video's aspect (within 0.62..2.4, and
// 90..280 high), a shade, a play mark, a tag with the length and size, and the
// corner stamp; a tap runs the screen's action (the viewer). Videos play only
// in the viewer.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "media/video_facts.h"
#include "runtime/notifier.h"
#include "ui/element.h"

namespace velmo::loc {
class AppLocalizations;
}

namespace velmo::controls {

struct VideoMetrics {
  static constexpr double minAspect = 0.62;
  static constexpr double maxAspect = 2.4;
  static constexpr double minHeight = 90;
  static constexpr double maxHeight = 280;
  static constexpr double radius = 14;
  static constexpr double play = 50;
  static constexpr double playIcon = 22;
  static constexpr double inset = 8;
  static constexpr double tagSize = 10;
  static constexpr double tagPadH = 6;
  static constexpr double tagPadV = 2;
  static constexpr double tagRadius = 6;
  static constexpr double shadeTop = 0.25;
  static constexpr double shadeBottom = 0.30;
  static constexpr double playVeil = 0.45;
  static constexpr double tagVeil = 0.5;
};

// The aspect (width over height) from the facts, else the blur placeholder's
// width and height, else 16:9, clamped to 0.62..2.4.
double videoAspect(const media::VideoFacts& facts, std::optional<std::pair<int, int>> blur);
// The height at a width: the width over the aspect, clamped to 90..280.
double videoHeight(double width, double aspect);
// The tag: "…" before the first load, "Video" without a length, else the
// length; then " · " and the size when it is known.
std::string videoTagText(const loc::AppLocalizations& l, const media::VideoFacts& facts, bool loaded,
                         std::optional<std::int64_t> size);
// The video size of the tag: kilobytes rounded up below 1 MiB, else megabytes with one decimal.
std::string videoSizeText(const loc::AppLocalizations& l, std::int64_t bytes);
// The shared-element tag of a video poster ("video:" and the path).
std::string videoHeroTag(const std::string& path);

class VideoBubble final : public ui::StatefulElement {
 public:
  struct Props {
    std::string path;
    double width = 240;
    std::function<void()> onTap;
    ui::El corner;  // the time and delivery stamp, at the bottom end corner
  };
  explicit VideoBubble(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class VideoBubbleState final : public ui::State<VideoBubble> {
 public:
  void initState() override;
  void didUpdateElement(const VideoBubble& old) override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  bool loaded() const { return loaded_; }

 private:
  void load();
  media::VideoFacts facts_;
  bool loaded_ = false;
  std::optional<std::int64_t> size_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::uint64_t loads_ = 0;
  rt::ListenerHandle shut_;
  bool wasShut_ = false;
};

}  // namespace velmo::controls
