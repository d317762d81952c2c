#pragma once
// The delivery status lines of the settings pages: pure functions from the
// record's numbers and stored texts to catalogue texts in the current
// interface language.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/tor_status.h"

namespace velmo::messaging::delivery {

using engine::DeliveryMode;

// The status line of the delivery settings page; `live` only for a connected
// link in modes check-ins and always.
struct DeliveryStatus {
  std::string text;
  bool live = false;
  bool operator==(const DeliveryStatus&) const = default;
};

std::string deliveryModeName(DeliveryMode mode);
// How long ago a time was ("not yet" for 0 or a time after now).
std::string agoLine(std::int64_t time, std::int64_t now);
DeliveryStatus deliveryStatus(bool connected, bool starting, const std::optional<std::string>& helperName,
                              std::int64_t lastCheckAt, std::int64_t lastWakeAt, DeliveryMode mode,
                              std::int64_t now, const std::optional<std::string>& pageText);
// A stored text read as JSON: an object unchanged, a list wrapped as {"list": ...};
// none for a text that does not begin with "{" or "[" or does not parse.
std::optional<nlohmann::json> jsonOfStored(const std::string& text);
// The last check-in's line, and whether it went well.
std::string checkInLine(const std::string& how);
bool checkInOk(const std::string& how);
// The relays' catch-up line, and whether any relay dropped its catch-up.
std::string catchupLine(const std::string& relays);
bool catchupDropped(const std::string& relays);

}  // namespace velmo::messaging::delivery
