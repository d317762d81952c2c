// The chat cards in a real window under Xvfb, read by a screen reader over
// AT-SPI and typed into through GTK's own input method:
// - the design page of chat cards beside a composer with the desktop's real
//   tray strip (two staged files) is read over AT-SPI (atspi_dump.py, as a
//   screen reader reads it): "3 earlier messages arrived", "Jump to the
//   newest", the pin button's tooltip, "Remove <name>" on the tray tiles, the
//   attach tiles and the sheet row's switch as a toggle (a checked check box);
// - the composer's Enter goes through the window's GtkIMContext (the simple
//   context, GTK_IM_MODULE=gtk-im-context-simple): Ctrl+Shift+U and "41" open
//   a composition (its preedit reaches the field as the composing range); the
//   Enter that ends it commits "A" and sends nothing; the next Enter sends once.
// A screenshot of the window is left in the shot folder.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "controls/announce.h"
#include "controls/design_chat_cards.h"
#include "controls/enter_sends.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "desktop/attach_tray.h"
#include "desktop/mode_hooks.h"
#include "desktop/tray_strip.h"
#include "l10n/desk_words.h"
#include "runtime/loop.h"
#include "runtime/task.h"
#include "ui/a11y.h"
#include "ui/basic.h"
#include "ui/focus.h"
#include "ui/gtk_host.h"
#include "ui/layout.h"
#include "ui/screen.h"
#include "ui/text_input.h"

// Xlib's macros last, after every header that uses the same words.
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#undef None
#undef Status
#undef Bool

namespace {

using namespace velmo;
using namespace velmo::ui;
namespace fs = std::filesystem;

void pumpFor(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(2000);
  }
}

bool pumpUntil(const std::function<bool()>& done, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    pumpFor(20);
  }
  return done();
}

class OpenApp final : public controls::AppSignals {
 public:
  bool locked() override { return false; }
  std::optional<bool> resumed() override { return true; }
  rt::Subscription onChange(std::function<void()>) override { return {}; }
  rt::Subscription onResume(std::function<void()>) override { return {}; }
};

// One object as the screen reader read it.
struct Read {
  int parent = -1;
  std::string role, name, description;
  std::vector<std::string> states, actions;
  bool has(const std::string& s) const { return std::find(states.begin(), states.end(), s) != states.end(); }
};

struct CardsWindow {
  Display* x = nullptr;
  GtkWidget* win = nullptr;
  GtkHost* host = nullptr;
  fs::path dir;
  std::shared_ptr<desktop::AttachTray> tray = std::make_shared<desktop::AttachTray>();
  TextEditingController text;
  FocusNode field{"composer"};
  int sent = 0;

  El composer() {
    El input = make<controls::EnterSends>({.text = &text,
                                           .onSend = [this] { ++sent; },
                                           .child = make<EditableText>({.controller = &text,
                                                                        .focusNode = &field,
                                                                        .style = controls::WremType::sans(
                                                                            {.color = controls::WremColors::text(), .size = 15}),
                                                                        .maxLines = 0})});
    return make<Container>(
        {.color = controls::WremColors::surface(),
         .child = Column({.crossAxisAlignment = CrossAxisAlignment::stretch,
                          .children = {Expanded(sizedBox(std::nullopt, std::nullopt)), create<desktop::TrayStrip>(tray),
                                       make<Container>({.padding = EdgeInsets::all(12),
                                                        .color = controls::WremColors::surface2(),
                                                        .child = semanticsLabel("Composer", sizedBox(std::nullopt, 60, input))})}})});
  }

  // The screen reader's reading of this process, once every name has been read.
  std::vector<Read> readOverAtspi(const std::vector<std::string>& names, int& status) {
    const char* src = std::getenv("VELMO_SOURCE");
    status = -1;
    if (!src) return {};
    const fs::path out = dir / "atspi.json";
    std::vector<std::string> args{"/usr/bin/python3", std::string(src) + "/tests/runner/atspi_dump.py",
                                  std::to_string(::getpid()), "60"};
    for (const auto& n : names) args.push_back(n);
    std::string cmd;
    for (const auto& a : args) {
      std::string q = "'";
      for (char c : a) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
      cmd += q + "' ";
    }
    cmd += "> '" + out.string() + "'";
    gchar* argv[] = {const_cast<gchar*>("/bin/sh"), const_cast<gchar*>("-c"), const_cast<gchar*>(cmd.c_str()), nullptr};
    GPid pid = 0;
    GError* err = nullptr;
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, &err)) {
      g_clear_error(&err);
      return {};
    }
    // The reader asks this process over the bus: the loop runs while it reads.
    int rc = 0;
    pumpUntil([&] { return ::waitpid(pid, &rc, WNOHANG) == pid; }, 100'000);
    g_spawn_close_pid(pid);
    status = WIFEXITED(rc) ? WEXITSTATUS(rc) : 128;
    std::ifstream in(out);
    const auto j = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
    std::vector<Read> nodes;
    if (!j.is_array()) return nodes;
    for (const auto& o : j) {
      nodes.push_back({.parent = o.value("parent", -1),
                       .role = o.value("role", ""),
                       .name = o.value("name", ""),
                       .description = o.value("description", ""),
                       .states = o.value("states", std::vector<std::string>{}),
                       .actions = o.value("actions", std::vector<std::string>{})});
    }
    return nodes;
  }

  // Presses (and releases, unless `hold`) the keys of the keysyms, in order, then lets go of held ones in reverse.
  void keys(const std::vector<KeySym>& syms, int holdCount = 0) {
    std::vector<KeyCode> held;
    for (std::size_t i = 0; i < syms.size(); ++i) {
      const KeyCode k = XKeysymToKeycode(x, syms[i]);
      XTestFakeKeyEvent(x, k, True, 0);
      XFlush(x);
      pumpFor(30);
      if (int(i) < holdCount) {
        held.push_back(k);
        continue;
      }
      XTestFakeKeyEvent(x, k, False, 0);
      XFlush(x);
      pumpFor(30);
    }
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
      XTestFakeKeyEvent(x, *it, False, 0);
      XFlush(x);
      pumpFor(30);
    }
    pumpFor(120);
  }
};

std::string dumpOf(const std::vector<Read>& nodes) {
  std::string out;
  for (const auto& n : nodes) out += "[" + n.role + "] \"" + n.name + "\"\n";
  return out;
}

const Read* named(const std::vector<Read>& nodes, const std::string& name) {
  for (const auto& n : nodes)
    if (n.name == name) return &n;
  return nullptr;
}

TEST(ChatCardsWindow, AScreenReaderReadsTheCardsAndTheInputMethodComposesPastEnter) {
  setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  CardsWindow w;
  w.x = GDK_IS_X11_DISPLAY(gdk_display_get_default()) ? GDK_DISPLAY_XDISPLAY(gdk_display_get_default()) : nullptr;
  ASSERT_TRUE(w.x) << "an X11 display is needed";
  int ev = 0, er = 0, maj = 0, min = 0;
  if (!XTestQueryExtension(w.x, &ev, &er, &maj, &min)) GTEST_SKIP() << "no XTest extension";
  rt::bindInterfaceThread();
  Platform::setDesktop(true);
  loc::setDesktopFlag(true);
  desktop::deskMode = true;
  desktop::trayStripRow() = desktop::chatPartsTrayRow;
  auto signalsBefore = controls::appSignals();
  controls::appSignals() = std::make_shared<OpenApp>();

  w.dir = fs::temp_directory_path() / ("velmo-cards-window-" + std::to_string(::getpid()));
  fs::remove_all(w.dir);
  fs::create_directories(w.dir);
  std::vector<std::string> files;
  for (const char* name : {"notes.pdf", "plan.txt"}) {
    std::ofstream(w.dir / name) << "some words to send\n";
    files.push_back((w.dir / name).string());
  }
  rt::detach(w.tray->add(files, [] { return rt::ready<std::int64_t>(1 << 20); }), "tray");

  w.win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(w.win), int(controls::design::kChatCardsPageWidth) + 420,
                              int(controls::design::kChatCardsPageHeight));
  gtk_window_move(GTK_WINDOW(w.win), 0, 0);
  w.host = GtkHost::attach(GTK_CONTAINER(w.win),
                           Row({.crossAxisAlignment = CrossAxisAlignment::stretch,
                                .children = {sizedBox(controls::design::kChatCardsPageWidth, std::nullopt,
                                                      controls::design::designChatCardsApp()),
                                             Expanded(w.composer())}}));
  gtk_widget_show_all(w.win);
  ASSERT_TRUE(pumpUntil([&] { return w.tray->items().size() == 2; }, 5000)) << "the files were not staged";
  pumpFor(1500);

  // ---- what a screen reader reads
  const std::vector<std::string> wanted{"3 earlier messages arrived", "Jump to the newest", "Pinned messages \xC2\xB7 3",
                                        "Remove notes.pdf", "Remove plan.txt", "Pictures", "Video", "Gif from computer",
                                        "File", controls::design::kCardsSwitchRow};
  int status = -1;
  const std::vector<Read> tree = w.readOverAtspi(wanted, status);
  EXPECT_EQ(status, 0) << dumpOf(tree);
  for (const auto& name : wanted) {
    const Read* n = named(tree, name);
    ASSERT_TRUE(n) << name << "\n" << dumpOf(tree);
    if (name == controls::design::kCardsSwitchRow) {
      EXPECT_EQ(n->role, "check box") << name;
      EXPECT_TRUE(n->has("checked")) << name;
    } else {
      EXPECT_EQ(n->role, "push button") << name;
    }
  }

  // ---- the window's input method and Enter
  GdkPixbuf* shot = nullptr;
  {
    GtkAllocation a;
    gtk_widget_get_allocation(w.host->widget(), &a);
    gint ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(w.host->widget()), &ox, &oy);
    // The pointer over the window (no window manager: the keys go where it is).
    XTestFakeMotionEvent(w.x, -1, ox + a.width - 100, oy + a.height - 40, 0);
    XFlush(w.x);
    pumpFor(100);
  }
  gtk_window_present(GTK_WINDOW(w.win));
  gtk_widget_grab_focus(w.host->widget());
  w.field.requestFocus();
  ASSERT_TRUE(pumpUntil([&] { return w.field.hasPrimaryFocus(); }, 3000));
  pumpFor(200);

  w.keys({XK_h, XK_i});
  ASSERT_TRUE(pumpUntil([&] { return w.text.text() == "hi"; }, 3000)) << "typed: " << w.text.text();
  // Ctrl+Shift+U opens a code point; "41" is its preedit, shown in the field as a composition.
  w.keys({XK_Control_L, XK_Shift_L, XK_u}, 2);
  w.keys({XK_4, XK_1});
  ASSERT_TRUE(pumpUntil([&] { return w.text.composing().valid() && w.text.composing().end > w.text.composing().start; },
                        3000))
      << "no composition reached the field: " << w.text.text();
  EXPECT_NE(w.text.text().find("41"), std::string::npos) << w.text.text();
  // The Enter that ends the composition commits it and sends nothing.
  w.keys({XK_Return});
  ASSERT_TRUE(pumpUntil([&] { return w.text.text() == "hiA"; }, 3000)) << "after Enter: " << w.text.text();
  EXPECT_EQ(w.sent, 0);
  EXPECT_FALSE(w.text.composing().valid() && w.text.composing().end > w.text.composing().start);
  // The next Enter sends once and breaks no line.
  w.keys({XK_Return});
  EXPECT_TRUE(pumpUntil([&] { return w.sent == 1; }, 3000));
  pumpFor(200);
  EXPECT_EQ(w.sent, 1);
  EXPECT_EQ(w.text.text(), "hiA");

  // The window as it stands, for people to look at.
  if (const char* out = std::getenv("VELMO_OUT")) {
    GdkWindow* gw = gtk_widget_get_window(w.win);
    shot = gdk_pixbuf_get_from_window(gw, 0, 0, gdk_window_get_width(gw), gdk_window_get_height(gw));
    if (shot) {
      fs::create_directories(fs::path(out) / "shots");
      gdk_pixbuf_save(shot, (fs::path(out) / "shots" / "chat-cards-window.png").c_str(), "png", nullptr, nullptr);
      g_object_unref(shot);
    }
  }

  gtk_widget_destroy(w.win);
  pumpFor(100);
  desktop::deskMode = false;
  controls::appSignals() = signalsBefore;
  loc::setDesktopFlag(false);
  Platform::setDesktop(false);
  fs::remove_all(w.dir);
}

}  // namespace
