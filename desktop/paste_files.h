#pragma once
// The paste keys of a composer: Control+V (neither Alt nor Shift held) or
// Shift+Insert on a focused field inside PasteFiles stage copied files or a
// copied picture, and fall back to the field's own text paste when the
// clipboard holds neither. Outside the desktop program it is its child alone.
#include <functional>
#include <string>
#include <vector>

#include "desktop/drag_in.h"
#include "runtime/secure.h"
#include "ui/element.h"

namespace velmo::desktop {

class PasteFiles final : public ui::StatefulElement {
 public:
  struct Props {
    std::function<void(std::vector<std::string>)> onFiles;
    std::function<void(rt::SecureBytes)> onPicture;
    ui::El child;  // the composer
  };
  explicit PasteFiles(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;

  // The clipboard readers, replaceable process-wide (those of PasteRouter).
  static std::function<rt::Task<std::vector<std::string>>()>& clip() { return PasteRouter::clip(); }
  static std::function<rt::Task<std::optional<std::vector<std::uint8_t>>>()>& picture() {
    return PasteRouter::picture();
  }
};

}  // namespace velmo::desktop
