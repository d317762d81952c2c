// A real voice take in a window under Xvfb: the hold-to-talk control on the
// toolkit's GTK host, the desktop's recorder (a stand-in "parecord" first on
// PATH that writes the samples of a WAV fixture) and its GStreamer player
// (ending in a fake sink). Clicked with the X test pointer: the mic records
// locked, "Stop recording" opens the preview, "Play" plays it and "Send" hands
// the host a take whose file is the fixture's samples behind a correct header.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "controls/announce.h"
#include "controls/theme_colors.h"
#include "controls/voice_mic.h"
#include "controls/voice_parts.h"
#include "desktop/audio_player.h"
#include "desktop/media_services.h"
#include "desktop/recorder.h"
#include "desktop/voice_devices.h"
#include "runtime/task.h"
#include "ui/a11y.h"
#include "ui/gtk_host.h"
#include "ui/layout.h"
#include "ui/overlays.h"
#include "ui/screen.h"
#include "vault/shredder.h"

// Xlib's macros last, after every header that uses the same words.
#include <X11/extensions/XTest.h>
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

// Pumps until the condition holds or the time is up.
bool pumpUntil(const std::function<bool()>& done, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    pumpFor(20);
  }
  return done();
}

std::vector<std::uint8_t> readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// 1.2 s of a 440 Hz tone at 16 kHz, mono, signed 16-bit little-endian.
std::vector<std::uint8_t> toneSamples() {
  std::vector<std::uint8_t> out;
  const int n = desktop::kTakeRate * 12 / 10;
  out.reserve(std::size_t(n) * 2);
  for (int i = 0; i < n; ++i) {
    const auto v = static_cast<std::int16_t>(std::lround(9000 * std::sin(2 * M_PI * 440 * i / desktop::kTakeRate)));
    out.push_back(std::uint8_t(std::uint16_t(v) & 0xFF));
    out.push_back(std::uint8_t(std::uint16_t(v) >> 8));
  }
  return out;
}

void namesOf(const std::vector<a11y::SemanticsNode>& nodes, std::string& out) {
  for (const auto& n : nodes) {
    if (!n.name.empty()) out += "[" + n.name + "] ";
    namesOf(n.children, out);
  }
}

const a11y::SemanticsNode* findNamed(const std::vector<a11y::SemanticsNode>& nodes, const std::string& name) {
  for (const auto& n : nodes) {
    if (n.name == name && n.showing) return &n;
    if (const auto* in = findNamed(n.children, name)) return in;
  }
  return nullptr;
}

// The application as it stands in front, unlocked.
class OpenApp final : public controls::AppSignals {
 public:
  bool locked() override { return false; }
  std::optional<bool> resumed() override { return true; }
  rt::Subscription onChange(std::function<void()>) override { return {}; }
  rt::Subscription onResume(std::function<void()>) override { return {}; }
};

struct VoiceWindow {
  Display* x = nullptr;
  GtkWidget* win = nullptr;
  GtkHost* host = nullptr;
  fs::path dir;
  std::vector<controls::VoiceTake> takes;
  std::vector<std::string> toasts;
  std::string oldPath;

  // The window's point of a node's rectangle centre, on the screen.
  std::optional<std::pair<int, int>> screenPointOf(const std::string& name) {
    const auto tree = a11y::semanticsTree(host->view());
    const auto* n = findNamed(tree, name);
    if (!n) return std::nullopt;
    gint ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(host->widget()), &ox, &oy);
    GtkAllocation a;
    gtk_widget_get_allocation(host->widget(), &a);
    if (!gtk_widget_get_has_window(host->widget())) {
      ox += a.x;
      oy += a.y;
    }
    const Offset c = n->rect.center();
    return std::pair<int, int>{ox + int(std::lround(c.dx)), oy + int(std::lround(c.dy))};
  }

  std::string names() {
    std::string out;
    namesOf(a11y::semanticsTree(host->view()), out);
    return out;
  }

  bool click(const std::string& name) {
    if (!pumpUntil([&] { return screenPointOf(name).has_value(); }, 5000)) return false;
    const auto [px, py] = *screenPointOf(name);
    XTestFakeMotionEvent(x, -1, px, py, 0);
    XFlush(x);
    pumpFor(80);
    XTestFakeButtonEvent(x, 1, True, 0);
    XFlush(x);
    pumpFor(60);
    XTestFakeButtonEvent(x, 1, False, 0);
    XFlush(x);
    pumpFor(120);
    return true;
  }
};

TEST(VoiceWindow, ARealTakeIsRecordedStoppedPlayedAndSent) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  VoiceWindow w;
  w.x = GDK_IS_X11_DISPLAY(gdk_display_get_default()) ? GDK_DISPLAY_XDISPLAY(gdk_display_get_default()) : nullptr;
  ASSERT_TRUE(w.x) << "an X11 display is needed";
  int ev = 0, er = 0, maj = 0, min = 0;
  if (!XTestQueryExtension(w.x, &ev, &er, &maj, &min)) GTEST_SKIP() << "no XTest extension";
  rt::bindInterfaceThread();
  Platform::setDesktop(true);

  // The stand-in recorder: the fixture's samples at once, then it waits to be ended.
  w.dir = fs::temp_directory_path() / ("velmo-voice-window-" + std::to_string(::getpid()));
  fs::remove_all(w.dir);
  fs::create_directories(w.dir / "bin");
  fs::create_directories(w.dir / "tmp");
  const std::vector<std::uint8_t> samples = toneSamples();
  {
    std::ofstream raw(w.dir / "tone.raw", std::ios::binary);
    raw.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size()));
  }
  const fs::path fake = w.dir / "bin" / "parecord";
  {
    std::ofstream sh(fake);
    sh << "#!/bin/sh\ncat '" << (w.dir / "tone.raw").string() << "'\nexec sleep 60\n";
  }
  fs::permissions(fake, fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  w.oldPath = path ? path : "";
  setenv("PATH", ((w.dir / "bin").string() + ":" + w.oldPath).c_str(), 1);

  const std::string tmp = (w.dir / "tmp").string();
  vault::temporaryFolderHook() = [tmp] { return rt::ready(tmp); };
  desktop::recordPlatform() = std::make_shared<desktop::WinRecord>(desktop::ProcessMic::here());
  desktop::audioPlatform() = std::make_shared<desktop::DesktopAudio>(std::nullopt, "fakesink sync=true");
  desktop::installDeskVoiceDevices();
  controls::resetVoiceMicHooks();
  auto signalsBefore = controls::appSignals();
  controls::appSignals() = std::make_shared<OpenApp>();
  controls::voiceMicHooks().toast = [&w](std::string text) { w.toasts.push_back(std::move(text)); };

  auto entry = std::make_shared<OverlayEntry>([&w](BuildContext&) -> El {
    return coloredBox(controls::WremColors::surface(),
                      make<Stack>({.children = {make<Positioned>(
                                       {.right = 16,
                                        .bottom = 16,
                                        .child = make<controls::HoldToTalkMic>(controls::HoldToTalkMic::Props{
                                            .onTake = [&w](controls::VoiceTake t) { w.takes.push_back(std::move(t)); },
                                            .mayStart = [] { return true; }})})}}));
  });
  w.win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(w.win), 520, 320);
  gtk_window_move(GTK_WINDOW(w.win), 0, 0);
  w.host = GtkHost::attach(GTK_CONTAINER(w.win), make<Overlay>({.initialEntries = {entry}}));
  gtk_widget_show_all(w.win);
  // A click within 700 ms of the control's showing is taken for a stray one.
  pumpFor(1200);

  ASSERT_TRUE(w.click("Record a voice note"));
  // The stand-in's samples are drained every 100 ms; the take runs past 1.2 s.
  pumpFor(1800);
  ASSERT_TRUE(w.click("Stop recording")) << "no locked bar after the click on the mic: " << w.names() << " toasts: " << (w.toasts.empty() ? "" : w.toasts[0]);
  ASSERT_TRUE(w.click("Play")) << "no preview after the stop";
  EXPECT_TRUE(pumpUntil([&] { return w.screenPointOf("Pause").has_value(); }, 5000))
      << "the preview did not start playing";
  ASSERT_TRUE(w.click("Send"));
  ASSERT_TRUE(pumpUntil([&] { return !w.takes.empty(); }, 5000)) << "no take reached the host";

  ASSERT_EQ(w.takes.size(), 1u);
  const controls::VoiceTake& t = w.takes[0];
  EXPECT_FALSE(t.disguised);
  EXPECT_GE(t.ms, 1000);
  const std::vector<std::uint8_t> file = readAll(t.path);
  ASSERT_EQ(file.size(), std::size_t(desktop::kWavHeaderSize) + samples.size());
  const std::vector<std::uint8_t> header = desktop::wavHeader(std::uint32_t(samples.size()));
  EXPECT_TRUE(std::equal(header.begin(), header.end(), file.begin())) << "the header of the take";
  EXPECT_TRUE(std::equal(samples.begin(), samples.end(), file.begin() + desktop::kWavHeaderSize))
      << "the take holds the stand-in's samples";
  EXPECT_EQ(fs::path(t.path).parent_path(), fs::path(tmp));

  gtk_widget_destroy(w.win);
  pumpFor(100);
  desktop::recordPlatform() = nullptr;
  desktop::audioPlatform() = nullptr;
  vault::temporaryFolderHook() = nullptr;
  controls::appSignals() = signalsBefore;
  setenv("PATH", w.oldPath.c_str(), 1);
  fs::remove_all(w.dir);
}

}  // namespace
