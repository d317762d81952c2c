// The review screen of picked media at 1280 × 720 with 30 pictures (each its
// own 1600 × 1200 PNG): every frame of moving through the pages one by one
// (the 300 ms slide) and every frame of a long-press drag of the first thumb
// across the strip and back (goal: each frame below 8 ms).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "l10n/desk_words.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "screens/media_send_screen.h"
#include "controls/decode_px.h"
#include "controls/motion.h"
#include "ui/images.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/navigator.h"

using namespace velmo;
using namespace velmo::ui;

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

cairo_status_t intoBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

std::vector<std::uint8_t> picture(int n) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1600, 1200);
  cairo_t* cr = cairo_create(s);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 1600, 1200);
  cairo_pattern_add_color_stop_rgb(g, 0, 0.1 + 0.02 * n, 0.3, 0.6);
  cairo_pattern_add_color_stop_rgb(g, 1, 0.9, 0.5 - 0.01 * n, 0.2);
  cairo_set_source(cr, g);
  cairo_paint(cr);
  cairo_pattern_destroy(g);
  cairo_destroy(cr);
  std::vector<std::uint8_t> out;
  cairo_surface_write_to_png_stream(s, intoBytes, &out);
  cairo_surface_destroy(s);
  return out;
}

struct Rig {
  Rig() {
    loc::setDesktopFlag(true);
    pictureCodec() = controls::mediaPictureCodec();
    screens::MediaSendAsk ask;
    for (int i = 0; i < 30; ++i) ask.picked.push_back(screens::PickedMedia{.bytes = picture(i), .path = std::nullopt});
    ask.onMore = [] { return rt::ready(std::vector<screens::PickedMedia>{}); };
    route = controls::wremRoute(make<screens::MediaSendScreen>(std::move(ask)));
    host.setRoot(make<Navigator>(
        {.initialRoutes = {pageRoute([](BuildContext&) { return coloredBox(Color(0xFF000000)); }), route}}));
    settleAll();
  }
  ~Rig() {
    host.setRoot(nullptr);
    clock->flush();
  }
  // Frames and the loop until the pictures have decoded.
  void settleAll() {
    for (int i = 0; i < 20; ++i) {
      host.settle();
      rt::pumpFor(std::chrono::milliseconds(20));
    }
    host.settle();
  }
  screens::MediaSendScreenState* state() {
    screens::MediaSendScreenState* found = nullptr;
    std::function<void(Node&)> walk = [&](Node& n) {
      if (auto* sn = dynamic_cast<StatefulNode*>(&n); sn && !found) found = dynamic_cast<screens::MediaSendScreenState*>(sn->state());
      if (!found) n.visitChildNodes(walk);
    };
    walk(*host.view().rootNode());
    return found;
  }
  // One 16 ms frame, timed into frames.
  void frame(std::vector<double>& frames) {
    const auto t0 = Clock::now();
    host.advance(16);
    frames.push_back(msSince(t0));
  }
  rt::ScopedVirtualClock clock;
  HeadlessHost host{{1280, 720}, 1.0};
  RoutePtr route;
};

void report(benchmark::State& st, std::vector<double> frames) {
  std::sort(frames.begin(), frames.end());
  if (frames.empty()) return;
  st.counters["frames"] = double(frames.size());
  st.counters["frame_p50_ms"] = frames[frames.size() / 2];
  st.counters["frame_p99_ms"] = frames[std::min(frames.size() - 1, frames.size() * 99 / 100)];
  st.counters["frame_max_ms"] = frames.back();
  st.counters["frames_over_8ms"] = double(std::count_if(frames.begin(), frames.end(), [](double v) { return v > 8; }));
}

// One run of a benchmark over a fresh review screen: moves works it, timing
// its frames; false from moves is a failed run.
void overReview(benchmark::State& st, const std::function<bool(Rig&, screens::MediaSendScreenState&,
                                                                std::vector<double>&)>& moves) {
  std::vector<double> frames;
  for (auto _ : st) {
    Rig rig;
    auto* s = rig.state();
    if (!s) {
      st.SkipWithError("no review screen");
      return;
    }
    if (!moves(rig, *s, frames)) st.SkipWithError("the pages did not move");
  }
  report(st, std::move(frames));
}

void BM_ReviewPageMoves(benchmark::State& st) {
  overReview(st, [](Rig& rig, screens::MediaSendScreenState& s, std::vector<double>& frames) {
    for (int page = 1; page < 30; ++page) {
      s.model().show(page);
      for (int f = 0; f < 22; ++f) rig.frame(frames);
      rt::pumpFor(std::chrono::milliseconds(5));
    }
    return s.model().index() == 29;
  });
}
BENCHMARK(BM_ReviewPageMoves)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ReviewStripDrag(benchmark::State& st) {
  overReview(st, [](Rig& rig, screens::MediaSendScreenState& s, std::vector<double>& frames) {
    for (int round = 0; round < 4; ++round) {
      s.dragStart(0);
      for (int f = 0; f < 120; ++f) {
        s.dragMove(f < 60 ? 17 : -17);
        rig.frame(frames);
      }
      s.dragEnd();
      rig.frame(frames);
    }
    return true;
  });
}
BENCHMARK(BM_ReviewStripDrag)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
