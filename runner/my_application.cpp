#include "runner/my_application.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "runner/desktop_channel.h"
#include "runner/generated_plugin_registrant.h"
#include "runtime/codec.h"

namespace {
constexpr const char* kAppId = "app.velmo.Velmo";
constexpr const char* kTitle = "Velmo";
constexpr unsigned kHiddenStartMs = 10000;
constexpr unsigned kQuitLimitMs = 3000;
constexpr std::size_t kLaunchLinkMaxUnits = 8192;
// The action through which a second start hands its launch link to the
// running instance.
constexpr const char* kLaunchLinkAction = "launch-link";

// UTF-16 units of a UTF-8 text; none when the text is not valid UTF-8.
std::optional<std::size_t> utf16_units(const std::string& s) {
  const char* end = nullptr;
  if (!g_utf8_validate(s.data(), static_cast<gssize>(s.size()), &end) || end != s.data() + s.size()) {
    return std::nullopt;
  }
  std::size_t units = 0;
  for (const char* p = s.data(); p < s.data() + s.size(); p = g_utf8_next_char(p)) {
    units += g_utf8_get_char(p) > 0xFFFF ? 2 : 1;
  }
  return units;
}
}  // namespace

std::string data_dir() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return "";
  buf[n] = 0;
  std::string exe(buf);
  const auto slash = exe.rfind('/');
  if (slash == std::string::npos) return "";
  return exe.substr(0, slash) + "/data";
}

std::optional<std::string> launch_link_of(const std::vector<std::string>& arguments) {
  for (const auto& a : arguments) {
    if (a.size() < 6 || g_ascii_strncasecmp(a.c_str(), "velmo:", 6) != 0) continue;
    if (a.find('\0') != std::string::npos) continue;
    const auto units = utf16_units(a);
    if (!units || *units > kLaunchLinkMaxUnits) continue;
    return a;
  }
  return std::nullopt;
}

unsigned runner_delay_ms(const char* test_variable, unsigned product_ms) {
#ifdef VELMO_TEST_HOOKS
  if (const char* v = std::getenv(test_variable); v && *v) {
    char* end = nullptr;
    const unsigned long ms = std::strtoul(v, &end, 10);
    if (end && *end == 0 && ms > 0 && ms <= 600000) return static_cast<unsigned>(ms);
  }
#else
  (void)test_variable;
#endif
  return product_ms;
}

Glib::RefPtr<MyApplication> MyApplication::create() {
  g_set_prgname(kAppId);
  return Glib::RefPtr<MyApplication>(new MyApplication());
}

MyApplication::MyApplication()
    : Gtk::Application(kAppId, Gio::APPLICATION_FLAGS_NONE),
      tray_(Tray::Actions{.open = [this] { show_window(); }, .quit = [this] { request_quit(); }}, data_dir()) {
  host_.abi = VELMO_APP_ABI;
  host_.data = this;
  host_.send = &MyApplication::host_send;
  signal_shutdown().connect([this] { on_stop(); });

  // A second start activates this action of the running instance with its
  // launch link, so that a link the user opened is not lost.
  GSimpleAction* link = g_simple_action_new(kLaunchLinkAction, G_VARIANT_TYPE_STRING);
  g_signal_connect(link, "activate", G_CALLBACK(&MyApplication::launch_link_cb), this);
  g_action_map_add_action(G_ACTION_MAP(gobj()), G_ACTION(link));
  g_object_unref(link);
}

MyApplication::~MyApplication() {
  if (hidden_timer_) {
    g_source_remove(hidden_timer_);
    hidden_timer_ = 0;
  }
  // The tray lets go of its watch and icon as it goes; its menu and a pending
  // quit timer are left to the end of the process.
}

bool MyApplication::local_command_line_vfunc(char**& arguments, int& exit_status) {
  entry_arguments_.clear();
  for (int i = 1; arguments && arguments[i]; ++i) {
    if (std::strcmp(arguments[i], "--hidden") == 0) {
      start_hidden_ = true;
    } else {
      entry_arguments_.emplace_back(arguments[i]);
    }
  }
  try {
    register_application();
  } catch (const Glib::Error& e) {
    g_warning("Failed to register: %s", e.what().c_str());
    exit_status = 1;
    return true;
  }
  if (is_remote()) {
    // Hand the launch link over before the activation that raises the window;
    // both travel in order on the same bus connection.
    if (auto link = launch_link_of(entry_arguments_)) {
      g_action_group_activate_action(G_ACTION_GROUP(gobj()), kLaunchLinkAction, g_variant_new_string(link->c_str()));
    }
  }
  activate();
  exit_status = 0;
  return true;
}

void MyApplication::on_activate() {
  if (window_) {
    show_window();
    return;
  }
  build_window();
}

void MyApplication::build_window() {
  // The tray's watcher is followed by a name watch from the start; its first
  // answer comes back through the main loop.
  tray_.watch();
  GtkWidget* win = gtk_application_window_new(GTK_APPLICATION(gobj()));
  window_ = GTK_WINDOW(win);
  // Closing the window while no tray is shown destroys it; the pointers follow.
  g_object_add_weak_pointer(G_OBJECT(win), reinterpret_cast<gpointer*>(&window_));
  const std::string data = data_dir();
  if (!data.empty()) {
    // A missing or unreadable file leaves the window without an icon.
    gtk_window_set_icon_from_file(window_, (data + "/velmo.png").c_str(), nullptr);
  }
  g_signal_connect(win, "delete-event", G_CALLBACK(&MyApplication::delete_cb), this);

  plain_title_ = false;
#ifdef GDK_WINDOWING_X11
  GdkScreen* screen = gtk_window_get_screen(window_);
  if (GDK_IS_X11_SCREEN(screen)) {
    const char* wm = gdk_x11_screen_get_window_manager_name(screen);
    plain_title_ = !wm || std::strcmp(wm, "GNOME Shell") != 0;
  }
#endif
  if (plain_title_) {
    gtk_window_set_title(window_, kTitle);
  } else {
    GtkWidget* bar = gtk_header_bar_new();
    gtk_widget_show(bar);
    gtk_header_bar_set_title(GTK_HEADER_BAR(bar), kTitle);
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
    gtk_window_set_titlebar(window_, bar);
  }
  gtk_window_set_default_size(window_, 1280, 720);
  GdkGeometry hints{};
  hints.min_width = 380;
  hints.min_height = 560;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);

  // The view that hosts the application, on a black background.
  GtkWidget* view = gtk_event_box_new();
  view_ = view;
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view_));
  GdkRGBA black{0, 0, 0, 1};
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_widget_override_background_color(view, GTK_STATE_FLAG_NORMAL, &black);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_widget_set_can_focus(view, TRUE);
  gtk_widget_show(view);
  gtk_container_add(GTK_CONTAINER(win), view);
  gtk_widget_realize(view);
  register_plugins(view);

  std::vector<const char*> argv;
  for (const auto& a : entry_arguments_) argv.push_back(a.c_str());
  app_ = velmo_app_start(view, &host_, static_cast<int>(argv.size()), argv.data());
  gtk_widget_grab_focus(view);

  if (start_hidden_) {
    hidden_timer_ = g_timeout_add(runner_delay_ms("VELMO_TEST_HIDDEN_MS", kHiddenStartMs),
                                  &MyApplication::hidden_timed_out, this);
  }
  Glib::signal_idle().connect_once([this] { first_frame_cb(); });
}

void MyApplication::first_frame_cb() {
  if (!start_hidden_ && window_) gtk_widget_show(GTK_WIDGET(window_));
}

gboolean MyApplication::hidden_timed_out(gpointer data) {
  auto* self = static_cast<MyApplication*>(data);
  self->hidden_timer_ = 0;
  if (!self->tray_.visible()) self->present_window();
  return G_SOURCE_REMOVE;
}

void MyApplication::present_window() {
  if (!window_) return;
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

void MyApplication::show_window() {
  if (hidden_timer_) {
    g_source_remove(hidden_timer_);
    hidden_timer_ = 0;
  }
  present_window();
}

void MyApplication::show_window_if_hidden() {
  if (window_ && !gtk_widget_get_visible(GTK_WIDGET(window_))) show_window();
}

void MyApplication::request_quit() {
  if (!has_channel()) {
    quit();
    return;
  }
  if (quit_timer_) return;  // one "quit" at a time
  quit_timer_ = g_timeout_add(runner_delay_ms("VELMO_TEST_QUIT_MS", kQuitLimitMs), &MyApplication::quit_timed_out, this);
  invoke_app("quit", &MyApplication::quit_answered_cb, this);
}

void MyApplication::quit_answered_cb(void* user, const uint8_t*, size_t) {
  auto* self = static_cast<MyApplication*>(user);
  if (!self->quit_timer_) return;  // the limit has already ended the run
  g_source_remove(self->quit_timer_);
  self->quit_timer_ = 0;
  self->quit();
}

gboolean MyApplication::quit_timed_out(gpointer data) {
  auto* self = static_cast<MyApplication*>(data);
  self->quit_timer_ = 0;
  self->quit();
  return G_SOURCE_REMOVE;
}

gboolean MyApplication::delete_cb(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* self = static_cast<MyApplication*>(data);
  if (!self->tray_.visible()) return FALSE;  // the window goes, and with it the process
  gtk_widget_hide(widget);
  if (auto hint = self->tray_.take_hint()) {
    GNotification* n = g_notification_new(kTitle);
    g_notification_set_body(n, hint->c_str());
    g_application_send_notification(G_APPLICATION(self->gobj()), "tray-hint", n);
    g_object_unref(n);
    if (self->has_channel()) self->invoke_app("hinted");
  }
  return TRUE;
}

void MyApplication::launch_link_cb(GSimpleAction*, GVariant* parameter, gpointer data) {
  auto* self = static_cast<MyApplication*>(data);
  if (!parameter || !g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING)) return;
  // Any program of this session may activate the action: take only what
  // qualifies as a launch link.
  std::vector<std::string> one{g_variant_get_string(parameter, nullptr)};
  auto link = launch_link_of(one);
  if (link && self->has_channel()) self->invoke_app("launchLink", *link);
}

void MyApplication::on_stop() {
  if (app_) {
    velmo_app_stop(app_);
    app_ = nullptr;
  }
}

void MyApplication::invoke_app(const std::string& method, VelmoReplyFn reply, void* user) {
  if (!app_) {
    if (reply) reply(user, nullptr, 0);
    return;
  }
  auto msg = velmo::codec::encodeMethodCall({method, nullptr});
  velmo_app_deliver(app_, "velmo/desktop", msg.data(), msg.size(), reply, user);
}

void MyApplication::invoke_app(const std::string& method, const std::string& text_argument, VelmoReplyFn reply,
                               void* user) {
  if (!app_) {
    if (reply) reply(user, nullptr, 0);
    return;
  }
  auto msg = velmo::codec::encodeMethodCall({method, velmo::codec::Value(text_argument)});
  velmo_app_deliver(app_, "velmo/desktop", msg.data(), msg.size(), reply, user);
}

void MyApplication::host_send(void* data, const char* channel, const uint8_t* msg, size_t len, VelmoReplyFn reply,
                              void* user) {
  auto* self = static_cast<MyApplication*>(data);
  if (channel && std::strcmp(channel, "velmo/desktop") == 0) {
    desktop_call_cb(self, msg, len, reply, user);
    return;
  }
  reply(user, nullptr, 0);
}
