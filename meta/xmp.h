#pragma once
// XMP packets, read as Latin-1 text and searched for a small set of keys and
// signals (no XML parsing, so damaged or cut packets read as far as they go).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "meta/meta_reader.h"

namespace velmo::meta {

// A whole packet: position, camera, software, time, edit history and signals.
void takeXmp(std::span<const std::uint8_t> packet, MetaReport& report);
// Only the signal flags (motion video, gain map, panorama, depth, original, AI-made).
void xmpSignals(std::string_view text, MetaReport& report);
// The value of a key as an attribute (key="v") or element text (key>v<), 1 to
// 200 characters, cleaned; absent when there is none.
std::optional<std::string> xmpValue(std::string_view text, std::string_view key);

}  // namespace velmo::meta
