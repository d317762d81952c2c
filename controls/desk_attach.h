#pragma once
// The desktop's ways of attaching as the conversation screens reach them: a
// conversation's attach tray (files and pictures dropped or pasted wait there
// until the user sends), its strip above the composer, the drop zone over a
// screen, the composer's paste of copied files and pictures, and the open
// dialog of the pickers. The desktop start installs the real port; its
// stand-in stages nothing, draws its children alone and picks nothing.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/not_yet.h"
#include "runtime/notifier.h"
#include "runtime/secure.h"
#include "runtime/task.h"
#include "ui/element.h"

namespace velmo::controls {

enum class StagedKind { photo, video, file };

// One staged item of a tray, as the screens see it.
struct StagedItem {
  std::string path;  // its identity in the tray
  std::string name;
  std::int64_t size = 0;
  StagedKind kind = StagedKind::file;
  bool pasted = false;                 // a pasted picture, held in memory
  std::shared_ptr<const void> handle;  // the tray's own item
};

// The items of a tray send: photos and videos in order (sent with the
// caption), and the files each with its caption.
struct StagedPlan {
  std::vector<StagedItem> media;
  std::vector<std::pair<StagedItem, std::string>> files;
};

// The size limit of one file, read when the tray needs it.
using StagedLimit = std::function<rt::Task<std::int64_t>()>;

class StagedTray {
 public:
  virtual ~StagedTray() = default;
  // No item is staged and none is being added.
  virtual bool isEmpty() = 0;
  virtual std::vector<StagedItem> items() = 0;
  virtual std::optional<std::string> line() = 0;
  // Stages the readable files among the paths (what is staged, empty or
  // unreadable is skipped; a file over the limit or an eleventh item sets the
  // tray's line instead); nothing while the app is locked.
  virtual rt::Task<void> add(std::vector<std::string> paths, StagedLimit limit) = 0;
  virtual rt::Task<void> addPicture(rt::SecureBytes bytes, StagedLimit limit) = 0;
  virtual void say(std::string text) = 0;
  // Empties the tray (its private copies are let go).
  virtual void clear() = 0;
  // The staged items; the tray is emptied and shows that it is sending.
  virtual std::vector<StagedItem> take() = 0;
  // Lets go of taken items: the private copies made for them are shredded.
  virtual void sent(const std::vector<StagedItem>& items) = 0;
  virtual StagedPlan plan(const std::vector<StagedItem>& items, const std::string& caption) = 0;
  // A photo's bytes (a pasted one's, else its file read on a worker), none when unreadable.
  virtual rt::Task<std::optional<std::vector<std::uint8_t>>> bytesOf(StagedItem item) = 0;
  // Notifies on every change.
  virtual rt::Notifier& changes() = 0;
  // The strip above the composer (nothing while the tray is empty).
  virtual ui::El strip() = 0;
};

struct DropZoneAsk {
  ui::El child;
  bool enabled = true;
  std::function<void(std::vector<std::string>)> onFiles;
  std::function<std::string()> noFiles;  // the message of a drop without files
};

struct PasteAsk {
  ui::El child;  // the composer
  std::function<void(std::vector<std::string>)> onFiles;
  std::function<void(rt::SecureBytes)> onPicture;
};

class DeskAttach {
 public:
  virtual ~DeskAttach() = default;
  // The tray of the key ("<container>|<peer>"), shared by every screen of that key.
  virtual std::shared_ptr<StagedTray> trayOf(const std::string& key) = 0;
  virtual ui::El dropZone(DropZoneAsk ask) = 0;
  virtual ui::El pasteFiles(PasteAsk ask) = 0;
  // One file picked in the open dialog ("image", "video", "gif", or "" for any), none when closed.
  virtual rt::Task<std::optional<std::string>> openDialog(std::string kind) = 0;
};

// Stages nothing (its trays stay empty), draws the children alone, picks nothing.
class NotYetDeskAttach : public DeskAttach, public rt::NotYet {
 public:
  NotYetDeskAttach() : rt::NotYet("DeskAttach") {}
  std::shared_ptr<StagedTray> trayOf(const std::string& key) override;
  ui::El dropZone(DropZoneAsk ask) override;
  ui::El pasteFiles(PasteAsk ask) override;
  rt::Task<std::optional<std::string>> openDialog(std::string kind) override;
};

DeskAttach& deskAttach();
// Files the open dialog answers, first in first out, before it shows itself:
// filled only by the development start's test calls, empty otherwise.
std::deque<std::string>& picksInAdvance();
// Installs the port (null puts the stand-in back).
void installDeskAttach(std::shared_ptr<DeskAttach> port);

}  // namespace velmo::controls
