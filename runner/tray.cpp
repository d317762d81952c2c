#include "runner/tray.h"

#include <dlfcn.h>

#include <utility>

namespace {

constexpr const char* kTrayAppId = "app.velmo.Velmo";
constexpr const char* kTrayTitle = "Velmo";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// The AppIndicator library, opened at run time: Ayatana first, then the older
// one. The first three functions are required, the other two may be missing.
struct IndicatorLib {
  void* (*new_with_path)(const char* id, const char* icon_name, int category, const char* icon_theme_path);
  void (*set_status)(void* indicator, int status);
  void (*set_menu)(void* indicator, GtkMenu* menu);
  void (*set_title)(void* indicator, const char* title);                    // optional
  void (*set_secondary_activate_target)(void* indicator, GtkWidget* item);  // optional
};

// Values of the library's enumerations.
constexpr int kIndicatorCategoryCommunications = 1;
constexpr int kIndicatorPassive = 0;
constexpr int kIndicatorActive = 1;

enum class LibState { untried, failed, loaded };
LibState g_lib_state = LibState::untried;
IndicatorLib g_lib{};

bool load_indicator(const char* soname) {
  void* h = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!h) return false;
  IndicatorLib lib{};
  lib.new_with_path = reinterpret_cast<decltype(lib.new_with_path)>(dlsym(h, "app_indicator_new_with_path"));
  lib.set_status = reinterpret_cast<decltype(lib.set_status)>(dlsym(h, "app_indicator_set_status"));
  lib.set_menu = reinterpret_cast<decltype(lib.set_menu)>(dlsym(h, "app_indicator_set_menu"));
  lib.set_title = reinterpret_cast<decltype(lib.set_title)>(dlsym(h, "app_indicator_set_title"));
  lib.set_secondary_activate_target = reinterpret_cast<decltype(lib.set_secondary_activate_target)>(
      dlsym(h, "app_indicator_set_secondary_activate_target"));
  if (!lib.new_with_path || !lib.set_status || !lib.set_menu) {
    dlclose(h);
    return false;
  }
  g_lib = lib;  // a loaded library stays open for the rest of the process
  return true;
}

// The library table, or null when neither library serves (tried once per process).
const IndicatorLib* indicator_lib() {
  if (g_lib_state == LibState::loaded) return &g_lib;
  if (g_lib_state == LibState::failed) return nullptr;
  g_lib_state = LibState::failed;
#ifdef VELMO_TEST_HOOKS
  if (const char* v = g_getenv("VELMO_TEST_NO_INDICATOR"); v && g_strcmp0(v, "1") == 0) return nullptr;
#endif
  if (load_indicator("libayatana-appindicator3.so.1") || load_indicator("libappindicator3.so.1")) {
    g_lib_state = LibState::loaded;
    return &g_lib;
  }
  return nullptr;
}

}  // namespace

Tray::Tray(Actions actions, std::string icon_folder)
    : actions_(std::move(actions)), icon_folder_(std::move(icon_folder)) {}

Tray::~Tray() {
  if (watch_) {
    g_bus_unwatch_name(watch_);
    watch_ = 0;
  }
  if (indicator_) {
    if (const IndicatorLib* lib = indicator_lib()) lib->set_status(indicator_, kIndicatorPassive);
    g_object_unref(indicator_);
    indicator_ = nullptr;
  }
  if (status_icon_) {
    g_object_unref(status_icon_);
    status_icon_ = nullptr;
  }
}

// --- the watcher's name --------------------------------------------------------

void Tray::watch() {
  if (watch_) return;
  watch_ = g_bus_watch_name(G_BUS_TYPE_SESSION, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, &Tray::appeared_cb,
                            &Tray::vanished_cb, this, nullptr);
}

void Tray::appeared_cb(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
  static_cast<Tray*>(data)->heard(true);
}

void Tray::vanished_cb(GDBusConnection*, const gchar*, gpointer data) { static_cast<Tray*>(data)->heard(false); }

void Tray::heard(bool owned) {
  watcher_owned_ = owned;
  if (watcher_heard_) return;
  watcher_heard_ = true;
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& step : waiting) step();
}

void Tray::after_watcher_heard(std::function<void()> step) {
  if (watcher_heard_) {
    step();
    return;
  }
  waiting_.push_back(std::move(step));
}

// --- showing -------------------------------------------------------------------

void Tray::show(const Content& content) {
  GtkWidget* menu = gtk_menu_new();
  g_object_ref_sink(menu);
  GtkWidget* open_item = gtk_menu_item_new_with_label(content.open.c_str());
  GtkWidget* quit_item = gtk_menu_item_new_with_label(content.quit.c_str());
  g_signal_connect(open_item, "activate", G_CALLBACK(&Tray::open_item_cb), this);
  g_signal_connect(quit_item, "activate", G_CALLBACK(&Tray::quit_item_cb), this);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), open_item);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit_item);
  gtk_widget_show(open_item);
  gtk_widget_show(quit_item);
#ifdef VELMO_TEST_HOOKS
  menus_made_++;
  g_signal_connect(menu, "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer data) { static_cast<Tray*>(data)->menus_destroyed_++; }),
                   this);
#endif
  GtkWidget* previous = menu_;
  menu_ = menu;

  bool status_form = true;
  if (!status_icon_) {
    if (const IndicatorLib* lib = indicator_lib()) {
      if (!indicator_ && watcher_owned_) {
        void* made = lib->new_with_path(kTrayAppId, "velmo", kIndicatorCategoryCommunications,
                                        icon_folder_.empty() ? nullptr : icon_folder_.c_str());
        if (made && G_IS_OBJECT(made)) indicator_ = G_OBJECT(made);
      }
      if (indicator_) {
        status_form = false;
        // The library checks its middle-click item against the menu it is given:
        // let go of the previous menu's item first.
        if (lib->set_secondary_activate_target) lib->set_secondary_activate_target(indicator_, nullptr);
        lib->set_menu(indicator_, GTK_MENU(menu));
        if (lib->set_title) lib->set_title(indicator_, kTrayTitle);
        if (lib->set_secondary_activate_target) lib->set_secondary_activate_target(indicator_, open_item);
        lib->set_status(indicator_, kIndicatorActive);
      }
    }
  }
  if (status_form) use_status_icon(content.tip);

  if (previous) {
    gtk_widget_destroy(previous);
    g_object_unref(previous);
  }

  hint_.reset();
  if (content.hint && !content.hint->empty()) hint_ = content.hint;
}

void Tray::use_status_icon(const std::string& tip) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (!status_icon_) {
    const std::string file = icon_folder_.empty() ? std::string() : icon_folder_ + "/velmo.png";
    if (!file.empty() && g_file_test(file.c_str(), G_FILE_TEST_EXISTS)) {
      status_icon_ = gtk_status_icon_new_from_file(file.c_str());
    } else {
      status_icon_ = gtk_status_icon_new_from_icon_name(kTrayAppId);
    }
    g_signal_connect(status_icon_, "activate", G_CALLBACK(&Tray::icon_activate_cb), this);
    g_signal_connect(status_icon_, "popup-menu", G_CALLBACK(&Tray::icon_popup_cb), this);
#ifdef VELMO_TEST_HOOKS
    icons_made_++;
#endif
  }
  gtk_status_icon_set_tooltip_text(status_icon_, tip.empty() ? nullptr : tip.c_str());
  gtk_status_icon_set_title(status_icon_, kTrayTitle);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void Tray::remove() {
  if (indicator_) {
    if (const IndicatorLib* lib = indicator_lib()) lib->set_status(indicator_, kIndicatorPassive);
    g_object_unref(indicator_);
    indicator_ = nullptr;
  }
  if (status_icon_) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_visible(status_icon_, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(status_icon_);
    status_icon_ = nullptr;
  }
  if (menu_) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
    menu_ = nullptr;
  }
}

bool Tray::visible() const {
  if (indicator_) return watcher_owned_;
  if (status_icon_) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    return gtk_status_icon_is_embedded(status_icon_);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  return false;
}

std::optional<std::string> Tray::take_hint() { return std::exchange(hint_, std::nullopt); }

// --- the items -------------------------------------------------------------------

void Tray::open_item_cb(GtkMenuItem*, gpointer data) {
  auto* self = static_cast<Tray*>(data);
  if (self->actions_.open) self->actions_.open();
}

void Tray::quit_item_cb(GtkMenuItem*, gpointer data) {
  auto* self = static_cast<Tray*>(data);
  if (self->actions_.quit) self->actions_.quit();
}

void Tray::icon_activate_cb(GtkStatusIcon*, gpointer data) {
  auto* self = static_cast<Tray*>(data);
  if (self->actions_.open) self->actions_.open();
}

void Tray::icon_popup_cb(GtkStatusIcon* icon, guint button, guint time, gpointer data) {
  auto* self = static_cast<Tray*>(data);
  if (!self->menu_) return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_menu_popup(GTK_MENU(self->menu_), nullptr, nullptr, gtk_status_icon_position_menu, icon, button, time);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

#ifdef VELMO_TEST_HOOKS
Tray::View Tray::view() const {
  View v;
  v.form = indicator_ ? "indicator" : status_icon_ ? "status" : "none";
  v.visible = visible();
  if (menu_) {
    std::vector<std::string> labels;
    GList* kids = gtk_container_get_children(GTK_CONTAINER(menu_));
    for (GList* l = kids; l; l = l->next) {
      const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(l->data));
      labels.emplace_back(label ? label : "");
    }
    g_list_free(kids);
    v.menu = std::move(labels);
  }
  if (status_icon_) {
    v.status_icon = true;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gchar* tip = gtk_status_icon_get_tooltip_text(status_icon_);
    if (tip) v.tooltip = std::string(tip);
    g_free(tip);
    const char* title = gtk_status_icon_get_title(status_icon_);
    v.icon_title = title ? title : "";
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  v.hint = hint_;
  v.icons_made = icons_made_;
  v.menus_made = menus_made_;
  v.menus_alive = menus_made_ - menus_destroyed_;
  return v;
}

bool Tray::press(const std::string& item) {
  if (item == "icon") {
    if (!status_icon_) return false;
    g_signal_emit_by_name(status_icon_, "activate");
    return true;
  }
  if (!menu_) return false;
  bool pressed = false;
  GList* kids = gtk_container_get_children(GTK_CONTAINER(menu_));
  GList* at = g_list_nth(kids, item == "open" ? 0 : item == "quit" ? 1 : 99);
  if (at) {
    gtk_menu_item_activate(GTK_MENU_ITEM(at->data));
    pressed = true;
  }
  g_list_free(kids);
  return pressed;
}
#endif
