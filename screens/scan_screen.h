#pragma once
// The scan page: it reads one QR code and hands its text back to the page
// that opened it, in contact mode (links beginning "velmo://"), bridge-line
// mode or device-link mode ("velmo-link:"). It draws its frame over the
// camera picture; where there is no camera (the desktop) it shows the
// no-camera card, and the camera's scanner is not built. It closes itself
// when the app locks, answering nothing.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/task.h"
#include "ui/element.h"

namespace velmo::screens {

enum class ScanMode { contact, bridges, deviceLink };

// Whether a decoded text is what the mode takes (prefix tests are
// case-sensitive; `bridges` judges bridge lines).
bool scanAccepts(ScanMode mode, const std::string& text, const std::function<bool(const std::string&)>& bridges);

// What the page asks of the rest of the program.
class ScanPort {
 public:
  virtual ~ScanPort() = default;
  // The cameras there are (none on the desktop); may fail.
  virtual rt::Task<std::vector<std::string>> cameras() = 0;
  virtual bool desktop() = 0;
};

struct ScanMetrics {
  static constexpr double frameShare = 0.7, frameMin = 220, frameMax = 320, hole = 22, mask = 0.62;
  static constexpr double arm = 26, stroke = 3;
  static constexpr double cardPad = 16, cardRadius = 16, cardAlpha = 0.72, pointAlpha = 0.65, pointRadius = 14;
  static constexpr double line = 12.5, failText = 13.5, icon = 28, side = 22, gap = 12;
  static constexpr double chevron = 24, chevronStroke = 2, torch = 22, pointEdge = 0.12, pointBorder = 0.5;
};

// The side of the scan frame for the page width: 0.7 of it, kept within 220..320.
double scanFrameSide(double width);

class ScanScreen final : public ui::StatefulElement {
 public:
  struct Props {
    ScanMode mode = ScanMode::contact;
    std::shared_ptr<ScanPort> port;
  };
  explicit ScanScreen(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

}  // namespace velmo::screens
