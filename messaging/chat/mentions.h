#pragma once
// Mentions in group chats: "@" and a member's id, plain text in the message.
// Which members are offered, the word typed after "@", matching and order of
// the offers, putting the chosen mention into the composer, and the spans a
// group bubble draws. Whether an arriving text mentions the user is
// mentionsMe (messaging/filing/message_path.h), which filing uses.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace velmo::messaging {

struct MentionCandidate {
  std::string id;
  std::optional<std::string> nickname;  // none unless a non-empty one was given
  std::optional<int> avatar;
  bool operator==(const MentionCandidate&) const = default;
};

// The members offered: every member but the user, in the group's order; none in a room.
std::vector<MentionCandidate> mentionable(const std::vector<std::string>& members,
                                          const std::map<std::string, std::optional<int>>& avatars,
                                          const std::string& ownId,
                                          const std::map<std::string, std::string>& nicknames, bool room);

// The lower-cased word typed after the last "@" before the cursor (a byte
// offset), or none: no "@", an "@" inside a word, white space between the "@"
// and the cursor, or a cursor outside the text.
std::optional<std::string> mentionQuery(std::string_view text, int cursor);

// A key of an item: its name or its id, or none. (Not deduced, so lambdas pass.)
template <class Item>
using MentionKey = std::type_identity_t<std::function<std::optional<std::string>(const Item&)>>;

// The items whose name starts with the query, then the other items whose id
// does, each in the given order (case ignored); the empty query matches all.
template <class Item>
std::vector<Item> mentionMatches(std::string_view query, const std::vector<Item>& items,
                                 const MentionKey<Item>& nameOf, const MentionKey<Item>& idOf);

// The new cursor and text with "@" + id + " " in place of the "@" and the word
// before the cursor; unchanged when there is no "@" before the cursor.
std::pair<int, std::string> insertMention(std::string_view text, int cursor, std::string_view id);

// A stretch of a drawn message text: plain, or a mention ("@" and the id).
struct MentionSpan {
  std::string text;
  bool mention = false;
  bool operator==(const MentionSpan&) const = default;
};
// How a mention is drawn over the base style: weight 700 and, with a colour
// given, that colour underlined in the same colour; without one the
// palette's accent tone and no underline.
struct MentionLook {
  int weight = 700;
  std::optional<std::uint32_t> colour;  // ARGB; none: the accent tone
  bool underline = false;
  bool operator==(const MentionLook&) const = default;
};
MentionLook mentionLook(std::optional<std::uint32_t> colour);
// The text cut along its mentions, left to right (one plain span without "@").
std::vector<MentionSpan> mentionSpans(std::string_view text);

// ---- matching, for any item type ----

std::string lowerMentionText(std::string_view s);

template <class Item>
std::vector<Item> mentionMatches(std::string_view query, const std::vector<Item>& items,
                                 const MentionKey<Item>& nameOf, const MentionKey<Item>& idOf) {
  const std::string q = lowerMentionText(query);
  auto starts = [&](const std::optional<std::string>& s) {
    if (!s) return false;
    const std::string l = lowerMentionText(*s);
    return l.size() >= q.size() && l.compare(0, q.size(), q) == 0;
  };
  std::vector<Item> byName, byId;
  for (const Item& item : items) {
    if (starts(nameOf(item)))
      byName.push_back(item);
    else if (starts(idOf(item)))
      byId.push_back(item);
  }
  byName.insert(byName.end(), byId.begin(), byId.end());
  return byName;
}

}  // namespace velmo::messaging
