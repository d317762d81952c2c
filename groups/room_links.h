#pragma once
// What rooms put into text and onto the wire: the room link that invites
// people, the room frame (an envelope rewritten so that nothing in it names the
// member's everyday identity), the place by which received room frames are
// ordered, the entry hashes of late delivery, the state of a pending join, the
// process-wide record of rooms that ended, and the words of room lifetimes and
// countdowns. (The doors a user agreed to follow are kept by contacts'
// TakenDoors.)
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/notifier.h"
#include "runtime/task.h"

namespace velmo::groups {

// A room public key as text: exactly 64 lower-case hexadecimal digits.
bool looksLikeRoomKey(std::string_view text);
// The first 6 characters of a room key (the whole text when shorter).
std::string roomTag(std::string_view key);

// One room invitation.
struct RoomLink {
  std::string id;              // the room's group id
  std::string name;            // cleaned, never empty
  std::int64_t expiresAt = 0;  // end of the room, ms since the epoch
  std::string pub;             // the creator's room key
  std::string fc;              // the door key join requests go to (64 characters)
  std::optional<std::int64_t> cap;  // the member cap; none is the default

  // The trimmed text when it is exactly one room link with every field sound;
  // none otherwise and on any error while reading it.
  static std::optional<RoomLink> parse(std::string_view text);
  // "velmo://room?id=..&n=..&exp=..&pub=..&fc=..[&cap=..]", form encoded.
  std::string encode() const;

  bool operator==(const RoomLink&) const = default;
};

// A room name as links and screens show it: white space runs made one space,
// control and format characters gone (the zero-width joiner and non-joiner
// stay), trimmed, at most 48 user-perceived characters.
std::string roomLinkName(std::string_view text);

// One "velmo://room?" or "velmo://share?" link found in free text: it runs up to
// the first white space or direction mark. `start` is a byte offset.
struct VelmoLinkMatch {
  std::size_t start = 0;
  std::string text;
  std::size_t end() const { return start + text.size(); }
  bool operator==(const VelmoLinkMatch&) const = default;
};
std::optional<std::string> firstVelmoLink(std::string_view text);
std::vector<VelmoLinkMatch> velmoLinksIn(std::string_view text);
// The direction marks that end a link: U+200E, U+200F, U+202A..U+202E, U+2066..U+2069.
bool endsVelmoLink(char32_t cp);

// The room frame of a "wrem/1:" envelope: "h" and "x" become the room key, the
// everyday identity's members go, "rn" is set when a number is given. None when
// the envelope is not an object or the result still holds one of those members.
std::optional<std::string> roomFrame(std::string_view envelope, const std::string& roomKey,
                                     std::optional<std::int64_t> number = std::nullopt);

// Where a received room frame goes: its number ("rn" as a whole number of at
// least 1) and whether it shrinks the member list (a "leave" or "remove" group
// control).
struct RoomFramePlace {
  std::optional<std::int64_t> number;
  bool shrinks = false;
  bool operator==(const RoomFramePlace&) const = default;
};
RoomFramePlace roomFramePlace(std::string_view envelope);

// The entry hashes that identify a member's messages for late delivery; every
// device computes the same strings.
std::string roomUidPart(const std::string& roomId, const std::string& uid);
std::string roomEntry(const std::string& roomId, const std::string& uid, const std::string& body);
// The parts of a message without sliced media, as the envelope reader gives
// them; null where absent (an absent text is empty).
struct RoomTextParts {
  std::string text;
  nlohmann::json sticker;
  nlohmann::json poll;
  nlohmann::json fileName;
  nlohmann::json picture;
  nlohmann::json file;
  nlohmann::json reply;
};
std::string roomTextBody(const RoomTextParts& parts);
std::string roomFileBody(std::int64_t sliceCount, const nlohmann::json& fileName, const nlohmann::json& text,
                         const std::string& sliceDigest);
// One running SHA-256 over the slices in index order, each read when its turn
// comes: its length in characters, ":", its text; a missing slice gives "-1:".
rt::Task<std::string> roomSliceDigest(std::int64_t count,
                                      std::function<rt::Task<std::optional<std::string>>(std::int64_t)> slice);

// The state of a pending join begun at `since` (ms).
enum class RoomJoin { live, waiting, silent };
RoomJoin roomJoinState(std::optional<std::int64_t> since, std::int64_t nowMs);

// What a room row says about whether its pending join may follow a newer link.
struct RoomDoorRow {
  std::optional<std::string> roomPub;
  std::optional<std::int64_t> joiningAt;
  std::optional<std::string> creatorPub;
  std::optional<std::string> fcPk;
};
// True when the row is a room with a pending join by the link's creator at
// another door, and that join went silent or the room is full.
bool doorMovable(const RoomDoorRow& row, const RoomLink& link, std::int64_t nowMs, bool roomFull);

// The rooms that ended, per container, with their end times (one per process,
// not stored): a creator who left its room declines the room's link for the
// rest of the room's life.
class EndedRooms : public rt::Notifier {
 public:
  static EndedRooms& shared();
  void note(const std::string& container, const std::string& roomId, std::int64_t endMs);
  // Drops the container's entries whose end is not after now, then answers
  // whether the room is still recorded.
  bool ended(const std::string& container, const std::string& roomId);

 private:
  std::map<std::string, std::map<std::string, std::int64_t>> ends_;
};

// Durations are in milliseconds.
// A lifetime in words for sentences ("24 hours", "about an hour", "3 days").
std::string expiryWords(std::int64_t ms);
// A lifetime as a short label ("24h", "2d", "5h").
std::string expiryLabel(std::int64_t ms);
// The time left of a room ("Expired", "1d 1h", "2h 5m", "12m", "4:07").
std::string countdownLabel(std::int64_t ms);
enum class CountdownTone { calm, amber, rose };
CountdownTone countdownTone(std::int64_t ms);
// How often the countdown redraws.
std::int64_t countdownTickMs(std::int64_t ms);

}  // namespace velmo::groups
