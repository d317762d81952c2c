#pragma once
// The album viewer: the pictures and videos of one album full screen, paged
// sideways (not while a picture is zoomed), a picture zoomed as in the
// single-picture viewer, a video played in place, closed by a vertical drag,
// its close button or Escape. A top bar holds the close button and the
// counter ("2 of 5", read out as it changes); on the desktop, with two items
// or more, arrows at the sides and the arrow keys step through the items
// (mirrored in right-to-left text). The page on screen flies to and from its
// cell in the conversation's grid. Window secrecy is on while it is open when
// the caller asks for it and always when the album holds a video.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/viewer_parts.h"
#include "runtime/task.h"
#include "ui/animation.h"
#include "ui/element.h"
#include "ui/page_view.h"
#include "ui/zoom_view.h"

namespace velmo::controls {

struct AlbumItem {
  std::string path;
  bool video = false;
  bool operator==(const AlbumItem&) const = default;
};

class AlbumViewer final : public ui::StatefulElement {
 public:
  struct Props {
    std::vector<AlbumItem> items;  // at least one
    int start = 0;                 // within the list
    ui::Anim route;
    bool hero = true;  // the page on screen flies to and from its cell
  };
  explicit AlbumViewer(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class AlbumViewerState final : public ui::State<AlbumViewer> {
 public:
  void initState() override;
  void didUpdateElement(const AlbumViewer& old) override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;

  int at();
  bool zoomed() const { return zoomed_; }
  bool chromeShown() const { return chromeShown_; }
  bool closing() const { return closing_; }
  const DismissDrag& drag() const { return drag_; }
  // Moves by a number of pages (nothing beyond the ends or before the pages are laid out).
  void step(int delta);
  void close();
  void dragUpdate(double dy);
  void dragEnd(double velocity);
  // A picture page's zoom changed.
  void zoom(bool z);

 private:
  ui::PageController& pages();
  ui::El page(ui::BuildContext& ctx, int i);
  ui::El top(ui::BuildContext& ctx, double x);
  ui::El sides(ui::BuildContext& ctx, double x);
  bool key(const ui::KeyEvent& e);
  void pageChanged(int i);
  void listenRoute();
  std::unique_ptr<ui::PageController> pages_;
  std::optional<int> at_;
  bool zoomed_ = false;
  bool chromeShown_ = true;
  bool closing_ = false;
  DismissDrag drag_;
  std::unique_ptr<DragSettle> settle_;
  rt::ListenerHandle route_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// One picture of an album.
class PhotoPage final : public ui::StatefulElement {
 public:
  struct Props {
    std::string path;
    std::function<void(bool)> onZoom;
    std::function<void()> onTap;  // a single tap while not zoomed
  };
  explicit PhotoPage(Props p) : props(std::move(p)) {}
  Props props;
  std::unique_ptr<ui::StateBase> createState() const override;
};

class PhotoPageState final : public ui::State<PhotoPage> {
 public:
  void initState() override;
  void dispose() override;
  ui::El build(ui::BuildContext& ctx) override;
  bool zoomed() const { return zoom_->zoomed(); }
  ui::TransformationController& matrix() { return matrix_; }
  void tap();
  void doubleTap();

 private:
  ui::TransformationController matrix_{ui::Matrix()};
  ui::GlobalKey viewerKey_{"album photo"};
  std::unique_ptr<ZoomSteps> zoom_;
};

// Opens the album at an item (clamped to the list); completes when it has
// closed, or at once when the list is empty or another album is being
// prepared.
rt::Task<void> openAlbum(ui::BuildContext& ctx, std::vector<AlbumItem> items, int start, bool secure = false);

// One member of an album held now: its stored file (none while it is on its
// way) and whether that file is a video.
struct AlbumMember {
  std::optional<std::string> path;
  bool video = false;
};

// An album's grid `width` wide whose tap opens the album viewer at the tapped
// item among the stored ones (secret when `secure`); a member not yet stored
// opens nothing.
ui::El albumOpener(std::vector<AlbumMember> members, double width, bool secure);

// Whether an album is being prepared now (tests).
bool albumOpening();

}  // namespace velmo::controls
