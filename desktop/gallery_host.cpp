// velmo_desk_gallery: the toolkit gallery hosted by the desktop, with a page of
// stored pictures read through the real sealed layer. It takes every argument
// of the toolkit gallery, and:
//
//   --data DIR        the data folder (made when missing): the pictures are
//                     sealed into its everyday media folder at start
//
// The page's name is "sealed-pictures" (--page sealed-pictures). At start the
// program prints one line a picture on standard output,
//   sealed picture: <label> | <stored path> | <hex of 48 bytes from the middle of its plain bytes>
// so that a check can look for plain copies in the folders afterwards. The
// plain bytes are made in memory, written only through the sealed layer and
// zeroed; the pictures are decoded from memory.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/db/container.h"
#include "controls/decode_px.h"
#include "controls/sealed_picture.h"
#include "controls/theme_colors.h"
#include "controls/type.h"
#include "desktop/sealed_format.h"
#include "desktop/sealed_io.h"
#include "runtime/files.h"
#include "runtime/secure.h"
#include "ui/basic.h"
#include "ui/gallery/gallery_main.h"
#include "ui/images.h"
#include "ui/layout.h"
#include "ui/text.h"
#include "ui/text_view.h"
#include "vault/pictures.h"

namespace {

using namespace velmo;
using namespace velmo::ui;

constexpr const char* kPageName = "sealed-pictures";
constexpr const char* kPageTitle = "Sealed pictures";

// One picture of the page: how it is drawn and stored.
struct Fixture {
  const char* label;
  const char* file;    // in the everyday media folder
  const char* format;  // GdkPixbuf's saver
  int width, height;
  double hue;  // of its gradient
};

constexpr Fixture kFixtures[] = {
    {"Harbour at dawn, a JPEG picture", "gallery_harbour.jpg", "jpeg", 640, 480, 0.58},
    {"Green field, a PNG picture", "gallery_field.png", "png", 480, 480, 0.33},
    {"Tall lantern, a JPEG picture", "gallery_lantern.jpg", "jpeg", 360, 640, 0.08},
    {"Night window, a PNG picture", "gallery_window.png", "png", 640, 360, 0.75},
};

// The page's boxes, in logical pixels.
struct PageMetrics {
  static constexpr double pad = 32, gap = 24, box = 260, title = 22, label = 12.5, labelGap = 8;
  static constexpr int decodeWidth = 520;
};

void hsv(double h, double s, double v, double& r, double& g, double& b) {
  const double i = std::floor(h * 6), f = h * 6 - i, p = v * (1 - s), q = v * (1 - f * s), t = v * (1 - (1 - f) * s);
  switch (static_cast<int>(i) % 6) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
  }
}

// The picture's encoded bytes, made in memory: a gradient with a disc and a band.
std::vector<std::uint8_t> encode(const Fixture& f) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, f.width, f.height);
  cairo_t* cr = cairo_create(s);
  double r, g, b;
  cairo_pattern_t* grad = cairo_pattern_create_linear(0, 0, f.width, f.height);
  hsv(f.hue, 0.55, 0.95, r, g, b);
  cairo_pattern_add_color_stop_rgb(grad, 0, r, g, b);
  hsv(std::fmod(f.hue + 0.12, 1.0), 0.85, 0.45, r, g, b);
  cairo_pattern_add_color_stop_rgb(grad, 1, r, g, b);
  cairo_set_source(cr, grad);
  cairo_paint(cr);
  cairo_pattern_destroy(grad);
  hsv(std::fmod(f.hue + 0.5, 1.0), 0.6, 1.0, r, g, b);
  cairo_set_source_rgb(cr, r, g, b);
  cairo_arc(cr, f.width * 0.62, f.height * 0.38, std::min(f.width, f.height) * 0.2, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.8);
  cairo_rectangle(cr, 0, f.height * 0.72, f.width, f.height * 0.06);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(s);

  GdkPixbuf* pb = gdk_pixbuf_get_from_surface(s, 0, 0, f.width, f.height);
  cairo_surface_destroy(s);
  gchar* buf = nullptr;
  gsize n = 0;
  GError* err = nullptr;
  const bool jpeg = std::strcmp(f.format, "jpeg") == 0;
  const gboolean ok = jpeg ? gdk_pixbuf_save_to_buffer(pb, &buf, &n, f.format, &err, "quality", "90", nullptr)
                           : gdk_pixbuf_save_to_buffer(pb, &buf, &n, f.format, &err, nullptr);
  // The decoded pixels are the picture too: zeroed before they go.
  if (guchar* px = gdk_pixbuf_get_pixels(pb)) {
    rt::secureZero(px, gdk_pixbuf_get_byte_length(pb));
  }
  g_object_unref(pb);
  std::vector<std::uint8_t> out;
  if (ok && buf) out.assign(reinterpret_cast<std::uint8_t*>(buf), reinterpret_cast<std::uint8_t*>(buf) + n);
  if (buf) rt::secureZero(buf, n);
  g_free(buf);
  if (err) {
    std::fprintf(stderr, "velmo_desk_gallery: %s not encoded: %s\n", f.file, err->message);
    g_error_free(err);
  }
  return out;
}

std::string hexOf(const std::uint8_t* p, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

// The stored-picture views' links: pictures open, no blurs kept, the everyday
// container's files, no history copy.
class GalleryPictureLinks final : public controls::PictureLinks {
 public:
  rt::ValueNotifier<bool>& shut() override { return vault::picturesShut(); }
  std::optional<controls::PictureBlur> blurNow(const std::string&) override { return std::nullopt; }
  void makeBlurSoon(const std::string&) override {}
  void traceDecode(const std::string& path, const std::optional<std::string>& error) override {
    if (error) std::fprintf(stderr, "velmo_desk_gallery: %s did not decode: %s\n", path.c_str(), error->c_str());
  }
  std::optional<db::WremContainer> container() override { return db::WremContainer::everyday(); }
  bool coming(const std::string&) override { return false; }
  rt::Notifier& comingChanged() override { return coming_; }
  El arriving() override { return sizedBox(0, 0); }

 private:
  rt::Notifier coming_;
};

// Whether the page was built (only then does the program wait for its pictures).
bool gPageBuilt = false;

El picturesPage() {
  gPageBuilt = true;
  using controls::WremColors;
  using controls::WremType;
  using M = PageMetrics;
  std::vector<El> tiles;
  for (const Fixture& f : kFixtures) {
    const std::string stored = "media/" + std::string(f.file);
    SourcePtr image;
    if (auto at = controls::storedPicturePath(stored)) image = controls::mediaImage(*at, M::decodeWidth);
    El picture = make<controls::SealedPicture>({.path = stored, .image = std::move(image), .label = f.label});
    tiles.push_back(sizedBox(
        M::box, std::nullopt,
        Column({.mainAxisSize = MainAxisSize::min,
                .crossAxisAlignment = CrossAxisAlignment::stretch,
                .spacing = M::labelGap,
                .children = {sizedBox(std::nullopt, M::box, picture),
                             excludeSemantics(make<Text>(
                                 {.text = f.label,
                                  .style = WremType::sans({.color = WremColors::text2(), .size = M::label})}))}})));
  }
  return make<Container>(
      {.color = WremColors::surface(),
       .child = padding(EdgeInsets::all(M::pad),
                        Column({.crossAxisAlignment = CrossAxisAlignment::start,
                                .spacing = M::gap,
                                .children = {make<Text>({.text = kPageTitle,
                                                         .style = WremType::sans({.color = WremColors::text(),
                                                                                  .size = M::title,
                                                                                  .weight = FontWeight::semiBold})}),
                                             Row({.spacing = M::gap, .children = std::move(tiles)})}}))});
}

// The data folder's sealed layer: a common key and the everyday media key,
// both fresh for this run, installed as the process's file layer.
bool sealPictures(const std::string& data) {
  const std::string docs = data + "/docs", support = data + "/support", media = docs + "/media";
  try {
    for (const auto& p : {docs, support, media}) rt::plainFileSystem()->directory(p)->create(true);
    auto areas = std::make_shared<desktop::SealedAreas>(docs, std::nullopt, support);
    areas->setFiles(rt::randomSecret(32));
    areas->putKey("", rt::randomSecret(32));
    rt::setProcessFileSystem(std::make_shared<desktop::SealedIO>(areas, desktop::engineChunkCrypto()));
    db::setDocumentsDir(docs);
    for (const Fixture& f : kFixtures) {
      std::vector<std::uint8_t> bytes = encode(f);
      if (bytes.size() < 256) return false;
      const std::size_t mid = bytes.size() / 2;
      std::printf("sealed picture: %s | media/%s | %s\n", f.label, f.file, hexOf(bytes.data() + mid, 48).c_str());
      rt::file(media + "/" + f.file)->writeAsBytes(bytes, rt::FileMode::write, true);
      rt::secureZero(bytes.data(), bytes.size());
    }
    std::fflush(stdout);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velmo_desk_gallery: the pictures were not sealed: %s\n", e.what());
    return false;
  }
  return true;
}

// Ready once every picture of the page has decoded (at once without the page).
bool picturesReady() {
  if (!gPageBuilt) return true;
  return imageCache().pendingImages() == 0 && imageCache().entries() >= static_cast<std::int64_t>(std::size(kFixtures));
}

}  // namespace

int main(int argc, char** argv) {
  std::string data;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
      data = argv[++i];
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (data.empty()) {
    std::fprintf(stderr, "usage: velmo_desk_gallery --data DIR [the gallery's arguments]\n");
    return 64;
  }
  if (!sealPictures(data)) return 1;
  pictureCodec() = controls::mediaPictureCodec();
  controls::pictureLinks() = std::make_shared<GalleryPictureLinks>();
  vault::picturesShut().setValue(false);

  gallery::GalleryHost host;
  host.links.push_back({kPageName, kPageTitle, [] { return picturesPage(); }});
  host.ready = picturesReady;
  rest.push_back(nullptr);
  return gallery::galleryMain(static_cast<int>(rest.size()) - 1, rest.data(), host);
}
