#include "app/test_control.h"

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "runtime/clock.h"
#include "runtime/channels.h"
#include "runtime/encoding.h"
#include "ui/focus.h"
#include "ui/gtk_host.h"
#include "ui/scheduler.h"
#include "ui/view.h"

namespace velmo::app {
namespace {

using nlohmann::json;

struct Control {
  GtkContainer* content = nullptr;
  GSocketService* service = nullptr;
  std::unique_ptr<rt::VirtualClock> clock;
};
Control* g_control = nullptr;

GtkWidget* toplevel() { return gtk_widget_get_toplevel(GTK_WIDGET(g_control->content)); }

GtkWidget* findByName(GtkWidget* w, const std::string& name) {
  if (!gtk_widget_get_mapped(w)) return nullptr;
  AtkObject* a = gtk_widget_get_accessible(w);
  const char* n = a ? atk_object_get_name(a) : nullptr;
  if (n && name == n) return w;
  if (GTK_IS_LABEL(w)) {
    const char* t = gtk_label_get_text(GTK_LABEL(w));
    if (t && name == t) return w;
  }
  if (GTK_IS_CONTAINER(w)) {
    GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
    GtkWidget* found = nullptr;
    for (GList* l = kids; l && !found; l = l->next) found = findByName(GTK_WIDGET(l->data), name);
    g_list_free(kids);
    return found;
  }
  return nullptr;
}

// Renders the window's widget tree into an image (independent of what the
// display server has composed so far).
json screenshot(const std::string& path) {
  GtkWidget* top = toplevel();
  if (!gtk_widget_get_mapped(top)) return {{"ok", false}, {"error", "window not shown"}};
  const int w = gtk_widget_get_allocated_width(top), h = gtk_widget_get_allocated_height(top);
  cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surf);
  gtk_widget_draw(top, cr);
  cairo_destroy(cr);
  const cairo_status_t st = cairo_surface_write_to_png(surf, path.c_str());
  cairo_surface_destroy(surf);
  if (st != CAIRO_STATUS_SUCCESS) return {{"ok", false}, {"error", cairo_status_to_string(st)}};
  return {{"ok", true}, {"w", w}, {"h", h}};
}

// --- Channel calls from a test -------------------------------------------
// "hostCall" makes the application call a method on a host channel (default
// "velmo/desktop") and "hostAnswer" fetches the decoded answer later.
// With VELMO_TEST_DESKTOP_LOG=1 the application's side of "velmo/desktop" is a
// recorder: "desktopLog" lists the calls the runner made, "desktopHold" keeps
// the answers to one method back until it is released (every answer is null).

// Byte lists travel as {"$bytes": base64}.
json valueToJson(const codec::Value& v) {
  if (v.isNull()) return nullptr;
  if (auto b = v.asBool()) return *b;
  if (auto i = v.asInt()) return *i;
  if (auto d = v.asDouble()) return *d;
  if (auto* s = v.asString()) return *s;
  if (auto* b = v.asBytes()) return {{"$bytes", rt::toBase64(*b)}};
  if (auto* l = v.asList()) {
    json a = json::array();
    for (auto& e : *l) a.push_back(valueToJson(e));
    return a;
  }
  if (auto* m = v.asMap()) {
    json o = json::object();
    for (auto& e : *m) {
      if (auto* k = e.key.asString()) o[*k] = valueToJson(e.value);
    }
    return o;
  }
  return "(unsupported)";
}

codec::Value jsonToValue(const json& j) {
  if (j.is_null()) return nullptr;
  if (j.is_boolean()) return j.get<bool>();
  if (j.is_number_integer()) return j.get<std::int64_t>();
  if (j.is_number()) return j.get<double>();
  if (j.is_string()) return j.get<std::string>();
  if (j.is_array()) {
    codec::List l;
    for (auto& e : j) l.push_back(jsonToValue(e));
    return l;
  }
  if (j.size() == 1 && j.contains("$bytes") && j["$bytes"].is_string()) {
    return codec::Bytes(rt::fromBase64(j["$bytes"].get<std::string>()).value_or(codec::Bytes{}));
  }
  codec::Map m;
  for (auto& [k, e] : j.items()) m.push_back({codec::Value(k), jsonToValue(e)});
  return m;
}

json replyToJson(const rt::Reply& r) {
  if (!r || r->empty()) return {{"kind", "notImplemented"}};
  try {
    codec::Envelope e = codec::decodeEnvelope(*r);
    if (e.ok) return {{"kind", "ok"}, {"value", valueToJson(e.result)}};
    return {{"kind", "error"}, {"code", e.code}, {"message", e.message ? json(*e.message) : json(nullptr)}};
  } catch (const std::exception& ex) {
    return {{"kind", "undecodable"}, {"error", ex.what()}};
  }
}

struct HostCalls {
  int next = 1;
  std::map<int, json> answers;  // null while pending
  json log = json::array();
  std::map<std::string, bool> held;
  std::map<std::string, std::vector<rt::Completer<rt::Reply>>> waiting;
};
HostCalls& hostCalls() {
  static HostCalls* h = new HostCalls();
  return *h;
}

json hostCall(const json& cmd) {
  auto& h = hostCalls();
  const int id = h.next++;
  h.answers[id] = nullptr;
  codec::MethodCall call{cmd.value("method", ""), jsonToValue(cmd.value("args", json(nullptr)))};
  rt::Bytes msg = codec::encodeMethodCall(call);
  auto task = rt::messenger().send(cmd.value("channel", "velmo/desktop"), std::move(msg));
  task.onDone([task, id] {
    rt::Reply r;
    if (!task.failed()) r = task.get();
    hostCalls().answers[id] = replyToJson(r);
  });
  json out = {{"ok", true}, {"id", id}, {"done", !h.answers[id].is_null()}};
  if (out["done"]) out["answer"] = h.answers[id];
  return out;
}

// A call of the application's own test hooks: answered later, like a host
// call, through "hostAnswer".
json appCall(const json& cmd) {
  auto& calls = testAppCalls();
  auto found = calls.find(cmd.value("name", ""));
  if (found == calls.end()) return {{"ok", false}, {"error", "no such app call"}};
  auto& h = hostCalls();
  const int id = h.next++;
  h.answers[id] = nullptr;
  auto task = found->second(cmd.value("arg", ""));
  task.onDone([task, id] {
    hostCalls().answers[id] =
        task.failed() ? json{{"kind", "error"}} : json{{"kind", "ok"}, {"value", task.get()}};
  });
  json out = {{"ok", true}, {"id", id}, {"done", !h.answers[id].is_null()}};
  if (out["done"]) out["answer"] = h.answers[id];
  return out;
}

json hostAnswer(const json& cmd) {
  auto& h = hostCalls();
  auto it = h.answers.find(cmd.value("id", 0));
  if (it == h.answers.end()) return {{"ok", false}, {"error", "no such call"}};
  if (it->second.is_null()) return {{"ok", true}, {"done", false}};
  return {{"ok", true}, {"done", true}, {"answer", it->second}};
}

void startDesktopRecorder() {
  const char* on = std::getenv("VELMO_TEST_DESKTOP_LOG");
  if (!on || std::string(on) != "1") return;
  rt::messenger().setMessageHandler("velmo/desktop", [](rt::Bytes message) -> rt::Task<rt::Reply> {
    auto& h = hostCalls();
    codec::MethodCall call;
    try {
      call = codec::decodeMethodCall(message);
    } catch (const std::exception&) {
      return rt::ready(rt::Reply());
    }
    h.log.push_back({{"method", call.method}, {"args", valueToJson(call.arguments)}});
    if (h.held[call.method]) {
      rt::Completer<rt::Reply> c;
      auto task = c.task();
      h.waiting[call.method].push_back(std::move(c));
      return task;
    }
    return rt::ready(rt::Reply(codec::encodeSuccess(nullptr)));
  });
}

json desktopHold(const json& cmd) {
  auto& h = hostCalls();
  const std::string method = cmd.value("method", "");
  const bool hold = cmd.value("hold", true);
  h.held[method] = hold;
  int released = 0;
  if (!hold) {
    auto waiting = std::move(h.waiting[method]);
    h.waiting.erase(method);
    for (auto& c : waiting) {
      c.complete(rt::Reply(codec::encodeSuccess(nullptr)));
      released++;
    }
  }
  return {{"ok", true}, {"released", released}};
}

// The toolkit's views in this window (drawing areas of ui::GtkHost).
struct ToolkitRect {
  int x, y, w, h;
};

std::optional<ToolkitRect> findInToolkit(const std::string& name) {
  for (ui::GtkHost* h : ui::GtkHost::all()) {
    GtkWidget* area = h->widget();
    if (!gtk_widget_get_mapped(area) || gtk_widget_get_toplevel(area) != toplevel()) continue;
    auto r = h->findByLabel(name);
    if (!r) continue;
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(area, toplevel(), int(std::floor(r->left)), int(std::floor(r->top)), &x, &y);
    return ToolkitRect{x, y, int(std::ceil(r->width())), int(std::ceil(r->height()))};
  }
  return std::nullopt;
}

// Clicks into the toolkit view under a point of the window, when there is one.
bool clickToolkit(int x, int y) {
  for (ui::GtkHost* h : ui::GtkHost::all()) {
    GtkWidget* area = h->widget();
    if (!gtk_widget_get_mapped(area) || gtk_widget_get_toplevel(area) != toplevel()) continue;
    int lx = 0, ly = 0;
    gtk_widget_translate_coordinates(toplevel(), area, x, y, &lx, &ly);
    if (lx < 0 || ly < 0 || lx >= gtk_widget_get_allocated_width(area) || ly >= gtk_widget_get_allocated_height(area)) {
      continue;
    }
    h->injectClick({double(lx), double(ly)});
    return true;
  }
  return false;
}

// Types into the toolkit view that has the keyboard focus (or the only one).
bool typeToolkit(const std::string& text) {
  ui::GtkHost* target = nullptr;
  for (ui::GtkHost* h : ui::GtkHost::all()) {
    GtkWidget* area = h->widget();
    if (!gtk_widget_get_mapped(area) || gtk_widget_get_toplevel(area) != toplevel()) continue;
    if (gtk_widget_has_focus(area) || !target) target = h;
  }
  if (!target) return false;
  target->injectText(text);
  return true;
}

// The toolkit view of the window (the first one mapped), or none.
ui::GtkHost* windowHost() {
  for (ui::GtkHost* h : ui::GtkHost::all()) {
    GtkWidget* area = h->widget();
    if (gtk_widget_get_mapped(area) && gtk_widget_get_toplevel(area) == toplevel()) return h;
  }
  return nullptr;
}

// A key pressed and released on the toolkit view (a GDK key value and the toolkit's modifier bits).
bool keyToolkit(std::uint32_t keyval, int modifiers) {
  ui::GtkHost* h = windowHost();
  if (!h) return false;
  ui::KeyEvent e{.action = ui::KeyAction::down, .logicalKey = keyval, .modifiers = modifiers,
                 .timeMs = ui::FrameScheduler::nowMs()};
  h->view().dispatchKey(e);
  e.action = ui::KeyAction::up;
  h->view().dispatchKey(e);
  return true;
}

// A mouse drag on the toolkit view, in window coordinates, in `steps` moves.
bool dragToolkit(int x0, int y0, int x1, int y1, int steps) {
  ui::GtkHost* h = windowHost();
  if (!h) return false;
  int ax = 0, ay = 0;
  gtk_widget_translate_coordinates(toplevel(), h->widget(), 0, 0, &ax, &ay);
  ui::PointerEvent p;
  p.pointer = 1;
  p.device = ui::PointerDevice::mouse;
  p.buttons = ui::kPrimaryButton;
  p.timeMs = ui::FrameScheduler::nowMs();
  p.kind = ui::PointerKind::down;
  p.position = {double(x0 + ax), double(y0 + ay)};
  h->view().dispatchPointer(p);
  steps = std::max(1, steps);
  for (int i = 1; i <= steps; ++i) {
    p.kind = ui::PointerKind::move;
    p.position = {double(x0 + ax) + double(x1 - x0) * i / steps, double(y0 + ay) + double(y1 - y0) * i / steps};
    p.timeMs += 16;
    h->view().dispatchPointer(p);
  }
  p.kind = ui::PointerKind::up;
  p.buttons = 0;
  p.timeMs += 16;
  h->view().dispatchPointer(p);
  return true;
}

// A key named as GDK names it, with modifiers before it ("Return", "Escape",
// "Menu", "Shift+F10", "Ctrl+a"); false for a name GDK does not know.
bool namedKeyToolkit(const std::string& name) {
  int modifiers = 0;
  std::string rest = name;
  for (;;) {
    const auto plus = rest.find('+');
    if (plus == std::string::npos || plus == 0 || plus + 1 == rest.size()) break;
    const std::string mod = rest.substr(0, plus);
    if (mod == "Shift") modifiers |= ui::kShift;
    else if (mod == "Ctrl") modifiers |= ui::kControl;
    else if (mod == "Alt") modifiers |= ui::kAlt;
    else if (mod == "Meta") modifiers |= ui::kMeta;
    else return false;
    rest = rest.substr(plus + 1);
  }
  const guint keyval = gdk_keyval_from_name(rest.c_str());
  if (keyval == GDK_KEY_VoidSymbol || keyval == 0) return false;
  return keyToolkit(keyval, modifiers);
}

// Every element of the toolkit views whose label starts with the prefix, in
// paint order, with its box in window coordinates.
json labelsToolkit(const std::string& prefix) {
  json out = json::array();
  for (ui::GtkHost* h : ui::GtkHost::all()) {
    GtkWidget* area = h->widget();
    if (!gtk_widget_get_mapped(area) || gtk_widget_get_toplevel(area) != toplevel()) continue;
    h->view().visitSemantics([&](const ui::SemanticsHit& hit) {
      const std::string& label = hit.info.label;
      if (label.empty() || label.rfind(prefix, 0) != 0) return true;
      int x = 0, y = 0;
      const ui::Rect& r = hit.windowRect;
      gtk_widget_translate_coordinates(area, toplevel(), int(std::floor(r.left)), int(std::floor(r.top)), &x, &y);
      out.push_back({{"label", label}, {"x", x}, {"y", y}, {"w", int(std::ceil(r.width()))},
                     {"h", int(std::ceil(r.height()))}});
      return true;
    });
  }
  return out;
}

// The own invite, asked once and answered when it comes: each "ownInvite"
// answers "done" false until then.
struct OwnInviteAsk {
  bool asked = false;
  json answer;  // null while pending
};
OwnInviteAsk& ownInviteAsk() {
  static OwnInviteAsk* a = new OwnInviteAsk();
  return *a;
}

json ownInvite() {
  auto& ask = ownInviteAsk();
  if (!ask.answer.is_null()) {
    json out = ask.answer;
    // A failure is asked again at the next command.
    if (!out.value("ok", false)) ask = OwnInviteAsk{};
    return out;
  }
  if (ask.asked) return {{"ok", true}, {"done", false}};
  auto& make = testOwnInvite();
  if (!make) return {{"ok", false}, {"error", "no own invite in this start"}};
  ask.asked = true;
  auto task = make();
  task.onDone([task] {
    auto& a = ownInviteAsk();
    if (task.failed()) {
      a.answer = {{"ok", false}, {"done", true}, {"error", "the own invite did not come"}};
      return;
    }
    const OwnInvite got = task.get();
    a.answer = {{"ok", true}, {"done", true}, {"link", got.link}, {"id", got.id}};
  });
  return {{"ok", true}, {"done", false}};
}

// A secondary click, or a wheel scroll of (dx, dy) logical pixels, on the toolkit view at a window point.
bool pointerToolkit(const std::string& what, int x, int y, double dx, double dy) {
  ui::GtkHost* h = windowHost();
  if (!h) return false;
  int ax = 0, ay = 0;
  gtk_widget_translate_coordinates(toplevel(), h->widget(), 0, 0, &ax, &ay);
  ui::PointerEvent p;
  p.pointer = 1;
  p.device = ui::PointerDevice::mouse;
  p.timeMs = ui::FrameScheduler::nowMs();
  p.position = {double(x + ax), double(y + ay)};
  if (what == "scroll") {
    p.kind = ui::PointerKind::scroll;
    p.scrollDelta = {dx, dy};
    h->view().dispatchPointer(p);
    return true;
  }
  // The pointer comes over the point first, as a real mouse does (a hover has no pointer number of its own).
  p.kind = ui::PointerKind::hover;
  p.pointer = 0;
  h->view().dispatchPointer(p);
  h->injectClick(p.position, ui::kSecondaryButton);
  return true;
}

json handle(const json& cmd) {
  const std::string what = cmd.value("cmd", "");
  if (what == "ping") return {{"ok", true}};
  if (what == "find") {
    const std::string name = cmd.value("name", "");
    GtkWidget* w = findByName(toplevel(), name);
    if (!w) {
      // Elements of the toolkit, by their semantics label or text.
      if (auto r = findInToolkit(name)) return {{"ok", true}, {"x", r->x}, {"y", r->y}, {"w", r->w}, {"h", r->h}};
      return {{"ok", false}};
    }
    GtkAllocation a;
    gtk_widget_get_allocation(w, &a);
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(w, toplevel(), 0, 0, &x, &y);
    return {{"ok", true}, {"x", x}, {"y", y}, {"w", a.width}, {"h", a.height}};
  }
  if (what == "rightClick" || what == "scroll") {
    return {{"ok", pointerToolkit(what, cmd.value("x", 0), cmd.value("y", 0), cmd.value("dx", 0.0),
                                  cmd.value("dy", 0.0))}};
  }
  if (what == "click") {
    const int x = cmd.value("x", 0), y = cmd.value("y", 0);
    if (clickToolkit(x, y)) return {{"ok", true}};
    GdkWindow* win = gtk_widget_get_window(toplevel());
    bool ok = win && gdk_test_simulate_button(win, x, y, 1, GdkModifierType(0), GDK_BUTTON_PRESS) &&
              gdk_test_simulate_button(win, x, y, 1, GdkModifierType(0), GDK_BUTTON_RELEASE);
    return {{"ok", ok}};
  }
  if (what == "type") {
    if (typeToolkit(cmd.value("text", ""))) return {{"ok", true}};
    GdkWindow* win = gtk_widget_get_window(toplevel());
    bool ok = win != nullptr;
    const std::string text = cmd.value("text", "");
    for (const char* p = text.c_str(); ok && *p; p = g_utf8_next_char(p)) {
      guint key = gdk_unicode_to_keyval(g_utf8_get_char(p));
      ok = gdk_test_simulate_key(win, -1, -1, key, GdkModifierType(0), GDK_KEY_PRESS) &&
           gdk_test_simulate_key(win, -1, -1, key, GdkModifierType(0), GDK_KEY_RELEASE);
    }
    return {{"ok", ok}};
  }
  if (what == "focused") {
    // The node with the keyboard focus: its label and its box in the view.
    ui::GtkHost* h = windowHost();
    ui::FocusNode* f = h ? h->view().focusManager().primaryFocus() : nullptr;
    if (!f) return {{"ok", false}};
    const ui::Rect r = f->rect();
    return {{"ok", true}, {"label", f->debugLabel}, {"scope", f->isScope()}, {"x", r.left}, {"y", r.top},
            {"w", r.width()}, {"h", r.height()}};
  }
  if (what == "key" && cmd.contains("name")) return {{"ok", namedKeyToolkit(cmd.value("name", ""))}};
  if (what == "key") return {{"ok", keyToolkit(cmd.value("key", 0u), cmd.value("modifiers", 0))}};
  if (what == "labels") return {{"ok", true}, {"labels", labelsToolkit(cmd.value("prefix", ""))}};
  if (what == "ownInvite") return ownInvite();
  if (what == "drag") {
    return {{"ok", dragToolkit(cmd.value("x0", 0), cmd.value("y0", 0), cmd.value("x1", 0), cmd.value("y1", 0),
                               cmd.value("steps", 10))}};
  }
  if (what == "advance") {
    if (!g_control->clock) return {{"ok", false}, {"error", "no virtual clock"}};
    g_control->clock->advance(cmd.value("ms", 0));
    return {{"ok", true}, {"now", g_control->clock->monoMs()}};
  }
  if (what == "screenshot") return screenshot(cmd.value("path", ""));
  if (what == "openContact") {
    auto& open = testOpenContact();
    return {{"ok", open && open(cmd.value("id", ""))}};
  }
  if (what == "hostCall") return hostCall(cmd);
  if (what == "appCall") return appCall(cmd);
  if (what == "hostAnswer") return hostAnswer(cmd);
  if (what == "desktopLog") return {{"ok", true}, {"calls", hostCalls().log}};
  // The window-secrecy count (the viewers hold it while they are open).
  if (what == "secrecy") {
    AppState* state = currentAppState();
    return {{"ok", state != nullptr}, {"forces", state ? state->secureForces : -1}};
  }
  if (what == "desktopHold") return desktopHold(cmd);
  if (what == "quit") {
    if (GtkWidget* top = toplevel(); GTK_IS_WINDOW(top)) gtk_window_close(GTK_WINDOW(top));
    GApplication* app = g_application_get_default();
    if (app) g_application_quit(app);
    return {{"ok", true}};
  }
  return {{"ok", false}, {"error", "unknown command"}};
}

void reply(GOutputStream* out, const json& j) {
  std::string line = j.dump() + "\n";
  g_output_stream_write_all(out, line.data(), line.size(), nullptr, nullptr, nullptr);
  g_output_stream_flush(out, nullptr, nullptr);
}

void readLine(GDataInputStream* in, GOutputStream* out, GSocketConnection* conn);

void lineRead(GObject* src, GAsyncResult* res, gpointer data) {
  auto* conn = static_cast<GSocketConnection*>(data);
  auto* in = G_DATA_INPUT_STREAM(src);
  gsize len = 0;
  char* line = g_data_input_stream_read_line_finish_utf8(in, res, &len, nullptr);
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(conn));
  if (!line) {
    g_object_unref(in);
    g_object_unref(conn);
    return;
  }
  json answer;
  try {
    answer = handle(json::parse(line));
  } catch (const std::exception& e) {
    answer = {{"ok", false}, {"error", e.what()}};
  }
  g_free(line);
  reply(out, answer);
  readLine(in, out, conn);
}

void readLine(GDataInputStream* in, GOutputStream*, GSocketConnection* conn) {
  g_data_input_stream_read_line_async(in, G_PRIORITY_DEFAULT, nullptr, lineRead, conn);
}

gboolean incoming(GSocketService*, GSocketConnection* conn, GObject*, gpointer) {
  g_object_ref(conn);
  GInputStream* raw = g_io_stream_get_input_stream(G_IO_STREAM(conn));
  GDataInputStream* in = g_data_input_stream_new(raw);
  readLine(in, g_io_stream_get_output_stream(G_IO_STREAM(conn)), conn);
  return TRUE;
}

}  // namespace

std::function<rt::Task<OwnInvite>()>& testOwnInvite() {
  static auto* f = new std::function<rt::Task<OwnInvite>()>();
  return *f;
}

std::map<std::string, std::function<rt::Task<std::string>(std::string)>>& testAppCalls() {
  static auto* calls = new std::map<std::string, std::function<rt::Task<std::string>(std::string)>>();
  return *calls;
}

std::function<bool(const std::string& peer)>& testOpenContact() {
  static auto* f = new std::function<bool(const std::string&)>();
  return *f;
}

void startTestControl(GtkContainer* content) {
  const char* path = std::getenv("VELMO_TEST_CONTROL");
  if (!path || !*path || g_control) return;
  g_control = new Control();
  g_control->content = content;
  if (const char* c = std::getenv("VELMO_TEST_CLOCK"); c && std::string(c) == "virtual") {
    g_control->clock = std::make_unique<rt::VirtualClock>(rt::SystemClock().nowMs());
    rt::installClock(g_control->clock.get());
  }
  startDesktopRecorder();
  g_control->service = g_socket_service_new();
  GSocketAddress* addr = g_unix_socket_address_new(path);
  GError* err = nullptr;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(g_control->service), addr, G_SOCKET_TYPE_STREAM,
                                     G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &err)) {
    g_printerr("test control: %s\n", err ? err->message : "cannot listen");
    if (err) g_error_free(err);
  }
  g_object_unref(addr);
  g_signal_connect(g_control->service, "incoming", G_CALLBACK(incoming), nullptr);
  g_socket_service_start(g_control->service);
}

}  // namespace velmo::app
