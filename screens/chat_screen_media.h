#pragma once
// The pictures and videos of the one-to-one chat: an album is drawn once, as
// its grid, on its first present member (the other members draw nothing);
// a lone video as its poster bubble. A tap opens the album viewer at the
// item (secret when the message was sent protected; always while it holds a
// video) or the video viewer.
#include <optional>

#include "screens/chat_screen_rows.h"
#include "ui/element.h"

namespace velmo::screens::chat {

struct ChatMediaMetrics {
  static constexpr double width = 260;  // the media faces' width
};

// Whether a row's file is a video (by its name).
bool isVideoRow(const Msg& r);

// The face of a picture or video row at the bubble width `width`; none for
// any other row (it draws as text).
std::optional<ui::El> chatMediaFace(const MsgPtr& row, const MsgList& rows, double width);

}  // namespace velmo::screens::chat
