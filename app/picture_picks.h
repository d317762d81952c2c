#pragma once
// One picture picked by the user: the desktop file picker with the picture
// filter, asked inside the app lock's hold (leaving for the picker does not
// lock the application; a container switch meanwhile raises
// vault::LockDropped). The desktop hands the file where it lies: it is read
// through the file layer and never shredded (only picker copies in the
// private temporary folder are).
#include <cstdint>
#include <optional>
#include <vector>

#include "media/picks.h"
#include "runtime/task.h"

namespace velmo::app {

// None when nothing was picked.
rt::Task<std::optional<media::PickerFile>> pickOnePicture();
// The picked file's bytes, read on a worker that sees the file layer.
rt::Task<std::vector<std::uint8_t>> readPickedPicture(media::PickerFile file);

}  // namespace velmo::app
