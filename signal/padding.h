#pragma once
// The padding of envelopes and JSON frames: a "pz" member of '0' characters put
// first in the object so that the text lands on one of a few fixed lengths.
// Two scales: sealed steps in UTF-8 bytes of the plaintext a session encrypts,
// and rumour steps in the bytes the text takes as the content of a JSON string
// inside a relay event. Openers of unanswered post-quantum sessions are padded
// to exactly 1103 bytes. Pure functions on texts; arguments are never changed.
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmo::signal {

inline constexpr std::size_t kOpenerSize = 1103;
inline constexpr std::size_t kOpenerSealSize = 2767;
// The largest sealed text.
inline constexpr std::size_t kLargestSealed = 98143;

// A text to be sealed that is longer than the largest sealed step even with an
// empty padding member.
class FrameTooLarge : public std::runtime_error {
 public:
  FrameTooLarge() : std::runtime_error("FrameTooLarge") {}
};

// The number of UTF-8 bytes of the text (what a session seals of it).
std::size_t utf8Length(std::string_view text);
// The length of the text written as the content of a JSON string: 2 for the
// quotation mark, the backslash and the control bytes with a short escape
// (0x08, 0x09, 0x0A, 0x0C, 0x0D), 6 for every other byte below 0x20, 1 for
// every other byte.
std::size_t rumorLength(std::string_view text);

// Whether the text is one slice of a media sent in several slices: it holds
// "ct": and its object has "ct" an integer above 1 and "mid" a string.
bool isMediaSlice(std::string_view text);

// The text without a leading "pz" member (first member, '0' characters only);
// any other text unchanged.
std::string unpad(const std::string& text);
// Padded to the smallest sealed step that fits: 847, 2767, 10447, 21135, 30399
// (media slices only the last two), then 30400 × k − 1, at most 98143.
// FrameTooLarge beyond. A text that is not "wrem/1:{" or "{" comes back unchanged.
std::string padSeal(const std::string& text);
// Padded to exactly 1103 bytes; the text unpadded when only the empty member
// does not fit and the text itself is at most 1103 bytes; none when it is longer.
std::optional<std::string> padSealOpener(const std::string& text);
// padSeal when that is at least `size` bytes, else padded to exactly `size`.
std::string padSealTo(const std::string& text, std::size_t size);
// Padded to the smallest rumour step that fits (1200, 3760, 14000, 28340,
// 40604; media slices only the last two); unpadded above the last. Never fails.
std::string padRumor(const std::string& text);

}  // namespace velmo::signal
