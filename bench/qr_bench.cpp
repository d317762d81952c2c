// QR codes on screen at 1280 × 720: the first frame of the address page's
// frame with an invite link's code (encoding, layout and painting; the page's
// goal for its first frame is 50 ms), and one frame of the diagonal reveal
// while it sweeps (goal 8 ms).
#include <benchmark/benchmark.h>

#include <string>

#include "controls/qr_code.h"
#include "controls/theme_colors.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/view.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

// An invite link of the usual length.
std::string inviteLink() {
  std::string link = "velmo://share?v=4&i=";
  for (int i = 0; i < 340; ++i) link.push_back("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"[(i * 37) % 64]);
  return link;
}

El page(const std::string& text) {
  return coloredBox(WremColors::surface(), qrFrame({.text = text, .placeholder = "", .label = "QR code"}));
}

void BM_QrFrameFirstFrame(benchmark::State& st) {
  rt::bindInterfaceThread();
  rt::ScopedVirtualClock clock;
  const std::string link = inviteLink();
  for (auto _ : st) {
    HeadlessHost host({1280, 720});
    host.view().setMotionStillOverride(true);
    host.setRoot(page(link));
    host.frame();
    benchmark::DoNotOptimize(host.pixel(640, 360));
  }
}
BENCHMARK(BM_QrFrameFirstFrame)->Unit(benchmark::kMillisecond);

void BM_QrWipeFrame(benchmark::State& st) {
  rt::bindInterfaceThread();
  rt::ScopedVirtualClock clock;
  HeadlessHost host({1280, 720});
  host.view().setMotionStillOverride(false);
  const std::string link = inviteLink();
  for (auto _ : st) {
    st.PauseTiming();
    host.setRoot(nullptr);
    host.frame();
    host.setRoot(page(link));
    host.frame();
    host.advance(160, 16);  // into the sweep
    st.ResumeTiming();
    host.advance(16, 16);
  }
}
BENCHMARK(BM_QrWipeFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
