#pragma once
// The empty view of a conversation or of its pictures: a softly glowing
// accent circle holding an icon, a line in italic serif under it (larger
// in the big form, which adds the line on end-to-end encryption), the whole
// fading in and rising into place once.
#include <memory>
#include <optional>
#include <string>

#include "controls/entrance.h"
#include "controls/stroke_icon.h"
#include "ui/animation.h"
#include "ui/element.h"

namespace velmo::controls {

struct EmptyViewMetrics {
  static constexpr double circle = 60;
  static constexpr double edge = 0.5;
  static constexpr double edgeAlpha = 0.3;
  static constexpr double glowAlpha = 0.18;
  static constexpr double glowBlur = 28;
  static constexpr double glowSpread = 2;
  static constexpr double icon = 25;
  static constexpr double titleGap = 20;
  static constexpr double titleSize = 20;
  static constexpr double titleSizeBig = 24;
  static constexpr double lineGap = 8;
  static constexpr double lineSize = 13;
  static constexpr double margin = 40;
  static constexpr double rise = 12;
  static constexpr int inMs = 650;
};

class EmptyConversation final : public ui::StatefulElement {
 public:
  struct Props {
    StrokePaths icon;
    std::optional<std::string> title;  // none: "Say hi."
    bool big = false;
  };
  explicit EmptyConversation(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

}  // namespace velmo::controls
