#pragma once
// The rules every PIN and passphrase field relies on: counting, folding digits
// of every script and every kind of space to ASCII, filtering control
// characters, whether a text may be used, and a passphrase's strength. Also the
// rule for whether an arriving message pin or reaction may change a message.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace velmo::vault {

// Unicode code points (an invalid byte counts as one).
std::int64_t passLength(std::string_view text);
// Decimal digits of every script to ASCII, the space separators to U+0020.
std::string passFold(std::string_view text);
// The text without control code points.
std::string passTyped(std::string_view text);
// Not empty, no control code point, at most 256 bytes once folded.
bool passUsable(std::string_view text);
// 0 weak, 1 fair, 2 strong.
int passStrength(std::string_view text);
bool passControl(char32_t cp);

// Whether a pin or reaction frame may change a stored message: inside a group
// only from a member in that group; outside groups only from the chat's peer.
bool pinAllowed(std::optional<std::string> frameGroup, const std::set<std::string>& members,
                std::optional<std::string> messageGroup, std::optional<std::string> chatPeer,
                const std::string& sender);

}  // namespace velmo::vault
