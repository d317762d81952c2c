#include "desktop/mode_hooks.h"

#include "runtime/stores.h"
#include "runtime/utf8.h"

namespace velmo::desktop {

std::atomic<bool> deskMode{false};
std::atomic<bool> deskLinkAsked{false};
std::optional<std::string> deskLaunchLink;

rt::ValueNotifier<bool>& deskSound() {
  static auto* n = new rt::ValueNotifier<bool>(true);
  return *n;
}

std::optional<std::string> launchLinkOf(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (!rt::isValidUtf8(a)) continue;
    // Characters, not bytes, count toward the limit.
    if (rt::codePointCount(a) > 8192 || a.size() < 6) continue;
    std::string head = a.substr(0, 6);
    for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (head == "velmo:") return a;
  }
  return std::nullopt;
}

std::optional<std::string> takeDeskLaunchLink() {
  auto link = std::exchange(deskLaunchLink, std::nullopt);
  if (!link) return std::nullopt;
  // A link: a scheme, a colon, and no white space or control characters.
  const auto colon = link->find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  for (char c : *link) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
  }
  return link;
}

rt::Task<void> setDeskSound(bool on) {
  deskSound().setValue(on);
  try {
    auto loading = rt::Preferences::instance();
    auto* prefs = co_await loading;
    auto storing = prefs->setBool("desk_sound", on);
    co_await storing;
  } catch (...) {
    // The setting holds for this run; unstored, the next start begins with sound on.
  }
}

rt::Task<void> readDeskSound() {
  try {
    auto loading = rt::Preferences::instance();
    auto* prefs = co_await loading;
    deskSound().setValue(prefs->getBool("desk_sound").value_or(true));
  } catch (...) {
    // An unreadable setting leaves sound on.
  }
}

}  // namespace velmo::desktop
