#include "signal/padding.h"

#include <array>
#include <functional>

#include <nlohmann/json.hpp>

namespace velmo::signal {

namespace {

constexpr std::array<std::size_t, 5> kSealSteps{847, 2767, 10447, 21135, 30399};
constexpr std::array<std::size_t, 5> kRumorSteps{1200, 3760, 14000, 28340, 40604};
// Media slices use only the last two steps of a scale.
constexpr std::size_t kSliceFirstStep = 3;
constexpr std::string_view kFieldOpen = "\"pz\":\"";

// Where the padding member goes (after "wrem/1:{" or "{"); none for any other text.
std::optional<std::size_t> insertionPoint(std::string_view t) {
  if (t.starts_with("wrem/1:{")) return 8;
  if (t.starts_with("{")) return 1;
  return std::nullopt;
}

using Measure = std::size_t (*)(std::string_view);
// The target length for a text of (at least) n by the measure, or none for no padding.
using TargetRule = std::function<std::optional<std::size_t>(std::size_t n, bool slice)>;

std::string padded(const std::string& text, Measure measure, const TargetRule& rule) {
  std::string t = unpad(text);
  const auto at = insertionPoint(t);
  if (!at || t.size() <= *at) return t;
  const bool empty = t[*at] == '}';
  const std::string bare = std::string(kFieldOpen) + (empty ? "\"" : "\",");
  const std::size_t n = measure(t) + measure(bare);
  const auto target = rule(n, isMediaSlice(t));
  if (!target) return t;
  std::string out;
  out.reserve(t.size() + bare.size() + (*target - n));
  out.append(t, 0, *at);
  out += kFieldOpen;
  out.append(*target - n, '0');
  out += empty ? "\"" : "\",";
  out.append(t, *at, std::string::npos);
  return out;
}

template <std::size_t N>
std::optional<std::size_t> firstStep(const std::array<std::size_t, N>& steps, std::size_t n, bool slice) {
  for (std::size_t i = slice ? kSliceFirstStep : 0; i < steps.size(); ++i)
    if (steps[i] >= n) return steps[i];
  return std::nullopt;
}

std::optional<std::size_t> sealTarget(std::size_t n, bool slice) {
  if (auto step = firstStep(kSealSteps, n, slice)) return step;
  if (n > kLargestSealed) throw FrameTooLarge();
  return std::min<std::size_t>(30400 * (n / 30400 + 1) - 1, kLargestSealed);
}

TargetRule fixedSize(std::size_t s) {
  return [s](std::size_t n, bool) -> std::optional<std::size_t> {
    if (n <= s) return s;
    return std::nullopt;
  };
}

}  // namespace

std::size_t utf8Length(std::string_view text) {
  // The texts are held as UTF-8: what is sealed is exactly these bytes.
  return text.size();
}

std::size_t rumorLength(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) {
    if (c == '"' || c == '\\' || c == 0x08 || c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D)
      n += 2;
    else if (c < 0x20)
      n += 6;
    else
      n += 1;
  }
  return n;
}

bool isMediaSlice(std::string_view text) {
  if (text.find("\"ct\":") == std::string_view::npos) return false;
  const auto brace = text.find('{');
  if (brace == std::string_view::npos) return false;
  const auto j = nlohmann::json::parse(text.substr(brace), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return false;
  const auto ct = j.find("ct");
  const auto mid = j.find("mid");
  if (ct == j.end() || mid == j.end() || !mid->is_string()) return false;
  if (ct->is_number_unsigned()) return ct->get<std::uint64_t>() > 1;
  return ct->is_number_integer() && ct->get<std::int64_t>() > 1;
}

std::string unpad(const std::string& text) {
  const auto s = insertionPoint(text);
  if (!s) return text;
  const std::size_t at = *s;
  if (text.compare(at, kFieldOpen.size(), kFieldOpen) != 0) return text;
  std::size_t i = at + kFieldOpen.size();
  while (i < text.size() && text[i] == '0') ++i;
  if (i >= text.size() || text[i] != '"' || i + 1 >= text.size()) return text;
  ++i;
  if (text[i] == ',') return text.substr(0, at) + text.substr(i + 1);
  if (text[i] == '}') return text.substr(0, at) + text.substr(i);
  return text;
}

std::string padSeal(const std::string& text) { return padded(text, utf8Length, sealTarget); }

std::optional<std::string> padSealOpener(const std::string& text) {
  std::string out = padded(text, utf8Length, fixedSize(kOpenerSize));
  if (utf8Length(out) > kOpenerSize) return std::nullopt;
  return out;
}

std::string padSealTo(const std::string& text, std::size_t size) {
  std::string sealed = padSeal(text);
  if (utf8Length(sealed) >= size) return sealed;
  return padded(text, utf8Length, fixedSize(size));
}

std::string padRumor(const std::string& text) {
  return padded(text, rumorLength, [](std::size_t n, bool slice) { return firstStep(kRumorSteps, n, slice); });
}

}  // namespace velmo::signal
