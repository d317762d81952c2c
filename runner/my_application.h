#pragma once
// The runner application: one instance per desktop session, one window that
// hosts velmo_app, the hidden start, closing to the tray, and the runner's side
// of the "velmo/desktop" channel.
#include <gtkmm.h>

#include <optional>
#include <string>
#include <vector>

#include "app/velmo_app.h"
#include "runner/tray.h"

class MyApplication : public Gtk::Application {
 public:
  static Glib::RefPtr<MyApplication> create();
  ~MyApplication() override;

  bool start_hidden() const { return start_hidden_; }
  // Cancels a pending hidden-start timer, then shows and raises the window.
  void show_window();
  // Shows the window when it is hidden (a tray that goes leaves no other way to it).
  void show_window_if_hidden();
  // The tray, its menu and its watch of the StatusNotifier watcher.
  Tray& tray() { return tray_; }
  const Tray& tray() const { return tray_; }
  // Asks the application to end (Quit in the tray), and ends the runner when
  // it has answered or when the limit passes; at once without an application.
  // One quit is under way at a time.
  void request_quit();
  // Whether the application is running behind the channel.
  bool has_channel() const { return app_ != nullptr; }
  // Sends a method call to the application on "velmo/desktop". Without a reply
  // function no answer is awaited; with one it is called exactly once.
  void invoke_app(const std::string& method, VelmoReplyFn reply = nullptr, void* user = nullptr);
  void invoke_app(const std::string& method, const std::string& text_argument, VelmoReplyFn reply = nullptr,
                  void* user = nullptr);

#ifdef VELMO_TEST_HOOKS
  // For the runner's test probe.
  GtkWindow* window() const { return window_; }
  bool hidden_timer_pending() const { return hidden_timer_ != 0; }
  bool quit_pending() const { return quit_timer_ != 0; }
  const std::vector<std::string>& entry_arguments() const { return entry_arguments_; }
#endif

 protected:
  MyApplication();
  void on_activate() override;
  void on_stop();
  bool local_command_line_vfunc(char**& arguments, int& exit_status) override;

 private:
  static void host_send(void* data, const char* channel, const uint8_t* msg, size_t len, VelmoReplyFn reply,
                        void* user);
  static gboolean delete_cb(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean hidden_timed_out(gpointer self);
  static void launch_link_cb(GSimpleAction* action, GVariant* parameter, gpointer self);
  static void quit_answered_cb(void* user, const uint8_t* msg, size_t len);
  static gboolean quit_timed_out(gpointer self);
  void first_frame_cb();
  void build_window();
  void present_window();

  std::vector<std::string> entry_arguments_;
  GtkWindow* window_ = nullptr;  // made at the first activation, never destroyed by the runner
  GtkWidget* view_ = nullptr;
  bool plain_title_ = false;
  Tray tray_;
  guint quit_timer_ = 0;
  bool start_hidden_ = false;
  guint hidden_timer_ = 0;
  VelmoApp* app_ = nullptr;
  VelmoHost host_{};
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
