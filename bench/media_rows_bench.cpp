// A conversation of 1,000 rows mixing file cards, video bubbles and album
// grids at 1280 × 720, scrolled 37 pixels a frame.
//   - BM_MediaRowsScroll: each iteration moves the list and runs the frame
//     (goal: no frame over 8 ms; "worst_ms", and "frames_over_8ms" of them).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "controls/album_grid.h"
#include "controls/media_bubbles.h"
#include "controls/theme_colors.h"
#include "controls/video_bubble.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "ui/basic.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "ui/scroll.h"

using namespace velmo;
using namespace velmo::ui;
using namespace velmo::controls;

namespace {

const char* const kNames[] = {"report.pdf", "holiday photos.zip", "notes.txt", "song.flac", "contract final.docx",
                              "game.apk", "blob"};

El mediaRow(int i) {
  El body;
  switch (i % 3) {
    case 0: body = make<FileCard>({.name = kNames[(i / 3) % 7], .own = i % 2 == 0}); break;
    case 1: body = make<VideoBubble>({.path = "/bench/v" + std::to_string(i) + ".mp4", .width = 240}); break;
    default: {
      std::vector<std::optional<media::AlbumTile>> tiles;
      const int n = 1 + (i / 3) % 6;
      for (int k = 0; k < n; ++k)
        tiles.push_back(media::AlbumTile{.path = "/bench/a" + std::to_string(i) + "_" + std::to_string(k) + ".jpg",
                                         .video = k == 1});
      body = make<AlbumGrid>(AlbumGridProps{.tiles = std::move(tiles), .width = 260, .onOpen = [](std::size_t) {}});
    }
  }
  return padding(EdgeInsets::symmetric(16, 4),
                 align(i % 2 == 0 ? Alignment::centerRight : Alignment::centerLeft, std::move(body)));
}

void BM_MediaRowsScroll(benchmark::State& st) {
  rt::bindInterfaceThread();
  rt::ScopedVirtualClock clock;
  ScrollController controller;
  HeadlessHost host({1280, 720}, 1.0);
  host.setRoot(coloredBox(WremColors::surface(),
                          make<ListView>({.itemCount = 1000,
                                          .itemBuilder = [](BuildContext&, int i) { return mediaRow(i); },
                                          .controller = &controller,
                                          .estimatedItemExtent = 160})));
  host.settle();
  double worstMs = 0, offset = 0, slow = 0, frames = 0, worstAt = 0;
  for (auto _ : st) {
    offset += 37;
    if (offset > 100'000) offset = 0;
    const auto t0 = std::chrono::steady_clock::now();
    controller.jumpTo(offset);
    host.frame();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (ms > worstMs) {
      worstMs = ms;
      worstAt = frames;
    }
    if (ms > 8) ++slow;
    ++frames;
  }
  st.counters["worst_ms"] = worstMs;
  st.counters["worst_frame"] = worstAt;  // which frame it was
  st.counters["frames_over_8ms"] = slow;
}
BENCHMARK(BM_MediaRowsScroll)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
