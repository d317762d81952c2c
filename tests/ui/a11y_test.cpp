// The accessibility objects of a headless view: the semantics tree of a sample
// page as ATK sees it (roles, names, states, extents, text), "click" on the
// interface thread, updates after frames that keep objects and signal what
// changed, and the toast's announcement.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "runtime/loop.h"
#include "tests/ui/support.h"
#include "ui/a11y.h"
#include "ui/gallery/gallery_page.h"
#include "ui/overlays.h"
#include "ui/text_input.h"
#include "ui/text_view.h"

using namespace velmo;
using namespace velmo::ui;
using uitest::box;

namespace {

std::string nameOf(AtkObject* o) {
  const char* n = atk_object_get_name(o);
  return n ? n : "";
}

bool hasState(AtkObject* o, AtkStateType s) {
  AtkStateSet* set = atk_object_ref_state_set(o);
  const bool has = atk_state_set_contains_state(set, s);
  g_object_unref(set);
  return has;
}

std::string attributeOf(AtkObject* o, const char* name) {
  AtkAttributeSet* set = atk_object_get_attributes(o);
  std::string v;
  for (GSList* l = set; l; l = l->next) {
    auto* a = static_cast<AtkAttribute*>(l->data);
    if (std::string(a->name) == name) v = a->value;
  }
  atk_attribute_set_free(set);
  return v;
}

// Depth first: the first object below `o` with this role and name (a reference held by the tree).
AtkObject* find(AtkObject* o, AtkRole role, const std::string& name) {
  const int n = atk_object_get_n_accessible_children(o);
  for (int i = 0; i < n; ++i) {
    AtkObject* c = atk_object_ref_accessible_child(o, i);
    g_object_unref(c);  // the tree keeps it alive
    if (atk_object_get_role(c) == role && nameOf(c) == name) return c;
    if (AtkObject* deeper = find(c, role, name)) return deeper;
  }
  return nullptr;
}

std::string textOf(AtkObject* o) {
  gchar* t = atk_text_get_text(ATK_TEXT(o), 0, -1);
  std::string s = t ? t : "";
  g_free(t);
  return s;
}

// The sample page: a heading, a button counting presses, a toggle, a disabled
// button, a field with a label and a hint, a field with a hint only, a
// read-only field, a password field, and hidden parts.
struct Page {
  int presses = 0, taps = 0;
  bool on = false, hidden = true;
  TextEditingController field{"héllo"};
  TextEditingController secret{"hunter2"};
  TextEditingController search;
  TextEditingController fixed{"31415 92653"};
  StatefulBuilder::SetState set;

  El build() {
    return make<StatefulBuilder>({[this](BuildContext&, const StatefulBuilder::SetState& s) {
      set = s;
      GestureDetector::Props g;
      g.onTap = [this] { set([&] { ++presses; }); };
      g.child = Column({.children = {text("Send"), text(presses ? "sent " + std::to_string(presses) : "not sent")}});
      EditableText::Props f;
      f.controller = &field;
      f.hint = "Write a message";
      f.semanticsLabel = "Message";
      EditableText::Props p;
      p.controller = &secret;
      p.obscure = true;
      p.semanticsLabel = "Passphrase";
      EditableText::Props q;
      q.controller = &search;
      q.hint = "Search";
      EditableText::Props r;
      r.controller = &fixed;
      r.readOnly = true;
      r.semanticsLabel = "Safety number";
      std::vector<El> rows{
          make<Semantics>({.header = true, .child = text("Settings")}),
          make<Semantics>({.label = "Send", .button = true, .child = make<GestureDetector>(std::move(g))}),
          make<Semantics>({.button = true, .onTap = [this] { ++taps; }, .child = text("Archive")}),
          make<Semantics>({.label = "Sounds", .toggled = on, .onTap = [this] { set([&] { on = !on; }); },
                           .child = box(60, 30)}),
          make<Semantics>({.label = "Delete", .hint = "Removes everything", .button = true, .enabled = false,
                           .child = box(80, 30)}),
          sizedBox(300, std::nullopt, make<EditableText>(std::move(f))),
          sizedBox(300, std::nullopt, make<EditableText>(std::move(p))),
          sizedBox(300, std::nullopt, make<EditableText>(std::move(q))),
          sizedBox(300, std::nullopt, make<EditableText>(std::move(r))),
          excludeSemantics(text("decoration")),
          make<Offstage>({.offstage = hidden, .child = make<Semantics>({.label = "Later", .button = true,
                                                                        .onTap = [this] { ++taps; },
                                                                        .child = box(50, 20)})}),
      };
      return padding(EdgeInsets::all(10),
                     Column({.crossAxisAlignment = CrossAxisAlignment::start, .children = std::move(rows)}));
    }});
  }
};

struct Fixture {
  rt::ScopedVirtualClock clock;
  HeadlessHost host{Size{800, 600}};
  Page page;
  AtkObject* root = nullptr;
  Fixture() {
    host.setRoot(page.build());
    host.settle();
    root = a11y::newRoot(host.view());
  }
  ~Fixture() {
    a11y::detach(root);
    g_object_unref(root);
  }
  AtkObject* get(AtkRole role, const std::string& name) {
    AtkObject* o = find(root, role, name);
    EXPECT_NE(o, nullptr) << name;
    return o;
  }
};

// Records the signals an object sends.
struct Signals {
  std::vector<std::string> seen;
  std::vector<gulong> ids;
  GObject* target;
  explicit Signals(AtkObject* o) : target(G_OBJECT(o)) {}
  ~Signals() {
    for (gulong id : ids) g_signal_handler_disconnect(target, id);
  }
  void children() {
    ids.push_back(g_signal_connect(target, "children-changed::add",
                                   G_CALLBACK(+[](AtkObject*, guint i, gpointer, gpointer self) {
                                     static_cast<Signals*>(self)->seen.push_back("add " + std::to_string(i));
                                   }),
                                   this));
    ids.push_back(g_signal_connect(target, "children-changed::remove",
                                   G_CALLBACK(+[](AtkObject*, guint i, gpointer, gpointer self) {
                                     static_cast<Signals*>(self)->seen.push_back("remove " + std::to_string(i));
                                   }),
                                   this));
  }
  void states() {
    ids.push_back(g_signal_connect(target, "state-change",
                                   G_CALLBACK(+[](AtkObject*, const gchar* name, gboolean on, gpointer self) {
                                     static_cast<Signals*>(self)->seen.push_back(std::string(name) + (on ? "+" : "-"));
                                   }),
                                   this));
  }
  void text() {
    ids.push_back(g_signal_connect(target, "text-insert",
                                   G_CALLBACK(+[](AtkObject*, gint at, gint n, const gchar* t, gpointer self) {
                                     static_cast<Signals*>(self)->seen.push_back("insert " + std::to_string(at) + " " +
                                                                                 std::to_string(n) + " " + t);
                                   }),
                                   this));
    ids.push_back(g_signal_connect(target, "text-remove",
                                   G_CALLBACK(+[](AtkObject*, gint at, gint n, const gchar* t, gpointer self) {
                                     static_cast<Signals*>(self)->seen.push_back("remove " + std::to_string(at) + " " +
                                                                                 std::to_string(n) + " " + t);
                                   }),
                                   this));
  }
  void announcements() {
    ids.push_back(g_signal_connect(target, "announcement",
                                   G_CALLBACK(+[](AtkObject*, const gchar* t, gpointer self) {
                                     static_cast<Signals*>(self)->seen.push_back(std::string("say ") + t);
                                   }),
                                   this));
  }
};

}  // namespace

TEST(Accessibility, SamplePageReadsAsRolesNamesAndStates) {
  Fixture f;
  struct Case {
    AtkRole role;
    const char* name;
    const char* description;
    bool enabled, focusable, checkable, checked, editable;
    bool readOnly = false;
    const char* placeholder = "";
  };
  const Case cases[] = {
      {ATK_ROLE_HEADING, "Settings", "", true, false, false, false, false},
      // A button reads the texts inside it: as its description next to a label, else as its name.
      {ATK_ROLE_PUSH_BUTTON, "Send", "not sent", true, true, false, false, false},
      {ATK_ROLE_PUSH_BUTTON, "Archive", "", true, true, false, false, false},
      {ATK_ROLE_CHECK_BOX, "Sounds", "", true, true, true, false, false},
      {ATK_ROLE_PUSH_BUTTON, "Delete", "Removes everything", false, true, false, false, false},
      // A field's hint is its description and placeholder; without a label it names the field, once.
      {ATK_ROLE_ENTRY, "Message", "Write a message", true, true, false, false, true, false, "Write a message"},
      {ATK_ROLE_ENTRY, "Search", "", true, true, false, false, true, false, "Search"},
      // A read-only field is enabled, not editable.
      {ATK_ROLE_ENTRY, "Safety number", "", true, true, false, false, false, true},
      {ATK_ROLE_PASSWORD_TEXT, "Passphrase", "", true, true, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AtkObject* o = f.get(c.role, c.name);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(std::string(atk_object_get_description(o)), c.description);
    EXPECT_EQ(hasState(o, ATK_STATE_ENABLED), c.enabled);
    EXPECT_EQ(hasState(o, ATK_STATE_SENSITIVE), c.enabled);
    EXPECT_EQ(hasState(o, ATK_STATE_FOCUSABLE), c.focusable);
    EXPECT_EQ(hasState(o, ATK_STATE_CHECKABLE), c.checkable);
    EXPECT_EQ(hasState(o, ATK_STATE_CHECKED), c.checked);
    EXPECT_EQ(hasState(o, ATK_STATE_EDITABLE), c.editable);
    EXPECT_EQ(hasState(o, ATK_STATE_READ_ONLY), c.readOnly);
    EXPECT_EQ(attributeOf(o, "placeholder-text"), c.placeholder);
    EXPECT_TRUE(hasState(o, ATK_STATE_VISIBLE));
    EXPECT_TRUE(hasState(o, ATK_STATE_SHOWING));
    EXPECT_FALSE(hasState(o, ATK_STATE_DEFUNCT));
    EXPECT_EQ(atk_object_get_parent(o), f.root);
    EXPECT_GE(atk_object_get_index_in_parent(o), 0);
  }
  // The texts folded into the button are not children of their own; excluded and offstage parts are not there.
  EXPECT_EQ(find(f.root, ATK_ROLE_LABEL, "not sent"), nullptr);
  EXPECT_EQ(find(f.root, ATK_ROLE_LABEL, "Archive"), nullptr);
  EXPECT_EQ(find(f.root, ATK_ROLE_LABEL, "decoration"), nullptr);
  EXPECT_EQ(find(f.root, ATK_ROLE_PUSH_BUTTON, "Later"), nullptr);

  // Fields read their value as text; a password field never shows its value.
  EXPECT_EQ(textOf(f.get(ATK_ROLE_ENTRY, "Message")), "héllo");
  EXPECT_EQ(atk_text_get_character_count(ATK_TEXT(f.get(ATK_ROLE_ENTRY, "Message"))), 5);
  EXPECT_EQ(textOf(f.get(ATK_ROLE_PASSWORD_TEXT, "Passphrase")), "");

  // Extents are the element's rectangle; a point finds the deepest object there.
  auto rect = f.host.rectOfLabel("Sounds");
  ASSERT_TRUE(rect);
  gint x = 0, y = 0, w = 0, h = 0;
  AtkObject* sounds = f.get(ATK_ROLE_CHECK_BOX, "Sounds");
  atk_component_get_extents(ATK_COMPONENT(sounds), &x, &y, &w, &h, ATK_XY_WINDOW);
  EXPECT_EQ(x, int(rect->left));
  EXPECT_EQ(y, int(rect->top));
  EXPECT_EQ(w, 60);
  EXPECT_EQ(h, 30);
  AtkObject* field = f.get(ATK_ROLE_ENTRY, "Message");
  atk_component_get_extents(ATK_COMPONENT(field), &x, &y, &w, &h, ATK_XY_SCREEN);
  AtkObject* at = atk_component_ref_accessible_at_point(ATK_COMPONENT(field), x + 5, y + h / 2, ATK_XY_SCREEN);
  EXPECT_EQ(at, field);
  if (at) g_object_unref(at);
}

TEST(Accessibility, ClickRunsTheTapOnTheInterfaceThreadAndTheTreeFollows) {
  Fixture f;
  AtkObject* send = f.get(ATK_ROLE_PUSH_BUTTON, "Send");
  AtkObject* sounds = f.get(ATK_ROLE_CHECK_BOX, "Sounds");
  AtkObject* del = f.get(ATK_ROLE_PUSH_BUTTON, "Delete");
  ASSERT_TRUE(send && sounds && del);
  EXPECT_EQ(atk_action_get_n_actions(ATK_ACTION(send)), 1);
  EXPECT_STREQ(atk_action_get_name(ATK_ACTION(send), 0), "click");
  EXPECT_EQ(atk_action_get_n_actions(ATK_ACTION(f.get(ATK_ROLE_HEADING, "Settings"))), 0);
  // A disabled button refuses.
  EXPECT_FALSE(atk_action_do_action(ATK_ACTION(del), 0));

  Signals states(sounds), names(send);
  states.states();
  bool renamed = false;
  g_signal_connect(send, "notify::accessible-description", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer p) {
                     *static_cast<bool*>(p) = true;
                   }),
                   &renamed);
  // The press waits for the loop: a button without a tap of its own is clicked at its centre.
  ASSERT_TRUE(atk_action_do_action(ATK_ACTION(send), 0));
  ASSERT_TRUE(atk_action_do_action(ATK_ACTION(sounds), 0));
  EXPECT_EQ(f.page.presses, 0);
  rt::drainPosted();
  EXPECT_EQ(f.page.presses, 1);
  EXPECT_TRUE(f.page.on);
  f.host.settle();
  a11y::refresh(f.root);
  // The same objects, with what changed signalled.
  EXPECT_EQ(find(f.root, ATK_ROLE_PUSH_BUTTON, "Send"), send);
  EXPECT_EQ(find(f.root, ATK_ROLE_CHECK_BOX, "Sounds"), sounds);
  EXPECT_STREQ(atk_object_get_description(send), "sent 1");
  EXPECT_TRUE(renamed);
  EXPECT_TRUE(hasState(sounds, ATK_STATE_CHECKED));
  EXPECT_EQ(states.seen, std::vector<std::string>{"checked+"});
  g_signal_handlers_disconnect_by_data(send, &renamed);
}

TEST(Accessibility, NodesThatComeAndGoAreSignalledAndLeftDefunct) {
  Fixture f;
  Signals kids(f.root);
  kids.children();
  const int before = atk_object_get_n_accessible_children(f.root);
  f.page.set([&] { f.page.hidden = false; });
  f.host.settle();
  a11y::refresh(f.root);
  AtkObject* later = f.get(ATK_ROLE_PUSH_BUTTON, "Later");
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(atk_object_get_n_accessible_children(f.root), before + 1);
  EXPECT_EQ(kids.seen, std::vector<std::string>{"add " + std::to_string(before)});
  EXPECT_EQ(atk_object_get_index_in_parent(later), before);

  // Held by a reader while it goes: defunct, parentless, and its click does nothing.
  g_object_ref(later);
  kids.seen.clear();
  f.page.set([&] { f.page.hidden = true; });
  f.host.settle();
  a11y::refresh(f.root);
  EXPECT_EQ(kids.seen, std::vector<std::string>{"remove " + std::to_string(before)});
  EXPECT_TRUE(hasState(later, ATK_STATE_DEFUNCT));
  EXPECT_EQ(atk_object_get_parent(later), nullptr);
  EXPECT_EQ(atk_object_get_index_in_parent(later), -1);
  EXPECT_FALSE(atk_action_do_action(ATK_ACTION(later), 0));
  g_object_unref(later);
  EXPECT_EQ(f.page.taps, 0);

  // A view that is forgotten leaves every object defunct.
  AtkObject* send = f.get(ATK_ROLE_PUSH_BUTTON, "Send");
  g_object_ref(send);
  a11y::detach(f.root);
  EXPECT_TRUE(hasState(send, ATK_STATE_DEFUNCT));
  EXPECT_EQ(atk_object_get_n_accessible_children(f.root), 0);
  g_object_unref(send);
}

TEST(Accessibility, FieldEditsAreSignalledAsTheCharactersThatChanged) {
  Fixture f;
  AtkObject* field = f.get(ATK_ROLE_ENTRY, "Message");
  ASSERT_NE(field, nullptr);
  Signals s(field);
  s.text();
  struct Step {
    const char* to;
    std::vector<std::string> seen;
  };
  const Step steps[] = {
      {"héllo!", {"insert 5 1 !"}},
      {"hallo!", {"remove 1 1 é", "insert 1 1 a"}},
      {"o!", {"remove 0 4 hall"}},
      {"o!", {}},
  };
  for (const auto& st : steps) {
    SCOPED_TRACE(st.to);
    s.seen.clear();
    f.page.field.setText(st.to);
    f.host.settle();
    a11y::refresh(f.root);
    EXPECT_EQ(s.seen, st.seen);
    EXPECT_EQ(textOf(field), st.to);
  }
}

TEST(Accessibility, ToastsAreNotificationsAnnouncedWhenTheyArrive) {
  rt::ScopedVirtualClock clock;
  GlobalKey nav;
  HeadlessHost host{Size{800, 600}};
  host.setRoot(make<Navigator>(
      Key(nav), {.initialRoutes = {pageRoute([](BuildContext&) { return semanticsLabel("Home", box(800, 600)); })}}));
  host.settle();
  AtkObject* root = a11y::newRoot(host.view());
  ASSERT_GE(atk_object_get_n_accessible_children(root), 1);
  ASSERT_NE(find(root, ATK_ROLE_LABEL, "Home"), nullptr);

  auto& ov = *nav.currentState<NavigatorState>()->overlay();
  showToast(ov, {.content = semanticsLabel("Link copied", box(300, 40)), .announcement = "Link copied"});
  host.advance(50);
  // Readers hear of the notification once the tree holds it.
  std::vector<std::string> said;
  const guint sig = g_signal_lookup("announcement", ATK_TYPE_OBJECT);
  ASSERT_NE(sig, 0u) << "ATK without announcements";
  const gulong hook = g_signal_add_emission_hook(
      sig, 0,
      [](GSignalInvocationHint*, guint n, const GValue* params, gpointer data) -> gboolean {
        if (n < 2) return TRUE;
        auto* o = ATK_OBJECT(g_value_get_object(&params[0]));
        const bool note = atk_object_get_role(o) == ATK_ROLE_NOTIFICATION;
        static_cast<std::vector<std::string>*>(data)->push_back(std::string(note ? "notification: " : "other: ") +
                                                               g_value_get_string(&params[1]));
        return TRUE;
      },
      &said, nullptr);
  a11y::refresh(root);
  AtkObject* toast = find(root, ATK_ROLE_NOTIFICATION, "Link copied");
  ASSERT_NE(toast, nullptr);
  EXPECT_EQ(said, std::vector<std::string>{"notification: Link copied"});
  AtkAttributeSet* attrs = atk_object_get_attributes(toast);
  std::string live;
  for (GSList* l = attrs; l; l = l->next) {
    auto* a = static_cast<AtkAttribute*>(l->data);
    if (std::string(a->name) == "live") live = a->value;
  }
  atk_attribute_set_free(attrs);
  EXPECT_EQ(live, "polite");
  // Nothing more is said while it stays the same; an announcement of the view comes from its root.
  host.advance(100);
  a11y::refresh(root);
  a11y::announce(host.view(), "Sent");
  EXPECT_EQ(said, (std::vector<std::string>{"notification: Link copied", "other: Sent"}));
  g_signal_remove_emission_hook(sig, hook);
  a11y::detach(root);
  g_object_unref(root);
}

TEST(Accessibility, GalleryNavigationPageIsReadAndPressedThroughItsObjects) {
  rt::ScopedVirtualClock clock;
  HeadlessHost host{Size{1280, 720}};
  host.setRoot(gallery::galleryPage());
  host.advance(300);
  AtkObject* root = a11y::newRoot(host.view());
  AtkObject* open = find(root, ATK_ROLE_PUSH_BUTTON, gallery::kOpenPageLabel);
  ASSERT_NE(open, nullptr);
  ASSERT_TRUE(atk_action_do_action(ATK_ACTION(open), 0));
  rt::drainPosted();
  host.advance(400);  // the page's transition
  a11y::refresh(root);
  ASSERT_NE(find(root, ATK_ROLE_HEADING, gallery::kNavPageLabel), nullptr);
  EXPECT_EQ(find(root, ATK_ROLE_PUSH_BUTTON, gallery::kButtonLabel), nullptr) << "the covered page is not read";
  for (const char* b : {gallery::kBackLabel, gallery::kToastLabel, gallery::kSheetLabel, gallery::kAddLabel})
    EXPECT_NE(find(root, ATK_ROLE_PUSH_BUTTON, b), nullptr) << b;
  EXPECT_NE(find(root, ATK_ROLE_ENTRY, gallery::kFieldLabel), nullptr);
  // The reversed list is a list of the rows built near the view, read from the top: its
  // newest row (at the bottom) comes last.
  AtkObject* messages = find(root, ATK_ROLE_PANEL, "Messages");
  ASSERT_NE(messages, nullptr);
  ASSERT_EQ(atk_object_get_n_accessible_children(messages), 1);
  AtkObject* list = atk_object_ref_accessible_child(messages, 0);
  g_object_unref(list);  // the tree keeps it alive
  ASSERT_EQ(atk_object_get_role(list), ATK_ROLE_LIST);
  const int rows = atk_object_get_n_accessible_children(list);
  EXPECT_GT(rows, 3);
  EXPECT_LT(rows, 60);
  auto lastRow = [&] {
    AtkObject* r = atk_object_ref_accessible_child(list, atk_object_get_n_accessible_children(list) - 1);
    g_object_unref(r);
    return r;
  };
  EXPECT_EQ(atk_object_get_role(lastRow()), ATK_ROLE_LIST_ITEM);
  EXPECT_EQ(nameOf(lastRow()), gallery::messageText(gallery::kListRows)) << "the newest row is read last";

  // A new message arrives at the bottom as a new object of the list.
  ASSERT_TRUE(atk_action_do_action(ATK_ACTION(find(root, ATK_ROLE_PUSH_BUTTON, gallery::kAddLabel)), 0));
  rt::drainPosted();
  host.advance(100);
  a11y::refresh(root);
  EXPECT_EQ(nameOf(lastRow()), "A new message");

  // The toast is a notification; the sheet's page comes above and Close takes it away.
  ASSERT_TRUE(atk_action_do_action(ATK_ACTION(find(root, ATK_ROLE_PUSH_BUTTON, gallery::kToastLabel)), 0));
  ASSERT_TRUE(atk_action_do_action(ATK_ACTION(find(root, ATK_ROLE_PUSH_BUTTON, gallery::kSheetLabel)), 0));
  rt::drainPosted();
  host.advance(400);
  a11y::refresh(root);
  EXPECT_NE(find(root, ATK_ROLE_NOTIFICATION, "Hello from the toast"), nullptr);
  AtkObject* close = find(root, ATK_ROLE_PUSH_BUTTON, "Close");
  ASSERT_NE(close, nullptr);
  EXPECT_NE(find(root, ATK_ROLE_HEADING, "A sheet"), nullptr);
  ASSERT_TRUE(atk_action_do_action(ATK_ACTION(close), 0));
  rt::drainPosted();
  host.advance(400);
  a11y::refresh(root);
  EXPECT_EQ(find(root, ATK_ROLE_HEADING, "A sheet"), nullptr);
  a11y::detach(root);
  g_object_unref(root);
}

TEST(Accessibility, AScreenReaderOnTheDesktopMakesTheNavigationAccessible) {
  rt::ScopedVirtualClock clock;
  HeadlessHost host({100, 100});
  std::vector<bool> seen;
  host.setRoot(builder([&](BuildContext& ctx) {
    seen.push_back(screenInfoOf(ctx).accessibleNavigation);
    return box(10, 10);
  }));
  host.pump();
  DesktopSettings s = host.view().settings();
  s.screenReader = true;
  host.view().setSettings(s);
  host.pump();
  s.screenReader = false;
  host.view().setSettings(s);
  host.pump();
  EXPECT_EQ(seen, (std::vector<bool>{false, true, false}));
  // Until the bus has answered, the watch says no screen reader and calls nobody.
  int calls = 0;
  {
    a11y::ScreenReaderWatch watch([&](bool) { ++calls; });
    EXPECT_FALSE(watch.enabled());
  }
  EXPECT_EQ(calls, 0);
}

namespace {

// The accessibility bus's status object on a private session bus, with a
// screen-reader flag that can be turned on and off.
class FakeA11yStatus {
 public:
  explicit FakeA11yStatus(GDBusConnection* bus) : bus_(bus) {
    static const char* kXml =
        "<node><interface name='org.a11y.Status'>"
        "<property name='IsEnabled' type='b' access='readwrite'/>"
        "<property name='ScreenReaderEnabled' type='b' access='readwrite'/>"
        "</interface></node>";
    info_ = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable = {nullptr, &FakeA11yStatus::get, nullptr, {}};
    object_ = g_dbus_connection_register_object(bus_, "/org/a11y/bus", info_->interfaces[0], &vtable, this, nullptr,
                                                nullptr);
    owner_ = g_bus_own_name_on_connection(bus_, "org.a11y.Bus", G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr,
                                          nullptr, nullptr);
  }
  ~FakeA11yStatus() {
    gone();
    g_dbus_node_info_unref(info_);
  }
  void set(bool on) {
    reader_ = on;
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&changed, "{sv}", "ScreenReaderEnabled", g_variant_new_boolean(on));
    g_dbus_connection_emit_signal(bus_, nullptr, "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged",
                                  g_variant_new("(sa{sv}as)", "org.a11y.Status", &changed, nullptr), nullptr);
  }
  void gone() {
    if (owner_) g_bus_unown_name(owner_);
    if (object_) g_dbus_connection_unregister_object(bus_, object_);
    owner_ = 0;
    object_ = 0;
  }

 private:
  static GVariant* get(GDBusConnection*, const char*, const char*, const char*, const char* property, GError**,
                       gpointer self) {
    const bool on = std::string(property) == "ScreenReaderEnabled" && static_cast<FakeA11yStatus*>(self)->reader_;
    return g_variant_new_boolean(on);
  }
  GDBusConnection* bus_;
  GDBusNodeInfo* info_ = nullptr;
  guint object_ = 0, owner_ = 0;
  bool reader_ = false;
};

// Runs the main loop until `done` holds, for at most five seconds.
bool loopUntil(const std::function<bool()>& done) {
  const gint64 end = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE);
  return done();
}

}  // namespace

TEST(Accessibility, TheScreenReaderWatchFollowsTheAccessibilityBus) {
  GTestDBus* session = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(session);
  {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_TRUE(bus);
    std::vector<bool> said;
    {
      FakeA11yStatus status(bus);
      status.set(true);
      a11y::ScreenReaderWatch watch([&](bool on) { said.push_back(on); });
      // The first answer, then each change, and the end of the bus's owner.
      ASSERT_TRUE(loopUntil([&] { return watch.enabled(); }));
      status.set(false);
      ASSERT_TRUE(loopUntil([&] { return !watch.enabled(); }));
      status.set(true);
      ASSERT_TRUE(loopUntil([&] { return watch.enabled(); }));
      status.gone();
      ASSERT_TRUE(loopUntil([&] { return !watch.enabled(); }));
    }
    EXPECT_EQ(said, (std::vector<bool>{true, false, true, false}));
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
  g_test_dbus_down(session);
  g_object_unref(session);
}
