#include "runner/desktop_channel.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runner/my_application.h"
#include "runtime/codec.h"

using velmo::codec::Value;

namespace {

constexpr unsigned kPortalLimitMs = 90000;

constexpr const char* kPortalBus = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalObject = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalBackground = "org.freedesktop.portal.Background";
constexpr const char* kPortalRequest = "org.freedesktop.portal.Request";

constexpr const char* kCopiedFiles = "x-special/gnome-copied-files";
constexpr const char* kUriList = "text/uri-list";
constexpr const char* kPng = "image/png";
constexpr std::size_t kPictureMax = 167772160;  // 160 MiB
constexpr std::size_t kLinkMax = 8192;

void answer(VelmoReplyFn reply, void* user, const Value& v) {
  auto bytes = velmo::codec::encodeSuccess(v);
  reply(user, bytes.data(), bytes.size());
}
void notImplemented(VelmoReplyFn reply, void* user) { reply(user, nullptr, 0); }

// ASCII white space as links and file lists use it: space, tab, line feed,
// form feed, carriage return.
bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

GtkClipboard* clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

bool has_target(GdkAtom* atoms, gint n, const char* name) {
  const GdkAtom want = gdk_atom_intern_static_string(name);
  for (gint i = 0; atoms && i < n; ++i) {
    if (atoms[i] == want) return true;
  }
  return false;
}

// The local paths of a copied-files or URI-list text: one "file://" URI a line;
// the "copy"/"cut" line and comments fall out, as do URIs GLib cannot convert
// (a fragment, an escaped "/") and names that are not valid in UTF-8.
std::vector<std::string> copied_paths(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    const std::string_view line = trim(text.substr(start, nl - start));
    start = nl + 1;
    if (line.size() < 7 || !starts_with(line, "file://")) continue;
    if (line.find('\0') != std::string_view::npos) continue;
    const std::string uri(line);
    gchar* name = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (!name) continue;
    gchar* utf8 = g_filename_to_utf8(name, -1, nullptr, nullptr, nullptr);
    g_free(name);
    if (!utf8) continue;
    out.emplace_back(utf8);
    g_free(utf8);
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Tray

namespace {

// The menu labels, tooltip and close hint of a "tray" call; a missing or
// non-text member is empty, an empty hint none.
Tray::Content tray_content(const Value& args) {
  Tray::Content c;
  if (!args.isMap()) return c;
  c.open = args.text("open");
  c.quit = args.text("quit");
  c.tip = args.text("tip");
  if (const Value* h = args.get("hint"); h && h->asString() && !h->asString()->empty()) c.hint = *h->asString();
  return c;
}

}  // namespace

// ---------------------------------------------------------------------------
// Start with the computer: the desktop portal's background request

namespace {

struct PortalAsk {
  VelmoReplyFn reply = nullptr;
  void* user = nullptr;
  GDBusConnection* bus = nullptr;
  guint response_subscription = 0;
  // The request object whose Response answers: the predicted one until the
  // call's reply names the real one.
  std::string response_path;
  bool path_named = false;
  // Responses on other request objects that came before the reply named the
  // request's own (a portal that does not follow the handle token answers on
  // a path the caller learns only from the reply, and may answer at once).
  std::vector<std::pair<std::string, GVariant*>> early;
  guint timeout_source = 0;
  bool done = false;
  bool asked_on = false;
  // The D-Bus call's reply and the answer each hold the request; so does the
  // signal subscription until GDBus lets go of it.
  int holders = 2;
};

constexpr std::size_t kPortalEarlyKept = 8;

void portal_release(PortalAsk* ask) {
  if (--ask->holders > 0) return;
  for (auto& e : ask->early) g_variant_unref(e.second);
  g_object_unref(ask->bus);
  delete ask;
}

void portal_response_cb(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                        gpointer data);

void portal_subscription_gone(gpointer data) { portal_release(static_cast<PortalAsk*>(data)); }

// One subscription to every request object of the portal, made before the
// call: a Response is never missed while a subscription for a newly named
// path would still be coming up.
void portal_subscribe(PortalAsk* ask) {
  ask->holders++;
  ask->response_subscription = g_dbus_connection_signal_subscribe(
      ask->bus, kPortalBus, kPortalRequest, "Response", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NO_MATCH_RULE,
      portal_response_cb, ask, portal_subscription_gone);
}

void portal_unsubscribe(PortalAsk* ask) {
  if (!ask->response_subscription) return;
  const guint id = ask->response_subscription;
  ask->response_subscription = 0;
  g_dbus_connection_signal_unsubscribe(ask->bus, id);
}

void portal_finish(PortalAsk* ask, const Value& value) {
  if (ask->done) return;  // a later answer is dropped
  ask->done = true;
  if (ask->timeout_source) {
    g_source_remove(ask->timeout_source);
    ask->timeout_source = 0;
  }
  answer(ask->reply, ask->user, value);
  ask->reply = nullptr;
  ask->user = nullptr;
  portal_unsubscribe(ask);  // may release the request: last
  portal_release(ask);
}

// The request's answer from its Response.
void portal_take_response(PortalAsk* ask, GVariant* params) {
  guint32 code = 2;
  GVariant* results = nullptr;
  if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(ua{sv})"))) {
    g_variant_get(params, "(u@a{sv})", &code, &results);
  }
  bool autostart = false;
  if (results) {
    if (GVariant* v = g_variant_lookup_value(results, "autostart", G_VARIANT_TYPE_BOOLEAN)) {
      autostart = g_variant_get_boolean(v);
      g_variant_unref(v);
    }
    g_variant_unref(results);
  }
  portal_finish(ask, Value(code == 0 && autostart == ask->asked_on));
}

void portal_response_cb(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*,
                        GVariant* params, gpointer data) {
  auto* ask = static_cast<PortalAsk*>(data);
  if (ask->done || !path) return;
  if (ask->response_path == path) {
    portal_take_response(ask, params);
    return;
  }
  if (ask->path_named || !params || ask->early.size() >= kPortalEarlyKept) return;
  ask->early.emplace_back(path, g_variant_ref(params));
}

gboolean portal_timed_out(gpointer data) {
  auto* ask = static_cast<PortalAsk*>(data);
  ask->timeout_source = 0;
  portal_finish(ask, Value(nullptr));
  return G_SOURCE_REMOVE;
}

void portal_called_cb(GObject* source, GAsyncResult* res, gpointer data) {
  auto* ask = static_cast<PortalAsk*>(data);
  GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
  if (!r) {
    portal_finish(ask, Value(nullptr));
  } else {
    if (!ask->done) {
      // The portal names the request object; follow it even when it is not
      // the predicted one, with its Response if that came already.
      const char* path = nullptr;
      g_variant_get(r, "(&o)", &path);
      ask->response_path = path;
      ask->path_named = true;
      for (auto& e : ask->early) {
        if (e.first == ask->response_path) {
          portal_take_response(ask, e.second);
          break;
        }
      }
    }
    g_variant_unref(r);
  }
  portal_release(ask);
}

void autostart(const Value& args, VelmoReplyFn reply, void* user) {
  bool asked_on = false;
  if (const Value* on = args.get("on"); on && on->asBool()) asked_on = *on->asBool();
  const std::string reason = args.text("reason");

  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) {
    answer(reply, user, Value(nullptr));
    return;
  }
  auto* ask = new PortalAsk();
  ask->reply = reply;
  ask->user = user;
  ask->bus = bus;
  ask->asked_on = asked_on;

  gchar* token = g_strdup_printf("velmo%u", g_random_int());
  const char* unique = g_dbus_connection_get_unique_name(bus);
  std::string sender = unique ? unique : "";
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  gchar* predicted = g_strdup_printf("/org/freedesktop/portal/desktop/request/%s/%s", sender.c_str(), token);
  ask->response_path = predicted;
  g_free(predicted);
  portal_subscribe(ask);
  ask->timeout_source = g_timeout_add(runner_delay_ms("VELMO_TEST_PORTAL_MS", kPortalLimitMs), portal_timed_out, ask);

  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token));
  g_variant_builder_add(&options, "{sv}", "reason", g_variant_new_string(reason.c_str()));
  g_variant_builder_add(&options, "{sv}", "autostart", g_variant_new_boolean(asked_on));
  const gchar* command_line[] = {"velmo", "--hidden", nullptr};
  g_variant_builder_add(&options, "{sv}", "commandline", g_variant_new_strv(command_line, -1));
  g_variant_builder_add(&options, "{sv}", "dbus-activatable", g_variant_new_boolean(FALSE));
  g_free(token);

  g_dbus_connection_call(bus, kPortalBus, kPortalObject, kPortalBackground, "RequestBackground",
                         g_variant_new("(sa{sv})", "", &options), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1,
                         nullptr, portal_called_cb, ask);
}

// ---------------------------------------------------------------------------
// Clipboard

struct ClipAsk {
  VelmoReplyFn reply = nullptr;
  void* user = nullptr;
  std::optional<std::string> link_text;
};

void clip_answer(ClipAsk* ask, const Value& value) {
  answer(ask->reply, ask->user, value);
  delete ask;
}

void clip_files_got(GtkClipboard*, GtkSelectionData* data, gpointer user) {
  auto* ask = static_cast<ClipAsk*>(user);
  velmo::codec::List paths;
  const gint len = data ? gtk_selection_data_get_length(data) : -1;
  const guchar* bytes = data ? gtk_selection_data_get_data(data) : nullptr;
  if (len > 0 && bytes) {
    for (auto& p : copied_paths(std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(len)))) {
      paths.emplace_back(std::move(p));
    }
  }
  clip_answer(ask, Value(std::move(paths)));
}

void clip_files_targets(GtkClipboard* cb, GdkAtom* atoms, gint n, gpointer user) {
  auto* ask = static_cast<ClipAsk*>(user);
  if (has_target(atoms, n, kCopiedFiles)) {
    gtk_clipboard_request_contents(cb, gdk_atom_intern_static_string(kCopiedFiles), clip_files_got, ask);
  } else if (has_target(atoms, n, kUriList)) {
    gtk_clipboard_request_contents(cb, gdk_atom_intern_static_string(kUriList), clip_files_got, ask);
  } else {
    clip_answer(ask, Value(velmo::codec::List{}));
  }
}

void clip_picture_got(GtkClipboard*, GtkSelectionData* data, gpointer user) {
  auto* ask = static_cast<ClipAsk*>(user);
  const gint len = data ? gtk_selection_data_get_length(data) : -1;
  const guchar* bytes = data ? gtk_selection_data_get_data(data) : nullptr;
  if (len < 1 || !bytes || static_cast<std::size_t>(len) > kPictureMax) {
    clip_answer(ask, Value(nullptr));
    return;
  }
  velmo::codec::Map m;
  m.push_back({Value("kind"), Value("png")});
  m.push_back({Value("bytes"), Value(velmo::codec::Bytes(bytes, bytes + len))});
  if (ask->link_text) m.push_back({Value("text"), Value(*ask->link_text)});
  clip_answer(ask, Value(std::move(m)));
}

void clip_picture_text(GtkClipboard* cb, const gchar* text, gpointer user) {
  auto* ask = static_cast<ClipAsk*>(user);
  if (text) {
    // Only a lone web link (as a browser puts it beside a copied picture) rides
    // along; any other text means this is no picture for the application.
    const std::string_view t = trim(text);
    bool lone_link = !t.empty() && t.size() <= kLinkMax && (starts_with(t, "http://") || starts_with(t, "https://"));
    for (char c : t) {
      if (ascii_space(c)) lone_link = false;
    }
    if (!lone_link) {
      clip_answer(ask, Value(nullptr));
      return;
    }
    ask->link_text = std::string(t);
  }
  gtk_clipboard_request_contents(cb, gdk_atom_intern_static_string(kPng), clip_picture_got, ask);
}

void clip_picture_targets(GtkClipboard* cb, GdkAtom* atoms, gint n, gpointer user) {
  auto* ask = static_cast<ClipAsk*>(user);
  if (!atoms || n < 1 || !has_target(atoms, n, kPng) || has_target(atoms, n, kCopiedFiles) ||
      has_target(atoms, n, kUriList)) {
    clip_answer(ask, Value(nullptr));
    return;
  }
  if (gtk_targets_include_text(atoms, n)) {
    gtk_clipboard_request_text(cb, clip_picture_text, ask);
  } else {
    gtk_clipboard_request_contents(cb, gdk_atom_intern_static_string(kPng), clip_picture_got, ask);
  }
}

bool set_clip_picture(const Value& args) {
  const Value* png = args.get("png");
  const velmo::codec::Bytes* bytes = png ? png->asBytes() : nullptr;
  if (!bytes || bytes->empty() || bytes->size() > kPictureMax) return false;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return false;
  const bool wrote = gdk_pixbuf_loader_write(loader, bytes->data(), bytes->size(), nullptr);
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);  // always closed, also after a failed write
  GdkPixbuf* picture = wrote && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (picture) gtk_clipboard_set_image(clipboard(), picture);
  g_object_unref(loader);
  return picture != nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Test builds: a view of the runner's state and presses of its tray items.

#ifdef VELMO_TEST_HOOKS
namespace {

bool test_call(MyApplication* self, const velmo::codec::MethodCall& call, VelmoReplyFn reply, void* user) {
  const std::string& m = call.method;
  GtkWindow* window = self->window();
  if (m == "test.probe") {
    velmo::codec::Map p;
    auto put = [&p](const char* k, Value v) { p.push_back({Value(k), std::move(v)}); };
    GtkWidget* win = window ? GTK_WIDGET(window) : nullptr;
    put("window", Value(win != nullptr));
    put("visible", Value(win && gtk_widget_get_visible(win)));
    put("hiddenTimer", Value(self->hidden_timer_pending()));
    put("quitPending", Value(self->quit_pending()));
    put("startHidden", Value(self->start_hidden()));
    velmo::codec::List args;
    for (const auto& a : self->entry_arguments()) args.emplace_back(a);
    put("arguments", Value(std::move(args)));
    const Tray::View tray = self->tray().view();
    put("tray", Value(tray.form));
    put("trayVisible", Value(tray.visible));
    if (tray.menu) {
      velmo::codec::List labels;
      for (const auto& label : *tray.menu) labels.emplace_back(label);
      put("menu", Value(std::move(labels)));
    } else {
      put("menu", Value(nullptr));
    }
    put("tooltip", tray.tooltip ? Value(*tray.tooltip) : Value(nullptr));
    if (tray.status_icon) put("iconTitle", Value(tray.icon_title));
    put("hint", tray.hint ? Value(*tray.hint) : Value(nullptr));
    put("iconsMade", Value(std::int64_t{tray.icons_made}));
    put("menusMade", Value(std::int64_t{tray.menus_made}));
    put("menusAlive", Value(std::int64_t{tray.menus_alive}));
    if (win) {
      GtkWidget* bar = gtk_window_get_titlebar(window);
      const bool header = bar && GTK_IS_HEADER_BAR(bar);
      put("headerBar", Value(header));
      const char* title = header ? gtk_header_bar_get_title(GTK_HEADER_BAR(bar)) : gtk_window_get_title(window);
      put("title", Value(std::string(title ? title : "")));
      int w = 0, h = 0;
      gtk_window_get_size(window, &w, &h);
      put("width", Value(std::int64_t{w}));
      put("height", Value(std::int64_t{h}));
    }
    answer(reply, user, Value(std::move(p)));
    return true;
  }
  if (m == "test.press") {
    answer(reply, user, Value(self->tray().press(call.arguments.text("item"))));
    return true;
  }
  if (m == "test.close") {
    // The same close request a window manager sends.
    if (window) gtk_window_close(window);
    answer(reply, user, Value(self->window() != nullptr));
    return true;
  }
  if (m == "test.resize") {
    const auto w = call.arguments.get("w") ? call.arguments.get("w")->asInt() : std::nullopt;
    const auto h = call.arguments.get("h") ? call.arguments.get("h")->asInt() : std::nullopt;
    if (window && w && h) gtk_window_resize(window, static_cast<int>(*w), static_cast<int>(*h));
    answer(reply, user, Value(nullptr));
    return true;
  }
  return false;
}

}  // namespace
#endif

void desktop_call_cb(MyApplication* self, const uint8_t* msg, size_t len, VelmoReplyFn reply, void* user) {
  velmo::codec::MethodCall call;
  try {
    call = velmo::codec::decodeMethodCall(velmo::codec::Bytes(msg, msg + len));
  } catch (const std::exception&) {
    notImplemented(reply, user);
    return;
  }
  const std::string& m = call.method;
  // The tray calls keep their order and wait for the first word of the
  // watcher's name watch (a few main-loop turns after the start).
  // Each is answered once it has been carried out, so a caller that awaits
  // the answer sees the tray as it asked for it.
  if (m == "tray") {
    self->tray().after_watcher_heard([self, reply, user, content = tray_content(call.arguments)] {
      self->tray().show(content);
      answer(reply, user, Value(nullptr));
    });
  } else if (m == "noTray") {
    self->tray().after_watcher_heard([self, reply, user] {
      self->tray().remove();
      // Without a tray a hidden window could not be reached any more.
      self->show_window_if_hidden();
      answer(reply, user, Value(nullptr));
    });
  } else if (m == "trayState") {
    self->tray().after_watcher_heard([self, reply, user] { answer(reply, user, Value(self->tray().visible())); });
  } else if (m == "startHidden") {
    answer(reply, user, Value(self->start_hidden()));
  } else if (m == "show") {
    self->show_window();
    answer(reply, user, Value(nullptr));
  } else if (m == "autostart") {
    autostart(call.arguments, reply, user);
  } else if (m == "clipFiles") {
    gtk_clipboard_request_targets(clipboard(), clip_files_targets, new ClipAsk{reply, user, std::nullopt});
  } else if (m == "clipPicture") {
    gtk_clipboard_request_targets(clipboard(), clip_picture_targets, new ClipAsk{reply, user, std::nullopt});
  } else if (m == "setClipPicture") {
    answer(reply, user, Value(set_clip_picture(call.arguments)));
  } else {
#ifdef VELMO_TEST_HOOKS
    if (test_call(self, call, reply, user)) return;
#endif
    notImplemented(reply, user);  // "nudge" and every other name
  }
}
