// A conversation of 1,000 rows mixing voice notes, file cards, video bubbles
// and album grids at 1280 × 720, scrolled 37 pixels a frame. The voice notes
// are real WAV files (their lengths and peaks are read on workers as the rows
// come into view).
//   - BM_MediaRowsScroll: each iteration moves the list and runs the frame
//     (goal: no frame over 8 ms; "worst_ms", and "frames_over_8ms" of them).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "controls/album_grid.h"
#include "controls/media_bubbles.h"
#include "controls/theme_colors.h"
#include "controls/video_bubble.h"
#include "controls/voice_bubble.h"
#include "desktop/recorder.h"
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

constexpr int kVoiceFiles = 8;

// Voice notes of 2 to 9 s: 16 kHz, mono, 16-bit, a tone that swells.
std::string voiceFolder() {
  static const std::string dir = [] {
    const auto d = std::filesystem::temp_directory_path() / ("velmo-media-rows-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    for (int f = 0; f < kVoiceFiles; ++f) {
      const std::uint32_t n = std::uint32_t(16000 * (2 + f));
      std::vector<std::uint8_t> file = desktop::wavHeader(n * 2);
      for (std::uint32_t k = 0; k < n; ++k) {
        const double swell = 0.5 + 0.5 * std::sin(k / 4000.0);
        const auto v = std::uint16_t(std::int16_t(std::lround(12000 * swell * std::sin(k * 0.17))));
        file.push_back(std::uint8_t(v & 0xFF));
        file.push_back(std::uint8_t(v >> 8));
      }
      std::ofstream out(d / ("vn_" + std::to_string(f) + ".wav"), std::ios::binary);
      out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    return d.string();
  }();
  // The files go with the process.
  static const struct Tidy {
    ~Tidy() { std::filesystem::remove_all(dir); }
  } tidy;
  return dir;
}

El mediaRow(int i) {
  El body;
  if (i % 4 == 3) {
    body = make<VoiceBubble>({.path = voiceFolder() + "/vn_" + std::to_string((i / 4) % kVoiceFiles) + ".wav",
                              .own = i % 2 == 0});
    return padding(EdgeInsets::symmetric(16, 4),
                   align(i % 2 == 0 ? Alignment::centerRight : Alignment::centerLeft, std::move(body)));
  }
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
