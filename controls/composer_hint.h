#pragma once
// Small parts of the composers and bubbles that decide how text is placed:
// keyboardDown puts the on-screen keyboard away before a menu opens over a
// message, and writtenStart aligns a message body at the start side of its
// own writing direction.
#include <functional>
#include <string_view>

#include "runtime/task.h"
#include "ui/element.h"

namespace velmo::controls {

// Takes the focus away from the focused field; when an on-screen keyboard
// takes space at the bottom of the view, waits frame by frame (at most 40)
// until it has gone, then one frame more. Without a keyboard (the desktop)
// it ends at once. It also ends when alive (when given) answers false.
rt::Task<void> keyboardDown(ui::BuildContext& ctx, std::function<bool()> alive = {});

// The body aligned at the centre of the start side of the text's writing
// direction (its first letter's); of the layout's start side when the text
// has no letter.
ui::El writtenStart(std::string_view text, ui::El body);

}  // namespace velmo::controls
