#include "ui/gtk_host.h"

#include "ui/clipboard.h"
#include "ui/drops.h"

#include <algorithm>
#include <cmath>

#include "runtime/secure.h"
#include "ui/a11y.h"
#include "ui/fonts.h"

namespace velmo::ui {

namespace {
constexpr const char* kHostKey = "velmo-ui-host";
// Pixels a wheel notch scrolls.
constexpr double kWheelStep = 53;

std::vector<GtkHost*>& hosts() {
  static auto* v = new std::vector<GtkHost*>();
  return *v;
}

int modifiersOf(guint state) {
  int m = 0;
  if (state & GDK_SHIFT_MASK) m |= kShift;
  if (state & GDK_CONTROL_MASK) m |= kControl;
  if (state & GDK_MOD1_MASK) m |= kAlt;
  if (state & (GDK_SUPER_MASK | GDK_META_MASK)) m |= kMeta;
  return m;
}

int buttonBit(guint button) {
  switch (button) {
    case 1:
      return kPrimaryButton;
    case 2:
      return kMiddleButton;
    case 3:
      return kSecondaryButton;
    default:
      return 0;
  }
}

PointerDevice deviceOf(GdkEvent* e) {
  GdkDevice* d = gdk_event_get_source_device(e);
  if (!d) return PointerDevice::mouse;
  switch (gdk_device_get_source(d)) {
    case GDK_SOURCE_TOUCHSCREEN:
      return PointerDevice::touch;
    case GDK_SOURCE_PEN:
    case GDK_SOURCE_ERASER:
      return PointerDevice::stylus;
    case GDK_SOURCE_TOUCHPAD:
      return PointerDevice::touchpad;
    default:
      return PointerDevice::mouse;
  }
}

}  // namespace

namespace {
// Files dragged onto the drawing area (defined with the drag destination below).
void installDropSite(GtkWidget* area, View& view);
}  // namespace

GtkHost* GtkHost::attach(GtkContainer* parent, El root) {
  fonts::ensureRegistered();
  // A drawing area whose accessible shows the view's semantics to screen readers.
  GtkWidget* area = a11y::newCanvas();
  auto* host = new GtkHost(area);
  g_object_set_data_full(G_OBJECT(area), kHostKey, host, [](gpointer p) { delete static_cast<GtkHost*>(p); });
  host->setRoot(std::move(root));
  if (parent) {
    gtk_container_add(parent, area);
    g_signal_connect_object(parent, "focus-in-event", G_CALLBACK(onParentFocus), area, GConnectFlags(0));
  }
  gtk_widget_show(area);
  gtk_widget_grab_focus(area);
  return host;
}

GtkHost* GtkHost::of(GtkWidget* w) {
  return w ? static_cast<GtkHost*>(g_object_get_data(G_OBJECT(w), kHostKey)) : nullptr;
}

std::vector<GtkHost*> GtkHost::all() { return hosts(); }

GtkHost::GtkHost(GtkWidget* area) : area_(area) {
  view_ = std::make_unique<View>(this);
  gtk_widget_set_can_focus(area_, TRUE);
  gtk_widget_set_hexpand(area_, TRUE);
  gtk_widget_set_vexpand(area_, TRUE);
  gtk_widget_add_events(area_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                   GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_KEY_PRESS_MASK |
                                   GDK_KEY_RELEASE_MASK | GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK |
                                   GDK_FOCUS_CHANGE_MASK | GDK_TOUCH_MASK | GDK_TOUCHPAD_GESTURE_MASK);
  g_signal_connect(area_, "draw", G_CALLBACK(onDraw), this);
  g_signal_connect(area_, "size-allocate", G_CALLBACK(onSizeAllocate), this);
  g_signal_connect(area_, "notify::scale-factor", G_CALLBACK(onScaleChanged), this);
  g_signal_connect(area_, "button-press-event", G_CALLBACK(onButton), this);
  g_signal_connect(area_, "button-release-event", G_CALLBACK(onButton), this);
  g_signal_connect(area_, "motion-notify-event", G_CALLBACK(onMotion), this);
  g_signal_connect(area_, "scroll-event", G_CALLBACK(onScroll), this);
  g_signal_connect(area_, "leave-notify-event", G_CALLBACK(onCrossing), this);
  g_signal_connect(area_, "key-press-event", G_CALLBACK(onKey), this);
  g_signal_connect(area_, "key-release-event", G_CALLBACK(onKey), this);
  g_signal_connect(area_, "touch-event", G_CALLBACK(onTouch), this);
  g_signal_connect(area_, "event", G_CALLBACK(onGesture), this);
  g_signal_connect(area_, "focus-out-event", G_CALLBACK(onFocusOut), this);
  settingsObj_ = gtk_settings_get_default();
  if (settingsObj_) {
    g_object_ref(settingsObj_);
    settingsAnim_ = g_signal_connect(settingsObj_, "notify::gtk-enable-animations", G_CALLBACK(onSettingChanged), this);
    settingsDpi_ = g_signal_connect(settingsObj_, "notify::gtk-xft-dpi", G_CALLBACK(onSettingChanged), this);
  }
  reader_ = std::make_unique<a11y::ScreenReaderWatch>([this](bool) { readSettings(); });
  readSettings();
  // Input methods write into the focused editable text.
  im_ = gtk_im_multicontext_new();
  g_signal_connect(im_, "commit", G_CALLBACK(onImCommit), this);
  g_signal_connect(im_, "preedit-changed", G_CALLBACK(onImPreedit), this);
  view_->onTextInputClient = [this](TextInputClient* c) { imeClient(c); };
  installGtkClipboard();
  installDropSite(area_, *view_);
  hosts().push_back(this);
}

void GtkHost::imeClient(TextInputClient* c) {
  if (!im_) return;
  if (c) {
    gtk_im_context_set_client_window(im_, gtk_widget_get_window(area_));
    gtk_im_context_focus_in(im_);
    placeImeCursor();
  } else {
    gtk_im_context_reset(im_);
    gtk_im_context_focus_out(im_);
  }
}

void GtkHost::placeImeCursor() {
  TextInputClient* c = view_->textInputClient();
  if (!c || !im_) return;
  const Rect r = c->imeCaretRect();
  GdkRectangle g{int(r.left), int(r.top), std::max(1, int(r.width())), std::max(1, int(r.height()))};
  gtk_im_context_set_cursor_location(im_, &g);
}

void GtkHost::onImCommit(GtkIMContext*, const gchar* text, gpointer data) {
  auto* self = static_cast<GtkHost*>(data);
  if (auto* c = self->view_->textInputClient(); c && text) c->imeCommit(text);
}

void GtkHost::onImPreedit(GtkIMContext* im, gpointer data) {
  auto* self = static_cast<GtkHost*>(data);
  gchar* text = nullptr;
  gint cursor = 0;
  gtk_im_context_get_preedit_string(im, &text, nullptr, &cursor);
  if (auto* c = self->view_->textInputClient(); c && text) {
    const char* at = g_utf8_offset_to_pointer(text, cursor);
    c->imePreedit(text, int(at - text));
  }
  g_free(text);
}

namespace {
// The desktop clipboard (text; pictures as PNG through a pixbuf).
class GtkClipboardBackend final : public ClipboardBackend {
 public:
  GtkClipboard* cb() const { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }
  void setText(const std::string& t) override { gtk_clipboard_set_text(cb(), t.c_str(), int(t.size())); }
  void setSecretText(const std::string& t) override {
    enum : guint { kPlain = 1, kHint = 2 };
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_text_targets(list, kPlain);
    gtk_target_list_add(list, gdk_atom_intern_static_string(kSecretHintTarget), 0, kHint);
    int n = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &n);
    // The clipboard's owner serves the text while it holds it; the copy is
    // wiped when the clipboard is taken over or cleared.
    auto* held = new rt::SecureString(t);
    const bool set = gtk_clipboard_set_with_data(
        cb(), targets, guint(n),
        [](GtkClipboard*, GtkSelectionData* sd, guint info, gpointer d) {
          const auto* text = static_cast<const rt::SecureString*>(d);
          if (info == kHint) {
            static constexpr char kSecret[] = "secret";
            gtk_selection_data_set(sd, gtk_selection_data_get_target(sd), 8,
                                   reinterpret_cast<const guchar*>(kSecret), int(sizeof kSecret - 1));
          } else {
            gtk_selection_data_set_text(sd, text->c_str(), int(text->size()));
          }
        },
        [](GtkClipboard*, gpointer d) { delete static_cast<rt::SecureString*>(d); }, held);
    if (!set) delete held;
    gtk_target_table_free(targets, n);
    gtk_target_list_unref(list);
  }
  void requestText(std::function<void(std::optional<std::string>)> fn) override {
    auto* box = new std::function<void(std::optional<std::string>)>(std::move(fn));
    gtk_clipboard_request_text(
        cb(),
        [](GtkClipboard*, const gchar* text, gpointer d) {
          auto* f = static_cast<std::function<void(std::optional<std::string>)>*>(d);
          (*f)(text ? std::optional<std::string>(text) : std::nullopt);
          delete f;
        },
        box);
  }
  void setImagePng(const std::vector<std::uint8_t>& png) override {
    GdkPixbufLoader* l = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!l) return;
    if (gdk_pixbuf_loader_write(l, png.data(), png.size(), nullptr) && gdk_pixbuf_loader_close(l, nullptr)) {
      if (GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(l)) gtk_clipboard_set_image(cb(), pb);
    }
    g_object_unref(l);
  }
  void requestImagePng(std::function<void(std::optional<std::vector<std::uint8_t>>)> fn) override {
    auto* box = new std::function<void(std::optional<std::vector<std::uint8_t>>)>(std::move(fn));
    gtk_clipboard_request_image(
        cb(),
        [](GtkClipboard*, GdkPixbuf* pb, gpointer d) {
          auto* f = static_cast<std::function<void(std::optional<std::vector<std::uint8_t>>)>*>(d);
          std::optional<std::vector<std::uint8_t>> out;
          gchar* buf = nullptr;
          gsize len = 0;
          if (pb && gdk_pixbuf_save_to_buffer(pb, &buf, &len, "png", nullptr, nullptr)) {
            out.emplace(reinterpret_cast<std::uint8_t*>(buf), reinterpret_cast<std::uint8_t*>(buf) + len);
            g_free(buf);
          }
          (*f)(std::move(out));
          delete f;
        },
        box);
  }
  void clear() override { gtk_clipboard_clear(cb()); }
};
}  // namespace

void GtkHost::installGtkClipboard() {
  static bool done = false;
  if (done) return;
  done = true;
  clipboard::setBackend(std::make_shared<GtkClipboardBackend>());
}

GtkHost::~GtkHost() {
  hosts().erase(std::remove(hosts().begin(), hosts().end(), this), hosts().end());
  reader_.reset();
  if (view_) view_->onTextInputClient = nullptr;
  if (im_) {
    g_signal_handlers_disconnect_by_data(im_, this);
    gtk_im_context_set_client_window(im_, nullptr);
    g_object_unref(im_);
    im_ = nullptr;
  }
  if (settingsObj_) {
    if (settingsAnim_) g_signal_handler_disconnect(settingsObj_, settingsAnim_);
    if (settingsDpi_) g_signal_handler_disconnect(settingsObj_, settingsDpi_);
    g_object_unref(settingsObj_);
  }
  view_.reset();
}

void GtkHost::readSettings() {
  DesktopSettings s = view_->settings();
  if (settingsObj_) {
    gboolean anim = TRUE;
    gint dpi = -1;
    g_object_get(settingsObj_, "gtk-enable-animations", &anim, "gtk-xft-dpi", &dpi, nullptr);
    s.animations = anim != FALSE;
    // gtk-xft-dpi is 1024 × dots per inch; 96 dpi is the unscaled text size.
    s.textScale = dpi > 0 ? std::clamp(double(dpi) / 1024.0 / 96.0, 0.5, 3.0) : 1.0;
  }
  s.direction = gtk_widget_get_direction(area_) == GTK_TEXT_DIR_RTL ? TextDirection::rtl : TextDirection::ltr;
  s.screenReader = reader_ && reader_->enabled();
  view_->setSettings(s);
}

void GtkHost::onSettingChanged(GObject*, GParamSpec*, gpointer self) { static_cast<GtkHost*>(self)->readSettings(); }

void GtkHost::updateSize() {
  GtkAllocation a;
  gtk_widget_get_allocation(area_, &a);
  view_->setSize({double(a.width), double(a.height)}, double(gtk_widget_get_scale_factor(area_)));
}

void GtkHost::onSizeAllocate(GtkWidget*, GdkRectangle*, gpointer self) { static_cast<GtkHost*>(self)->updateSize(); }
void GtkHost::onScaleChanged(GObject*, GParamSpec*, gpointer self) { static_cast<GtkHost*>(self)->updateSize(); }

void GtkHost::requestFrame() {
  if (tick_) return;
  tick_ = gtk_widget_add_tick_callback(area_, onTick, this, nullptr);
}

gboolean GtkHost::onTick(GtkWidget*, GdkFrameClock*, gpointer data) {
  auto* self = static_cast<GtkHost*>(data);
  self->view_->frame(FrameScheduler::nowMs());
  if (!self->view_->frameRequested()) {
    self->tick_ = 0;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

void GtkHost::invalidate(const std::vector<Rect>& rects) {
  for (const auto& r : rects) {
    const Rect o = r.roundOut();
    gtk_widget_queue_draw_area(area_, int(o.left), int(o.top), int(o.width()), int(o.height()));
  }
}

gboolean GtkHost::onDraw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* self = static_cast<GtkHost*>(data);
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  self->view_->paint(cr, Rect::fromLTRB(x1, y1, x2, y2));
  return TRUE;
}

void GtkHost::setCursor(const MouseCursor& c) {
  const std::string name = c.deferred() ? "default" : c.name;
  if (name == cursorName_) return;
  cursorName_ = name;
  GdkWindow* win = gtk_widget_get_window(area_);
  if (!win) return;
  GdkCursor* cur = gdk_cursor_new_from_name(gdk_window_get_display(win), name.c_str());
  gdk_window_set_cursor(win, cur);
  if (cur) g_object_unref(cur);
}

gboolean GtkHost::onButton(GtkWidget*, GdkEventButton* e, gpointer data) {
  auto* self = static_cast<GtkHost*>(data);
  // Double and triple clicks are recognised by the toolkit itself.
  if (e->type != GDK_BUTTON_PRESS && e->type != GDK_BUTTON_RELEASE) return TRUE;
  const int bit = buttonBit(e->button);
  if (!bit) return FALSE;
  PointerEvent p;
  p.kind = e->type == GDK_BUTTON_PRESS ? PointerKind::down : PointerKind::up;
  p.pointer = 1;
  p.device = deviceOf(reinterpret_cast<GdkEvent*>(e));
  if (p.device == PointerDevice::touch) return FALSE;  // touch comes as touch events
  p.buttons = bit;
  p.position = {e->x, e->y};
  p.delta = p.position - self->lastPointer_;
  self->lastPointer_ = p.position;
  p.timeMs = FrameScheduler::nowMs();
  p.modifiers = modifiersOf(e->state);
  if (p.kind == PointerKind::down) {
    if (!gtk_widget_has_focus(self->area_)) gtk_widget_grab_focus(self->area_);
    self->buttons_ |= bit;
  } else {
    self->buttons_ &= ~bit;
  }
  self->view_->dispatchPointer(p);
  return TRUE;
}

gboolean GtkHost::onMotion(GtkWidget*, GdkEventMotion* e, gpointer data) {
  auto* self = static_cast<GtkHost*>(data);
  PointerEvent p;
  p.device = deviceOf(reinterpret_cast<GdkEvent*>(e));
  if (p.device == PointerDevice::touch) return FALSE;
  p.kind = self->buttons_ ? PointerKind::move : PointerKind::hover;
  p.pointer = self->buttons_ ? 1 : 0;
  p.buttons = self->buttons_;
  p.position = {e->x, e->y};
  p.delta = p.position - self->lastPointer_;
  self->lastPointer_ = p.position;
  p.timeMs = FrameScheduler::nowMs();
  p.modifiers = modifiersOf(e->state);
  self->view_->dispatchPointer(p);
  return TRUE;
}

gboolean GtkHost::onScroll(GtkWidget*, GdkEventScroll* e, gpointer data) {
  auto* self = static_cast<GtkHost*>(data);
  PointerEvent p;
  p.kind = PointerKind::scroll;
  p.device = deviceOf(reinterpret_cast<GdkEvent*>(e));
  p.position = {e->x, e->y};
  p.timeMs = FrameScheduler::nowMs();
  p.modifiers = modifiersOf(e->state);
  switch (e->direction) {
    case GDK_SCROLL_UP:
      p.scrollDelta = {0, -kWheelStep};
      break;
    case GDK_SCROLL_DOWN:
      p.scrollDelta = {0, kWheelStep};
      break;
    case GDK_SCROLL_LEFT:
      p.scrollDelta = {-kWheelStep, 0};
      break;
    case GDK_SCROLL_RIGHT:
      p.scrollDelta = {kWheelStep, 0};
      break;
    case GDK_SCROLL_SMOOTH: {
      double dx = 0, dy = 0;
      gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(e), &dx, &dy);
      const double k = p.device == PointerDevice::touchpad ? 10.0 : kWheelStep;
      p.scrollDelta = {dx * k, dy * k};
      break;
    }
  }
  self->view_->dispatchPointer(p);
  return TRUE;
}

gboolean GtkHost::onGesture(GtkWidget*, GdkEvent* event, gpointer data) {
  if (event->type != GDK_TOUCHPAD_PINCH) return FALSE;
  auto* self = static_cast<GtkHost*>(data);
  const auto* e = reinterpret_cast<const GdkEventTouchpadPinch*>(event);
  PointerEvent p;
  p.kind = PointerKind::pinch;
  p.device = PointerDevice::touchpad;
  p.position = {e->x, e->y};
  p.timeMs = FrameScheduler::nowMs();
  p.modifiers = modifiersOf(e->state);
  p.pinchScale = e->scale > 0 ? e->scale : 1;
  switch (e->phase) {
    case GDK_TOUCHPAD_GESTURE_PHASE_BEGIN: p.pinchPhase = PinchPhase::begin; break;
    case GDK_TOUCHPAD_GESTURE_PHASE_UPDATE: p.pinchPhase = PinchPhase::update; break;
    default: p.pinchPhase = PinchPhase::end; break;
  }
  self->view_->dispatchPointer(p);
  return TRUE;
}

gboolean GtkHost::onCrossing(GtkWidget*, GdkEventCrossing* e, gpointer data) {
  auto* self = static_cast<GtkHost*>(data);
  if (e->mode != GDK_CROSSING_NORMAL || e->detail == GDK_NOTIFY_INFERIOR) return FALSE;
  if (self->buttons_) return FALSE;  // a pressed button keeps the pointer
  PointerEvent p;
  p.kind = PointerKind::exit;
  p.position = {e->x, e->y};
  p.timeMs = FrameScheduler::nowMs();
  self->view_->dispatchPointer(p);
  return FALSE;
}

gboolean GtkHost::onKey(GtkWidget*, GdkEventKey* e, gpointer data) {
  auto* self = static_cast<GtkHost*>(data);
  if (self->im_ && self->view_->textInputClient()) {
    self->placeImeCursor();
    if (gtk_im_context_filter_keypress(self->im_, e)) return TRUE;
  }
  KeyEvent k;
  const bool down = e->type == GDK_KEY_PRESS;
  k.logicalKey = e->keyval;
  k.physicalKey = e->hardware_keycode;
  k.action = !down ? KeyAction::up
                   : (self->view_->gestures().keyboard.isPressed(e->keyval) ? KeyAction::repeat : KeyAction::down);
  const gunichar u = gdk_keyval_to_unicode(e->keyval);
  if (down && u && !g_unichar_iscntrl(u)) {
    char buf[8] = {0};
    const int n = g_unichar_to_utf8(u, buf);
    k.character.assign(buf, std::size_t(n));
  }
  k.modifiers = modifiersOf(e->state);
  k.timeMs = FrameScheduler::nowMs();
  return self->view_->dispatchKey(k) ? TRUE : FALSE;
}

gboolean GtkHost::onTouch(GtkWidget*, GdkEventTouch* e, gpointer data) {
  auto* self = static_cast<GtkHost*>(data);
  PointerEvent p;
  switch (e->type) {
    case GDK_TOUCH_BEGIN:
      p.kind = PointerKind::down;
      break;
    case GDK_TOUCH_UPDATE:
      p.kind = PointerKind::move;
      break;
    case GDK_TOUCH_END:
      p.kind = PointerKind::up;
      break;
    default:
      p.kind = PointerKind::cancel;
      break;
  }
  // Each touch sequence is its own pointer (ids above the mouse's).
  p.pointer = 100 + int(reinterpret_cast<std::uintptr_t>(e->sequence) % 100000);
  p.device = PointerDevice::touch;
  p.buttons = kPrimaryButton;
  p.position = {e->x, e->y};
  p.timeMs = FrameScheduler::nowMs();
  p.modifiers = modifiersOf(e->state);
  self->view_->dispatchPointer(p);
  return TRUE;
}

gboolean GtkHost::onFocusOut(GtkWidget*, GdkEventFocus*, gpointer data) {
  static_cast<GtkHost*>(data)->view_->gestures().keyboard.clear();
  return FALSE;
}

gboolean GtkHost::onParentFocus(GtkWidget*, GdkEventFocus*, gpointer area) {
  // The container that holds the view passes keyboard focus on to it.
  g_idle_add(
      [](gpointer w) -> gboolean {
        gtk_widget_grab_focus(GTK_WIDGET(w));
        g_object_unref(w);
        return G_SOURCE_REMOVE;
      },
      g_object_ref(area));
  return FALSE;
}

void GtkHost::injectClick(Offset point, int button) {
  PointerEvent p;
  p.pointer = 1;
  p.device = PointerDevice::mouse;
  p.buttons = button;
  p.position = point;
  p.delta = point - lastPointer_;
  lastPointer_ = point;
  p.timeMs = FrameScheduler::nowMs();
  p.kind = PointerKind::down;
  view_->dispatchPointer(p);
  p.kind = PointerKind::up;
  p.delta = {};
  view_->dispatchPointer(p);
}

void GtkHost::injectText(const std::string& text) {
  for (const char* c = text.c_str(); *c; c = g_utf8_next_char(c)) {
    const gunichar u = g_utf8_get_char(c);
    KeyEvent k;
    k.logicalKey = gdk_unicode_to_keyval(u);
    k.physicalKey = k.logicalKey;
    k.character.assign(c, std::size_t(g_utf8_next_char(c) - c));
    k.timeMs = FrameScheduler::nowMs();
    k.action = KeyAction::down;
    view_->dispatchKey(k);
    k.action = KeyAction::up;
    k.character.clear();
    view_->dispatchKey(k);
  }
}

std::optional<Rect> GtkHost::findByLabel(const std::string& name) {
  auto hit = view_->findByLabel(name);
  if (!hit) return std::nullopt;
  return hit->windowRect;
}

// ---- Drag destination: "text/uri-list" drags of files ------------------------------------------------

namespace {
constexpr const char* kDropSiteKey = "velmo-ui-drops";

// The drag over one drawing area. A drag's data is asked for at its first
// motion, so that the targets see the offered paths while it moves; the drop
// asks for it again and finishes the drag with the targets' answer.
struct GtkDropSite {
  explicit GtkDropSite(View& v) : session(v) {}
  ~GtkDropSite() { forget(); }
  void forget() {
    if (drag) g_object_unref(drag);
    drag = nullptr;
    haveData = asking = dropping = finished = inside = false;
    paths.clear();
  }
  void follow(GdkDragContext* ctx) {
    if (ctx == drag) return;
    forget();
    drag = GDK_DRAG_CONTEXT(g_object_ref(ctx));
  }
  static GdkDragAction actionFor(GdkDragContext* ctx) {
    // The files are taken as they are: a copy where the source allows it.
    if (gdk_drag_context_get_actions(ctx) & GDK_ACTION_COPY) return GDK_ACTION_COPY;
    return gdk_drag_context_get_suggested_action(ctx);
  }

  DropSession session;
  GdkDragContext* drag = nullptr;
  bool haveData = false, asking = false, dropping = false, finished = false, inside = false;
  std::vector<std::string> paths;
  Offset at, dropAt;
};

GdkAtom uriListTarget(GtkWidget* w, GdkDragContext* ctx) {
  const GdkAtom want = gdk_atom_intern_static_string(kUriListType);
  GdkAtom found = gtk_drag_dest_find_target(w, ctx, nullptr);
  return found == want ? found : GDK_NONE;
}

gboolean onDragMotion(GtkWidget* w, GdkDragContext* ctx, gint x, gint y, guint time, gpointer data) {
  auto* site = static_cast<GtkDropSite*>(data);
  const GdkAtom target = uriListTarget(w, ctx);
  if (target == GDK_NONE) return FALSE;
  site->follow(ctx);
  if (site->finished) return FALSE;
  site->at = {double(x), double(y)};
  site->inside = true;
  if (!site->haveData) {
    // The status follows once the data is here.
    if (!site->asking) {
      site->asking = true;
      gtk_drag_get_data(w, ctx, target, time);
    }
    return TRUE;
  }
  const bool held = site->session.over(site->at, site->paths);
  gdk_drag_status(ctx, held ? GtkDropSite::actionFor(ctx) : GdkDragAction(0), time);
  return TRUE;
}

void onDragLeave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
  // GTK also sends this just before a drop.
  auto* site = static_cast<GtkDropSite*>(data);
  site->inside = false;
  site->session.leave();
}

gboolean onDragDrop(GtkWidget* w, GdkDragContext* ctx, gint x, gint y, guint time, gpointer data) {
  auto* site = static_cast<GtkDropSite*>(data);
  const GdkAtom target = uriListTarget(w, ctx);
  if (target == GDK_NONE) return FALSE;
  site->follow(ctx);
  if (site->finished) return FALSE;
  site->dropping = true;
  site->dropAt = {double(x), double(y)};
  gtk_drag_get_data(w, ctx, target, time);
  return TRUE;
}

void onDragData(GtkWidget*, GdkDragContext* ctx, gint, gint, GtkSelectionData* sel, guint, guint time,
                gpointer data) {
  auto* site = static_cast<GtkDropSite*>(data);
  if (ctx != site->drag || site->finished) return;
  UriListPaths got;
  const gint length = sel ? gtk_selection_data_get_length(sel) : -1;
  const guchar* bytes = sel ? gtk_selection_data_get_data(sel) : nullptr;
  if (bytes && length > 0) got = pathsFromUriList(std::string_view(reinterpret_cast<const char*>(bytes), std::size_t(length)));
  if (site->dropping) {
    const bool taken = site->session.drop(site->dropAt, got.paths);
    site->finished = true;
    gtk_drag_finish(ctx, taken ? TRUE : FALSE, FALSE, time);
    return;
  }
  site->asking = false;
  site->haveData = true;
  site->paths = std::move(got.paths);
  if (!site->inside) return;  // the drag went by before its data came
  const bool held = site->session.over(site->at, site->paths);
  gdk_drag_status(ctx, held ? GtkDropSite::actionFor(ctx) : GdkDragAction(0), time);
}

void installDropSite(GtkWidget* area, View& view) {
  auto* site = new GtkDropSite(view);
  g_object_set_data_full(G_OBJECT(area), kDropSiteKey, site, [](gpointer p) { delete static_cast<GtkDropSite*>(p); });
  static const GtkTargetEntry kTargets[] = {{const_cast<gchar*>(kUriListType), 0, 0}};
  gtk_drag_dest_set(area, GtkDestDefaults(0), kTargets, 1,
                    GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
  g_signal_connect(area, "drag-motion", G_CALLBACK(onDragMotion), site);
  g_signal_connect(area, "drag-leave", G_CALLBACK(onDragLeave), site);
  g_signal_connect(area, "drag-drop", G_CALLBACK(onDragDrop), site);
  g_signal_connect(area, "drag-data-received", G_CALLBACK(onDragData), site);
}
}  // namespace

DropSession* gtkDropSession(GtkWidget* drawingArea) {
  if (!drawingArea) return nullptr;
  auto* site = static_cast<GtkDropSite*>(g_object_get_data(G_OBJECT(drawingArea), kDropSiteKey));
  return site ? &site->session : nullptr;
}

}  // namespace velmo::ui
