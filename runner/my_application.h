#pragma once
// The runner application: one instance per desktop session, one window that
// hosts velmo_app, the hidden start, closing to the tray, and the runner's side
// of the "velmo/desktop" channel.
#include <gtkmm.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/velmo_app.h"

struct DesktopChannel;

class MyApplication : public Gtk::Application {
 public:
  static Glib::RefPtr<MyApplication> create();
  ~MyApplication() override;

  bool start_hidden() const { return start_hidden_; }
  // Cancels a pending hidden-start timer, then shows and raises the window.
  void show_window();
  // The tray test: an AppIndicator while a StatusNotifier watcher is there, or a
  // status icon that a tray embeds. The watcher's presence is the last word heard
  // from the bus name watch, so no call waits for the bus.
  bool tray_visible() const;
  // Whether a StatusNotifier watcher owns its name, as last heard.
  bool sni_owned() const { return sni_owned_; }
  // Runs the step once the name watch has given its first answer (at once when
  // it has).
  void after_sni_heard(std::function<void()> step);
  // Whether the application is running behind the channel.
  bool has_channel() const { return app_ != nullptr; }
  // Sends a method call to the application on "velmo/desktop". Without a reply
  // function no answer is awaited; with one it is called exactly once.
  void invoke_app(const std::string& method, VelmoReplyFn reply = nullptr, void* user = nullptr);
  void invoke_app(const std::string& method, const std::string& text_argument, VelmoReplyFn reply = nullptr,
                  void* user = nullptr);

 protected:
  MyApplication();
  void on_activate() override;
  void on_stop();
  bool local_command_line_vfunc(char**& arguments, int& exit_status) override;

 private:
  friend struct DesktopChannel;

  static void host_send(void* data, const char* channel, const uint8_t* msg, size_t len, VelmoReplyFn reply,
                        void* user);
  static gboolean delete_cb(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean hidden_timed_out(gpointer self);
  static void launch_link_cb(GSimpleAction* action, GVariant* parameter, gpointer self);
  static void sni_appeared_cb(GDBusConnection* bus, const gchar* name, const gchar* owner, gpointer self);
  static void sni_vanished_cb(GDBusConnection* bus, const gchar* name, gpointer self);
  void sni_heard(bool owned);
  void first_frame_cb();
  void build_window();
  void present_window();

  std::vector<std::string> entry_arguments_;
  GtkWindow* window_ = nullptr;  // made at the first activation, never destroyed by the runner
  GtkWidget* view_ = nullptr;
  bool plain_title_ = false;
  GtkStatusIcon* status_icon_ = nullptr;
  GObject* indicator_ = nullptr;
  GtkWidget* tray_menu_ = nullptr;  // owned (sunk) reference
  guint quit_timer_ = 0;
  bool start_hidden_ = false;
  guint hidden_timer_ = 0;
  std::optional<std::string> tray_hint_;
  guint sni_watch_ = 0;
  bool sni_heard_ = false;
  bool sni_owned_ = false;
  std::vector<std::function<void()>> sni_waiting_;
  VelmoApp* app_ = nullptr;
  VelmoHost host_{};
#ifdef VELMO_TEST_HOOKS
  int icons_made_ = 0;
  int menus_made_ = 0;
  int menus_destroyed_ = 0;
#endif
};

// The "data" folder beside the resolved program, or "" when it cannot be found.
std::string data_dir();

// The launch link among program arguments: the first argument of at most 8,192
// characters (UTF-16 units) whose scheme is "velmo:" in any case; none when no
// argument qualifies. The same rule the application applies to its own start.
std::optional<std::string> launch_link_of(const std::vector<std::string>& arguments);

// A delay of the runner in milliseconds. Test builds may shorten it through the
// named environment variable; every other build uses the given value.
unsigned runner_delay_ms(const char* test_variable, unsigned product_ms);
