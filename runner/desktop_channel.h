#pragma once
// The runner's side of the "velmo/desktop" channel: the tray icon and its menu,
// the hidden start, start with the computer through the desktop portal, and
// copied files and pictures on the clipboard.
#include <gtk/gtk.h>

#include <cstddef>
#include <cstdint>

#include "app/velmo_app.h"

class MyApplication;

// Answers one message of the application on "velmo/desktop". "autostart",
// "clipFiles" and "clipPicture" are answered later from main-loop callbacks, and
// "trayState" once the tray watcher's name watch has first answered; every
// other method before this returns.
void desktop_call_cb(MyApplication* self, const uint8_t* msg, size_t len, VelmoReplyFn reply, void* user);

// The AppIndicator library, opened at run time: Ayatana first, then the older
// one. The first three functions are required, the other two may be missing.
struct IndicatorLib {
  void* (*new_with_path)(const char* id, const char* icon_name, int category, const char* icon_theme_path);
  void (*set_status)(void* indicator, int status);
  void (*set_menu)(void* indicator, GtkMenu* menu);
  void (*set_title)(void* indicator, const char* title);                    // optional
  void (*set_secondary_activate_target)(void* indicator, GtkWidget* item);  // optional
};
// The library table, or null when neither library serves (tried once per process).
const IndicatorLib* indicator_lib();

// Values of the library's enumerations.
constexpr int kIndicatorCategoryCommunications = 1;
constexpr int kIndicatorPassive = 0;
constexpr int kIndicatorActive = 1;
