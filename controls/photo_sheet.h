#pragma once
// The photo sheet of a face (the own profile, or a contact's page): the face
// with a title and a line, then what can be done with its photo: take or
// choose one (when picking is offered, never on the desktop), pick a face
// (when asked), view the photo, and, apart in the rose look, remove it. The
// sheet only answers the choice; the caller carries it out.
#include <cstdint>
#include <optional>
#include <string>

#include "runtime/task.h"
#include "ui/element.h"

namespace velmo::controls {

struct PhotoSheetMetrics {
  static constexpr double face = 52, faceGap = 14, title = 20, line = 13, lineGap = 4, groupGap = 12, headBelow = 16;
};

enum class PhotoChoice { camera, gallery, faces, view, remove };

struct PhotoSheetAsk {
  bool pick = false;                   // offer taking and choosing a photo
  std::optional<std::int64_t> avatar;  // the face's avatar choice
  bool hasPhoto = false;               // a photo is set: offers removing (and viewing, unless look says)
  std::string line;
  std::string seed;  // the identity the face is drawn for
  std::string title;
  bool faces = false;               // offer picking a generated face
  std::optional<bool> look;         // offer viewing; none: as hasPhoto
};

// The sheet's content (golden frames and tests build it alone).
ui::El photoSheetBody(const PhotoSheetAsk& ask);

// Shows the sheet; none when it is dismissed.
rt::Task<std::optional<PhotoChoice>> showPhotoSheet(ui::BuildContext& ctx, PhotoSheetAsk ask);

}  // namespace velmo::controls
