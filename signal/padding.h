#pragma once
// The padding of sealed envelopes: a "pz" member of '0' characters put first in
// the envelope's object so that its UTF-8 length lands on a size step. Openers
// of unanswered post-quantum sessions are padded to exactly 1103 bytes.
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

namespace velmo::signal {

inline constexpr std::size_t kOpenerSize = 1103;
inline constexpr std::size_t kOpenerSealSize = 2767;

// An envelope beyond the largest size step.
class FrameTooLarge : public std::runtime_error {
 public:
  FrameTooLarge() : std::runtime_error("FrameTooLarge") {}
};

// The envelope without its "pz" member (first member, '0' characters only);
// any other text unchanged.
std::string unpad(const std::string& text);
// Padded to the smallest sealed size step that fits (847, 2767, 10447, 21135,
// 30399, then 30400 × k − 1, at most 98143); FrameTooLarge beyond.
std::string padSeal(const std::string& text);
// Padded to exactly 1103 bytes, or none when it does not fit.
std::optional<std::string> padSealOpener(const std::string& text);
// padSeal when that is at least `size` bytes, else padded to exactly `size`.
std::string padSealTo(const std::string& text, std::size_t size);

}  // namespace velmo::signal
