#pragma once
// The runner's tray: an AppIndicator while a StatusNotifier watcher owns its
// name on the session bus, otherwise a status icon that a tray may embed, each
// with a menu of two items (open and quit) and the hint shown once when the
// window first closes to the tray.
//
// The watcher is followed through a name watch, so whether the tray is visible
// is always the last word heard from the bus: no question to the tray waits for
// the bus. Everything runs on the interface thread.
#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class Tray {
 public:
  // What the menu items and the status icon do.
  struct Actions {
    std::function<void()> open;  // the open item, a click on the status icon
    std::function<void()> quit;  // the quit item
  };
  // What the tray shows.
  struct Content {
    std::string open;  // the open item's label
    std::string quit;  // the quit item's label
    std::string tip;   // the status icon's tooltip; none when empty
    // The notice shown the first time the window closes to the tray.
    std::optional<std::string> hint;
  };

  // The icon folder holds "velmo.png" (none when empty).
  Tray(Actions actions, std::string icon_folder);
  // Lets go of the watch and the icon; the menu is left to the end of the process.
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Begins following the StatusNotifier watcher's name (once; later calls do
  // nothing). Its first answer comes back through the main loop.
  void watch();
  // Runs the step once the name watch has given its first answer (at once when
  // it has); steps run in the order they were handed.
  void after_watcher_heard(std::function<void()> step);
  // Whether a StatusNotifier watcher owns its name, as last heard.
  bool watcher_owned() const { return watcher_owned_; }

  // Shows the tray with a new menu (and a new hint in place of the old one):
  // an AppIndicator while the watcher is there, a status icon otherwise. A
  // status icon, once made, stays the form for the rest of the run.
  void show(const Content& content);
  // Takes the tray away with its menu.
  void remove();
  // An AppIndicator while a watcher is there, or a status icon that a tray
  // embeds. Never asks the bus.
  bool visible() const;
  // The pending close hint, handed out once.
  std::optional<std::string> take_hint();

#ifdef VELMO_TEST_HOOKS
  // What the tray holds, for the runner's test probe.
  struct View {
    const char* form = "none";  // "indicator", "status" or "none"
    bool visible = false;
    std::optional<std::vector<std::string>> menu;  // the item labels
    bool status_icon = false;
    std::optional<std::string> tooltip;  // of the status icon
    std::string icon_title;              // of the status icon
    std::optional<std::string> hint;
    int icons_made = 0;
    int menus_made = 0;
    int menus_alive = 0;
  };
  View view() const;
  // Presses "icon" (the status icon), "open" or "quit" (the menu items);
  // whether there was such a thing to press.
  bool press(const std::string& item);
#endif

 private:
  static void appeared_cb(GDBusConnection* bus, const gchar* name, const gchar* owner, gpointer self);
  static void vanished_cb(GDBusConnection* bus, const gchar* name, gpointer self);
  static void open_item_cb(GtkMenuItem* item, gpointer self);
  static void quit_item_cb(GtkMenuItem* item, gpointer self);
  static void icon_activate_cb(GtkStatusIcon* icon, gpointer self);
  static void icon_popup_cb(GtkStatusIcon* icon, guint button, guint time, gpointer self);
  void heard(bool owned);
  void use_status_icon(const std::string& tip);

  Actions actions_;
  std::string icon_folder_;
  guint watch_ = 0;
  bool watcher_heard_ = false;
  bool watcher_owned_ = false;
  std::vector<std::function<void()>> waiting_;
  GtkStatusIcon* status_icon_ = nullptr;
  GObject* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;  // owned (sunk) reference
  std::optional<std::string> hint_;
#ifdef VELMO_TEST_HOOKS
  int icons_made_ = 0;
  int menus_made_ = 0;
  int menus_destroyed_ = 0;
#endif
};
