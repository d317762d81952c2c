#pragma once
// Message uids, the written-at time stored for an arrival, and the send order
// of a batch of relay frames. (The written order of stored rows is the
// database core's: db::rowWrittenAt and db::byWritten.)
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace velmo::messaging {

inline constexpr std::size_t kMsgUidLength = 14;

// 14 characters of 0-9 and a-z from the secure random generator.
std::string newMsgUid();

// The span in which a frame reached the relay (milliseconds).
struct ReachWindow {
  std::int64_t from = 0;
  std::int64_t until = 0;
};

inline constexpr std::int64_t kMaxLagMs = 2'419'200'000;   // 28 days
inline constexpr std::int64_t kMaxBackMs = 1'209'600'000;  // 14 days

// The written-at time to store for an arriving message: never later than the
// frame can have been written, never more than 14 days before it reached the
// relay (less when the window says so), never before the own side joined the group.
std::int64_t writtenAtOf(std::optional<std::int64_t> claimed, std::int64_t arrival,
                         std::optional<ReachWindow> window = std::nullopt,
                         std::optional<std::int64_t> joinedAt = std::nullopt,
                         std::optional<std::int64_t> wrappedAt = std::nullopt);

// Protocol-buffer fields: varints and length-delimited bytes by field number
// (a later field of a number replaces an earlier one).
using ProtoValue = std::variant<std::uint64_t, std::vector<std::uint8_t>>;
std::optional<std::map<std::uint64_t, ProtoValue>> _fields(const std::uint8_t* p, std::size_t n);

// The place of a sealed frame (base64 of the kind byte and the Signal
// message; an opener carries the message in its field 4) in its sender's
// chain: (the ratchet key in base64, the message counter).
std::optional<std::pair<std::string, std::uint64_t>> _place(const std::string& sealedText);

bool keepsArrivalOrder(const std::string& tag);

// The order (indexes into the batch) in which each sender's chain produced its frames.
std::vector<std::size_t> sendOrderOf(std::size_t count, const std::function<std::string(std::size_t)>& tagOf,
                                     const std::function<std::string(std::size_t)>& sealedOf);

template <class T, class TagOf, class SealedOf>
std::vector<T> inSendOrder(const std::vector<T>& items, TagOf tagOf, SealedOf sealedOf) {
  const auto order = sendOrderOf(
      items.size(), [&](std::size_t i) { return std::string(tagOf(items[i])); },
      [&](std::size_t i) { return std::string(sealedOf(items[i])); });
  std::vector<T> out;
  out.reserve(items.size());
  for (std::size_t i : order) out.push_back(items[i]);
  return out;
}

// A room frame's place: its sequence number, and whether it removes members.
struct RoomPlace {
  std::optional<std::int64_t> number;
  bool shrinks = false;
};

std::vector<std::size_t> roomOrderOf(std::size_t count, const std::function<std::string(std::size_t)>& tagOf,
                                     const std::function<RoomPlace(std::size_t)>& placeOf);

template <class T, class TagOf, class PlaceOf>
std::vector<T> roomsInSendOrder(const std::vector<T>& items, TagOf tagOf, PlaceOf placeOf) {
  const auto order = roomOrderOf(
      items.size(), [&](std::size_t i) { return std::string(tagOf(items[i])); },
      [&](std::size_t i) { return RoomPlace(placeOf(items[i])); });
  std::vector<T> out;
  out.reserve(items.size());
  for (std::size_t i : order) out.push_back(items[i]);
  return out;
}

}  // namespace velmo::messaging
