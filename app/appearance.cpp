#include "app/appearance.h"

#include <charconv>

#include "app/app_state.h"
#include "runtime/stores.h"

namespace velmo::app {

namespace {
rt::Task<std::optional<std::string>> readItem(std::string key) {
  auto reading = rt::secureStorage().read(std::move(key));
  std::optional<rt::SecureString> v = co_await reading;
  if (!v) co_return std::nullopt;
  co_return std::string(v->view());
}

rt::Task<void> writeItem(std::string key, std::string value) {
  auto writing = rt::secureStorage().write(std::move(key), rt::SecureString(value));
  co_await writing;
}

std::string containerKey(const char* name) { return appState().ports().containers->containerItem(name); }
}  // namespace

Palette palette() { return {controls::WremColors::isLight(), controls::WremColors::accent()}; }

bool defaultPalette() {
  return !controls::WremColors::isLight() && controls::WremColors::accent() == WremAccent::yellow;
}

namespace {
class OwnPalette final : public DesignPalette {
 public:
  void setLight(bool light) override { controls::WremColors::setLight(light); }
  void setAccent(WremAccent accent) override { controls::WremColors::setAccent(accent); }
};
}  // namespace

std::shared_ptr<DesignPalette> ownPalette() { return std::make_shared<OwnPalette>(); }

rt::ValueNotifier<int>& themeRevision() {
  static auto* n = new rt::ValueNotifier<int>(0);
  return *n;
}
void raiseThemeRevision() { themeRevision().setValue(themeRevision().value() + 1); }

void resetAppearanceForTesting() {
  controls::WremColors::resetForTesting();
  themeRevision().setValue(0);
}

rt::Task<void> loadThemePref() {
  try {
    auto lightTask = readItem("theme_light");
    std::optional<std::string> light = co_await lightTask;
    auto accentTask = readItem("theme_accent");
    std::optional<std::string> accent = co_await accentTask;
    appState().ports().palette->setLight(light && *light == "true");
    appState().ports().palette->setAccent(accentByName(accent));
  } catch (...) {
    // An unreadable theme setting leaves the default look in place.
  }
}

rt::Task<void> setLight(bool light) {
  appState().ports().palette->setLight(light);
  raiseThemeRevision();
  if (AppState* app = currentAppState()) app->notifyListeners();
  auto writing = writeItem("theme_light", light ? "true" : "false");
  co_await writing;
}

rt::Task<void> setAccent(WremAccent accent) {
  if (palette().accent == accent) co_return;
  appState().ports().palette->setAccent(accent);
  raiseThemeRevision();
  if (AppState* app = currentAppState()) app->notifyListeners();
  auto writing = writeItem("theme_accent", std::string(accentName(accent)));
  co_await writing;
}

rt::Task<GhostPref> loadGhostPref() {
  GhostPref p;
  auto onTask = readItem(containerKey("ghost_on"));
  std::optional<std::string> on = co_await onTask;
  auto secsTask = readItem(containerKey("ghost_secs"));
  std::optional<std::string> secs = co_await secsTask;
  p.on = on && *on == "1";
  if (secs) {
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(secs->data(), secs->data() + secs->size(), v);
    if (ec == std::errc() && end == secs->data() + secs->size()) p.seconds = v;
  }
  co_return p;
}

rt::Task<void> saveGhostPref(bool on, std::int64_t seconds) {
  auto first = writeItem(containerKey("ghost_on"), on ? "1" : "0");
  co_await first;
  auto second = writeItem(containerKey("ghost_secs"), std::to_string(seconds));
  co_await second;
}

rt::Task<bool> loadDisguisePref() {
  auto reading = readItem(containerKey("disguise_on"));
  std::optional<std::string> v = co_await reading;
  co_return v && *v == "1";
}

rt::Task<void> saveDisguisePref(bool on) {
  auto writing = writeItem(containerKey("disguise_on"), on ? "1" : "0");
  co_await writing;
}

rt::Task<bool> loadChatDisguise(std::string chat, bool burner, bool group) {
  std::optional<bool> own;
  try {
    auto reading = appState().ports().chatSettings->voiceDisguiseOf(std::move(chat), group);
    own = co_await reading;
  } catch (...) {
    own.reset();
  }
  if (own) co_return *own;
  if (burner) co_return true;
  auto fallback = loadDisguisePref();
  co_return co_await fallback;
}

rt::Task<void> saveChatDisguise(std::string chat, bool on, bool group) {
  auto writing = appState().ports().chatSettings->setVoiceDisguise(std::move(chat), on, group);
  co_await writing;
}

}  // namespace velmo::app
