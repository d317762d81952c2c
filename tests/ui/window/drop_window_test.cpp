// A real drag of files in one window under Xvfb: a GTK drag source offering a
// URI list is dragged with the X test pointer onto the toolkit's GTK host,
// whose drop target sees the drag enter with the local paths and takes the
// drop (a web link in the list is left out).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <string>
#include <vector>

#include "ui/drops.h"
#include "ui/gtk_host.h"
#include "ui/layout.h"

// Xlib's macros last, after every header that uses the same words.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#undef None
#undef Status
#undef Bool

namespace {

using namespace velmo::ui;

void pump(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(2000);
  }
}

void dataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* sel, guint, guint, gpointer) {
  static const char kList[] = "file:///tmp/velmo%20drop/a.png\r\nhttps://example.com/b\r\nfile://localhost/tmp/c.txt\r\n";
  gtk_selection_data_set(sel, gtk_selection_data_get_target(sel), 8, reinterpret_cast<const guchar*>(kList),
                         int(sizeof kList - 1));
}

TEST(DropWindow, FilesDraggedOntoTheHostReachItsDropTarget) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  Display* x = GDK_IS_X11_DISPLAY(gdk_display_get_default()) ? GDK_DISPLAY_XDISPLAY(gdk_display_get_default()) : nullptr;
  ASSERT_TRUE(x) << "an X11 display is needed";
  int ev = 0, er = 0, maj = 0, min = 0;
  if (!XTestQueryExtension(x, &ev, &er, &maj, &min)) GTEST_SKIP() << "no XTest extension";

  std::vector<std::string> entered, dropped;
  int leaves = 0;
  DropTarget::Props t;
  t.child = expandBox();
  t.onEnter = [&](const DropOffer& o) {
    entered = o.paths;
    return true;
  };
  t.onLeave = [&] { ++leaves; };
  t.onDrop = [&](const DropOffer& o) { dropped = o.paths; };

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 400, 200);
  gtk_window_move(GTK_WINDOW(win), 0, 0);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_container_add(GTK_CONTAINER(win), box);
  GtkWidget* source = gtk_event_box_new();
  gtk_widget_set_size_request(source, 200, 200);
  gtk_box_pack_start(GTK_BOX(box), source, FALSE, FALSE, 0);
  static const GtkTargetEntry kTargets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  gtk_drag_source_set(source, GDK_BUTTON1_MASK, kTargets, 1, GDK_ACTION_COPY);
  g_signal_connect(source, "drag-data-get", G_CALLBACK(dataGet), nullptr);
  GtkWidget* right = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_size_request(right, 200, 200);
  gtk_box_pack_start(GTK_BOX(box), right, TRUE, TRUE, 0);
  GtkHost* host = GtkHost::attach(GTK_CONTAINER(right), make<DropTarget>(std::move(t)));
  gtk_widget_show_all(win);
  pump(600);
  ASSERT_GT(host->view().framesRun(), 0);

  auto origin = [](GtkWidget* w) {
    gint ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(w), &ox, &oy);
    GtkAllocation a;
    gtk_widget_get_allocation(w, &a);
    if (!gtk_widget_get_has_window(w)) {
      ox += a.x;
      oy += a.y;
    }
    return std::pair<int, int>{ox + a.width / 2, oy + a.height / 2};
  };
  const auto [sx, sy] = origin(source);
  const auto [dx, dy] = origin(host->widget());
  ASSERT_GT(dx, sx);

  XTestFakeMotionEvent(x, -1, sx, sy, 0);
  XFlush(x);
  pump(100);
  XTestFakeButtonEvent(x, 1, True, 0);
  XFlush(x);
  pump(100);
  for (int i = 1; i <= 20; ++i) {
    XTestFakeMotionEvent(x, -1, sx + (dx - sx) * i / 20, sy + (dy - sy) * i / 20, 0);
    XFlush(x);
    pump(40);
  }
  pump(300);
  EXPECT_EQ(entered, (std::vector<std::string>{"/tmp/velmo drop/a.png", "/tmp/c.txt"}));
  XTestFakeButtonEvent(x, 1, False, 0);
  XFlush(x);
  pump(600);
  EXPECT_EQ(dropped, (std::vector<std::string>{"/tmp/velmo drop/a.png", "/tmp/c.txt"}));
  EXPECT_GE(leaves, 1);  // let go before the drop
  gtk_widget_destroy(win);
  pump(50);
}

}  // namespace
