#pragma once
// The chat list's decisions, apart from its elements: what the list shows of
// a one-to-one chat, a group or room and the developers chat; which rows go
// in the three sections and in what order (the developers chat slotted among
// the chats by time); the section heads; the relative times; the status and
// second lines of the rows; the group tile's look; and the entries of the
// three row menus with the words they answer.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velmo::screens {

// One one-to-one chat as the list shows it (from the application state's preview).
struct ListContact {
  std::string peerId;
  std::optional<std::string> nickname;
  std::optional<std::string> line;        // the last message's preview
  std::optional<std::int64_t> time;       // ms since the epoch: the last message, else last seen
  std::string avatarSeed;
  std::optional<std::int64_t> avatar;
  bool blocked = false, archived = false, muted = false, verified = false;
  std::int64_t unread = 0;
  bool pinned = false;
  std::optional<std::string> supporterBadge;
  bool hidden = false;  // lives in the vault
  bool operator==(const ListContact&) const = default;
};

// One group or room.
struct ListGroup {
  std::string groupId;
  std::string name;
  std::int64_t memberCount = 0;
  std::int64_t unread = 0;
  bool mentioned = false;
  std::optional<std::int64_t> expiresAt;  // rooms: their end
  std::optional<std::int64_t> joiningAt;  // while the user joins the room
  bool hidden = false;
  std::optional<std::string> endedBy;     // set exactly when the group has ended
  bool operator==(const ListGroup&) const = default;
};

// The developers chat.
struct ListDev {
  std::string chatId;  // begins "dev:"
  std::optional<std::string> line;
  std::optional<std::int64_t> time;
  std::int64_t unread = 0;
  bool pinned = false, muted = false, archived = false;
  bool operator==(const ListDev&) const = default;
};

// One entry of the list: its key and exactly one row.
struct ChatItem {
  std::string key;  // "dev-top", "g-" + group id, "c-" + peer id, "dev-chat"
  std::variant<ListGroup, ListContact, ListDev> row;
  bool operator==(const ChatItem&) const = default;
  // The id of the chat the pane shows for it: "group:" + group id, the developers chat id, or the peer id.
  std::string chatId() const;
};

// Where the developers row goes among the contacts (pinned first, then newest first):
// 0 when it is pinned; else before the first unpinned contact whose time is earlier
// than its own; else at the end (also when it has no time).
std::size_t devSlot(const ListDev& dev, const std::vector<ListContact>& contacts);

// What the chats tab makes of its inputs.
struct ChatsTabShape {
  std::vector<ListContact> visible;  // the contacts not archived
  std::optional<ListDev> dev;        // the developers row unless archived
  std::int64_t archivedCount = 0;    // archived contacts, plus one for an archived developers row
  bool showList = false;             // at least one visible contact or one group (else the empty state)
};
ChatsTabShape chatsTabShape(const std::vector<ListContact>& contacts, const std::vector<ListGroup>& groups,
                            const std::optional<ListDev>& dev);
// Its showList alone, without copying the contacts.
bool chatsTabShowsList(const std::vector<ListContact>& contacts, const std::vector<ListGroup>& groups);

// The three item lists.
struct ChatItems {
  std::vector<ChatItem> top, groups, chats;
};
ChatItems chatItemsOf(const std::vector<ListContact>& visible, const std::vector<ListGroup>& groups,
                      const std::optional<ListDev>& dev);
// chatItemsOf over the chats tab's shape (the visible contacts and the shown
// developers row), without copying the contacts first.
ChatItems chatsTabItems(const std::vector<ListContact>& contacts, const std::vector<ListGroup>& groups,
                        const std::optional<ListDev>& dev);

// One line of the built list, top to bottom.
struct ListLine {
  enum class Kind { top, groupsHead, group, gap, chatsHead, chat };
  Kind kind = Kind::top;
  std::size_t index = 0;  // the row's index in its set (rows only)
  int position = 0;       // the row's position (rows only): groups from 0, chats after the groups
  int slot = 0;           // the entrance's stagger slot (rows only)
};
// The lines for the rows each set draws now (leaving rows included).
std::vector<ListLine> listLinesOf(std::size_t top, std::size_t groups, std::size_t chats);

// The relative time of a moment (ms since the epoch) at now: "" for none,
// "Now" below a minute (and in the future), minutes, hours, "Yesterday" for
// 24 to 47 hours, days up to 6, then the day and month. Days are 24-hour periods.
std::string relTime(std::optional<std::int64_t> at, std::int64_t nowMs);

// The second line of a contact row: "Room invite" for a line that carries a
// room invitation, nothing for none.
std::string contactLineText(const std::optional<std::string>& line);

// What the status place of a contact or developers row shows.
enum class RowStatus { blocked, queued, time };
RowStatus contactStatus(const ListContact& c, std::int64_t queued, bool linkUp);
RowStatus devStatus(std::int64_t queued, bool linkUp);

// What the second line of a group row says.
enum class GroupLine { ended, joining, room, mentioned, members };
GroupLine groupLineOf(const ListGroup& g);
// The key of that line (the rise swaps when it changes).
const char* groupLineKey(GroupLine l);

// The group tile's look and its letter ("·" for an empty name).
enum class TileLook { ended, room, group };
TileLook tileLookOf(const ListGroup& g);
std::string tileLetter(const std::string& name);

// ---- The row menus ----------------------------------------------------------------------------------------------

enum class MenuGlyphName { bellOff, bell, archive, eyeOff, eye, bin, leave, phone, pinFilled, pinOutline };

struct MenuEntry {
  std::string word;  // "mute", "archive", "hide", "delete", "leave", "pin"; empty: only closes
  std::string label;
  std::optional<std::string> detail;
  MenuGlyphName glyph = MenuGlyphName::bin;
  bool destructive = false;
  bool violet = false;
  bool operator==(const MenuEntry&) const = default;
};
using MenuEntries = std::vector<std::vector<MenuEntry>>;

// Whether a group's menu offers to hide it: the vault is open and it is not a room.
bool groupMenuHides(const ListGroup& g, bool vaultOpen);

MenuEntries chatMenuEntries(const ListContact& c, bool vaultOpen);
MenuEntries groupMenuEntries(const ListGroup& g, bool vaultOpen, bool linkedComputer);
MenuEntries devMenuEntries(const ListDev& d);

// The confirmations.
struct ConfirmWords {
  std::string title, body, confirm;
  bool operator==(const ConfirmWords&) const = default;
};
ConfirmWords deleteChatWords(const ListContact& c, bool linkedComputer);
// leaveLine: the group information page's line for (admin, room).
ConfirmWords leaveGroupWords(const ListGroup& g, const std::string& leaveLine);

}  // namespace velmo::screens
