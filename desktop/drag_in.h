#pragma once
// Files and pictures into a conversation: the drop zone over a whole screen,
// the paste keys of the composer, and what each of them decides. The screens
// build their elements around these states; every decision lives here.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/secure.h"
#include "runtime/task.h"
#include "ui/events.h"

namespace velmo::desktop {

// The given paths, in order, that name regular files (links followed); folders,
// missing paths and other kinds are left out.
std::vector<std::string> draggedFiles(const std::vector<std::string>& paths);

// The state of a drop zone over a screen.
class DropZoneState {
 public:
  struct Callbacks {
    std::function<void(std::vector<std::string>)> onFiles;
    std::function<std::string()> noFiles;  // the message of a drop without files
    std::function<void(const std::string&)> toast;  // the single toast of the application
  };

  explicit DropZoneState(Callbacks cb) : cb_(std::move(cb)) {}

  // The owner accepts files now (a conversation: its composer is shown).
  void setEnabled(bool enabled) { enabled_ = enabled; }
  bool enabled() const { return enabled_; }
  // Accepting: enabled and the application not locked.
  bool open() const;
  // Reports of the platform's drop target.
  void hover(bool over) { hovering_ = over; }
  bool hovering() const { return hovering_; }
  // The shade shows while a drag is over an open zone.
  bool shadeShown() const { return hovering_ && open(); }

  enum class DropResult { ignored, files, noFiles };
  // A drop of paths: ignored while not open; the regular files go to onFiles;
  // a drop without one shows the noFiles message as the toast.
  DropResult drop(const std::vector<std::string>& paths);

 private:
  Callbacks cb_;
  bool enabled_ = true;
  bool hovering_ = false;
};

// The paste keys: V with Control and neither Alt nor Shift; Insert with Shift.
bool isPasteKey(const ui::KeyEvent& e);

// The composer's paste of copied files or of a copied picture.
class PasteRouter {
 public:
  struct Callbacks {
    std::function<void(std::vector<std::string>)> onFiles;
    std::function<void(rt::SecureBytes)> onPicture;
  };
  // The focused field's own paste of clipboard text, and whether that field is
  // still part of a shown screen.
  struct Focus {
    std::function<void()> pasteText;
    std::function<bool()> stillShown;
  };

  explicit PasteRouter(Callbacks cb) : cb_(std::move(cb)) {}

  // A key event that reaches the composer: true when it was taken as a paste
  // (the field must not paste by itself); every other event goes on.
  bool key(const ui::KeyEvent& e, Focus focus);
  // Copied files go to onFiles, with no text pasted: the clipboard's text form
  // of copied files is their local paths, which must not land in a message.
  // Without files a copied picture goes to onPicture; without either the field
  // pastes its text as usual.
  rt::Task<void> paste(Focus focus);

  // The clipboard readers, replaceable process-wide (default: clipboardFiles
  // and clipboardPicture).
  static std::function<rt::Task<std::vector<std::string>>()>& clip();
  static std::function<rt::Task<std::optional<std::vector<std::uint8_t>>>()>& picture();

 private:
  static void words(const Focus& focus);
  Callbacks cb_;
};

}  // namespace velmo::desktop
