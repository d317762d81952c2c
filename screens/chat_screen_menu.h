#pragma once
// The whole-chat menu of a one-to-one chat and the developers chat, as
// decisions: which rows show in which situation, enabled or not and with
// which second line; the pictures the shared-photos gallery lists; the note's
// save; the wallpaper's preview and restore; the developers chat's notices
// and opening note. The page draws the sheets from these.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/db/sql.h"
#include "runtime/task.h"

namespace velmo::screens::chat {

// What the menu reads when it opens.
struct ChatMenuFacts {
  bool blocked = false;
  bool accepted = false;
  bool muted = false;
  bool pinned = false;
  bool archived = false;
  bool hidden = false;   // the chat lives in the vault
  bool canHide = false;  // the vault is open, accepted, not blocked, not a support chat
  bool movable = false;  // may move to the support inbox
  bool support = false;
  bool isDev = false;
  bool disguiseOn = false;
  bool shotsBlocking = false;
  bool peerCanShots = false;  // the peer honours the screenshot rule (never on the desktop)
};

// The line icon of a menu row.
enum class ChatMenuIcon {
  person,
  people,
  photos,
  bell,
  bellOff,
  pin,
  pinned,
  archive,
  unarchive,
  inbox,
  eye,
  eyeOff,
  masks,
  lockedPhone,
  palette,
  note,
  sweep,
  block,
  bin,
};

// One row of the menu. A row without `enabled` is drawn greyed and does
// nothing; a switch row acts in place and does not close the sheet.
struct ChatMenuRow {
  std::string key;  // the action key the sheet closes with ("disguise" and "shots" for the switches)
  std::string label;
  ChatMenuIcon icon = ChatMenuIcon::person;
  std::optional<std::string> detail;
  bool enabled = true;
  bool danger = false;
  bool violet = false;  // the hide row's tint
  std::optional<bool> switchOn;
  bool operator==(const ChatMenuRow&) const = default;
};
using ChatMenuGroups = std::vector<std::vector<ChatMenuRow>>;

// The groups of the one-to-one chat's menu, empty groups dropped.
ChatMenuGroups chatMenuRows(const ChatMenuFacts& f);

// The developers chat's own menu, from its row's flags.
struct DevMenuFacts {
  bool muted = false, pinned = false, archived = false;
};
ChatMenuGroups devMenuRows(const DevMenuFacts& f);

// The shared-photos gallery of a chat, from its stored rows (oldest first):
// the pictures whose files are there, newest first, without timed incoming
// ones not yet opened and without those an incoming request still holds
// back; the protected set holds the kept paths of rows sent protected.
struct SharedPhotos {
  std::vector<std::string> paths;
  std::set<std::string> protectedPaths;
  bool operator==(const SharedPhotos&) const = default;
};
SharedPhotos sharedPhotosOf(const db::Rows& rows, const std::function<bool(bool outgoing)>& heldBack,
                            const std::function<bool(const std::string& path)>& exists);

// The note's save: the text trimmed of surrounding white space (a note of
// spaces is stored empty). Answers the failure's line, or none once stored:
// the sheet closes (and says "Note saved") only then.
rt::Task<std::optional<std::string>> saveNote(std::function<rt::Task<void>(std::string trimmed)> store,
                                              std::string typed);
std::string noteTrimmed(const std::string& typed);

// The wallpaper while its sheet is open: previews change only what is drawn;
// a dismissed sheet or a photo pick puts back the wall from before.
template <class Wall>
class WallPreview {
 public:
  WallPreview(Wall& shown, std::function<void()> redraw) : shown_(shown), before_(shown), redraw_(std::move(redraw)) {}
  void preview(Wall w) {
    shown_ = std::move(w);
    redraw_();
  }
  void restore() {
    shown_ = before_;
    redraw_();
  }
  const Wall& before() const { return before_; }

 private:
  Wall& shown_;
  Wall before_;
  std::function<void()> redraw_;
};

// The developers chat's notice above the composer: "dev-key" when the key
// check failed (it wins), "dev-old" when the app must be updated, else none.
std::optional<std::string> devNoticeOf(bool keyFailed, bool outdated);
// Whether the opening note shows: an opening not started yet, writing not
// stopped or locked, and the identity not moved to another device.
bool devNoteShown(bool hasOpening, bool started, bool stopped, bool requestLocked, bool movedAway);
// The developers chat's stop bar: its words, whether its icon is the
// crossed-out key (else the crossed-out person) and whether it offers
// "Start a new chat" (only for a name not held here on a key not retired).
struct DevStopBar {
  std::string text;
  bool keyIcon = false;
  bool startNew = false;
  bool operator==(const DevStopBar&) const = default;
};
std::optional<DevStopBar> devStopBarOf(bool retired, bool nameless);

}  // namespace velmo::screens::chat
