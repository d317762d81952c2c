#pragma once
// Colour profiles: a profile is needed to show a picture's colours, but it can
// also name the device, the maker, the time it was made and a unique id, and a
// custom description can be as telling as a serial number. scrubIcc blanks all
// that (unless the profile is a well-known standard one) and leaves a plain
// word for the colour space as the description.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velmo::meta {

// One text-bearing tag of a profile.
struct IccTag {
  std::string signature;
  std::string type;  // "desc", "text" or "mluc"
  std::int64_t offset = 0;
  std::int64_t size = 0;
};

// The text-bearing tags, or absent when the header is not a usable profile.
std::optional<std::vector<IccTag>> iccTags(std::span<const std::uint8_t> profile);
// A tag's text (UTF-8), or absent when it does not fit its tag.
std::optional<std::string> iccText(std::span<const std::uint8_t> profile, const IccTag& tag);

// Absent when nothing had to change (the caller keeps its own bytes); otherwise
// the scrubbed copy.
std::optional<std::vector<std::uint8_t>> scrubIcc(std::span<const std::uint8_t> profile);
// True when scrubbing would change the profile.
bool iccNamesSomething(std::span<const std::uint8_t> profile);

}  // namespace velmo::meta
