#include "app/db/poll_options.h"

#include <nlohmann/json.hpp>

#include "runtime/utf8.h"

namespace velmo::db {

std::optional<std::vector<std::string>> pollOptions(const std::string& text) {
  try {
    auto j = nlohmann::json::parse(text);
    if (!j.is_object() || !j.contains("o") || !j["o"].is_array()) return std::nullopt;
    auto& o = j["o"];
    if (o.size() < 2 || o.size() > 12) return std::nullopt;
    std::vector<std::string> out;
    for (auto& e : o) {
      if (!e.is_string()) return std::nullopt;
      std::string s = e.get<std::string>();
      std::size_t a = s.find_first_not_of(" \t\r\n");
      std::size_t b = s.find_last_not_of(" \t\r\n");
      s = a == std::string::npos ? "" : s.substr(a, b - a + 1);
      if (!rt::isValidUtf8(s)) return std::nullopt;
      std::size_t n = rt::utf16Length(s);
      if (n < 1 || n > 100) return std::nullopt;
      out.push_back(s);
    }
    return out;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace velmo::db
