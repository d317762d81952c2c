#include "runner/my_application.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <unistd.h>

#include <climits>
#include <cstring>

#include "runner/desktop_channel.h"
#include "runner/generated_plugin_registrant.h"
#include "runtime/codec.h"

namespace {
constexpr const char* kAppId = "app.velmo.Velmo";
constexpr const char* kTitle = "Velmo";
constexpr int kHiddenStartMs = 10000;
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

Glib::RefPtr<MyApplication> MyApplication::create() {
  g_set_prgname(kAppId);
  return Glib::RefPtr<MyApplication>(new MyApplication());
}

MyApplication::MyApplication() : Gtk::Application(kAppId, Gio::APPLICATION_FLAGS_NONE) {
  host_.abi = VELMO_APP_ABI;
  host_.data = this;
  host_.send = &MyApplication::host_send;
  signal_shutdown().connect([this] { on_stop(); });
}

MyApplication::~MyApplication() { hidden_timer_.disconnect(); }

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
  window_ = new Gtk::ApplicationWindow();
  add_window(*window_);
  const std::string data = data_dir();
  if (!data.empty()) {
    try {
      window_->set_icon_from_file(data + "/velmo.png");
    } catch (const Glib::Error&) {
      // No icon: the window goes without one.
    }
  }
  bool plain_title = false;
#ifdef GDK_WINDOWING_X11
  GdkScreen* screen = gtk_window_get_screen(GTK_WINDOW(window_->gobj()));
  if (GDK_IS_X11_SCREEN(screen)) {
    const char* wm = gdk_x11_screen_get_window_manager_name(screen);
    plain_title = !wm || std::strcmp(wm, "GNOME Shell") != 0;
  }
#endif
  if (plain_title) {
    window_->set_title(kTitle);
  } else {
    auto* bar = Gtk::manage(new Gtk::HeaderBar());
    bar->show();
    bar->set_title(kTitle);
    bar->set_show_close_button(true);
    window_->set_titlebar(*bar);
  }
  window_->set_default_size(1280, 720);
  GdkGeometry hints{};
  hints.min_width = 380;
  hints.min_height = 560;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_->gobj()), nullptr, &hints, GDK_HINT_MIN_SIZE);

  // The view that hosts the application, on a black background.
  view_ = Gtk::manage(new Gtk::EventBox());
  view_->override_background_color(Gdk::RGBA("#000000"));
  view_->set_can_focus(true);
  view_->show();
  window_->add(*view_);
  gtk_widget_realize(GTK_WIDGET(view_->gobj()));
  register_plugins(GTK_WIDGET(view_->gobj()));

  std::vector<const char*> argv;
  for (const auto& a : entry_arguments_) argv.push_back(a.c_str());
  app_ = velmo_app_start(view_->gobj(), &host_, static_cast<int>(argv.size()), argv.data());
  view_->grab_focus();

  if (start_hidden_) {
    hidden_timer_ = Glib::signal_timeout().connect(
        [this] {
          hidden_timed_out();
          return false;
        },
        kHiddenStartMs);
  }
  Glib::signal_idle().connect_once([this] { first_frame_cb(); });
}

void MyApplication::first_frame_cb() {
  if (!start_hidden_ && window_) window_->show();
}

void MyApplication::hidden_timed_out() {
  hidden_timer_ = sigc::connection();
  if (tray_visible()) return;
  if (window_) {
    window_->show();
    window_->present();
  }
}

bool MyApplication::tray_visible() const { return false; }

void MyApplication::show_window() {
  if (hidden_timer_.connected()) hidden_timer_.disconnect();
  if (window_) {
    window_->show();
    window_->present();
  }
}

void MyApplication::on_stop() {
  if (app_) {
    velmo_app_stop(app_);
    app_ = nullptr;
  }
}

void MyApplication::invoke_app(const std::string& method) {
  if (!app_) return;
  auto msg = velmo::codec::encodeMethodCall({method, nullptr});
  velmo_app_deliver(app_, "velmo/desktop", msg.data(), msg.size(), nullptr, nullptr);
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
