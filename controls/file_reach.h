#pragma once
// The small pill under the user's own file message in a group: how many
// members have the file, or, once the send has settled with losses, how many
// did not get it.
#include <cstdint>
#include <string>

#include "ui/element.h"

namespace velmo::loc {
class AppLocalizations;
}

namespace velmo::controls {

struct FileReachMetrics {
  static constexpr double textSize = 10;
  static constexpr double letter = 0.5;
  static constexpr double padH = 9;
  static constexpr double padV = 3;
  static constexpr int changeMs = 220;
  static constexpr double radius = 999;  // fully rounded
  static constexpr double roseFill = 0.16;
};

// Settled with losses: at least one gave up and have plus gave up reach of.
bool fileReachSettledWithLosses(std::int64_t have, std::int64_t of, std::int64_t gaveUp);
std::string fileReachWords(const loc::AppLocalizations& l, std::int64_t have, std::int64_t of, std::int64_t gaveUp);

class FileReachPill final : public ui::StatelessElement {
 public:
  FileReachPill(std::int64_t have, std::int64_t of, std::int64_t gaveUp) : have_(have), of_(of), gaveUp_(gaveUp) {}
  ui::El build(ui::BuildContext& ctx) const override;

 private:
  std::int64_t have_, of_, gaveUp_;
};

}  // namespace velmo::controls
