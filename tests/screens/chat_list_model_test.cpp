// The chat list's decisions as tables: the item order with the developers
// slot, the sections and heads, the relative times, the status and second
// lines of the rows, the group tiles, and the menu entries by state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "l10n/dates.h"
#include "l10n/desk_words.h"
#include "screens/chat_list_model.h"

using namespace velmo;
using namespace velmo::screens;

namespace {

constexpr std::int64_t kMin = 60'000;
constexpr std::int64_t kHr = 60 * kMin;
constexpr std::int64_t kNowMs = 1'700'000'000'000;

ListContact person(const std::string& id, std::int64_t ago, bool pinned = false) {
  return {.peerId = id, .nickname = id, .time = kNowMs - ago, .avatarSeed = id, .pinned = pinned};
}

std::vector<std::string> keysOf(const std::vector<ChatItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.key);
  return out;
}

using Words = std::vector<std::vector<std::string>>;
Words wordsOf(const MenuEntries& e) {
  Words out;
  for (const auto& group : e) {
    out.emplace_back();
    for (const auto& entry : group) out.back().push_back(entry.word + ":" + entry.label);
  }
  return out;
}

}  // namespace

TEST(ChatListModel, TheDevelopersChatSitsAmongTheChatsByTime) {
  const std::vector<ListContact> contacts{person("p1", 5 * kHr, true), person("p2", 10 * kHr, true),
                                          person("a", 1 * kHr), person("b", 3 * kHr), person("c", 6 * kHr)};
  struct Case {
    const char* what;
    ListDev dev;
    std::vector<std::string> top, chats;
  };
  const Case cases[] = {
      {"pinned: at the top", {.chatId = "dev:x", .time = kNowMs, .pinned = true}, {"dev-top"},
       {"c-p1", "c-p2", "c-a", "c-b", "c-c"}},
      {"newer than every chat: below the pinned ones", {.chatId = "dev:x", .time = kNowMs},
       {}, {"c-p1", "c-p2", "dev-chat", "c-a", "c-b", "c-c"}},
      {"between two chats", {.chatId = "dev:x", .time = kNowMs - 2 * kHr}, {},
       {"c-p1", "c-p2", "c-a", "dev-chat", "c-b", "c-c"}},
      {"an equal time stays below the contact", {.chatId = "dev:x", .time = kNowMs - 3 * kHr}, {},
       {"c-p1", "c-p2", "c-a", "c-b", "dev-chat", "c-c"}},
      {"older than every chat: at the end", {.chatId = "dev:x", .time = kNowMs - 100 * kHr}, {},
       {"c-p1", "c-p2", "c-a", "c-b", "c-c", "dev-chat"}},
      {"no time: at the end", {.chatId = "dev:x"}, {}, {"c-p1", "c-p2", "c-a", "c-b", "c-c", "dev-chat"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChatItems items = chatItemsOf(contacts, {{.groupId = "g1", .name = "G"}}, c.dev);
    EXPECT_EQ(keysOf(items.top), c.top);
    EXPECT_EQ(keysOf(items.groups), std::vector<std::string>{"g-g1"});
    EXPECT_EQ(keysOf(items.chats), c.chats);
  }
  EXPECT_EQ(devSlot({.chatId = "dev:x", .time = kNowMs}, {}), 0u);
}

TEST(ChatListModel, ArchivedRowsLeaveTheListAndCountOnThePin) {
  std::vector<ListContact> contacts{person("a", kHr), person("b", kHr)};
  contacts[1].archived = true;
  const ListDev dev{.chatId = "dev:x", .archived = true};
  ChatsTabShape s = chatsTabShape(contacts, {}, dev);
  EXPECT_EQ(s.visible.size(), 1u);
  EXPECT_FALSE(s.dev) << "an archived developers chat is not in the list";
  EXPECT_EQ(s.archivedCount, 2) << "it adds one to the archived pin";
  EXPECT_TRUE(s.showList);
  // No visible contact and no group: the empty state, even with a developers row.
  contacts[0].archived = true;
  EXPECT_FALSE(chatsTabShape(contacts, {}, ListDev{.chatId = "dev:x"}).showList);
  EXPECT_TRUE(chatsTabShape({}, {{.groupId = "g"}}, std::nullopt).showList) << "groups alone show the list";
}

TEST(ChatListModel, SectionsAndHeads) {
  using K = ListLine::Kind;
  struct Case {
    const char* what;
    std::size_t top, groups, chats;
    std::vector<K> kinds;
    std::vector<int> positions;  // of the rows, in order
  };
  const Case cases[] = {
      {"no groups: the groups head stays, a Chats head over the chats", 0, 0, 2,
       {K::groupsHead, K::gap, K::chatsHead, K::chat, K::chat}, {0, 1}},
      {"groups but no chats: no Chats head", 0, 2, 0, {K::groupsHead, K::group, K::group}, {0, 1}},
      {"a pinned developers row above the groups head, chats after the groups", 1, 1, 2,
       {K::top, K::groupsHead, K::group, K::gap, K::chatsHead, K::chat, K::chat}, {0, 0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<K> kinds;
    std::vector<int> positions;
    for (const ListLine& l : listLinesOf(c.top, c.groups, c.chats)) {
      kinds.push_back(l.kind);
      if (l.kind == K::top || l.kind == K::group || l.kind == K::chat) positions.push_back(l.position);
    }
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_EQ(positions, c.positions);
  }
  const auto lines = listLinesOf(1, 1, 1);
  EXPECT_EQ(lines.front().slot, 0) << "the pinned developers row enters first";
  EXPECT_EQ(lines.back().slot, 2) << "a row's slot is its position plus one";
}

TEST(ChatListModel, RelativeTimesIn24HourPeriods) {
  loc::setFormatLocale("en_GB");
  struct Case {
    std::int64_t ago;
    const char* shown;
  };
  const Case cases[] = {
      {-5 * kMin, "Now"},          {30'000, "Now"},          {kMin, "1m"},
      {59 * kMin + 59'000, "59m"}, {60 * kMin, "1h"},        {23 * kHr + 59 * kMin, "23h"},
      {24 * kHr, "Yesterday"},     {47 * kHr + 59 * kMin, "Yesterday"}, {48 * kHr, "2d"},
      {6 * 24 * kHr, "6d"},
  };
  for (const Case& c : cases) EXPECT_EQ(relTime(kNowMs - c.ago, kNowMs), c.shown) << c.ago;
  EXPECT_EQ(relTime(std::nullopt, kNowMs), "");
  const std::int64_t weekAgo = kNowMs - 7 * 24 * kHr;
  EXPECT_EQ(relTime(weekAgo, kNowMs), loc::dayMonth(loc::LocalTime::fromEpochMs(weekAgo))) << "7 days: the date";
  EXPECT_EQ(relTime(kNowMs - 1234 * kMin * 60 * 24, kNowMs),
            loc::dayMonth(loc::LocalTime::fromEpochMs(kNowMs - 1234 * kMin * 60 * 24)));
}

TEST(ChatListModel, StatusAndSecondLines) {
  ListContact c = person("a", kHr);
  struct Case {
    const char* what;
    bool blocked;
    std::int64_t queued;
    bool linkUp;
    RowStatus status;
  };
  const Case cases[] = {
      {"plain", false, 0, true, RowStatus::time},
      {"queued while offline", false, 2, false, RowStatus::queued},
      {"queued but the link is up", false, 2, true, RowStatus::time},
      {"blocked wins over queued", true, 2, false, RowStatus::blocked},
  };
  for (const Case& k : cases) {
    c.blocked = k.blocked;
    EXPECT_EQ(contactStatus(c, k.queued, k.linkUp), k.status) << k.what;
  }
  EXPECT_EQ(devStatus(1, false), RowStatus::queued);
  EXPECT_EQ(contactLineText(std::string("join velmo://room?id=x&n=Club")), "Room invite");
  EXPECT_EQ(contactLineText(std::string("see you")), "see you");
  EXPECT_EQ(contactLineText(std::nullopt), "");
}

TEST(ChatListModel, GroupLinesAndTiles) {
  struct Case {
    const char* what;
    ListGroup g;
    GroupLine line;
    TileLook tile;
  };
  const Case cases[] = {
      {"ended", {.mentioned = true, .expiresAt = 5, .endedBy = "x"}, GroupLine::ended, TileLook::ended},
      {"joining a room", {.expiresAt = 5, .joiningAt = 3}, GroupLine::joining, TileLook::room},
      {"a room", {.mentioned = true, .expiresAt = 5}, GroupLine::room, TileLook::room},
      {"mentioned", {.mentioned = true}, GroupLine::mentioned, TileLook::group},
      {"a group", {}, GroupLine::members, TileLook::group},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(groupLineOf(c.g), c.line) << c.what;
    EXPECT_EQ(tileLookOf(c.g), c.tile) << c.what;
  }
  EXPECT_EQ(tileLetter(""), "\u00B7");
  EXPECT_EQ(tileLetter("book club"), "B");
  EXPECT_EQ(tileLetter("élan"), "É");
  EXPECT_EQ(tileLetter("周末徒步"), "周");
  EXPECT_EQ(tileLetter("e\u0301cole"), "E\u0301") << "the whole first grapheme";
}

TEST(ChatListModel, MenuEntriesByState) {
  loc::setDesktopFlag(true);
  ListContact c = person("a", kHr);
  c.nickname = "Ana";
  struct ChatCase {
    const char* what;
    bool muted, blocked, hidden, vault;
    Words words;
  };
  const ChatCase chats[] = {
      {"plain", false, false, false, false, {{"mute:Mute", "archive:Archive"}, {"delete:Delete chat"}}},
      {"muted", true, false, false, false, {{"mute:Unmute", "archive:Archive"}, {"delete:Delete chat"}}},
      {"vault open", false, false, false, true,
       {{"mute:Mute", "archive:Archive", "hide:Hide chat"}, {"delete:Delete chat"}}},
      {"hidden, vault open", false, false, true, true,
       {{"mute:Mute", "archive:Archive", "hide:Show in chat list"}, {"delete:Delete chat"}}},
      {"blocked, vault open: no hide", false, true, false, true, {{"mute:Mute", "archive:Archive"}, {"delete:Delete chat"}}},
  };
  for (const ChatCase& k : chats) {
    c.muted = k.muted;
    c.blocked = k.blocked;
    c.hidden = k.hidden;
    EXPECT_EQ(wordsOf(chatMenuEntries(c, k.vault)), k.words) << k.what;
  }
  const auto del = chatMenuEntries(c, false)[1][0];
  EXPECT_TRUE(del.destructive);
  EXPECT_EQ(del.detail, "Messages and contact, gone from this computer");

  struct GroupCase {
    const char* what;
    ListGroup g;
    bool vault, linked;
    Words words;
  };
  const GroupCase groups[] = {
      {"a group", {.groupId = "g"}, false, false, {{"leave:Leave group"}}},
      {"a room", {.groupId = "g", .expiresAt = 9}, false, false, {{"leave:Leave room"}}},
      {"a room, vault open: never hidden", {.groupId = "g", .expiresAt = 9}, true, false, {{"leave:Leave room"}}},
      {"a group, vault open", {.groupId = "g"}, true, false, {{"hide:Hide chat"}, {"leave:Leave group"}}},
      {"ended", {.groupId = "g", .endedBy = "x"}, false, false, {{"leave:Delete group"}}},
      {"live on a linked computer", {.groupId = "g"}, false, true, {{":Do this on your phone."}}},
      {"live on a linked computer, vault open", {.groupId = "g", .hidden = true}, true, true,
       {{"hide:Show in chat list"}, {":Do this on your phone."}}},
      {"ended on a linked computer", {.groupId = "g", .endedBy = "x"}, false, true, {{"leave:Delete group"}}},
  };
  for (const GroupCase& k : groups) EXPECT_EQ(wordsOf(groupMenuEntries(k.g, k.vault, k.linked)), k.words) << k.what;
  EXPECT_TRUE(groupMenuHides({}, true));
  EXPECT_FALSE(groupMenuHides({.expiresAt = 1}, true));
  EXPECT_FALSE(groupMenuHides({}, false));

  EXPECT_EQ(wordsOf(devMenuEntries({.chatId = "dev:x"})),
            (Words{{"mute:Mute", "archive:Archive", "pin:Pin to top"}, {"delete:Delete chat"}}));
  EXPECT_EQ(wordsOf(devMenuEntries({.chatId = "dev:x", .pinned = true, .muted = true})),
            (Words{{"mute:Unmute", "archive:Archive", "pin:Unpin"}, {"delete:Delete chat"}}));
  EXPECT_FALSE(devMenuEntries({.chatId = "dev:x"})[1][0].detail) << "no detail line for the developers chat";
}

TEST(ChatListModel, Confirmations) {
  loc::setDesktopFlag(true);
  ListContact c = person("amber-fox-1", kHr);
  c.nickname.reset();
  ConfirmWords here = deleteChatWords(c, false);
  EXPECT_EQ(here.title, "Delete this chat?");
  EXPECT_EQ(here.body, "Every message with amber-fox-1 goes, and they stop being a contact. It only clears this computer. "
                       "Their copy stays with them. If they message again it lands in requests.");
  EXPECT_EQ(here.confirm, "Delete");
  EXPECT_EQ(deleteChatWords(c, true).body,
            "Every message and the contact go from this computer only. Your phone keeps the chat.");
  EXPECT_EQ(leaveGroupWords({.endedBy = "x"}, "unused"),
            (ConfirmWords{"Delete this group?", "The ended group goes from your chat list.", "Delete"}));
  EXPECT_EQ(leaveGroupWords({.expiresAt = 3}, "room line"), (ConfirmWords{"Leave room?", "room line", "Leave"}));
  EXPECT_EQ(leaveGroupWords({}, "group line"), (ConfirmWords{"Leave group?", "group line", "Leave"}));
}
