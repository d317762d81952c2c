#pragma once
// Appearance and disguise preferences: the light or dark palette and the
// accent (for the whole installation), and per container the timed-messages
// default and the voice-disguise default, all kept as secure-storage items.
// Also the theme revision that the root screen rebuilds on.
#include <array>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "controls/theme_colors.h"
#include "runtime/notifier.h"
#include "runtime/task.h"

namespace velmo::app {

// The accents and their names are the design system's.
using controls::accentByName;
using controls::accentName;
using controls::WremAccent;

// The palette in force: the design system's current colours.
struct Palette {
  bool light = false;
  WremAccent accent = WremAccent::yellow;
};
Palette palette();
// Whether the palette in force is the one every start begins with: dark with yellow.
bool defaultPalette();
// How the palette is applied is the DesignPalette port (app/ports.h); the
// core's own sets the design system's colours (ownPalette).

// Raised by one on every change of palette or accent.
rt::ValueNotifier<int>& themeRevision();
void raiseThemeRevision();

// Reads "theme_light" and "theme_accent" and applies them; any failure leaves
// the palette as it was.
rt::Task<void> loadThemePref();
// Applies, raises the theme revision, notifies AppState, then stores.
rt::Task<void> setLight(bool light);
// Nothing at all when the accent is the current one.
rt::Task<void> setAccent(WremAccent accent);

struct GhostPref {
  bool on = false;
  std::int64_t seconds = 300;
  bool operator==(const GhostPref&) const = default;
};
rt::Task<GhostPref> loadGhostPref();
rt::Task<void> saveGhostPref(bool on, std::int64_t seconds);
rt::Task<bool> loadDisguisePref();
rt::Task<void> saveDisguisePref(bool on);
rt::Task<bool> loadChatDisguise(std::string chat, bool burner = false, bool group = false);
rt::Task<void> saveChatDisguise(std::string chat, bool on, bool group = false);

// Tests: the dark yellow palette and revision 0 again.
void resetAppearanceForTesting();

}  // namespace velmo::app
