#include "app/db/first_url.h"

#include <cctype>

namespace velmo::db {

std::optional<std::string> firstUrl(const std::string& text) {
  std::size_t pos = 0;
  while ((pos = text.find("://", pos)) != std::string::npos) {
    std::size_t start = pos;
    while (start > 0 && (std::isalnum(static_cast<unsigned char>(text[start - 1])) || text[start - 1] == '+' ||
                         text[start - 1] == '-' || text[start - 1] == '.'))
      --start;
    std::size_t end = pos + 3;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
    if (start < pos && end > pos + 3) {
      std::string scheme = text.substr(start, pos - start);
      for (auto& ch : scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      std::string rest = text.substr(pos, end - pos);
      while (!rest.empty() && std::string(".,;:!?)]}>'\"").find(rest.back()) != std::string::npos) rest.pop_back();
      if (rest.size() > 3) return scheme + rest;
    }
    pos += 3;
  }
  return std::nullopt;
}

}  // namespace velmo::db
