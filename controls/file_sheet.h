#pragma once
// The sheet a tap on a received file that is not a picture opens: the file's
// shown name, its kind and size, and one line per choice: open it with
// another application, save it, or share it (never an installer's open or
// share, and no share on the desktop). It gives the choice and touches no
// file itself; opening a received file acts on it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "controls/media_bubbles.h"
#include "media/file_kinds.h"
#include "runtime/task.h"
#include "ui/element.h"

namespace velmo::controls {

// The choices of the sheet (none is never offered: it is the dismissed sheet's answer).
using FileSheetPick = FileSheetChoice;

// The picks offered for a file, in their order: open unless it is an
// installer, save always, share unless it is an installer and only outside
// the desktop program.
std::vector<FileSheetPick> fileSheetPicks(const media::FileFacts& facts);

// The kind label of the header: the extension in capitals, or "FILE".
std::string fileSheetKind(const media::FileFacts& facts);

// The sheet's body for a file of `size` bytes (none when unknown); `onPick`
// closes the sheet with the pick (the gallery and tests draw it alone).
ui::El fileSheetBody(ui::BuildContext& ctx, const media::FileFacts& facts, const std::string& name,
                     std::optional<std::int64_t> size, std::function<void(FileSheetPick)> onPick);

// Opens the sheet over ctx: the pick, or none when it was dismissed.
rt::Task<FileSheetChoice> showFileSheet(ui::BuildContext& ctx, media::FileFacts facts, std::string name,
                                        std::string path);

}  // namespace velmo::controls
