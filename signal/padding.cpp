#include "signal/padding.h"

#include <array>

namespace velmo::signal {

namespace {

constexpr std::size_t kLargest = 98143;

// Where the object's first member goes (after "wrem/1:{" or "{"); none when the
// text is not such an object.
std::optional<std::size_t> bodyStart(const std::string& t) {
  if (t.rfind("wrem/1:{", 0) == 0) return 8;
  if (t.rfind("{", 0) == 0) return 1;
  return std::nullopt;
}

// The text with a "pz" member of n zeros put first.
std::string withPad(const std::string& t, std::size_t at, std::size_t zeros) {
  const bool empty = at < t.size() && t[at] == '}';
  std::string out;
  out.reserve(t.size() + zeros + 8);
  out.append(t, 0, at);
  out += "\"pz\":\"";
  out.append(zeros, '0');
  out += empty ? "\"" : "\",";
  out.append(t, at, std::string::npos);
  return out;
}

// The smallest padded length of the (unpadded) text: its member with no zeros.
std::optional<std::size_t> minimal(const std::string& t, std::size_t& at) {
  auto s = bodyStart(t);
  if (!s) return std::nullopt;
  at = *s;
  const bool empty = at < t.size() && t[at] == '}';
  return t.size() + (empty ? 7 : 8);
}

std::string padToExactly(const std::string& t, std::size_t at, std::size_t base, std::size_t size) {
  return withPad(t, at, size - base);
}

}  // namespace

std::string unpad(const std::string& text) {
  auto s = bodyStart(text);
  if (!s) return text;
  const std::size_t at = *s;
  static const std::string open = "\"pz\":\"";
  if (text.compare(at, open.size(), open) != 0) return text;
  std::size_t i = at + open.size();
  while (i < text.size() && text[i] == '0') ++i;
  if (i >= text.size() || text[i] != '"') return text;
  ++i;
  if (i < text.size() && text[i] == ',') {
    ++i;
  } else if (i >= text.size() || text[i] != '}') {
    return text;
  }
  return text.substr(0, at) + text.substr(i);
}

std::string padSeal(const std::string& text) {
  const std::string t = unpad(text);
  std::size_t at = 0;
  auto base = minimal(t, at);
  if (!base) throw std::invalid_argument("padding needs an envelope object");
  if (t.size() > kLargest) throw FrameTooLarge();
  static constexpr std::array<std::size_t, 8> steps{847, 2767, 10447, 21135, 30399, 60799, 91199, kLargest};
  for (std::size_t step : steps) {
    if (step >= *base) return padToExactly(t, at, *base, step);
  }
  throw FrameTooLarge();
}

std::optional<std::string> padSealOpener(const std::string& text) {
  const std::string t = unpad(text);
  std::size_t at = 0;
  auto base = minimal(t, at);
  if (!base || *base > kOpenerSize) return std::nullopt;
  return padToExactly(t, at, *base, kOpenerSize);
}

std::string padSealTo(const std::string& text, std::size_t size) {
  std::string sealed = padSeal(text);
  if (sealed.size() >= size) return sealed;
  const std::string t = unpad(text);
  std::size_t at = 0;
  auto base = minimal(t, at);
  return padToExactly(t, at, *base, size);
}

}  // namespace velmo::signal
