#pragma once
// The update card among the status cards of the chat list: it offers a newer
// version of the application (opened through its left part, put away for
// that version through its close button), with the update mark: a disc in
// which the download arrow falls into its tray twice on its first showing.
#include <functional>
#include <memory>
#include <string>

#include "controls/theme_colors.h"
#include "ui/animation.h"
#include "ui/element.h"

namespace velmo::controls {

// The card's sizes.
struct UpdateMetrics {
  static constexpr double side = 16;     // the card's margins at the sides
  static constexpr double above = 10;    // and above it
  static constexpr double radius = 16;
  static constexpr double border = 1;
  static constexpr double borderAlpha = 0.32;
  static constexpr double washFrom = 0.16;  // the gradient: green at 16 % (top start) to 5 % (bottom end)
  static constexpr double washTo = 0.05;
  static constexpr double pressScale = 0.98;      // the offer
  static constexpr double closePressScale = 0.85;  // "not now"
  // The offer's inner space: 14 at the start, 12 above and below, 4 at the end.
  static constexpr double padStart = 14, padBlock = 12, padEnd = 4;
  static constexpr double markGap = 12;
  static constexpr double titleSize = 14.5;
  static constexpr double lineGap = 3;
  static constexpr double lineSize = 13;
  static constexpr double lineHeight = 1.3;
  static constexpr double closeIcon = 18;
  static constexpr double closePad = 14;
  static constexpr double iconStroke = 2;
  // The mark: a 40 disc of its tone at 16 %.
  static constexpr double mark = 40;
  static constexpr double markAlpha = 0.16;
};

// The screen-reader label of the offer: "Update available. Velmo <version> is ready to download".
std::string updateCardLabel(const std::string& version);

class UpdateCard final : public ui::StatelessElement {
 public:
  struct Props {
    std::string version;             // the newer version's text
    std::function<void()> onOpen;    // the offer's action (the download page)
    std::function<void()> onDismiss;  // "not now"
  };
  explicit UpdateCard(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

class UpdateMark final : public ui::StatefulElement {
 public:
  struct Props {
    Color tone;
  };
  explicit UpdateMark(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class UpdateMarkState final : public ui::State<UpdateMark> {
 public:
  void initState() override;
  void didChangeDependencies() override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  // The arrow's progress: 1 is the finished arrow in its tray.
  double value() const { return c_ ? c_->value() : 1; }
  bool played() const { return played_; }

 private:
  std::shared_ptr<ui::AnimationController> c_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool played_ = false;
};

}  // namespace velmo::controls
