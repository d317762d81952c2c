#pragma once
// One selectable contact in a pick list: the face inside a ring that shows
// the pick, the name (or the id alone, in monospace), an optional note and a
// round mark with a check at the end. The list owns the selection; for
// screen readers the row is one button named by the shown name, with the note
// as its value and the pick as its selected state.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ui/element.h"

namespace velmo::controls {

struct PickRowMetrics {
  static constexpr double face = 38, ring = 2, ringWidth = 1.6, gap = 14, mark = 22, markBorder = 1.4, check = 14;
  static constexpr double pickedScale = 1.1, checkFrom = 0.3, press = 0.98, noteGap = 2;
  static constexpr double nameSize = 14, idSize = 10, idAloneSize = 12, noteSize = 12, noteHeight = 1.3;
  static constexpr int ringMs = 180, scaleMs = 300, markMs = 160, checkFadeMs = 140;
};

// The contact as the chat list knows it.
struct PickContact {
  std::string id;
  std::optional<std::string> nickname;
  std::string faceKey;
  std::optional<std::int64_t> avatar;
};

class ContactPickRow final : public ui::StatelessElement {
 public:
  struct Props {
    PickContact contact;
    bool picked = false;
    std::function<void()> onTap;
    std::optional<std::string> note;
  };
  explicit ContactPickRow(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
  // The shown name: the nickname, else the id.
  static std::string shownName(const PickContact& c);
};

}  // namespace velmo::controls
