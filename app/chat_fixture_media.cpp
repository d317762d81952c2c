// Test builds: the chats fixture's media chat, with its pictures and videos
// written into the sealed store.
#include "app/chat_fixture.h"

#ifdef VELMO_TEST_HOOKS
#include <cairo.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/db/chat_files.h"
#include "app/db/container.h"
#include "app/db/wrem_db.h"
#include "runtime/files.h"
#include "runtime/sealed_layer.h"

namespace velmo::app {

namespace {

cairo_status_t appendPng(void* out, const unsigned char* data, unsigned int length) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(out);
  bytes->insert(bytes->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

// A picture of w x h: a sky over hills in the tones of picture i, as PNG bytes.
std::vector<std::uint8_t> fixturePicture(int i, int w, int h) {
  static const double tones[][6] = {
      {0.98, 0.70, 0.36, 0.20, 0.45, 0.30}, {0.45, 0.72, 0.95, 0.12, 0.40, 0.22}, {0.82, 0.52, 0.86, 0.30, 0.22, 0.42}};
  const double* t = tones[i % 3];
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, h);
  cairo_pattern_add_color_stop_rgb(sky, 0, t[0], t[1], t[2]);
  cairo_pattern_add_color_stop_rgb(sky, 1, 1, 1, 1);
  cairo_set_source(cr, sky);
  cairo_paint(cr);
  cairo_pattern_destroy(sky);
  cairo_set_source_rgb(cr, 1, 0.95, 0.8);
  cairo_arc(cr, w * (0.25 + 0.2 * i), h * 0.3, h * 0.1, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, t[3], t[4], t[5]);
  cairo_move_to(cr, 0, h);
  for (int x = 0; x <= w; x += w / 16) cairo_line_to(cr, x, h * (0.62 + 0.08 * std::sin(x * 6.0 / w + i)));
  cairo_line_to(cr, w, h);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_destroy(cr);
  std::vector<std::uint8_t> png;
  cairo_surface_write_to_png_stream(s, appendPng, &png);
  cairo_surface_destroy(s);
  return png;
}

}  // namespace

rt::Task<void> fillMediaChat(db::WremDb& d, std::int64_t now) {
  using F = MediaFixture;
  const std::string folder = db::documentsDir() + "/" + std::string(db::kMediaArea) +
                             db::WremContainer::everyday().folderSuffix();
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
  for (int i = 0; i < F::pictures; ++i) {
    files.push_back({F::pictureName(i), fixturePicture(i, 1600, 1000)});
  }
  // No player reads these here: any bytes stand for the clips.
  const std::string clip = "fixture video bytes";
  files.push_back({F::albumVideo, std::vector<std::uint8_t>(clip.begin(), clip.end())});
  files.push_back({F::singleVideo, std::vector<std::uint8_t>(clip.begin(), clip.end())});
  auto writing = rt::onFileWorker([folder, files] {
    rt::directory(folder)->create(true);
    for (const auto& [name, bytes] : files) rt::file(folder + "/" + name)->writeAsBytes(bytes);
  });
  co_await writing;

  co_await d.upsertContact(F::peer, "", "fixture-media-key", 1);
  co_await d.setNickname(F::peer, F::nickname);
  const int n = F::pictures + 1;
  for (int i = 0; i < n; ++i) {
    db::SaveMessage opts;
    opts.album = db::AlbumTag{F::album, n, i};
    if (i < F::pictures) {
      opts.mediaPath = db::storedChatPath(db::kMediaArea, F::pictureName(i));
    } else {
      opts.filePath = db::storedChatPath(db::kMediaArea, F::albumVideo);
      opts.fileName = "sunday.mp4";
    }
    opts.sentAt = now + 1000 + i;
    const std::string uid = "fixture-media-" + std::to_string(i);
    auto saving = d.saveMessage(F::peer, "in", "", uid, opts.sentAt, opts);
    co_await saving;
  }
  db::SaveMessage single;
  single.filePath = db::storedChatPath(db::kMediaArea, F::singleVideo);
  single.fileName = "walk.mp4";
  single.sentAt = now + 1000 + n;
  auto saving = d.saveMessage(F::peer, "in", "", "fixture-media-video", single.sentAt, single);
  co_await saving;
}

}  // namespace velmo::app
#endif
