#pragma once
// The runner application: one instance per desktop session, one window that
// hosts velmo_app, the hidden start, and the runner's side of the channels.
#include <gtkmm.h>

#include <string>
#include <vector>

#include "app/velmo_app.h"

class MyApplication : public Gtk::Application {
 public:
  static Glib::RefPtr<MyApplication> create();
  ~MyApplication() override;

  bool start_hidden() const { return start_hidden_; }
  // Cancels a pending hidden-start timer, then shows and raises the window.
  void show_window();
  // Sends a method call to the application on "velmo/desktop" (no answer awaited).
  void invoke_app(const std::string& method);

 protected:
  MyApplication();
  void on_activate() override;
  void on_stop();
  bool local_command_line_vfunc(char**& arguments, int& exit_status) override;

 private:
  static void host_send(void* data, const char* channel, const uint8_t* msg, size_t len, VelmoReplyFn reply,
                        void* user);
  void first_frame_cb();
  void hidden_timed_out();
  bool tray_visible() const;
  void build_window();

  std::vector<std::string> entry_arguments_;
  Gtk::ApplicationWindow* window_ = nullptr;
  Gtk::EventBox* view_ = nullptr;
  bool start_hidden_ = false;
  sigc::connection hidden_timer_;
  VelmoApp* app_ = nullptr;
  VelmoHost host_{};
};

// The "data" folder beside the resolved program, or "" when it cannot be found.
std::string data_dir();
