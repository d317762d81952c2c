#include "desktop/drag_in.h"

#include <gdk/gdkkeysyms.h>

#include "desktop/clipboard.h"
#include "desktop/lock_notice.h"
#include "runtime/files.h"

namespace velmo::desktop {

std::vector<std::string> draggedFiles(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) {
    if (p.empty()) continue;
    try {
      // The file layer's stat follows links, so a link to a file counts.
      if (rt::file(p)->stat().type == rt::EntityType::file) out.push_back(p);
    } catch (...) {
      // A path that cannot be read is not a dragged file.
    }
  }
  return out;
}

bool DropZoneState::open() const { return enabled_ && !appLocked(); }

DropZoneState::DropResult DropZoneState::drop(const std::vector<std::string>& paths) {
  hovering_ = false;
  if (!open()) return DropResult::ignored;
  auto files = draggedFiles(paths);
  if (!files.empty()) {
    if (cb_.onFiles) cb_.onFiles(std::move(files));
    return DropResult::files;
  }
  if (cb_.toast && cb_.noFiles) cb_.toast(cb_.noFiles());
  return DropResult::noFiles;
}

bool isPasteKey(const ui::KeyEvent& e) {
  const bool control = (e.modifiers & ui::kControl) != 0;
  const bool shift = (e.modifiers & ui::kShift) != 0;
  const bool alt = (e.modifiers & ui::kAlt) != 0;
  if ((e.logicalKey == GDK_KEY_v || e.logicalKey == GDK_KEY_V) && control && !alt && !shift) return true;
  if ((e.logicalKey == GDK_KEY_Insert || e.logicalKey == GDK_KEY_KP_Insert) && shift) return true;
  return false;
}

bool PasteRouter::key(const ui::KeyEvent& e, Focus focus) {
  if (e.action != ui::KeyAction::down || !isPasteKey(e)) return false;
  if (appLocked()) return false;
  rt::detach(paste(std::move(focus)), "paste");
  return true;
}

void PasteRouter::words(const Focus& focus) {
  if (!focus.pasteText) return;
  if (focus.stillShown && !focus.stillShown()) return;
  focus.pasteText();
}

rt::Task<void> PasteRouter::paste(Focus focus) {
  // The router may go while the clipboard answers: work on copies.
  const Callbacks cb = cb_;
  std::vector<std::string> files;
  try {
    auto asking = clip()();
    files = co_await asking;
  } catch (...) {
    files.clear();
  }
  if (appLocked()) co_return;
  if (!files.empty()) {
    if (cb.onFiles) cb.onFiles(std::move(files));
    co_return;
  }
  std::optional<std::vector<std::uint8_t>> png;
  try {
    auto asking = picture()();
    png = co_await asking;
  } catch (...) {
    png.reset();
  }
  if (appLocked()) {
    if (png) rt::secureZero(*png);
    co_return;
  }
  if (!png || png->empty()) {
    words(focus);
    co_return;
  }
  auto bytes = rt::SecureBytes::takeFrom(*png);
  if (cb.onPicture) cb.onPicture(std::move(bytes));
}

std::function<rt::Task<std::vector<std::string>>()>& PasteRouter::clip() {
  static std::function<rt::Task<std::vector<std::string>>()> fn = [] { return clipboardFiles(); };
  return fn;
}

std::function<rt::Task<std::optional<std::vector<std::uint8_t>>>()>& PasteRouter::picture() {
  static std::function<rt::Task<std::optional<std::vector<std::uint8_t>>>()> fn = [] { return clipboardPicture(); };
  return fn;
}

}  // namespace velmo::desktop
