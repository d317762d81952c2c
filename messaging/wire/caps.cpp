#include "messaging/wire/caps.h"

#include <algorithm>
#include <array>

#include "app/db/container.h"

namespace velmo::messaging {

namespace {
constexpr std::array<const char*, 6> kKnown{"ty", "gs", "fb", "pp", "pq", "dv"};
constexpr std::size_t kMaxCapsListed = 16;
bool& dropsWord() {
  static bool on = true;
  return on;
}
}  // namespace

void setDropsWordForTesting(bool on) { dropsWord() = on; }

std::vector<std::string> myGroupCaps() {
  std::vector<std::string> out;
  if (!db::desktopNaming()) out.push_back("gs");
  for (const char* w : {"ty", "fb", "pp", "pq"}) {
    if (std::string_view(w) == "fb" && !dropsWord()) continue;
    out.emplace_back(w);
  }
  return out;
}

std::vector<std::string> myCaps() {
  auto out = myGroupCaps();
  out.emplace_back("dv");
  return out;
}

std::optional<std::vector<std::string>> capsFromWire(const nlohmann::json& v) {
  if (!v.is_array() || v.size() > kMaxCapsListed) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& e : v) {
    if (!e.is_string()) return std::nullopt;
    const auto& w = e.get_ref<const std::string&>();
    if (std::any_of(kKnown.begin(), kKnown.end(), [&](const char* k) { return w == k; })) out.push_back(w);
  }
  return out;
}

}  // namespace velmo::messaging
