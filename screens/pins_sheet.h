#pragma once
// The pinned-messages sheet the conversation screens open: one card per
// pinned message with Jump and Unpin, the count of pins out of 50, and the
// empty text. The sheet knows nothing of chats: the screen that opens it
// passes the loader and the two actions. It loads once when it opens and
// again after each unpin.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "controls/pin_card.h"
#include "runtime/task.h"
#include "ui/element.h"

namespace velmo::screens {

using PinsLoad = std::function<rt::Task<std::vector<controls::PinEntry>>()>;
using PinJump = std::function<void(const controls::PinEntry&)>;
using PinUnpin = std::function<rt::Task<void>(const controls::PinEntry&)>;

// What other subsystems draw on the cards; each may be empty (the
// generated face, the preview text, the empty thumbnail).
struct PinLooks {
  std::function<ui::El(const controls::PinEntry&)> avatar;
  std::function<ui::El(const std::string& sticker)> stickerLine;
  std::function<ui::El(const std::string& mediaPath, double side)> picture;
};

// The most pins a chat keeps, as the count shows it.
inline constexpr int kPinsMost = 50;
// The sheet's most height, as a share of the screen's.
inline constexpr double kPinsSheetShare = 0.78;

class PinsSheet final : public ui::StatefulElement {
 public:
  struct Props {
    PinsLoad load;
    PinJump onJump;
    PinUnpin onUnpin;
    PinLooks looks;
  };
  explicit PinsSheet(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

// Opens the standard sheet with the pins; completes when it has closed. A
// jump closes the sheet before the conversation moves.
rt::Task<void> showPinsSheet(ui::BuildContext& ctx, PinsLoad load, PinJump onJump, PinUnpin onUnpin,
                             PinLooks looks = {});

}  // namespace velmo::screens
