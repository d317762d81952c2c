#pragma once
// Two layout tools for screens that must look right at every window size and
// text scale:
//   - FitColumn: a column that fills its space when its content is short (so
//     flexible spaces centre it) and scrolls when it is taller, fading its
//     bottom edge and showing a small down arrow while more than 1 unit of
//     content lies below the visible part;
//   - fitPill: the text scale at which a short status text fits a pill of a
//     given width in at most two lines without breaking a word, cached.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "ui/element.h"
#include "ui/geometry.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/text.h"

namespace velmo::controls {

namespace fit {
// The arrow of FitColumn: its size and its distance from the bottom edge.
inline constexpr double kMoreArrow = 28;
inline constexpr double kMoreArrowBottom = 2;
// More than this much content below the visible part counts as more.
inline constexpr double kMoreThan = 1;
// The pill's text scale: the user's scale kept within 1.0..1.15, lowered in
// steps of 0.01 down to 19/22; every word alone within the width and the whole
// text within 2 lines. The cache is emptied when it would grow past 256 entries.
inline constexpr double kPillScaleLow = 1.0;
inline constexpr double kPillScaleHigh = 1.15;
inline constexpr double kPillScaleStep = 0.01;
inline constexpr double kPillScaleFloor = 19.0 / 22.0;
inline constexpr double kPillScaleLast = 0.8636363626363637;  // 19/22 less a billionth
inline constexpr int kPillLines = 2;
inline constexpr std::size_t kPillCacheMax = 256;
}  // namespace fit

class FitColumn final : public ui::StatefulElement {
 public:
  struct Props {
    ui::EdgeInsets padding;
    ui::CrossAxisAlignment crossAlign = ui::CrossAxisAlignment::center;
    std::vector<ui::El> children;
  };
  explicit FitColumn(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class FitColumnState final : public ui::State<FitColumn> {
 public:
  void dispose() override { *alive_ = false; }
  ui::El build(ui::BuildContext& ctx) override;
  // Whether more content lies below the visible part.
  bool more() const { return more_; }

 private:
  bool metrics(const ui::ScrollNotification& n);
  bool more_ = false;
  bool want_ = false;
  bool pending_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// ---- Pill fitting ------------------------------------------------------------------------------------------

struct PillFit {
  std::string text;
  double scale = 1;
  bool operator==(const PillFit&) const = default;
};

// The scale at which `text` fits within `width` (see fit::kPill*), for a pill
// whose font size the user scales by `userScale`.
PillFit fitPill(ui::TextDirection direction, const ui::TextStyle& style, const std::string& text, double width,
                double userScale);
// Whether `text` fits within `width` at scale s: every word (split at single
// spaces) alone no wider, the whole within 2 lines.
bool pillFitsAt(ui::TextDirection direction, const ui::TextStyle& style, const std::string& text, double width,
                double s);
// The fit cache (tests, benchmarks).
std::size_t pillFitCacheSize();
void clearPillFits();

}  // namespace velmo::controls
