#include "screens/chat_list_model.h"

#include <glib.h>

#include <algorithm>

#include "l10n/dates.h"
#include "l10n/l10n.h"
#include "l10n/numbers.h"
#include "ui/text.h"

namespace velmo::screens {

namespace {

constexpr std::int64_t kListMinute = 60'000;
constexpr std::int64_t kListHour = 60 * kListMinute;
constexpr std::int64_t kListDay = 24 * kListHour;

}  // namespace

std::string ChatItem::chatId() const {
  if (const auto* g = std::get_if<ListGroup>(&row)) return "group:" + g->groupId;
  if (const auto* c = std::get_if<ListContact>(&row)) return c->peerId;
  return std::get<ListDev>(row).chatId;
}

std::size_t devSlot(const ListDev& dev, const std::vector<ListContact>& contacts) {
  if (dev.pinned) return 0;
  if (dev.time) {
    for (std::size_t i = 0; i < contacts.size(); ++i) {
      const ListContact& c = contacts[i];
      if (c.pinned) continue;
      if (c.time.value_or(0) < *dev.time) return i;
    }
  }
  return contacts.size();
}

ChatsTabShape chatsTabShape(const std::vector<ListContact>& contacts, const std::vector<ListGroup>& groups,
                            const std::optional<ListDev>& dev) {
  ChatsTabShape s;
  for (const ListContact& c : contacts) {
    if (c.archived) {
      ++s.archivedCount;
    } else {
      s.visible.push_back(c);
    }
  }
  if (dev && dev->archived) {
    ++s.archivedCount;
  } else {
    s.dev = dev;
  }
  s.showList = !s.visible.empty() || !groups.empty();
  return s;
}

bool chatsTabShowsList(const std::vector<ListContact>& contacts, const std::vector<ListGroup>& groups) {
  return !groups.empty() || std::any_of(contacts.begin(), contacts.end(), [](const ListContact& c) { return !c.archived; });
}

namespace {

// The items of the contacts `shown` lets through, in order, with the
// developers row at its slot among them (devSlot over the shown contacts).
template <class Shown>
ChatItems itemsOf(const std::vector<ListContact>& contacts, Shown shown, const std::vector<ListGroup>& groups,
                  const std::optional<ListDev>& dev) {
  ChatItems items;
  if (dev && dev->pinned) items.top.push_back({"dev-top", *dev});
  items.groups.reserve(groups.size());
  for (const ListGroup& g : groups) items.groups.push_back({"g-" + g.groupId, g});
  const bool devAmongChats = dev && !dev->pinned;
  std::optional<std::size_t> devAt;
  items.chats.reserve(contacts.size() + (devAmongChats ? 1 : 0));
  for (const ListContact& c : contacts) {
    if (!shown(c)) continue;
    if (devAmongChats && !devAt && dev->time && !c.pinned && c.time.value_or(0) < *dev->time) {
      devAt = items.chats.size();
    }
    items.chats.push_back({"c-" + c.peerId, c});
  }
  if (devAmongChats) {
    const std::size_t at = devAt.value_or(items.chats.size());
    items.chats.insert(items.chats.begin() + static_cast<std::ptrdiff_t>(at), ChatItem{"dev-chat", *dev});
  }
  return items;
}

}  // namespace

ChatItems chatItemsOf(const std::vector<ListContact>& visible, const std::vector<ListGroup>& groups,
                      const std::optional<ListDev>& dev) {
  return itemsOf(visible, [](const ListContact&) { return true; }, groups, dev);
}

ChatItems chatsTabItems(const std::vector<ListContact>& contacts, const std::vector<ListGroup>& groups,
                        const std::optional<ListDev>& dev) {
  const std::optional<ListDev> shownDev = dev && dev->archived ? std::nullopt : dev;
  return itemsOf(contacts, [](const ListContact& c) { return !c.archived; }, groups, shownDev);
}

std::vector<ListLine> listLinesOf(std::size_t top, std::size_t groups, std::size_t chats) {
  std::vector<ListLine> lines;
  for (std::size_t i = 0; i < top; ++i) {
    lines.push_back({.kind = ListLine::Kind::top, .index = i, .position = static_cast<int>(i), .slot = 0});
  }
  lines.push_back({.kind = ListLine::Kind::groupsHead});
  for (std::size_t i = 0; i < groups; ++i) {
    const int pos = static_cast<int>(i);
    lines.push_back({.kind = ListLine::Kind::group, .index = i, .position = pos, .slot = pos + 1});
  }
  if (chats > 0) {
    lines.push_back({.kind = ListLine::Kind::gap});
    lines.push_back({.kind = ListLine::Kind::chatsHead});
    for (std::size_t k = 0; k < chats; ++k) {
      const int pos = static_cast<int>(groups + k);
      lines.push_back({.kind = ListLine::Kind::chat, .index = k, .position = pos, .slot = pos + 1});
    }
  }
  return lines;
}

std::string relTime(std::optional<std::int64_t> at, std::int64_t nowMs) {
  if (!at) return {};
  const auto& l = loc::l10n();
  const std::int64_t d = nowMs - *at;
  const std::int64_t m = d / kListMinute;
  if (m < 1) return l.homeNow();
  if (m < 60) return l.homeM(loc::whole(m));
  const std::int64_t h = d / kListHour;
  if (h < 24) return l.homeH(loc::whole(h));
  const std::int64_t days = d / kListDay;
  if (days == 1) return l.homeYesterday();
  if (days > 6) return loc::dayMonth(loc::LocalTime::fromEpochMs(*at));
  return l.homeD(loc::whole(days));
}

std::string contactLineText(const std::optional<std::string>& line) {
  if (!line) return {};
  if (line->find("velmo://room?") != std::string::npos) return loc::l10n().homeRoomInvite();
  return *line;
}

RowStatus contactStatus(const ListContact& c, std::int64_t queued, bool linkUp) {
  if (c.blocked) return RowStatus::blocked;
  return devStatus(queued, linkUp);
}

RowStatus devStatus(std::int64_t queued, bool linkUp) {
  if (queued >= 1 && !linkUp) return RowStatus::queued;
  return RowStatus::time;
}

GroupLine groupLineOf(const ListGroup& g) {
  if (g.endedBy) return GroupLine::ended;
  if (g.expiresAt && g.joiningAt) return GroupLine::joining;
  if (g.expiresAt) return GroupLine::room;
  if (g.mentioned) return GroupLine::mentioned;
  return GroupLine::members;
}

const char* groupLineKey(GroupLine l) {
  switch (l) {
    case GroupLine::ended:
      return "ended";
    case GroupLine::joining:
      return "joining";
    case GroupLine::room:
      return "room";
    case GroupLine::mentioned:
      return "mentioned";
    case GroupLine::members:
      return "members";
  }
  return "members";
}

TileLook tileLookOf(const ListGroup& g) {
  if (g.endedBy) return TileLook::ended;
  if (g.expiresAt) return TileLook::room;
  return TileLook::group;
}

std::string tileLetter(const std::string& name) {
  const std::string first = ui::firstGrapheme(name);
  if (first.empty()) return "\u00B7";
  gchar* up = g_utf8_strup(first.c_str(), static_cast<gssize>(first.size()));
  std::string out = up ? up : first;
  g_free(up);
  return out;
}

// ---- Menus ------------------------------------------------------------------------------------------------------

bool groupMenuHides(const ListGroup& g, bool vaultOpen) { return vaultOpen && !g.expiresAt; }

namespace {

MenuEntry muteEntry(bool muted) {
  const auto& l = loc::l10n();
  return muted ? MenuEntry{.word = "mute", .label = l.homeUnmute(), .glyph = MenuGlyphName::bell}
               : MenuEntry{.word = "mute", .label = l.homeMute(), .glyph = MenuGlyphName::bellOff};
}

MenuEntry archiveEntry() {
  return {.word = "archive", .label = loc::l10n().homeArchive(), .glyph = MenuGlyphName::archive};
}

MenuEntry hideEntry(bool hidden) {
  const auto& l = loc::l10n();
  return hidden ? MenuEntry{.word = "hide", .label = l.chatShowInList(), .glyph = MenuGlyphName::eye, .violet = true}
                : MenuEntry{.word = "hide", .label = l.chatHide(), .glyph = MenuGlyphName::eyeOff, .violet = true};
}

}  // namespace

MenuEntries chatMenuEntries(const ListContact& c, bool vaultOpen) {
  const auto& l = loc::l10n();
  std::vector<MenuEntry> first{muteEntry(c.muted), archiveEntry()};
  if (vaultOpen && !c.blocked) first.push_back(hideEntry(c.hidden));
  std::vector<MenuEntry> second{{.word = "delete",
                                 .label = l.homeDeleteChat(),
                                 .detail = l.homeMessagesAndContactGoneShown(),
                                 .glyph = MenuGlyphName::bin,
                                 .destructive = true}};
  return {first, second};
}

MenuEntries groupMenuEntries(const ListGroup& g, bool vaultOpen, bool linkedComputer) {
  const auto& l = loc::l10n();
  MenuEntries out;
  if (groupMenuHides(g, vaultOpen)) out.push_back({hideEntry(g.hidden)});
  const bool ended = g.endedBy.has_value();
  if (!ended && linkedComputer) {
    out.push_back({{.word = "", .label = l.linkedDoOnPhone(), .glyph = MenuGlyphName::phone}});
  } else if (ended) {
    out.push_back({{.word = "leave", .label = l.groupInfoDeleteGroup(), .glyph = MenuGlyphName::bin, .destructive = true}});
  } else {
    out.push_back({{.word = "leave",
                    .label = g.expiresAt ? l.groupInfoLeaveRoom2() : l.groupInfoLeaveGroup2(),
                    .glyph = MenuGlyphName::leave,
                    .destructive = true}});
  }
  return out;
}

MenuEntries devMenuEntries(const ListDev& d) {
  const auto& l = loc::l10n();
  std::vector<MenuEntry> first{muteEntry(d.muted), archiveEntry()};
  first.push_back(d.pinned ? MenuEntry{.word = "pin", .label = l.homeUnpin(), .glyph = MenuGlyphName::pinOutline}
                           : MenuEntry{.word = "pin", .label = l.contactPinToTop(), .glyph = MenuGlyphName::pinFilled});
  return {first,
          {{.word = "delete", .label = l.homeDeleteChat(), .glyph = MenuGlyphName::bin, .destructive = true}}};
}

ConfirmWords deleteChatWords(const ListContact& c, bool linkedComputer) {
  const auto& l = loc::l10n();
  const std::string name = c.nickname.value_or(c.peerId);
  return {.title = l.homeDeleteThisChat(),
          .body = linkedComputer ? l.linkedDeleteHereOnly() : l.homeEveryMessageWithGoesShown(name),
          .confirm = l.commonDelete()};
}

ConfirmWords leaveGroupWords(const ListGroup& g, const std::string& leaveLine) {
  const auto& l = loc::l10n();
  if (g.endedBy) {
    return {.title = l.groupInfoDeleteThisGroup(), .body = l.groupInfoDeleteGroupLine(), .confirm = l.commonDelete()};
  }
  return {.title = g.expiresAt ? l.groupInfoLeaveRoom() : l.groupInfoLeaveGroup(),
          .body = leaveLine,
          .confirm = l.groupInfoLeave()};
}

}  // namespace velmo::screens
