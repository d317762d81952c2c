#pragma once
// Files dragged in from other programs: the "text/uri-list" data of a drag
// turned into local paths, drop targets (elements that see a drag enter, move
// over and leave them, may take or refuse it, and receive the drop), and the
// drag session of a view that the host feeds with the desktop's drag events.
//
// Dropped paths are only names: nothing here opens, reads or runs them.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/element.h"
#include "ui/geometry.h"
#include "ui/render.h"

namespace velmo::ui {

class View;

// The MIME type of a file drag.
inline constexpr const char* kUriListType = "text/uri-list";

// The local path of one "file:" URI, or none: the host must be empty or
// "localhost", the path absolute, every escape two hex digits, and the decoded
// path valid UTF-8 without NUL bytes or escaped slashes; a query or fragment is
// refused. "file:///a%20b", "file://localhost/a b" and "file:/a" are accepted.
std::optional<std::string> pathFromFileUri(std::string_view uri);

struct UriListPaths {
  std::vector<std::string> paths;  // in the order of the list
  std::size_t refused = 0;         // entries that named no local file
};
// A "text/uri-list" text: one URI a line (CR LF or LF), blank lines and lines
// starting with "#" skipped, white space around an entry ignored.
UriListPaths pathsFromUriList(std::string_view text);

// What a drag offers a target.
struct DropOffer {
  std::vector<std::string> paths;
  Offset position;       // window coordinates
  Offset localPosition;  // the target's own coordinates
};

// Takes drags of files over its child. Only enabled targets see drags; the
// deepest target under the pointer that takes the drag holds it, and a target
// that refused is not asked again until the pointer has left it.
class DropTarget final : public SingleChildRenderElement {
 public:
  struct Props {
    El child;
    bool enabled = true;
    // A drag came over the target: answers whether it takes it (none: takes it).
    std::function<bool(const DropOffer&)> onEnter;
    // The drag it holds moved.
    std::function<void(const DropOffer&)> onOver;
    // The drag it held left it (moved away, ended without a drop, or the
    // target was disabled); also before a drop.
    std::function<void()> onLeave;
    // The drag it held was dropped on it.
    std::function<void(const DropOffer&)> onDrop;
  };
  explicit DropTarget(Props p) : props(std::move(p)) {}
  Props props;
  const El& child() const override { return props.child; }
  std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override;
  void updateRenderObject(BuildContext&, RenderObject& ro) const override;
};

class RenderDropTarget;

// The drag of one view: the host reports where a drag is and what it offers,
// and the session tells the targets. A session may outlive the targets it
// has seen.
class DropSession {
 public:
  explicit DropSession(View& view);
  ~DropSession();
  DropSession(const DropSession&) = delete;
  DropSession& operator=(const DropSession&) = delete;

  // A drag offering `paths` is at `position`: answers whether a target holds it
  // there (an offer without paths is taken by no one).
  bool over(Offset position, const std::vector<std::string>& paths);
  // The drag left the view or ended without a drop.
  void leave();
  // The drag was dropped at `position`: answers whether a target took it.
  bool drop(Offset position, const std::vector<std::string>& paths);
  // A target holds the drag now.
  bool held() const;

 private:
  struct Seen;
  std::vector<RenderDropTarget*> targetsAt(Offset position, std::vector<Matrix>* toLocal);
  View& view_;
  std::unique_ptr<Seen> seen_;
};

}  // namespace velmo::ui

typedef struct _GtkWidget GtkWidget;

namespace velmo::ui {

// The drag session that the GTK host feeds for its drawing area (none for
// other widgets).
DropSession* gtkDropSession(GtkWidget* drawingArea);

}  // namespace velmo::ui
