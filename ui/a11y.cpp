#include "ui/a11y.h"

#include <gtk/gtk-a11y.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "runtime/clock.h"
#include "runtime/loop.h"
#include "ui/focus.h"
#include "ui/gtk_host.h"

namespace velmo::ui::a11y {

// ---- The semantics tree --------------------------------------------------------------------------------------

namespace {

bool pressable(Role r) {
  return r == Role::button || r == Role::toggleButton || r == Role::checkBox || r == Role::pageTab ||
         r == Role::radioButton;
}

std::string joined(const std::vector<std::string>& parts, const char* sep) {
  std::string out;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

class TreeBuilder {
 public:
  explicit TreeBuilder(View& view) : bounds_(Rect::fromOriginSize({}, view.size())) {
    if (FocusNode* f = view.focusManager().primaryFocus()) focus_ = f->rect();
  }

  void walk(RenderObject& o, std::vector<SemanticsNode>& out) {
    SemanticsInfo info;
    o.describeSemantics(info);
    std::vector<SemanticsNode>* into = &out;
    SemanticsNode* made = nullptr;
    if (!info.empty()) {
      out.push_back(nodeOf(o, info));
      made = &out.back();
      into = &made->children;
    }
    if (!o.excludesChildSemantics() && o.paintsChildren()) {
      if (made && made->role == Role::list) {
        o.visitChildren([&](RenderObject& c) { into->push_back(itemOf(c)); });
        // Items in the order they are seen (a reversed list has its first row at the bottom).
        std::stable_sort(into->begin(), into->end(),
                         [](const SemanticsNode& a, const SemanticsNode& b) { return a.rect.top < b.rect.top; });
      } else {
        o.visitChildren([&](RenderObject& c) { walk(c, *into); });
      }
    }
    if (made) finish(*made);
  }

 private:
  // One row of a list: an item holding what the row says, its plain texts read as its name.
  SemanticsNode itemOf(RenderObject& row) {
    SemanticsNode n;
    n.source = &row;
    n.role = Role::listItem;
    if (auto* box = dynamic_cast<const RenderBox*>(&row); box && box->hasSize()) n.rect = box->globalRect();
    n.showing = !n.rect.isEmpty() && n.rect.overlaps(bounds_);
    walk(row, n.children);
    foldTexts(n);
    n.text = n.name;
    return n;
  }

  SemanticsNode nodeOf(const RenderObject& o, const SemanticsInfo& i) const {
    SemanticsNode n;
    n.source = &o;
    if (auto* box = dynamic_cast<const RenderBox*>(&o); box && box->hasSize()) n.rect = box->globalRect();
    if (i.isList) {
      n.role = Role::list;
    } else if (i.isSlider) {
      n.role = Role::slider;
    } else if (i.isImage) {
      n.role = Role::image;
    } else if (i.isTextField) {
      n.role = i.obscured ? Role::passwordEntry : Role::entry;
    } else if (i.isLiveRegion) {
      n.role = Role::notification;
    } else if (i.isButton && i.inGroup) {
      n.role = Role::radioButton;
    } else if (i.isButton) {
      n.role = i.toggled ? Role::toggleButton : i.selected ? Role::pageTab : Role::button;
    } else if (i.toggled) {
      n.role = Role::checkBox;
    } else if (i.isHeader) {
      n.role = Role::heading;
    } else if (i.selected) {
      n.role = Role::listItem;
    } else if (i.isContainer) {
      n.role = Role::panel;
    }
    n.name = i.label;
    const bool field = n.role == Role::entry || n.role == Role::passwordEntry;
    // A field named by its hint does not say it twice.
    n.description = field && i.hint == i.label ? std::string() : i.hint;
    if (field) n.placeholder = i.hint;
    n.text = field ? i.value : (i.value.empty() ? i.label : i.value);
    n.checked = i.toggled;
    n.selected = i.selected;
    // A radio button is checked when it is the chosen one.
    if (n.role == Role::radioButton) {
      n.checked = i.selected.value_or(false);
      n.selected.reset();
    }
    n.enabled = i.enabled.value_or(true);
    n.focusable = field || pressable(n.role);
    n.readOnly = field && i.readOnly;
    n.editable = field && n.enabled && !n.readOnly;
    n.live = i.isLiveRegion;
    n.onTap = i.onTap;
    if (n.role == Role::slider) {
      n.focusable = true;
      n.text = i.value;
      n.increasedValue = i.increasedValue;
      n.decreasedValue = i.decreasedValue;
      n.onIncrease = i.onIncrease;
      n.onDecrease = i.onDecrease;
    }
    n.showing = !n.rect.isEmpty() && n.rect.overlaps(bounds_);
    if (n.focusable && !focus_.isEmpty())
      n.focused = n.rect.contains(focus_.center()) && focus_.contains(n.rect.center());
    return n;
  }

  // Buttons and headings read the plain texts inside them as their own.
  static void finish(SemanticsNode& n) {
    if (pressable(n.role) || n.role == Role::heading || n.role == Role::notification) {
      foldTexts(n);
      // A live region with a value (a labelled progress) reads its value as its text.
      const bool keepsValue = n.role == Role::notification && !n.text.empty() && n.text != n.name;
      if (n.role != Role::entry && n.role != Role::passwordEntry && !keepsValue) n.text = n.name;
    } else if (n.role == Role::label && !n.children.empty()) {
      // A label over its own text says it once.
      const bool same = std::all_of(n.children.begin(), n.children.end(), [&](const SemanticsNode& c) {
        return c.role == Role::label && c.children.empty() && !c.onTap && c.name == n.name;
      });
      if (same) {
        n.children.clear();
      } else {
        n.role = Role::panel;
      }
    }
  }

  // Takes the plain texts among the children in as the name (or, next to a name, the description).
  static void foldTexts(SemanticsNode& n) {
    std::vector<std::string> texts;
    std::vector<SemanticsNode> kept;
    for (auto& c : n.children) {
      if (c.role == Role::label && c.children.empty() && !c.onTap) {
        texts.push_back(c.name);
      } else {
        kept.push_back(std::move(c));
      }
    }
    n.children = std::move(kept);
    if (n.name.empty()) {
      n.name = joined(texts, " ");
    } else {
      std::vector<std::string> extra{n.description};
      for (auto& t : texts)
        if (t != n.name) extra.push_back(t);
      n.description = joined(extra, ", ");
    }
  }

  Rect bounds_;
  Rect focus_;
};

}  // namespace

std::vector<SemanticsNode> semanticsTree(View& view) {
  std::vector<SemanticsNode> top;
  TreeBuilder b(view);
  b.walk(view.renderView(), top);
  return top;
}

namespace {
double numberOf(const std::string& s) {
  if (s.empty()) return std::nan("");
  char* end = nullptr;
  const double v = g_ascii_strtod(s.c_str(), &end);
  return end && *end == '\0' ? v : std::nan("");
}
}  // namespace

SliderValues sliderValues(const SemanticsNode& n) {
  return {numberOf(n.text), numberOf(n.increasedValue), numberOf(n.decreasedValue)};
}

bool stepSlider(const SemanticsNode& n, int step) {
  const auto& fn = step > 0 ? n.onIncrease : n.onDecrease;
  if (!fn || !n.enabled) return false;
  auto run = fn;
  run();
  return true;
}

AtkRole atkRole(Role r) {
  switch (r) {
    case Role::label:
      return ATK_ROLE_LABEL;
    case Role::panel:
      return ATK_ROLE_PANEL;
    case Role::button:
      return ATK_ROLE_PUSH_BUTTON;
    case Role::toggleButton:
      return ATK_ROLE_TOGGLE_BUTTON;
    case Role::checkBox:
      return ATK_ROLE_CHECK_BOX;
    case Role::pageTab:
      return ATK_ROLE_PAGE_TAB;
    case Role::listItem:
      return ATK_ROLE_LIST_ITEM;
    case Role::heading:
      return ATK_ROLE_HEADING;
    case Role::image:
      return ATK_ROLE_IMAGE;
    case Role::entry:
      return ATK_ROLE_ENTRY;
    case Role::passwordEntry:
      return ATK_ROLE_PASSWORD_TEXT;
    case Role::notification:
      return ATK_ROLE_NOTIFICATION;
    case Role::list:
      return ATK_ROLE_LIST;
    case Role::radioButton:
      return ATK_ROLE_RADIO_BUTTON;
    case Role::slider:
      return ATK_ROLE_SLIDER;
  }
  return ATK_ROLE_UNKNOWN;
}

// ---- ATK objects ----------------------------------------------------------------------------------------------

namespace {

class Tree;

struct NodeBox {
  SemanticsNode data;  // without its children: those are `children`
  std::vector<AtkObject*> children;  // references held
  Tree* tree = nullptr;
};

}  // namespace
}  // namespace velmo::ui::a11y

extern "C" {
struct VelmoA11yNode {
  AtkObject parent;
  velmo::ui::a11y::NodeBox* box;
};
struct VelmoA11yNodeClass {
  AtkObjectClass parent_class;
};
struct VelmoA11ySlider {
  VelmoA11yNode parent;
};
struct VelmoA11ySliderClass {
  VelmoA11yNodeClass parent_class;
};
struct VelmoA11yRoot {
  AtkObject parent;
  velmo::ui::a11y::Tree* tree;
};
struct VelmoA11yRootClass {
  AtkObjectClass parent_class;
};
struct VelmoCanvasAccessible {
  GtkWidgetAccessible parent;
  velmo::ui::a11y::Tree* tree;
  gulong drawHandler;
};
struct VelmoCanvasAccessibleClass {
  GtkWidgetAccessibleClass parent_class;
};
struct VelmoCanvas {
  GtkDrawingArea parent;
};
struct VelmoCanvasClass {
  GtkDrawingAreaClass parent_class;
};
}

namespace velmo::ui::a11y {
namespace {

GType nodeType();
GType sliderType();
GType rootType();
GType canvasAccessibleType();

NodeBox* boxOf(gpointer o) {
  if (!o || !G_TYPE_CHECK_INSTANCE_TYPE(o, nodeType())) return nullptr;
  return static_cast<VelmoA11yNode*>(o)->box;
}

int charCount(const std::string& s) { return int(g_utf8_strlen(s.c_str(), gssize(s.size()))); }

std::string charSlice(const std::string& s, int start, int end) {
  const int n = charCount(s);
  if (end < 0 || end > n) end = n;
  start = std::clamp(start, 0, end);
  const char* a = g_utf8_offset_to_pointer(s.c_str(), start);
  const char* b = g_utf8_offset_to_pointer(s.c_str(), end);
  return std::string(a, std::size_t(b - a));
}

std::vector<AtkStateType> statesOf(const SemanticsNode& d) {
  std::vector<AtkStateType> s{ATK_STATE_VISIBLE};
  if (d.enabled) {
    s.push_back(ATK_STATE_ENABLED);
    s.push_back(ATK_STATE_SENSITIVE);
  }
  if (d.showing) s.push_back(ATK_STATE_SHOWING);
  if (d.focusable) s.push_back(ATK_STATE_FOCUSABLE);
  if (d.focused) s.push_back(ATK_STATE_FOCUSED);
  if (d.checked) {
    s.push_back(ATK_STATE_CHECKABLE);
    if (*d.checked) s.push_back(ATK_STATE_CHECKED);
  }
  if (d.selected) {
    s.push_back(ATK_STATE_SELECTABLE);
    if (*d.selected) s.push_back(ATK_STATE_SELECTED);
  }
  if (d.editable) s.push_back(ATK_STATE_EDITABLE);
  if (d.readOnly) s.push_back(ATK_STATE_READ_ONLY);
  if (d.role == Role::entry || d.role == Role::passwordEntry) s.push_back(ATK_STATE_SINGLE_LINE);
  return s;
}

bool hasAnnouncementSignal() {
  static const bool has = g_signal_lookup("announcement", ATK_TYPE_OBJECT) != 0;
  return has;
}

// The ATK objects of one view: made from its semantics tree and kept in step with it.
class Tree {
 public:
  // Where the window's top left corner is in a coordinate system (false when unknown).
  using Origin = std::function<bool(AtkCoordType, int& x, int& y)>;
  using Click = std::function<void(Offset)>;

  Tree(AtkObject* root, View* view, Origin origin, Click click)
      : root_(root), view_(view), origin_(std::move(origin)), click_(std::move(click)) {
    registry()[view_] = this;
  }
  ~Tree() {
    auto it = registry().find(view_);
    if (it != registry().end() && it->second == this) registry().erase(it);
    for (AtkObject* o : top_) release(o, false);
    top_.clear();
  }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  static Tree* of(View* v) {
    auto it = registry().find(v);
    return it == registry().end() ? nullptr : it->second;
  }

  void refreshIfStale() {
    if (!built_ || view_->framesRun() != frame_) refresh();
  }

  // For the answers to a reader: the tree as it stands. A reader's query never
  // changes the tree (a reader walking it, or its bridge going through the
  // objects it knows, would meet objects made and dropped under its feet): the
  // first query builds it without signals, and a stale tree follows from the loop.
  void settled() {
    if (!built_) {
      refresh();
    } else if (view_->framesRun() != frame_) {
      refreshSoon(0);
    }
  }

  // Brings the tree up to date from the loop after the delay, through the
  // process clock (once, however often it is asked meanwhile).
  void refreshSoon(std::int64_t delayMs) {
    if (refreshTimer_.active()) return;
    refreshTimer_ = rt::Timer::once(delayMs, [this] { refreshIfStale(); });
  }

  void refresh() {
    frame_ = view_->framesRun();
    std::vector<SemanticsNode> next = semanticsTree(*view_);
    sync(root_, top_, std::move(next), built_);
    built_ = true;
    // Live regions that arrived or changed are announced once the tree holds them.
    auto pending = std::move(announce_);
    announce_.clear();
    for (auto& [o, text] : pending) {
      atk_object_notify_state_change(o, ATK_STATE_SHOWING, TRUE);
      emitAnnouncement(o, text);
      g_object_unref(o);
    }
  }

  std::vector<AtkObject*>& childrenOf(AtkObject* parent) {
    if (NodeBox* b = boxOf(parent)) return b->children;
    return top_;
  }

  void activate(AtkObject* o) {
    if (!boxOf(o) || boxOf(o)->tree != this) return;
    refreshIfStale();
    NodeBox* b = boxOf(o);
    if (!b || b->tree != this) return;  // gone with the last frame
    if (b->data.onTap) {
      auto tap = b->data.onTap;
      tap();
    } else if (click_ && !b->data.rect.isEmpty()) {
      click_(b->data.rect.center());
    }
  }

  // A slider's step, run from the loop.
  void step(AtkObject* o, int by) {
    if (!boxOf(o) || boxOf(o)->tree != this) return;
    refreshIfStale();
    NodeBox* b = boxOf(o);
    if (!b || b->tree != this) return;
    stepSlider(b->data, by);
  }

  void clickAt(const Rect& r) {
    if (click_ && !r.isEmpty()) click_(r.center());
  }

  bool origin(AtkCoordType t, int& x, int& y) const { return origin_ ? origin_(t, x, y) : false; }

  AtkObject* root() const { return root_; }

  void announceText(const std::string& text) { emitAnnouncement(root_, text); }

 private:
  static std::map<View*, Tree*>& registry() {
    static auto* r = new std::map<View*, Tree*>();
    return *r;
  }

  static void emitAnnouncement(AtkObject* o, const std::string& text) {
    if (text.empty() || !hasAnnouncementSignal()) return;
    g_signal_emit_by_name(o, "announcement", text.c_str());
  }

  AtkObject* create(SemanticsNode&& n, AtkObject* parent, bool announce) {
    auto* o = ATK_OBJECT(g_object_new(n.role == Role::slider ? sliderType() : nodeType(), nullptr));
    auto* box = new NodeBox;
    box->tree = this;
    std::vector<SemanticsNode> kids = std::move(n.children);
    n.children.clear();
    box->data = std::move(n);
    static_cast<VelmoA11yNode*>(static_cast<void*>(o))->box = box;
    o->role = atkRole(box->data.role);
    o->name = g_strdup(box->data.name.c_str());
    o->description = g_strdup(box->data.description.c_str());
    o->accessible_parent = parent;  // not held: the parent outlives its children in the tree
    if (announce && box->data.live) {
      g_object_ref(o);
      announce_.emplace_back(o, box->data.name);
    }
    sync(o, box->children, std::move(kids), false, announce);
    return o;
  }

  void update(AtkObject* o, SemanticsNode&& n) {
    NodeBox* box = boxOf(o);
    SemanticsNode& old = box->data;
    std::vector<SemanticsNode> kids = std::move(n.children);
    n.children.clear();
    if (old.role != n.role) atk_object_set_role(o, atkRole(n.role));
    if (old.name != n.name) atk_object_set_name(o, n.name.c_str());
    if (old.description != n.description) atk_object_set_description(o, n.description.c_str());
    const auto before = statesOf(old), after = statesOf(n);
    const std::string oldText = old.text;
    const bool liveChanged = n.live && (old.name != n.name || !old.live);
    box->data = std::move(n);
    for (AtkStateType s : before)
      if (std::find(after.begin(), after.end(), s) == after.end()) atk_object_notify_state_change(o, s, FALSE);
    for (AtkStateType s : after)
      if (std::find(before.begin(), before.end(), s) == before.end()) atk_object_notify_state_change(o, s, TRUE);
    if (oldText != box->data.text) {
      textChanged(o, oldText, box->data.text);
      if (box->data.role == Role::slider) g_object_notify(G_OBJECT(o), "accessible-value");
    }
    if (liveChanged) {
      g_object_ref(o);
      announce_.emplace_back(o, box->data.name);
    }
    sync(o, box->children, std::move(kids), true);
  }

  // Tells readers which characters changed (the common start and end stay).
  static void textChanged(AtkObject* o, const std::string& from, const std::string& to) {
    std::vector<gunichar> a, b;
    for (const char* p = from.c_str(); *p; p = g_utf8_next_char(p)) a.push_back(g_utf8_get_char(p));
    for (const char* p = to.c_str(); *p; p = g_utf8_next_char(p)) b.push_back(g_utf8_get_char(p));
    std::size_t pre = 0;
    while (pre < a.size() && pre < b.size() && a[pre] == b[pre]) ++pre;
    std::size_t post = 0;
    while (post < a.size() - pre && post < b.size() - pre && a[a.size() - 1 - post] == b[b.size() - 1 - post]) ++post;
    const int removed = int(a.size() - pre - post), inserted = int(b.size() - pre - post);
    if (removed > 0) {
      const std::string gone = charSlice(from, int(pre), int(pre) + removed);
      g_signal_emit_by_name(o, "text-remove", gint(pre), gint(removed), gone.c_str());
    }
    if (inserted > 0) {
      const std::string came = charSlice(to, int(pre), int(pre) + inserted);
      g_signal_emit_by_name(o, "text-insert", gint(pre), gint(inserted), came.c_str());
    }
  }

  // Brings the objects of `cur` (the children of parent) in line with `next`:
  // a node made from the same render object with the same role keeps its object.
  void sync(AtkObject* parent, std::vector<AtkObject*>& cur, std::vector<SemanticsNode>&& next, bool emit,
            bool announce = true) {
    std::unordered_multimap<const RenderObject*, std::size_t> bySource;
    for (std::size_t i = 0; i < cur.size(); ++i) bySource.emplace(boxOf(cur[i])->data.source, i);
    std::vector<bool> kept(cur.size(), false);
    std::vector<AtkObject*> result;
    std::vector<bool> fresh;
    result.reserve(next.size());
    for (auto& n : next) {
      AtkObject* match = nullptr;
      auto [lo, hi] = bySource.equal_range(n.source);
      for (auto it = lo; it != hi; ++it) {
        if (!kept[it->second] && boxOf(cur[it->second])->data.role == n.role) {
          kept[it->second] = true;
          match = cur[it->second];
          break;
        }
      }
      if (match) {
        update(match, std::move(n));
        result.push_back(match);
        fresh.push_back(false);
      } else {
        result.push_back(create(std::move(n), parent, announce && built_));
        fresh.push_back(true);
      }
    }
    for (std::size_t i = cur.size(); i-- > 0;) {
      if (kept[i]) continue;
      if (emit) g_signal_emit_by_name(parent, "children-changed::remove", guint(i), cur[i]);
      release(cur[i], emit);
    }
    cur = std::move(result);
    if (!emit) return;
    for (std::size_t i = 0; i < cur.size(); ++i)
      if (fresh[i]) g_signal_emit_by_name(parent, "children-changed::add", guint(i), cur[i]);
  }

  // The object leaves the tree (and with it its children): defunct from now on.
  void release(AtkObject* o, bool emit) {
    NodeBox* box = boxOf(o);
    for (AtkObject* c : box->children) release(c, false);
    box->children.clear();
    box->tree = nullptr;
    box->data.onTap = nullptr;
    box->data.onIncrease = nullptr;
    box->data.onDecrease = nullptr;
    if (emit) atk_object_notify_state_change(o, ATK_STATE_DEFUNCT, TRUE);
    o->accessible_parent = nullptr;
    g_object_unref(o);
  }

  AtkObject* root_;
  View* view_;
  Origin origin_;
  Click click_;
  std::vector<AtkObject*> top_;
  std::vector<std::pair<AtkObject*, std::string>> announce_;
  bool built_ = false;
  int frame_ = -1;
  rt::Timer refreshTimer_;  // cancelled with the tree
};

// The tree below a root or canvas accessible (made on first use for a canvas).
Tree* treeOfRoot(AtkObject* root);

void clickOnView(View& v, Offset at) {
  PointerEvent p;
  p.pointer = 1;
  p.device = PointerDevice::mouse;
  p.buttons = kPrimaryButton;
  p.position = at;
  p.timeMs = FrameScheduler::nowMs();
  p.kind = PointerKind::down;
  v.dispatchPointer(p);
  p.kind = PointerKind::up;
  v.dispatchPointer(p);
}

// ---- Nodes: AtkObject, AtkComponent, AtkAction, AtkText ------------------------------------------------------

void nodeComponentInit(AtkComponentIface* iface);
void nodeActionInit(AtkActionIface* iface);
void nodeTextInit(AtkTextIface* iface);

G_DEFINE_TYPE_WITH_CODE(VelmoA11yNode, velmo_a11y_node, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, nodeComponentInit)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, nodeActionInit)
                                G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, nodeTextInit))

GType nodeType() { return velmo_a11y_node_get_type(); }

// A node that left its tree answers as defunct and empty.
const SemanticsNode* alive(gpointer o) {
  NodeBox* b = boxOf(o);
  return b && b->tree ? &b->data : nullptr;
}

void velmo_a11y_node_init(VelmoA11yNode* self) { self->box = nullptr; }

void nodeFinalize(GObject* o) {
  auto* self = reinterpret_cast<VelmoA11yNode*>(o);
  delete self->box;
  self->box = nullptr;
  ATK_OBJECT(o)->accessible_parent = nullptr;  // never held
  G_OBJECT_CLASS(velmo_a11y_node_parent_class)->finalize(o);
}

gint nodeChildCount(AtkObject* o) {
  NodeBox* b = boxOf(o);
  return b && b->tree ? gint(b->children.size()) : 0;
}

AtkObject* nodeRefChild(AtkObject* o, gint i) {
  NodeBox* b = boxOf(o);
  if (!b || !b->tree || i < 0 || std::size_t(i) >= b->children.size()) return nullptr;
  return ATK_OBJECT(g_object_ref(b->children[std::size_t(i)]));
}

gint nodeIndexInParent(AtkObject* o) {
  NodeBox* b = boxOf(o);
  if (!b || !b->tree || !o->accessible_parent) return -1;
  const auto& siblings = b->tree->childrenOf(o->accessible_parent);
  auto it = std::find(siblings.begin(), siblings.end(), o);
  return it == siblings.end() ? -1 : gint(it - siblings.begin());
}

AtkStateSet* nodeStates(AtkObject* o) {
  AtkStateSet* set = atk_state_set_new();
  const SemanticsNode* d = alive(o);
  if (!d) {
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  for (AtkStateType s : statesOf(*d)) atk_state_set_add_state(set, s);
  return set;
}

AtkAttributeSet* addAttribute(AtkAttributeSet* set, const char* name, const char* value) {
  auto* a = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
  a->name = g_strdup(name);
  a->value = g_strdup(value);
  return g_slist_prepend(set, a);
}

AtkAttributeSet* nodeAttributes(AtkObject* o) {
  AtkAttributeSet* set = nullptr;
  const SemanticsNode* d = alive(o);
  if (!d) return set;
  if (d->live) {
    set = addAttribute(set, "live", "polite");
    set = addAttribute(set, "container-live", "polite");
    set = addAttribute(set, "atomic", "true");
  }
  if (!d->placeholder.empty()) set = addAttribute(set, "placeholder-text", d->placeholder.c_str());
  return set;
}

void velmo_a11y_node_class_init(VelmoA11yNodeClass* k) {
  G_OBJECT_CLASS(k)->finalize = nodeFinalize;
  auto* a = ATK_OBJECT_CLASS(k);
  a->get_n_children = nodeChildCount;
  a->ref_child = nodeRefChild;
  a->get_index_in_parent = nodeIndexInParent;
  a->ref_state_set = nodeStates;
  a->get_attributes = nodeAttributes;
}

// --- component

void nodeExtents(AtkComponent* c, gint* x, gint* y, gint* w, gint* h, AtkCoordType t) {
  gint px = -1, py = -1, pw = -1, ph = -1;
  NodeBox* b = boxOf(c);
  if (b && b->tree) {
    const Rect& r = b->data.rect;
    int ox = 0, oy = 0;
    bool known = true;
    if (t == ATK_XY_PARENT) {
      if (const SemanticsNode* p = alive(ATK_OBJECT(c)->accessible_parent)) {
        ox = -int(std::lround(p->rect.left));
        oy = -int(std::lround(p->rect.top));
      }
    } else {
      known = b->tree->origin(t, ox, oy);
    }
    if (known) {
      px = ox + int(std::lround(r.left));
      py = oy + int(std::lround(r.top));
      pw = int(std::lround(r.width()));
      ph = int(std::lround(r.height()));
    }
  }
  if (x) *x = px;
  if (y) *y = py;
  if (w) *w = pw;
  if (h) *h = ph;
}

// The deepest node below `children` under a window point (the topmost painted first).
AtkObject* nodeAt(const std::vector<AtkObject*>& children, Offset p) {
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    NodeBox* b = boxOf(*it);
    if (!b) continue;
    if (AtkObject* deeper = nodeAt(b->children, p)) return deeper;
    if (b->data.rect.contains(p)) return *it;
  }
  return nullptr;
}

bool windowPoint(Tree* tree, gint x, gint y, AtkCoordType t, Offset& out) {
  int ox = 0, oy = 0;
  if (t == ATK_XY_PARENT || !tree->origin(t, ox, oy)) return false;
  out = {double(x - ox), double(y - oy)};
  return true;
}

AtkObject* nodeRefAtPoint(AtkComponent* c, gint x, gint y, AtkCoordType t) {
  NodeBox* b = boxOf(c);
  Offset p;
  if (!b || !b->tree || !windowPoint(b->tree, x, y, t, p)) return nullptr;
  AtkObject* found = nodeAt(b->children, p);
  if (!found && b->data.rect.contains(p)) found = ATK_OBJECT(c);
  return found ? ATK_OBJECT(g_object_ref(found)) : nullptr;
}

gboolean nodeGrabFocus(AtkComponent* c) {
  NodeBox* b = boxOf(c);
  if (!b || !b->tree || !b->data.focusable) return FALSE;
  // A field takes the focus as a click puts the caret into it.
  b->tree->clickAt(b->data.rect);
  return TRUE;
}

AtkLayer nodeLayer(AtkComponent*) { return ATK_LAYER_WIDGET; }

void nodeComponentInit(AtkComponentIface* iface) {
  iface->get_extents = nodeExtents;
  iface->ref_accessible_at_point = nodeRefAtPoint;
  iface->grab_focus = nodeGrabFocus;
  iface->get_layer = nodeLayer;
}

// --- action

gint nodeActionCount(AtkAction* a) {
  const SemanticsNode* d = alive(a);
  if (d && d->role == Role::slider) return 2;  // increase, decrease
  return d && d->actionable() ? 1 : 0;
}

// A slider steps from the loop, as a press does.
gboolean sliderStep(gpointer o, int by) {
  g_object_ref(o);
  rt::post([o, by] {
    if (NodeBox* b = boxOf(o); b && b->tree) b->tree->step(ATK_OBJECT(o), by);
    g_object_unref(o);
  });
  return TRUE;
}

gboolean nodeDoAction(AtkAction* a, gint i) {
  const SemanticsNode* d = alive(a);
  if (d && d->role == Role::slider) {
    if ((i != 0 && i != 1) || !d->enabled || !(i == 0 ? d->onIncrease : d->onDecrease)) return FALSE;
    return sliderStep(a, i == 0 ? 1 : -1);
  }
  if (!d || i != 0 || !d->actionable() || !d->enabled) return FALSE;
  // Readers expect the call to come back at once: the press runs from the loop.
  g_object_ref(a);
  rt::post([a] {
    if (NodeBox* b = boxOf(a); b && b->tree) b->tree->activate(ATK_OBJECT(a));
    g_object_unref(a);
  });
  return TRUE;
}

bool isSliderNode(gpointer o) {
  const SemanticsNode* d = alive(o);
  return d && d->role == Role::slider;
}
const gchar* nodeActionName(AtkAction* a, gint i) {
  if (isSliderNode(a)) return i == 0 ? "increase" : i == 1 ? "decrease" : nullptr;
  return i == 0 && nodeActionCount(a) ? "click" : nullptr;
}
const gchar* nodeActionDescription(AtkAction* a, gint i) {
  if (isSliderNode(a)) return i == 0 ? "Increases the value" : i == 1 ? "Decreases the value" : nullptr;
  return i == 0 && nodeActionCount(a) ? "Presses it" : nullptr;
}
const gchar* nodeActionKeys(AtkAction*, gint) { return nullptr; }

void nodeActionInit(AtkActionIface* iface) {
  iface->get_n_actions = nodeActionCount;
  iface->do_action = nodeDoAction;
  iface->get_name = nodeActionName;
  iface->get_localized_name = nodeActionName;
  iface->get_description = nodeActionDescription;
  iface->get_keybinding = nodeActionKeys;
}

// --- text

const std::string& textOf(gpointer o) {
  static const std::string none;
  const SemanticsNode* d = alive(o);
  return d ? d->text : none;
}

gchar* nodeText(AtkText* t, gint start, gint end) { return g_strdup(charSlice(textOf(t), start, end).c_str()); }

gint nodeCharCount(AtkText* t) { return charCount(textOf(t)); }

gint nodeCaret(AtkText* t) {
  const SemanticsNode* d = alive(t);
  if (!d) return -1;
  return d->role == Role::entry || d->role == Role::passwordEntry ? charCount(d->text) : 0;
}

gunichar nodeCharAt(AtkText* t, gint at) {
  const std::string& s = textOf(t);
  if (at < 0 || at >= charCount(s)) return 0;
  return g_utf8_get_char(g_utf8_offset_to_pointer(s.c_str(), at));
}

// Characters one by one; anything larger goes by lines (a line holds its words and sentences).
gchar* nodeStringAt(AtkText* t, gint at, AtkTextGranularity g, gint* startOut, gint* endOut) {
  const std::string& s = textOf(t);
  const int n = charCount(s);
  int start = 0, end = 0;
  if (at >= 0 && at <= n) {
    if (g == ATK_TEXT_GRANULARITY_CHAR) {
      start = std::min(at, n);
      end = std::min(at + 1, n);
    } else {
      std::vector<gunichar> cs;
      for (const char* p = s.c_str(); *p; p = g_utf8_next_char(p)) cs.push_back(g_utf8_get_char(p));
      start = at;
      while (start > 0 && cs[std::size_t(start - 1)] != '\n') --start;
      end = at;
      while (end < n && cs[std::size_t(end)] != '\n') ++end;
      if (end < n) ++end;
    }
  }
  if (startOut) *startOut = start;
  if (endOut) *endOut = end;
  return g_strdup(charSlice(s, start, end).c_str());
}

gint nodeSelections(AtkText*) { return 0; }
gchar* nodeSelection(AtkText*, gint, gint* s, gint* e) {
  if (s) *s = 0;
  if (e) *e = 0;
  return nullptr;
}

void nodeTextInit(AtkTextIface* iface) {
  iface->get_text = nodeText;
  iface->get_character_count = nodeCharCount;
  iface->get_caret_offset = nodeCaret;
  iface->get_character_at_offset = nodeCharAt;
  iface->get_string_at_offset = nodeStringAt;
  iface->get_n_selections = nodeSelections;
  iface->get_selection = nodeSelection;
}

// ---- The headless root --------------------------------------------------------------------------------------------

// ---- Sliders: a node with the value interface ----------------------------------------------------------------

void sliderValueInit(AtkValueIface* iface);

G_DEFINE_TYPE_WITH_CODE(VelmoA11ySlider, velmo_a11y_slider, velmo_a11y_node_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_VALUE, sliderValueInit))

GType sliderType() { return velmo_a11y_slider_get_type(); }

void velmo_a11y_slider_init(VelmoA11ySlider*) {}
void velmo_a11y_slider_class_init(VelmoA11ySliderClass*) {}

// The bounds a reader is told: the value and its neighbours one step away
// (the slider itself knows its limits, the semantics only the next steps).
struct SliderRange {
  double now = 0, low = 0, high = 0, step = 0;
};
SliderRange rangeOf(gpointer o) {
  SliderRange r;
  const SemanticsNode* d = alive(o);
  if (!d) return r;
  const SliderValues v = sliderValues(*d);
  r.now = std::isnan(v.now) ? 0 : v.now;
  r.low = std::isnan(v.down) ? r.now : std::min(r.now, v.down);
  r.high = std::isnan(v.up) ? r.now : std::max(r.now, v.up);
  r.step = std::max(r.high - r.now, r.now - r.low);
  return r;
}

void sliderValueAndText(AtkValue* o, gdouble* value, gchar** text) {
  const SliderRange r = rangeOf(o);
  if (value) *value = r.now;
  if (text) *text = g_strdup(textOf(o).c_str());
}
AtkRange* sliderRange(AtkValue* o) {
  const SliderRange r = rangeOf(o);
  return atk_range_new(r.low, r.high, nullptr);
}
gdouble sliderIncrement(AtkValue* o) { return rangeOf(o).step; }
void sliderSetValue(AtkValue* o, gdouble v) {
  const SliderRange r = rangeOf(o);
  if (v > r.now) sliderStep(o, 1);
  if (v < r.now) sliderStep(o, -1);
}
void sliderGValue(const double v, GValue* out) {
  g_value_init(out, G_TYPE_DOUBLE);
  g_value_set_double(out, v);
}
void sliderCurrent(AtkValue* o, GValue* out) { sliderGValue(rangeOf(o).now, out); }
void sliderMinimum(AtkValue* o, GValue* out) { sliderGValue(rangeOf(o).low, out); }
void sliderMaximum(AtkValue* o, GValue* out) { sliderGValue(rangeOf(o).high, out); }
void sliderMinimumIncrement(AtkValue* o, GValue* out) { sliderGValue(rangeOf(o).step, out); }
gboolean sliderSetCurrent(AtkValue* o, const GValue* v) {
  if (!G_VALUE_HOLDS_DOUBLE(v)) return FALSE;
  sliderSetValue(o, g_value_get_double(v));
  return TRUE;
}

void sliderValueInit(AtkValueIface* iface) {
  iface->get_value_and_text = sliderValueAndText;
  iface->get_range = sliderRange;
  iface->get_increment = sliderIncrement;
  iface->set_value = sliderSetValue;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  iface->get_current_value = sliderCurrent;
  iface->get_maximum_value = sliderMaximum;
  iface->get_minimum_value = sliderMinimum;
  iface->get_minimum_increment = sliderMinimumIncrement;
  iface->set_current_value = sliderSetCurrent;
  G_GNUC_END_IGNORE_DEPRECATIONS
}

G_DEFINE_TYPE(VelmoA11yRoot, velmo_a11y_root, ATK_TYPE_OBJECT)

GType rootType() { return velmo_a11y_root_get_type(); }

void velmo_a11y_root_init(VelmoA11yRoot* self) { self->tree = nullptr; }

void rootFinalize(GObject* o) {
  auto* self = reinterpret_cast<VelmoA11yRoot*>(o);
  delete self->tree;
  self->tree = nullptr;
  G_OBJECT_CLASS(velmo_a11y_root_parent_class)->finalize(o);
}

gint rootChildCount(AtkObject* o) {
  Tree* t = treeOfRoot(o);
  if (!t) return 0;
  t->settled();
  return gint(t->childrenOf(o).size());
}

AtkObject* rootRefChild(AtkObject* o, gint i) {
  Tree* t = treeOfRoot(o);
  if (!t) return nullptr;
  t->settled();
  const auto& kids = t->childrenOf(o);
  if (i < 0 || std::size_t(i) >= kids.size()) return nullptr;
  return ATK_OBJECT(g_object_ref(kids[std::size_t(i)]));
}

void velmo_a11y_root_class_init(VelmoA11yRootClass* k) {
  G_OBJECT_CLASS(k)->finalize = rootFinalize;
  ATK_OBJECT_CLASS(k)->get_n_children = rootChildCount;
  ATK_OBJECT_CLASS(k)->ref_child = rootRefChild;
}

// ---- The canvas and its accessible ----------------------------------------------------------------------------------

void canvasComponentInit(AtkComponentIface* iface);

G_DEFINE_TYPE_WITH_CODE(VelmoCanvasAccessible, velmo_canvas_accessible, GTK_TYPE_WIDGET_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, canvasComponentInit))

GType canvasAccessibleType() { return velmo_canvas_accessible_get_type(); }

void velmo_canvas_accessible_init(VelmoCanvasAccessible* self) {
  self->tree = nullptr;
  self->drawHandler = 0;
}

void canvasDropTree(VelmoCanvasAccessible* self) {
  if (self->drawHandler) {
    if (GtkWidget* w = gtk_accessible_get_widget(GTK_ACCESSIBLE(self))) g_signal_handler_disconnect(w, self->drawHandler);
  }
  self->drawHandler = 0;
  delete self->tree;
  self->tree = nullptr;
}

// After the view has drawn a frame the tree follows (a few times a second at most while things move).
gboolean canvasDrawn(GtkWidget*, cairo_t*, gpointer data) {
  auto* self = static_cast<VelmoCanvasAccessible*>(data);
  if (self->tree) self->tree->refreshSoon(60);
  return FALSE;
}

Tree* canvasTree(VelmoCanvasAccessible* self) {
  if (self->tree) return self->tree;
  GtkWidget* w = gtk_accessible_get_widget(GTK_ACCESSIBLE(self));
  GtkHost* host = GtkHost::of(w);
  if (!host) return nullptr;
  AtkObject* me = ATK_OBJECT(self);
  // Window coordinates are the toplevel's; the view's origin is the widget's place in it.
  auto origin = [w](AtkCoordType t, int& x, int& y) {
    GtkWidget* top = gtk_widget_get_toplevel(w);
    if (!top || !gtk_widget_get_realized(w)) return false;
    int wx = 0, wy = 0;
    if (!gtk_widget_translate_coordinates(w, top, 0, 0, &wx, &wy)) return false;
    if (t == ATK_XY_SCREEN) {
      GdkWindow* win = gtk_widget_get_window(top);
      if (!win) return false;
      int sx = 0, sy = 0;
      gdk_window_get_origin(win, &sx, &sy);
      wx += sx;
      wy += sy;
    }
    x = wx;
    y = wy;
    return true;
  };
  auto click = [w](Offset at) {
    if (GtkHost* h = GtkHost::of(w)) h->injectClick(at);
  };
  self->tree = new Tree(me, &host->view(), origin, click);
  self->drawHandler = g_signal_connect_after(w, "draw", G_CALLBACK(canvasDrawn), self);
  return self->tree;
}

void canvasInitialize(AtkObject* o, gpointer data) {
  ATK_OBJECT_CLASS(velmo_canvas_accessible_parent_class)->initialize(o, data);
  o->role = ATK_ROLE_PANEL;
}

void canvasWidgetUnset(GtkAccessible* a) {
  canvasDropTree(reinterpret_cast<VelmoCanvasAccessible*>(a));
  if (auto fn = GTK_ACCESSIBLE_CLASS(velmo_canvas_accessible_parent_class)->widget_unset) fn(a);
}

void canvasFinalize(GObject* o) {
  canvasDropTree(reinterpret_cast<VelmoCanvasAccessible*>(o));
  G_OBJECT_CLASS(velmo_canvas_accessible_parent_class)->finalize(o);
}

void velmo_canvas_accessible_class_init(VelmoCanvasAccessibleClass* k) {
  G_OBJECT_CLASS(k)->finalize = canvasFinalize;
  ATK_OBJECT_CLASS(k)->initialize = canvasInitialize;
  ATK_OBJECT_CLASS(k)->get_n_children = rootChildCount;
  ATK_OBJECT_CLASS(k)->ref_child = rootRefChild;
  GTK_ACCESSIBLE_CLASS(k)->widget_unset = canvasWidgetUnset;
}

AtkObject* canvasRefAtPoint(AtkComponent* c, gint x, gint y, AtkCoordType t) {
  Tree* tree = treeOfRoot(ATK_OBJECT(c));
  Offset p;
  if (!tree || !windowPoint(tree, x, y, t, p)) return nullptr;
  tree->settled();
  AtkObject* found = nodeAt(tree->childrenOf(ATK_OBJECT(c)), p);
  return found ? ATK_OBJECT(g_object_ref(found)) : nullptr;
}

void canvasComponentInit(AtkComponentIface* iface) {
  iface->ref_accessible_at_point = canvasRefAtPoint;
}

G_DEFINE_TYPE(VelmoCanvas, velmo_canvas, GTK_TYPE_DRAWING_AREA)

void velmo_canvas_init(VelmoCanvas*) {}

void velmo_canvas_class_init(VelmoCanvasClass* k) {
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(k), canvasAccessibleType());
}

Tree* treeOfRoot(AtkObject* root) {
  if (!root) return nullptr;
  if (G_TYPE_CHECK_INSTANCE_TYPE(root, rootType())) return reinterpret_cast<VelmoA11yRoot*>(root)->tree;
  if (G_TYPE_CHECK_INSTANCE_TYPE(root, canvasAccessibleType()))
    return canvasTree(reinterpret_cast<VelmoCanvasAccessible*>(root));
  return nullptr;
}

}  // namespace

void announce(View& view, const std::string& text) {
  if (Tree* t = Tree::of(&view)) t->announceText(text);
}

GtkWidget* newCanvas() { return GTK_WIDGET(g_object_new(velmo_canvas_get_type(), nullptr)); }

AtkObject* newRoot(View& view) {
  auto* o = static_cast<VelmoA11yRoot*>(g_object_new(rootType(), nullptr));
  AtkObject* me = ATK_OBJECT(o);
  me->role = ATK_ROLE_PANEL;
  View* v = &view;
  o->tree = new Tree(
      me, v,
      [](AtkCoordType, int& x, int& y) {
        x = 0;
        y = 0;
        return true;
      },
      [v](Offset at) { clickOnView(*v, at); });
  return me;
}

void refresh(AtkObject* root) {
  if (Tree* t = treeOfRoot(root)) t->refresh();
}

void detach(AtkObject* root) {
  if (!root) return;
  if (G_TYPE_CHECK_INSTANCE_TYPE(root, rootType())) {
    auto* r = reinterpret_cast<VelmoA11yRoot*>(root);
    delete r->tree;
    r->tree = nullptr;
  } else if (G_TYPE_CHECK_INSTANCE_TYPE(root, canvasAccessibleType())) {
    canvasDropTree(reinterpret_cast<VelmoCanvasAccessible*>(root));
  }
}

// ---- Whether a screen reader runs -----------------------------------------------------------------------

namespace {
constexpr const char* kReaderProperty = "ScreenReaderEnabled";
}  // namespace

ScreenReaderWatch::ScreenReaderWatch(std::function<void(bool)> changed) : changed_(std::move(changed)) {
  cancel_ = g_cancellable_new();
  // Not started for us: a desktop without the accessibility bus has no screen reader either.
  g_dbus_proxy_new_for_bus(G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START, nullptr, "org.a11y.Bus",
                           "/org/a11y/bus", "org.a11y.Status", cancel_, &ScreenReaderWatch::onProxy, this);
}

ScreenReaderWatch::~ScreenReaderWatch() {
  g_cancellable_cancel(cancel_);
  if (proxy_) {
    g_signal_handlers_disconnect_by_data(proxy_, this);
    g_object_unref(proxy_);
  }
  g_object_unref(cancel_);
}

void ScreenReaderWatch::onProxy(GObject*, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GDBusProxy* proxy = g_dbus_proxy_new_for_bus_finish(result, &error);
  if (!proxy) {
    // Cancelled (the watch is gone: data must not be touched) or no session bus.
    if (error) g_error_free(error);
    return;
  }
  auto* self = static_cast<ScreenReaderWatch*>(data);
  self->proxy_ = proxy;
  g_signal_connect(proxy, "g-properties-changed", G_CALLBACK(&ScreenReaderWatch::onProperties), self);
  g_signal_connect(proxy, "notify::g-name-owner", G_CALLBACK(&ScreenReaderWatch::onOwner), self);
  self->read();
}

void ScreenReaderWatch::onProperties(GDBusProxy*, GVariant*, GStrv, gpointer self) {
  static_cast<ScreenReaderWatch*>(self)->read();
}

void ScreenReaderWatch::onOwner(GObject*, GParamSpec*, gpointer self) { static_cast<ScreenReaderWatch*>(self)->read(); }

void ScreenReaderWatch::read() {
  bool on = false;
  if (GVariant* v = proxy_ ? g_dbus_proxy_get_cached_property(proxy_, kReaderProperty) : nullptr) {
    on = g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(v);
    g_variant_unref(v);
  }
  if (on == enabled_) return;
  enabled_ = on;
  if (changed_) changed_(on);
}

}  // namespace velmo::ui::a11y
