// velmo_gallery: the toolkit gallery in a window, or as a picture.
//
//   velmo_gallery                      a 1280 × 720 window
//   velmo_gallery --png PATH           draws the page headless (no display) after 1 s of motion
//   velmo_gallery --screenshot PATH    in a window: saves what the window shows, then quits
//   velmo_gallery --selftest           in a window: clicks the button and types a key through GDK
//                                      and checks that the toolkit got them (exit status 0)
//   --page NAME                        opens a page of the layers above the toolkit at start ("design")
//   --memory                           prints the resident memory before quitting
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "controls/design_motion.h"
#include "controls/design_page.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "ui/gallery/gallery_page.h"
#include "ui/gtk_host.h"
#include "ui/headless.h"

using namespace velmo;
using namespace velmo::ui;

namespace {

long residentKb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// The pages of the layers above the toolkit: the design system's.
std::vector<gallery::GalleryLink> links() {
  return {{controls::design::kPageName, "Design system", [] { return controls::design::designPage(); }},
          {controls::design_motion::kPageName, "Motion and layout", [] { return controls::design_motion::designMotionPage(); }}};
}

struct Options {
  std::string png, screenshot, page;
  bool selftest = false, memory = false;
};

int drawHeadless(const Options& o) {
  rt::bindInterfaceThread();
  rt::ScopedVirtualClock clock;
  HeadlessHost host({1280, 720}, 1.0);
  host.setRoot(gallery::galleryPage(links(), o.page));
  host.advance(1000);
  const bool ok = host.writePng(o.png);
  if (o.memory) std::printf("gallery resident memory: %ld KiB\n", residentKb());
  if (!ok) std::fprintf(stderr, "velmo_gallery: cannot write %s\n", o.png.c_str());
  return ok ? 0 : 1;
}

struct Window {
  Options opts;
  GtkWidget* window = nullptr;
  GtkHost* host = nullptr;
  int status = 0;
  int step = 0;
};

bool saveWindow(GtkWidget* window, const std::string& path) {
  const int w = gtk_widget_get_allocated_width(window), h = gtk_widget_get_allocated_height(window);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  gtk_widget_draw(window, cr);
  cairo_destroy(cr);
  const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

// The self test, one step per call (each step leaves time for GDK to deliver).
gboolean selftestStep(gpointer data) {
  auto* w = static_cast<Window*>(data);
  GdkWindow* gw = gtk_widget_get_window(w->window);
  auto rect = w->host->findByLabel(gallery::kButtonLabel);
  switch (w->step++) {
    case 0: {
      if (!rect || !gw) {
        std::fprintf(stderr, "selftest: the button is not on screen\n");
        w->status = 2;
        gtk_widget_destroy(w->window);
        return G_SOURCE_REMOVE;
      }
      int x = 0, y = 0;
      gtk_widget_translate_coordinates(w->host->widget(), w->window, int(rect->center().dx), int(rect->center().dy), &x,
                                       &y);
      gdk_test_simulate_button(gw, x, y, 1, GdkModifierType(0), GDK_BUTTON_PRESS);
      gdk_test_simulate_button(gw, x, y, 1, GdkModifierType(0), GDK_BUTTON_RELEASE);
      w->host->view().gestures().keyboard.addHandler([w](const KeyEvent& e) {
        if (e.action == KeyAction::down && e.character == "x") w->step = 100;
        return false;
      });
      return G_SOURCE_CONTINUE;
    }
    case 1:
      if (!w->host->findByLabel("Pressed 1")) {
        std::fprintf(stderr, "selftest: the click did not reach the button\n");
        w->status = 3;
      }
      gdk_test_simulate_key(gw, -1, -1, GDK_KEY_x, GdkModifierType(0), GDK_KEY_PRESS);
      gdk_test_simulate_key(gw, -1, -1, GDK_KEY_x, GdkModifierType(0), GDK_KEY_RELEASE);
      return G_SOURCE_CONTINUE;
    default:
      if (w->step < 100) {
        std::fprintf(stderr, "selftest: the key did not reach the toolkit\n");
        if (!w->status) w->status = 4;
      }
      if (!w->opts.screenshot.empty() && !saveWindow(w->window, w->opts.screenshot) && !w->status) w->status = 5;
      if (w->opts.memory) std::printf("gallery resident memory: %ld KiB\n", residentKb());
      gtk_widget_destroy(w->window);
      return G_SOURCE_REMOVE;
  }
}

gboolean screenshotOnly(gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (!saveWindow(w->window, w->opts.screenshot)) w->status = 5;
  if (w->opts.memory) std::printf("gallery resident memory: %ld KiB\n", residentKb());
  gtk_widget_destroy(w->window);
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--png" && i + 1 < argc) {
      o.png = argv[++i];
    } else if (a == "--screenshot" && i + 1 < argc) {
      o.screenshot = argv[++i];
    } else if (a == "--selftest") {
      o.selftest = true;
    } else if (a == "--page" && i + 1 < argc) {
      o.page = argv[++i];
    } else if (a == "--memory") {
      o.memory = true;
    } else {
      std::fprintf(stderr, "usage: velmo_gallery [--png PATH | --screenshot PATH | --selftest] [--page NAME] [--memory]\n");
      return 64;
    }
  }
  if (!o.png.empty()) return drawHeadless(o);
  // Synthesised X events (the self test's clicks and keys) arrive only as core
  // events; GDK reads them when it does not use XInput 2.
  if (o.selftest) setenv("GDK_CORE_DEVICE_EVENTS", "1", 1);
  // The toolkit draws with cairo: GDK's OpenGL set-up (and the driver it loads)
  // would only cost memory.
  setenv("GDK_GL", "disable", 0);

  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "velmo_gallery: no display\n");
    return 1;
  }
  rt::bindInterfaceThread();
  Window w;
  w.opts = o;
  w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w.window), "Velmo toolkit gallery");
  gtk_window_set_default_size(GTK_WINDOW(w.window), 1280, 720);
  g_signal_connect(w.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  w.host = GtkHost::attach(GTK_CONTAINER(w.window), gallery::galleryPage(links(), o.page));
  gtk_widget_show_all(w.window);
  if (o.selftest) {
    g_timeout_add(700, selftestStep, &w);
  } else if (!o.screenshot.empty()) {
    g_timeout_add(1200, screenshotOnly, &w);
  }
  gtk_main();
  return w.status;
}
