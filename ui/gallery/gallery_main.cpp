// The toolkit gallery program: the toolkit's pages, the design system's and
// its host's, in a window or as a picture.
//
//   velmo_gallery                      a 1280 × 720 window
//   velmo_gallery --png PATH           draws the page headless (no display) after 1 s of motion
//   velmo_gallery --screenshot PATH    in a window: saves what the window shows, then quits
//   velmo_gallery --selftest           in a window: clicks the button and types a key through GDK
//                                      and checks that the toolkit got them (exit status 0)
//   velmo_gallery --atmos-clock        in a window: a rain backdrop fills it; counts its frames for
//                                      2 s, hides the window (iconified, or withdrawn where no window
//                                      manager iconifies) and checks that the drift stops, then that
//                                      it moves again in front (exit status 0)
//   velmo_gallery --select-copy        in a window on the link text page: drags the mouse over the
//                                      selectable bubble, presses Ctrl+C and checks that the
//                                      clipboard holds its words (exit status 0)
//   --page NAME                        opens a page of the layers above the toolkit at start ("design")
//   --memory                           prints the resident memory before quitting
#include "ui/gallery/gallery_main.h"

#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/design_icons.h"
#include "controls/design_marks.h"
#include "controls/atmo_painters.h"
#include "controls/atmo_wash.h"
#include "controls/chat_backdrop.h"
#include "controls/design_atmos.h"
#include "controls/design_chat_cards.h"
#include "controls/design_motion.h"
#include "controls/design_links.h"
#include "controls/design_page.h"
#include "controls/announce.h"
#include "controls/design_text.h"
#include "controls/design_rows.h"
#include "controls/design_menus.h"
#include "controls/design_pins.h"
#include "controls/design_secrets.h"
#include "controls/design_tor.h"
#include "controls/design_sheets.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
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

// The gallery has no app lock and no application state: its pages speak to a
// screen reader as an unlocked application in front would.
class GalleryAppSignals final : public controls::AppSignals {
 public:
  bool locked() override { return false; }
  std::optional<bool> resumed() override { return std::nullopt; }
  rt::Subscription onChange(std::function<void()>) override { return {}; }
  rt::Subscription onResume(std::function<void()>) override { return {}; }
};

// The pages of the layers above the toolkit: the design system's, then the host's.
std::vector<gallery::GalleryLink> links(const gallery::GalleryHost& host) {
  std::vector<gallery::GalleryLink> all{{controls::design::kPageName, "Design system", [] { return controls::design::designPage(); }},
          {controls::design::icons::kPageName, "Icons and glyphs", [] { return controls::design::icons::iconsPage(); }},
          {controls::design::marks::kPageName, "Marks", [] { return controls::design::marks::marksPage(); }},
          {controls::design::kTextPageName, "Text helpers", [] { return controls::design::designTextPage(); }},
          {controls::design::kAtmosPageName, "Atmospheres", [] { return controls::design::atmosPage(); }},
          {controls::design::kRowsPageName, "Rows, bars and faces", [] { return controls::design::designRowsPage(); }},
          {controls::design::kMenusPageName, "Toasts and menus", [] { return controls::design::menusPage(); }},
          {controls::design_motion::kPageName, "Motion and layout", [] { return controls::design_motion::designMotionPage(); }},
          {controls::design::pins::kPageName, "PIN pad, dots and strength", [] { return controls::design::pins::pinsPage(); }},
          {controls::design::secrets::kPageName, "Passphrase, language and tools",
           [] { return controls::design::secrets::secretsPage(); }},
          {controls::design::tor::kPageName, "Tor status controls", [] { return controls::design::tor::torPage(); }},
          {controls::design::kSheetsPageName, "Sheets", [] { return controls::design::designSheetsPage(); }},
          {controls::design::kLinksPageName, "Link text", [] { return controls::design::designLinksPage(); }},
          {controls::design::kChatCardsPageName, "Chat cards", [] { return controls::design::designChatCardsPage(); }}};
  all.insert(all.end(), host.links.begin(), host.links.end());
  return all;
}

// How long the window and the headless picture wait for the host's pages to
// have what they draw, and the motion let run after that.
constexpr int kReadyLimitMs = 30000;
constexpr int kReadyPollMs = 100;
constexpr int kAfterReadyMs = 800;

struct Options {
  std::string png, screenshot, page;
  bool selftest = false, memory = false, atmosClock = false, selectCopy = false;
};

int drawHeadless(const Options& o, const gallery::GalleryHost& gh) {
  rt::bindInterfaceThread();
  rt::ScopedVirtualClock clock;
  HeadlessHost host({1280, 720}, 1.0);
  host.setRoot(gallery::galleryPage(links(gh), o.page));
  host.advance(1000);
  if (gh.ready) {
    if (!rt::pumpUntil([&] { return gh.ready(); }, std::chrono::milliseconds(kReadyLimitMs))) {
      std::fprintf(stderr, "velmo_gallery: the host's pages did not get ready\n");
      return 1;
    }
    host.advance(kAfterReadyMs);
  }
  const bool ok = host.writePng(o.png);
  if (o.memory) std::printf("gallery resident memory: %ld KiB\n", residentKb());
  if (!ok) std::fprintf(stderr, "velmo_gallery: cannot write %s\n", o.png.c_str());
  return ok ? 0 : 1;
}

struct Window {
  Options opts;
  std::function<bool()> ready;
  int waited = 0;
  GtkWidget* window = nullptr;
  GtkHost* host = nullptr;
  int status = 0;
  int step = 0;
  std::uint64_t paints = 0, steps = 0;
};

// The window's life state for the design system's moving layers: in front
// while it is mapped and neither iconified nor withdrawn.
void feedFront(GtkWidget* window) {
  GdkWindow* gw = gtk_widget_get_window(window);
  const GdkWindowState st = gw ? gdk_window_get_state(gw) : GDK_WINDOW_STATE_WITHDRAWN;
  const bool front = gtk_widget_get_mapped(window) &&
                     !(st & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN));
  controls::appFront().set(front);
}
gboolean onWindowState(GtkWidget* w, GdkEvent*, gpointer) {
  feedFront(w);
  return FALSE;
}

std::uint64_t rainPaints() { return controls::driftPaints(controls::AtmoDrift::rain); }

// The rain backdrop's clock in a real window, one step per call.
gboolean atmosClockStep(gpointer data) {
  auto* w = static_cast<Window*>(data);
  auto fail = [w](int status, const char* what) {
    std::fprintf(stderr, "atmos clock: %s (frames %llu, steps %llu)\n", what, (unsigned long long)(rainPaints() - w->paints),
                 (unsigned long long)(controls::washSteps() - w->steps));
    w->status = status;
    gtk_widget_destroy(w->window);
    return G_SOURCE_REMOVE;
  };
  auto mark = [w] {
    w->paints = rainPaints();
    w->steps = controls::washSteps();
  };
  switch (w->step++) {
    case 0:  // settled in: count from here
      mark();
      g_timeout_add(2000, atmosClockStep, w);
      return G_SOURCE_REMOVE;
    case 1: {
      const auto frames = rainPaints() - w->paints;
      std::printf("atmos clock: %llu frames in 2 s in front\n", (unsigned long long)frames);
      // 30 a second on a display of 60 frames a second: each frame is followed by a pause of
      // 25 ms and the next display frame. Without a display's own pace (a virtual display
      // draws at once) the pause alone bounds the rate; a loaded machine gives fewer.
      const auto most = std::uint64_t(2000 / controls::driftPauseMs(controls::AtmoDrift::rain));
      if (frames < 20 || frames > most + 2) return fail(2, "not at its paced rate in front");
      gtk_window_iconify(GTK_WINDOW(w->window));
      g_timeout_add(300, atmosClockStep, w);
      return G_SOURCE_REMOVE;
    }
    case 2:
      // Without a window manager nothing iconifies: the window is withdrawn instead.
      if (controls::appFront().inFront().value_or(true)) gtk_widget_hide(w->window);
      g_timeout_add(300, atmosClockStep, w);
      return G_SOURCE_REMOVE;
    case 3:
      if (controls::appFront().inFront().value_or(true)) return fail(3, "the window did not leave the front");
      mark();
      g_timeout_add(1000, atmosClockStep, w);
      return G_SOURCE_REMOVE;
    case 4:
      std::printf("atmos clock: %llu frames, %llu steps while hidden\n", (unsigned long long)(rainPaints() - w->paints),
                  (unsigned long long)(controls::washSteps() - w->steps));
      if (rainPaints() != w->paints || controls::washSteps() != w->steps) return fail(4, "the drift moved while hidden");
      gtk_widget_show(w->window);
      gtk_window_deiconify(GTK_WINDOW(w->window));
      g_timeout_add(300, atmosClockStep, w);
      return G_SOURCE_REMOVE;
    case 5:
      mark();
      g_timeout_add(1000, atmosClockStep, w);
      return G_SOURCE_REMOVE;
    default:
      std::printf("atmos clock: %llu frames in 1 s in front again\n", (unsigned long long)(rainPaints() - w->paints));
      if (rainPaints() - w->paints < 5) return fail(5, "the drift did not resume in front");
      gtk_widget_destroy(w->window);
      return G_SOURCE_REMOVE;
  }
}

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

// A mouse event for the host's drawing area, at a point of its own.
void sendPointer(GtkWidget* area, GdkEventType type, double x, double y, bool held) {
  GdkEvent* e = gdk_event_new(type);
  GdkWindow* win = gtk_widget_get_window(area);
  if (type == GDK_MOTION_NOTIFY) {
    e->motion.window = GDK_WINDOW(g_object_ref(win));
    e->motion.x = x;
    e->motion.y = y;
    e->motion.state = held ? GDK_BUTTON1_MASK : GdkModifierType(0);
    e->motion.time = GDK_CURRENT_TIME;
  } else {
    e->button.window = GDK_WINDOW(g_object_ref(win));
    e->button.x = x;
    e->button.y = y;
    e->button.button = 1;
    e->button.time = GDK_CURRENT_TIME;
  }
  gtk_widget_event(area, e);
  gdk_event_free(e);
}

// The select-and-copy test, one step per call.
gboolean selectCopyStep(gpointer data) {
  auto* w = static_cast<Window*>(data);
  GdkWindow* gw = gtk_widget_get_window(w->window);
  GtkWidget* area = w->host->widget();
  const auto fail = [w](int status, const char* what) {
    std::fprintf(stderr, "select-copy: %s\n", what);
    w->status = status;
    gtk_widget_destroy(w->window);
    return G_SOURCE_REMOVE;
  };
  switch (w->step++) {
    case 0: {
      auto rect = w->host->findByLabel(controls::design::kSelectableWords);
      if (!rect || !gw) return fail(2, "the selectable words are not on screen");
      // The pointer comes over the bubble first: its selection area is attached at the next frame.
      sendPointer(area, GDK_MOTION_NOTIFY, rect->left + 1, rect->center().dy, false);
      return G_SOURCE_CONTINUE;
    }
    case 1: {
      auto rect = w->host->findByLabel(controls::design::kSelectableWords);
      if (!rect) return fail(2, "the selectable words went");
      const double y = rect->center().dy;
      sendPointer(area, GDK_BUTTON_PRESS, rect->left + 1, y, false);
      for (int i = 1; i <= 10; ++i) {
        sendPointer(area, GDK_MOTION_NOTIFY, rect->left + 1 + (rect->width() - 2) * i / 10, y, true);
      }
      sendPointer(area, GDK_BUTTON_RELEASE, rect->right - 1, y, true);
      return G_SOURCE_CONTINUE;
    }
    case 2:
      gdk_test_simulate_key(gw, -1, -1, GDK_KEY_c, GDK_CONTROL_MASK, GDK_KEY_PRESS);
      gdk_test_simulate_key(gw, -1, -1, GDK_KEY_c, GDK_CONTROL_MASK, GDK_KEY_RELEASE);
      return G_SOURCE_CONTINUE;
    default: {
      gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
      const std::string copied = text ? text : "";
      g_free(text);
      std::printf("select-copy: the clipboard holds \"%s\"\n", copied.c_str());
      if (!w->opts.screenshot.empty()) saveWindow(w->window, w->opts.screenshot);
      if (copied != controls::design::kSelectableWords) return fail(3, "the words were not copied");
      gtk_widget_destroy(w->window);
      return G_SOURCE_REMOVE;
    }
  }
}

gboolean screenshotOnly(gpointer data) {
  auto* w = static_cast<Window*>(data);
  // The host's pages first get what they draw (pictures decoding on workers),
  // then their motion runs out.
  if (w->ready && !w->ready()) {
    w->waited += kReadyPollMs;
    if (w->waited < kReadyLimitMs) return G_SOURCE_CONTINUE;
    std::fprintf(stderr, "velmo_gallery: the host's pages did not get ready\n");
    w->status = 6;
  } else if (w->ready) {
    w->ready = nullptr;
    g_timeout_add(kAfterReadyMs, screenshotOnly, w);
    return G_SOURCE_REMOVE;
  }
  if (!saveWindow(w->window, w->opts.screenshot)) w->status = 5;
  if (w->opts.memory) std::printf("gallery resident memory: %ld KiB\n", residentKb());
  gtk_widget_destroy(w->window);
  return G_SOURCE_REMOVE;
}

}  // namespace

namespace velmo::ui::gallery {

int galleryMain(int argc, char** argv, const GalleryHost& gh) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--png" && i + 1 < argc) {
      o.png = argv[++i];
    } else if (a == "--screenshot" && i + 1 < argc) {
      o.screenshot = argv[++i];
    } else if (a == "--selftest") {
      o.selftest = true;
    } else if (a == "--select-copy") {
      o.selectCopy = true;
      o.page = controls::design::kLinksPageName;
    } else if (a == "--page" && i + 1 < argc) {
      o.page = argv[++i];
    } else if (a == "--atmos-clock") {
      o.atmosClock = true;
    } else if (a == "--memory") {
      o.memory = true;
    } else {
      std::fprintf(stderr, "usage: velmo_gallery [--png PATH | --screenshot PATH | --selftest | --select-copy | --atmos-clock] [--page NAME] [--memory]\n");
      return 64;
    }
  }
  controls::appSignals() = std::make_shared<GalleryAppSignals>();
  if (!o.png.empty()) return drawHeadless(o, gh);
  // Synthesised X events (the self test's clicks and keys) arrive only as core
  // events; GDK reads them when it does not use XInput 2.
  if (o.selftest || o.selectCopy) setenv("GDK_CORE_DEVICE_EVENTS", "1", 1);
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
  w.ready = gh.ready;
  w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w.window), "Velmo toolkit gallery");
  gtk_window_set_default_size(GTK_WINDOW(w.window), 1280, 720);
  g_signal_connect(w.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(w.window, "window-state-event", G_CALLBACK(onWindowState), nullptr);
  g_signal_connect(w.window, "map-event", G_CALLBACK(onWindowState), nullptr);
  g_signal_connect(w.window, "unmap-event", G_CALLBACK(onWindowState), nullptr);
  El root = o.atmosClock ? make<controls::ChatBackdrop>({.wall = {.atmo = controls::Atmo::rain}, .memoKey = "gallery"})
                         : gallery::galleryPage(links(gh), o.page);
  w.host = GtkHost::attach(GTK_CONTAINER(w.window), std::move(root));
  gtk_widget_show_all(w.window);
  feedFront(w.window);
  if (o.atmosClock) {
    g_timeout_add(700, atmosClockStep, &w);
  } else if (o.selftest) {
    g_timeout_add(700, selftestStep, &w);
  } else if (o.selectCopy) {
    g_timeout_add(900, selectCopyStep, &w);
  } else if (!o.screenshot.empty()) {
    if (w.ready) {
      g_timeout_add(kReadyPollMs, screenshotOnly, &w);
    } else {
      g_timeout_add(1200, screenshotOnly, &w);
    }
  }
  gtk_main();
  return w.status;
}

}  // namespace velmo::ui::gallery
