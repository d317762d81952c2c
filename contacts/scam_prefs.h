#pragma once
// What the scam shield keeps and shows: the per-container on/off switch, the
// flag a screen builds from a peer's stored "shield" row with its warning line,
// and the title under which a message request is listed.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/db/container.h"
#include "app/db/sql.h"
#include "messaging/filing/held_spans.h"
#include "runtime/task.h"

namespace velmo::contacts {

using messaging::ShieldHit;

// The switch's setting (kept per container).
inline constexpr const char* kScamShieldOnKey = "velmo.scamshield.on";

// The shield's switch for a container: on when never set.
rt::Task<bool> loadScamShieldOn(const db::WremContainer& container);
rt::Task<void> saveScamShieldOn(bool on, const db::WremContainer& container);

// A hit read back from its JSON form: "code" as text (a value of another kind
// in its text form), "who" when it is a string. Throws on a "who" of another
// kind.
ShieldHit shieldHitFromJson(const nlohmann::json& j);
// The user's text for a hit's code in the current catalogue; none for a code
// the shield does not raise.
std::optional<std::string> noticed(const ShieldHit& hit);

// What a screen shows for one peer.
struct ShieldFlag {
  ShieldHit hit;
  // The warning line: the noticed text and the advice after it.
  std::string line() const;
  // The flag of a stored row: none without a row, for a dismissed row, or when
  // neither the headline nor any line holds a known code (or either fails to
  // decode).
  static std::optional<ShieldFlag> fromRow(const std::optional<db::Row>& row);
  bool operator==(const ShieldFlag&) const = default;
};

// The title of a request row: "Someone new" for an id made of 16 lower-case
// hexadecimal digits (one without a readable form), else the id itself.
std::string requestTitle(std::string_view peerId);

}  // namespace velmo::contacts

template <>
struct std::hash<velmo::contacts::ShieldFlag> {
  std::size_t operator()(const velmo::contacts::ShieldFlag& f) const noexcept {
    const std::size_t a = std::hash<std::string>{}(f.hit.code);
    const std::size_t b = f.hit.who ? std::hash<std::string>{}(*f.hit.who) : 0x9e3779b9u;
    return a ^ (b + 0x9e3779b97f4a7c15ull + (a << 6) + (a >> 2));
  }
};
