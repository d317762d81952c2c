#pragma once
// The drop zone over a whole screen: files dragged in from the file manager go
// to the owner, with a shade over the screen while a drag is over it. The
// decisions live in DropZoneState; this is the element around them. Outside the
// desktop program the zone is its child alone.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "controls/theme_colors.h"
#include "desktop/drag_in.h"
#include "ui/basic.h"

namespace velmo::desktop {

// What the platform's drop target is given: the child it wraps, whether it
// accepts drags now, and where it reports hovering (true while an enabled
// target has a drag over it, false when the drag leaves and on a drop) and a
// drop of a non-empty list of paths.
struct DropTargetProps {
  ui::El child;
  bool enabled = true;
  std::function<void(bool over)> onHover;
  std::function<void(std::vector<std::string> paths)> onDrop;
};
// The platform's drop target: by default the toolkit's, which the window's
// host feeds with the files dragged over it; tests put in their own.
std::function<ui::El(DropTargetProps)>& dropTarget();
// The toolkit's drop target over the props: it takes every drag while
// enabled, hovers from the drag's entry until it leaves or drops, and hands
// on a drop that brings at least one path.
ui::El toolkitDropTarget(DropTargetProps p);

// The single toast of the application, set by the root screen; until then a
// drop without files says nothing.
std::function<void(const std::string&)>& dropToast();

// The colours of the shade: by default the theme's, read when the look is made
// (at the zone's build); a look given above the zone wins.
struct DropShadeLook {
  ui::Color raised = controls::WremColors::surface2();
  ui::Color accent = controls::WremColors::amber();
  bool operator==(const DropShadeLook&) const = default;
};

class DragInZone final : public ui::StatefulElement {
 public:
  struct Props {
    ui::El child;
    bool enabled = true;  // the owner accepts files now
    std::function<void(std::vector<std::string>)> onFiles;
    std::function<std::string()> noFiles;  // the message of a drop without files
    // The shade's text; none (or no label) shows "Drop here to add".
    std::function<std::optional<std::string>()> label;
  };
  explicit DragInZone(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

}  // namespace velmo::desktop
