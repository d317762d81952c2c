// The fixture tests' reach to the outside judges (exiftool, ffprobe,
// heif-info): a command's standard output, and the first of several keys in
// the JSON they print.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace velmo::metatest {

inline std::string shellOut(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// The first key present, as text (a string as it is, anything else as JSON).
inline std::optional<std::string> firstKey(const nlohmann::json& j, std::initializer_list<const char*> keys) {
  for (const char* k : keys)
    if (j.contains(k)) return j[k].is_string() ? j[k].get<std::string>() : j[k].dump();
  return std::nullopt;
}

}  // namespace velmo::metatest
