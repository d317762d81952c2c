#pragma once
// The card of one pinned message in the pins sheet: an accent stripe along
// its start edge, the author's face and name with the pin's date, the preview
// (the sticker's line, or at most three lines) beside a 52-pixel thumbnail of
// the picture when there is one, and the two text actions Jump and Unpin.
// The entry the conversation screens describe a pin with, its preview text,
// the date line and the text action live here too.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ui/element.h"

namespace velmo::controls {

// One pinned message as shown.
struct PinEntry {
  std::string msgUid;
  std::string author;     // the name shown ("You" for own messages)
  std::string authorId;   // whose face to draw; a developers chat id draws the developers' face
  std::optional<std::int64_t> face;  // the author's avatar choice
  std::int64_t time = 0;  // when it was written (ms since the epoch)
  std::string text;
  std::optional<std::string> mediaPath;
  std::optional<std::string> fileName;
  std::optional<std::string> sticker;  // the message's sticker value
  bool operator==(const PinEntry&) const = default;
};

// The line a card shows for a message that is not a sticker: the sticker
// word, the trimmed text, the photo word, the voice word, the file name, or
// the word for a message with nothing to show.
std::string pinPreview(const PinEntry& e);

// The date line of a pin: "Today · " and the time for today, else the day
// and month (with the year only in another year), " · " and the time.
std::string pinDate(std::int64_t timeMs, std::optional<std::int64_t> nowMs = std::nullopt);

// A text action: the label in the accent's text colour when `accent`, with a
// little room around it that belongs to its tappable area; no press motion.
class PinAction final : public ui::StatelessElement {
 public:
  struct Props {
    std::string label;
    bool accent = false;
    std::function<void()> onTap;
  };
  explicit PinAction(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

class PinCard final : public ui::StatelessElement {
 public:
  struct Props {
    PinEntry entry;
    std::function<void()> onJump, onUnpin;
    ui::El avatar;       // the author's face; the generated face of authorId when null
    ui::El stickerLine;  // the sticker's line when the sticker reads as one, else null
    ui::El picture;      // the stored picture covering the thumbnail, null while it cannot be shown
  };
  explicit PinCard(Props p) : props(std::move(p)) {}
  Props props;
  ui::El build(ui::BuildContext& ctx) const override;
};

}  // namespace velmo::controls
