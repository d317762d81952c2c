#include "messaging/chat/forwarding.h"

namespace velmo::messaging {

namespace {
bool composerBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
}  // namespace

std::string composerWith(std::string_view current, std::optional<std::string_view> addition) {
  if (!addition || addition->empty()) return std::string(current);
  std::size_t a = 0, b = current.size();
  while (b > 0 && composerBlank(current[b - 1])) --b;
  while (a < b && composerBlank(current[a])) ++a;
  if (a == b) return std::string(*addition);
  const std::string_view right = current.substr(0, b);
  if (right == *addition) return std::string(current);
  const std::string tail = "\n" + std::string(*addition);
  if (right.size() >= tail.size() && right.substr(right.size() - tail.size()) == tail)
    return std::string(current);
  std::string out(current);
  out += '\n';
  out += *addition;
  return out;
}

bool canForward(const std::optional<std::string>& filePath, const std::optional<std::string>& mediaPath,
                bool sticker, std::string_view text) {
  return !text.empty() && !mediaPath && !filePath && !sticker;
}

}  // namespace velmo::messaging
