#pragma once
// Router cards: what the everyday side keeps of a hidden peer (or of each member
// of a hidden group) while the vault is shut, in the hidden_chats table: its
// relay address, block, verified key, screenshot rule and linked devices; the
// chat reference and the pending move of an unfinished chat move.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/db/chat_mover.h"

namespace velmo::vault {

using OJson = nlohmann::ordered_json;

inline constexpr std::int64_t kDayMs = 86'400'000;

// The screenshot rule of a one-to-one chat as it travels: {"o": 1|0, "a": 13 digits}.
struct ShotsWord {
  bool on = false;
  std::int64_t stamp = 0;
  OJson toWire() const;
  static std::optional<ShotsWord> fromWire(const OJson& v);
  bool operator==(const ShotsWord&) const = default;
};

struct DeviceRecord {
  int their = 0;  // the peer's device number, 1..127
  int my = 0;     // own device number, 1..127
  std::string key;                 // 66 lower-case hex digits
  bool opener = false;             // no session with that device yet
  std::optional<std::string> seed; // 64 lower-case hex digits
  bool operator==(const DeviceRecord&) const = default;
};

struct HiddenDevices {
  std::string identityKey;  // 66 lower-case hex digits
  std::int64_t ident = 0;
  std::vector<DeviceRecord> entries;
  bool devicesOn = false;
  OJson toJson() const;
  static std::optional<HiddenDevices> fromJson(const OJson& v);
  bool operator==(const HiddenDevices&) const = default;
};

struct RouterCard {
  std::string id;
  std::string onion;
  std::string xpub;
  bool backPaired = false;
  bool blocked = false;
  std::optional<std::int64_t> blockFrom;
  std::optional<std::string> verifiedKey;
  bool complete = true;  // the card carries the verified-key member
  std::optional<ShotsWord> shots;
  std::optional<HiddenDevices> devices;

  OJson toJson() const;
  // None for a value that is not an object or a card without an id (the named
  // id, when given, stands in for "h").
  static std::optional<RouterCard> fromJson(const OJson& v, std::optional<std::string> id = std::nullopt);
};

// A chat reference: "p:" or "g:" followed by the id (the database core's type).
using ChatRef = db::ChatRef;

struct PendingMove {
  std::string chatId;
  bool group = false;
  std::vector<std::string> paths;
  bool into = true;  // false: a move back out ("bk")
  bool operator==(const PendingMove&) const = default;
};

std::string peerCard(const RouterCard& card);
std::string groupCard(const std::vector<RouterCard>& cards);
// The card text with "mv" set to the paths; a text that is not JSON fails.
std::string hidingCard(const std::string& card, const std::vector<std::string>& paths);
// The card reader: a missing text reads as "{}", one that does not decode as an
// empty object.
OJson readCard(const std::optional<std::string>& text);

}  // namespace velmo::vault
