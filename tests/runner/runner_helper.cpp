// A second X client for the runner's window tests.
//
//   runner_helper clip [--png FILE] [--text TEXT] [--files TEXT] [--uris TEXT]
//       owns the CLIPBOARD selection with the given forms ("image/png", the text
//       targets, "x-special/gnome-copied-files", "text/uri-list")
//   runner_helper readimage
//       prints the size of the clipboard's picture ("WxH") or "none", then ends
//   runner_helper readtext
//       prints the clipboard's text after "text:" (no newline), or "none", then ends
//   runner_helper wm NAME
//       names a window manager on the display (_NET_SUPPORTING_WM_CHECK with
//       _NET_WM_NAME), as a running window manager would
//
// "clip" and "wm" print "ready" once in place and hold until stdin closes.
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Clip {
  std::string png, text, files, uris;
  bool has_png = false, has_text = false, has_files = false, has_uris = false;
};
Clip g_clip;

enum Info : guint { kPng = 1, kText, kFiles, kUris };

void get_cb(GtkClipboard*, GtkSelectionData* data, guint info, gpointer) {
  auto raw = [data](const std::string& s) {
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8, reinterpret_cast<const guchar*>(s.data()),
                           static_cast<gint>(s.size()));
  };
  switch (info) {
    case kPng: raw(g_clip.png); break;
    case kText: gtk_selection_data_set_text(data, g_clip.text.c_str(), static_cast<gint>(g_clip.text.size())); break;
    case kFiles: raw(g_clip.files); break;
    case kUris: raw(g_clip.uris); break;
    default: break;
  }
}

void clear_cb(GtkClipboard*, gpointer) {}

gboolean stdin_cb(gint fd, GIOCondition cond, gpointer) {
  char buf[256];
  if ((cond & (G_IO_HUP | G_IO_ERR)) || read(fd, buf, sizeof(buf)) <= 0) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

void hold_until_stdin_closes() {
  std::printf("ready\n");
  std::fflush(stdout);
  g_unix_fd_add(0, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), stdin_cb, nullptr);
  gtk_main();
}

bool read_file(const char* path, std::string* out) {
  gchar* data = nullptr;
  gsize len = 0;
  if (!g_file_get_contents(path, &data, &len, nullptr)) return false;
  out->assign(data, len);
  g_free(data);
  return true;
}

int clip(int argc, char** argv) {
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    if (opt == "--png") {
      if (!read_file(argv[i + 1], &g_clip.png)) return 2;
      g_clip.has_png = true;
    } else if (opt == "--text") {
      g_clip.text = argv[i + 1];
      g_clip.has_text = true;
    } else if (opt == "--files") {
      g_clip.files = argv[i + 1];
      g_clip.has_files = true;
    } else if (opt == "--uris") {
      g_clip.uris = argv[i + 1];
      g_clip.has_uris = true;
    } else {
      return 2;
    }
  }
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  if (g_clip.has_files) gtk_target_list_add(list, gdk_atom_intern("x-special/gnome-copied-files", FALSE), 0, kFiles);
  if (g_clip.has_uris) gtk_target_list_add(list, gdk_atom_intern("text/uri-list", FALSE), 0, kUris);
  if (g_clip.has_png) gtk_target_list_add(list, gdk_atom_intern("image/png", FALSE), 0, kPng);
  if (g_clip.has_text) gtk_target_list_add_text_targets(list, kText);
  gint n = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &n);
  GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!gtk_clipboard_set_with_data(cb, targets, static_cast<guint>(n), get_cb, clear_cb, nullptr)) return 1;
  gtk_target_table_free(targets, n);
  gtk_target_list_unref(list);
  gdk_display_sync(gdk_display_get_default());
  hold_until_stdin_closes();
  return 0;
}

int readimage() {
  GdkPixbuf* pb = gtk_clipboard_wait_for_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  if (!pb) {
    std::printf("none\n");
    return 0;
  }
  std::printf("%dx%d\n", gdk_pixbuf_get_width(pb), gdk_pixbuf_get_height(pb));
  g_object_unref(pb);
  return 0;
}

int readtext() {
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  if (!text) {
    std::printf("none");
    return 0;
  }
  std::printf("text:%s", text);
  g_free(text);
  return 0;
}

int wm(const char* name) {
  Display* dpy = gdk_x11_get_default_xdisplay();
  const Window root = DefaultRootWindow(dpy);
  const Window check = XCreateSimpleWindow(dpy, root, -10, -10, 1, 1, 0, 0, 0);
  const Atom supporting = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
  const Atom wm_name = XInternAtom(dpy, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  XChangeProperty(dpy, check, supporting, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&check),
                  1);
  XChangeProperty(dpy, check, wm_name, utf8, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(name),
                  static_cast<int>(std::strlen(name)));
  XChangeProperty(dpy, root, supporting, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&check),
                  1);
  XSync(dpy, False);
  hold_until_stdin_closes();
  XDeleteProperty(dpy, root, supporting);
  XDestroyWindow(dpy, check);
  XSync(dpy, False);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  if (argc >= 2 && std::strcmp(argv[1], "clip") == 0) return clip(argc, argv);
  if (argc == 2 && std::strcmp(argv[1], "readimage") == 0) return readimage();
  if (argc == 2 && std::strcmp(argv[1], "readtext") == 0) return readtext();
  if (argc == 3 && std::strcmp(argv[1], "wm") == 0) return wm(argv[2]);
  std::fprintf(stderr, "usage: runner_helper clip|readimage|readtext|wm ...\n");
  return 2;
}
