#pragma once
// The wallpaper sheet: every chat atmosphere as a round swatch in three
// groups (moods, gradients, patterns), the optional swatch that makes a chat
// follow the default wallpaper again, the button that asks for a photo
// instead, and "Keep it". It stores nothing: each tap on a swatch is handed to
// the preview actions, and closing answers what was chosen. Interface thread.
#include <functional>
#include <optional>
#include <vector>

#include "controls/atmosphere.h"
#include "runtime/task.h"
#include "ui/element.h"

namespace velmo::screens {

struct WallpaperSheetMetrics {
  static constexpr double side = 20, bottom = 16, title = 18, line = 12, headTop = 10, headGap = 8;
  static constexpr double swatchBox = 54, face = 46, labelGap = 4, labelSize = 9.5, cellLeast = 62;
  static constexpr double swatchGap = 16, runGap = 8, ring = 1.5, hairline = 0.5, badge = 17, check = 11;
  static constexpr double iconSize = 17, photoHeight = 44, photoRadius = 12, photoIcon = 18, photoGap = 10;
  static constexpr double keepGap = 12, keepHeight = 46, keepRadius = 14, keepText = 14, pressed = 0.92;
  static constexpr double moodMix = 0.55, moodLight = 0.12, tintStrong = 0.55, tintMid = 0.35, tintEnd = 0.5;
};

// What the sheet closed with.
struct WallpaperChoice {
  enum class Kind { atmosphere, followDefault, fromPhotos };
  Kind kind = Kind::atmosphere;
  controls::Atmo atmo = controls::Atmo::none;  // for an atmosphere
  bool operator==(const WallpaperChoice&) const = default;
};

struct WallpaperSheetOptions {
  controls::Atmo current = controls::Atmo::none;
  bool photoInUse = false;
  bool allowDefault = false;
  bool followsDefault = false;
  std::function<void(controls::Atmo)> onPreview;
  std::function<void()> onPreviewDefault;
};

// The groups in their order: the moods (after the default swatch, marked by
// none, and the plain backdrop), the gradients and the patterns.
struct WallpaperGroups {
  std::vector<std::optional<controls::Atmo>> moods;  // an empty entry is the default swatch
  std::vector<controls::Atmo> gradients, patterns;
};
WallpaperGroups wallpaperGroups(bool allowDefault);

// What is selected when the sheet opens: the default swatch (followsDefault
// and allowDefault), nothing when a photo is in use, else the current
// atmosphere.
std::optional<WallpaperChoice> wallpaperFirstPick(const WallpaperSheetOptions& o);

// The sheet's content. It closes its sheet with the answer ("Keep it" with
// nothing selected answers none), or hands it to `close` when one is given.
class WallpaperPicker final : public ui::StatefulElement {
 public:
  struct Props {
    WallpaperSheetOptions options;
    std::function<void(std::optional<WallpaperChoice>)> close;
  };
  explicit WallpaperPicker(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

// Opens the sheet; completes when it closes, with none when dismissed.
rt::Task<std::optional<WallpaperChoice>> showWallpaperSheet(ui::BuildContext& ctx, WallpaperSheetOptions options);

}  // namespace velmo::screens
