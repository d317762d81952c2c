// Stored pictures on screen: the size rules (photo boxes, decode widths, the
// wallpaper decode side), the layout boxes' natural sizes, and headless frames
// of SealedPicture on virtual time: placeholders, fades, the cache, the app
// lock holding the layout while nothing is drawn, a history file arriving, a
// damaged file, a path from outside the container, and PhotoShape learning an
// aspect. Pictures of every kind are made here by the outside encoders and
// decoded by the media layer's decoder, installed as the toolkit's codec.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <atomic>

#include "app/db/container.h"
#include "controls/decode_px.h"
#include "controls/photo_shape.h"
#include "controls/sealed_picture.h"
#include "controls/wall_images.h"
#include "media/clean_copies.h"
#include "media/picture_decode.h"
#include "runtime/clock.h"
#include "runtime/loop.h"
#include "ui/basic.h"
#include "ui/gestures.h"
#include "ui/headless.h"
#include "ui/layout.h"
#include "vault/pictures.h"

namespace sealed_picture_test {

using namespace velmo;
using namespace velmo::controls;
using namespace velmo::ui;
using namespace std::chrono_literals;

// While set, decodes wait on their workers (a decode still under way).
std::atomic<bool> gHoldDecodes{false};

// The program's codec, whose decodes can be held on their workers.
PictureCodec mediaCodec() {
  PictureCodec c = mediaPictureCodec();
  c.decode = [inner = c.decode](const std::uint8_t* b, std::size_t n,
                                const PictureCodec::Fit& fit) -> std::optional<DecodedPixels> {
    while (gHoldDecodes) std::this_thread::sleep_for(1ms);
    return inner(b, n, fit);
  };
  return c;
}

class TestScreens final : public vault::PictureScreens {
 public:
  vault::PictureCache* cache() override { return &cache_; }
  void forgetVideoFrames() override {}
  void stopBlurs() override {}
  void forgetBlurs() override {}
  void afterNextFrame(std::function<void()> work) override { rt::post(std::move(work)); }

 private:
  ToolkitPictureCache cache_;
};

class FakeLinks final : public PictureLinks {
 public:
  rt::ValueNotifier<bool>& shut() override { return vault::picturesShut(); }
  std::optional<PictureBlur> blurNow(const std::string& path) override {
    if (vault::picturesShut().value()) return std::nullopt;
    auto it = blurs.find(path);
    if (it == blurs.end()) return std::nullopt;
    return it->second;
  }
  void makeBlurSoon(const std::string& path) override { asked.push_back(path); }
  void traceDecode(const std::string& path, const std::optional<std::string>& error) override {
    if (error) failures.push_back(path + ": " + *error);
    media::traceDecode(path, error);
  }
  std::optional<db::WremContainer> container() override { return db::WremContainer::everyday(); }
  bool coming(const std::string& path) override { return comingSet.contains(path); }
  rt::Notifier& comingChanged() override { return comingNote; }
  El arriving() override { return coloredBox(Color(0xFFFF00FF)); }

  std::map<std::string, PictureBlur> blurs;
  std::vector<std::string> asked, failures;
  std::set<std::string> comingSet;
  rt::Notifier comingNote;
};

constexpr Color kWhite{0xFFFFFFFF};
constexpr Color kBlurBlue{0xFF2040C0};

bool greenish(Color c) { return c.green() > 0xB0 && c.red() < 90 && c.blue() < 110; }
// Between the blue placeholder and the green picture.
bool between(Color c) { return c.green() > 0x50 && c.green() < 0xB0 && c.blue() > 0x48 && c.blue() < 0xB0; }
bool blueish(Color c) { return c.blue() > 150 && c.green() < 100; }

class StoredPictures : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/velmo-pictures-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    docs = tmpl;
    db::setDocumentsDir(docs);
    media = docs + "/media" + db::WremContainer::everyday().folderSuffix();
    std::filesystem::create_directories(media);
    pictureCodec() = mediaCodec();
    links = std::make_shared<FakeLinks>();
    saved = pictureLinks();
    pictureLinks() = links;
    screens = std::make_shared<TestScreens>();
    vault::picturesShut().setValue(false);
    imageCache().clear();
    imageCache().clearLiveImages();
    imageCache().setMaxBytes(ImageCache::kDefaultMaxBytes);
  }
  void TearDown() override {
    settle();
    if (vault::picturesShut().value()) vault::openPictures(*screens);
    imageCache().clear();
    imageCache().clearLiveImages();
    WallImages::clear();
    pictureLinks() = saved;
    pictureCodec() = {};
    std::filesystem::remove_all(docs);
  }
  bool run(const std::string& cmd) {
    return std::system(("cd '" + media + "' && ( " + cmd + " ) >/dev/null 2>&1").c_str()) == 0;
  }
  static void settle() {
    rt::pumpUntil([] { return imageCache().pendingImages() == 0; }, 20s);
    rt::drainPosted();
  }
  // A blue placeholder of a w x h picture.
  PictureBlur blueBlur(int w, int h) {
    auto mesh = std::make_shared<BlurMesh>();
    mesh->width = w;
    mesh->height = h;
    mesh->colors.assign(4, kBlurBlue.argb);
    return {w, h, mesh};
  }
  rt::ScopedVirtualClock clock;
  std::string docs, media;
  std::shared_ptr<FakeLinks> links;
  std::shared_ptr<PictureLinks> saved;
  std::shared_ptr<TestScreens> screens;
};

// ---- the size rules ------------------------------------------------------------------------------------

TEST(PictureSizes, PhotoWidthsAndDecodeWidths) {
  EXPECT_DOUBLE_EQ(photoMaxWidthFor(400), 312);
  EXPECT_DOUBLE_EQ(photoMaxWidthFor(800), 420);
  EXPECT_EQ(decodePxAt(60, 2.5), 150);
  EXPECT_EQ(decodePxAt(44, 1.25), 55);
  EXPECT_EQ(decodePxAt(240, 1.5), 360);
  EXPECT_EQ(decodePxAt(10.1, 1), 11);
  EXPECT_EQ(screenPxAt(400, 2, 0.78), 624);
}

TEST(PictureSizes, PhotoBoxes) {
  struct Case {
    double aspect, maxW, maxH, w, h;
  };
  const double nan = std::nan(""), inf = INFINITY;
  for (const Case& c : std::vector<Case>{
           {2, 300, 360, 300, 150},
           {0.5, 300, 360, 180, 360},
           {10, 300, 360, 300, 96},        // the least height
           {0.05, 300, 360, 140, 360},     // the least width
           {1, 312, 360, 312, 312},
           {0.1, 312, 360, 140, 360},
           {0.05, 100, 360, 100, 360},     // a maximum width of 100 is the least width
           {0, 300, 360, 300, 225},        // not a usable aspect: 4 / 3
           {-2, 300, 360, 300, 225},
           {nan, 300, 360, 300, 225},
           {inf, 300, 360, 300, 225},
       }) {
    const Size s = photoBoxSize(c.aspect, c.maxW, c.maxH);
    EXPECT_NEAR(s.width, c.w, 1e-9) << c.aspect << " in " << c.maxW;
    EXPECT_NEAR(s.height, c.h, 1e-9) << c.aspect << " in " << c.maxW;
  }
}

TEST(PictureSizes, TheWallpaperDecodeSideCoversTheScreen) {
  struct Case {
    Size photo;
    MemoryImage::Side side;
    int px;
  };
  const Size screen{1080, 2400};
  for (const Case& c : std::vector<Case>{
           {{4000, 3000}, MemoryImage::Side::height, 2400},
           {{1000, 3000}, MemoryImage::Side::width, 1000},
           {{540, 1200}, MemoryImage::Side::width, 540},   // the screen's proportions: the width
           {{2160, 4800}, MemoryImage::Side::width, 1080},
           {{800, 600}, MemoryImage::Side::height, 600},   // never enlarged
       }) {
    const WallDecode d = wallDecodeOf(c.photo, screen);
    EXPECT_EQ(d.side, c.side) << c.photo.width << "x" << c.photo.height;
    EXPECT_EQ(d.px, c.px) << c.photo.width << "x" << c.photo.height;
  }
}

TEST(PictureSizes, WallImagesAnswerTheSameSourceForEqualBytesAndKeepOnlyRecentWallpapers) {
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
  auto equal = std::make_shared<const std::vector<std::uint8_t>>(*bytes);
  auto other = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 4});
  const Size photo{4000, 3000}, screen{1080, 2400};
  auto a = WallImages::of("c|1", bytes, photo, screen);
  EXPECT_EQ(WallImages::of("c|1", bytes, photo, screen), a);
  EXPECT_EQ(WallImages::of("c|1", equal, photo, screen), a) << "equal bytes in another list";
  auto b = WallImages::of("c|1", other, photo, screen);
  EXPECT_NE(b, a);
  // Many chats with photo wallpapers: only the most recent few keep theirs.
  for (int i = 0; i < 10; ++i) WallImages::of("c|" + std::to_string(100 + i), bytes, photo, screen);
  EXPECT_EQ(WallImages::size(), kWallsKept);
  EXPECT_NE(WallImages::of("c|1", other, photo, screen), b) << "the first chat's went";
  WallImages::clear();
  EXPECT_EQ(WallImages::size(), 0u);
}

// ---- the boxes' natural sizes ---------------------------------------------------------------------------

TEST(PictureBoxes, NaturalSizesAreAnsweredWithoutPainting) {
  // A shaped picture whose placeholder says 4000 x 3000 with a cap of 460.
  GlobalKey shaped, held, led, shape;
  HeadlessHost host({600, 800});
  const double w = std::min(4000.0, 460.0);
  auto column = [&](bool hold) {
    return Column({.crossAxisAlignment = CrossAxisAlignment::start,
                   .children = {
                       make<ShapedBox>(shaped, {Size{w, 3000 * w / 4000}, nullptr}),
                       make<HeldSize>(held, {hold, hold ? sizedBox(0, 0) : sizedBox(120, 80)}),
                       make<PhotoShapeBox>(shape, {2, 300, 360, nullptr}),
                   }});
  };
  host.setRoot(column(false));
  host.frame();
  auto* s = static_cast<RenderShaped*>(shaped.currentRenderObject());
  EXPECT_EQ(s->size(), Size(460, 345));
  EXPECT_DOUBLE_EQ(s->maxIntrinsicWidth(INFINITY), 460);
  EXPECT_DOUBLE_EQ(s->maxIntrinsicWidth(69), 92);
  EXPECT_DOUBLE_EQ(s->minIntrinsicHeight(92), 69);
  EXPECT_EQ(s->dryLayout(BoxConstraints::loose({230, 1000})), Size(230, 172.5));

  auto* r = static_cast<RenderShape*>(shape.currentRenderObject());
  EXPECT_EQ(r->size(), Size(300, 150));
  EXPECT_DOUBLE_EQ(r->maxIntrinsicHeight(200), 100);
  EXPECT_DOUBLE_EQ(r->maxIntrinsicWidth(100), 200);  // aspect 2 under a height of 100
  auto* h = static_cast<RenderHeld*>(held.currentRenderObject());
  EXPECT_EQ(h->size(), Size(120, 80));
  EXPECT_DOUBLE_EQ(h->maxIntrinsicWidth(INFINITY), 120);

  // Held: the child is gone, the box keeps its size and answers it.
  host.setRoot(column(true));
  host.frame();
  EXPECT_EQ(h->size(), Size(120, 80));
  EXPECT_DOUBLE_EQ(h->minIntrinsicWidth(INFINITY), 120);
  EXPECT_DOUBLE_EQ(h->maxIntrinsicHeight(INFINITY), 80);
  EXPECT_EQ(h->dryLayout(BoxConstraints::loose({100, 100})), Size(100, 80));
}

// A box whose smallest natural width (a word) is less than its largest (a line).
class WordsBox final : public RenderBox {
 protected:
  double computeMinIntrinsicWidth(double) override { return 100; }
  double computeMaxIntrinsicWidth(double) override { return 350; }
  double computeMinIntrinsicHeight(double w) override { return w < 350 ? 40 : 20; }
  double computeMaxIntrinsicHeight(double w) override { return w < 350 ? 40 : 20; }
};

TEST(PictureBoxes, ALedBoxGivesItsChildsSmallestWidthAsItsLargest) {
  WordsBox words;
  for (bool led : {true, false}) {
    RenderPhotoLed box(led);
    box.setChild(&words);
    EXPECT_EQ(box.maxIntrinsicWidth(INFINITY), led ? 100 : 350) << led;
    EXPECT_EQ(box.minIntrinsicWidth(INFINITY), 100) << led;
    EXPECT_EQ(box.maxIntrinsicHeight(100), 40) << led;
    EXPECT_EQ(box.minIntrinsicHeight(INFINITY), 20) << led;
    box.setChild(nullptr);
  }
}

TEST(PictureBoxes, AHeldBoxPaintsNothingAndTakesNoTapsButKeepsItsSize) {
  int taps = 0;
  GlobalKey key;
  HeadlessHost host({100, 100});
  auto page = [&](bool held) {
    return coloredBox(kWhite, align(Alignment::topStart,
                                    make<HeldSize>(key, {held, make<GestureDetector>({.onTap = [&] { ++taps; },
                                                                                      .child = sizedBox(60, 40, coloredBox(Color(0xFF000000)))})})));
  };
  host.setRoot(page(false));
  host.frame();
  host.tap({30, 20});
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(host.pixel(30, 20), Color(0xFF000000));
  host.setRoot(page(true));
  host.frame();
  host.tap({30, 20});
  EXPECT_EQ(taps, 1) << "no taps while held";
  EXPECT_EQ(host.pixel(30, 20), kWhite) << "nothing painted while held";
  EXPECT_EQ(host.rectOf(key)->width(), 60);
}

TEST(PictureBoxes, TheBoxesLayOutAgainOnlyOnARealChangeAndANotANumberIsOne) {
  GlobalKey shape, shaped;
  HeadlessHost host({400, 400});
  host.setRoot(Column({.children = {make<PhotoShapeBox>(shape, {2, 300, 360, nullptr}),
                                    make<ShapedBox>(shaped, {Size{40, 30}, nullptr})}}));
  host.frame();
  auto* r = static_cast<RenderShape*>(shape.currentRenderObject());
  auto* n = static_cast<RenderShaped*>(shaped.currentRenderObject());
  r->set(2, 300, 360);
  n->set({40, 30});
  EXPECT_FALSE(r->needsLayout());
  EXPECT_FALSE(n->needsLayout());
  r->set(std::nan(""), 300, 360);
  host.frame();
  r->set(std::nan(""), 300, 360);
  EXPECT_TRUE(r->needsLayout()) << "a not-a-number always counts as a change";
  host.frame();
  EXPECT_EQ(r->size(), Size(300, 225));
  n->set({40, 31});
  EXPECT_TRUE(n->needsLayout());
}

// ---- headless frames ------------------------------------------------------------------------------------

struct Kind {
  std::string name, make;
};

TEST_F(StoredPictures, EveryKindShowsItsPlaceholderThenFadesInAndComesAtOnceFromTheCache) {
  ASSERT_TRUE(run("convert -size 64x48 xc:'#20C040' p.png")) << "ImageMagick";
  const std::vector<Kind> kinds = {
      {"p.jpg", "convert p.png ppm:- | cjpeg -quality 95 > p.jpg"},
      {"p.png", "true"},
      {"p.webp", "cwebp -quiet -q 95 p.png -o p.webp"},
      {"p.heic", "heif-enc -q 90 p.jpg -o p.heic"},
      {"p.avif", "heif-enc -A -q 90 p.jpg -o p.avif"},
      {"p.gif", "convert p.png p.gif"},
  };
  std::vector<std::string> paths;
  for (auto& k : kinds) {
    ASSERT_TRUE(run(k.make)) << k.name;
    const std::string stored = "media/" + k.name;
    paths.push_back(stored);
    links->blurs[stored] = blueBlur(64, 48);
  }
  std::vector<GlobalKey> keys(paths.size());
  auto page = [&] {
    std::vector<El> kids;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      kids.push_back(padding(EdgeInsets::all(4),
                             make<ConstrainedBox>(keys[i], {BoxConstraints::tightFor(96, 72),
                                                            make<SealedPicture>({
                                                                .path = paths[i],
                                                                .image = mediaImage(*storedPicturePath(paths[i]), 96),
                                                                .label = "Photo " + std::to_string(i + 1),
                                                            })})));
    }
    return coloredBox(kWhite, align(Alignment::topStart, Column({.children = std::move(kids)})));
  };
  auto centre = [&](HeadlessHost& host, std::size_t i) {
    const Rect r = *host.rectOf(keys[i]);
    return host.pixel(r.left + r.width() / 2, r.top + r.height() / 2);
  };

  {
    HeadlessHost host({104, 480});
    host.setRoot(page());
    host.frame();
    for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_TRUE(blueish(centre(host, i))) << paths[i];
    settle();
    host.advance(100);
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const Color c = centre(host, i);
      EXPECT_TRUE(between(c)) << paths[i] << " is half way " << c.hex();
    }
    host.advance(250);
    for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_TRUE(greenish(centre(host, i))) << paths[i] << centre(host, i).hex();
    EXPECT_TRUE(links->failures.empty()) << links->failures.front();
  }
  const auto decodes = imageCache().decodesStarted();
  {
    HeadlessHost host({104, 480});
    host.setRoot(page());
    host.frame();
    for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_TRUE(greenish(centre(host, i))) << "at once: " << paths[i];
    EXPECT_EQ(imageCache().decodesStarted(), decodes);
  }
}

TEST_F(StoredPictures, ShutPicturesDrawNothingMoveNothingAndKeepNoBytesUntilOpened) {
  ASSERT_TRUE(run("convert -size 64x48 xc:'#20C040' a.png && convert -size 48x64 xc:'#20C040' b.png"));
  const std::vector<std::string> paths = {"media/a.png", "media/b.png"};
  std::vector<GlobalKey> keys(2);
  auto page = [&] {
    std::vector<El> kids;
    for (std::size_t i = 0; i < 2; ++i) {
      kids.push_back(make<SealedPicture>(keys[i], {.path = paths[i],
                                                   .image = mediaImage(*storedPicturePath(paths[i]), 96),
                                                   .shaped = true,
                                                   .onError = [](BuildContext&, const std::string&) {
                                                     return coloredBox(Color(0xFFFF0000));
                                                   }}));
    }
    kids.push_back(sizedBox(50, 10));
    return coloredBox(kWhite, align(Alignment::topStart, Column({.children = std::move(kids)})));
  };
  links->blurs[paths[0]] = blueBlur(64, 48);
  links->blurs[paths[1]] = blueBlur(48, 64);
  HeadlessHost host({120, 200});
  host.setRoot(page());
  host.frame();
  settle();
  host.advance(300);
  const Rect a = *host.rectOf(keys[0]), b = *host.rectOf(keys[1]);
  EXPECT_EQ(a.width(), 64);
  EXPECT_EQ(a.height(), 48);
  EXPECT_EQ(b.height(), 64);
  EXPECT_TRUE(greenish(host.pixel(a.left + 32, a.top + 24)));
  EXPECT_GT(imageCache().bytes(), 0);

  vault::shutPictures(screens);
  host.frame();
  rt::drainPosted();
  EXPECT_EQ(*host.rectOf(keys[0]), a) << "the layout stays";
  EXPECT_EQ(*host.rectOf(keys[1]), b);
  EXPECT_EQ(host.pixel(a.left + 32, a.top + 24), kWhite);
  EXPECT_EQ(host.pixel(b.left + 24, b.top + 32), kWhite);
  EXPECT_EQ(imageCache().bytes(), 0);
  EXPECT_TRUE(vault::picturesGone(*screens));
  EXPECT_EQ(imageCache().maxBytes(), 0);

  vault::openPictures(*screens);
  host.frame();
  EXPECT_TRUE(blueish(host.pixel(a.left + 32, a.top + 24))) << "the placeholder first";
  settle();
  host.advance(300);
  EXPECT_TRUE(greenish(host.pixel(a.left + 32, a.top + 24)));
  EXPECT_EQ(imageCache().maxBytes(), ImageCache::kDefaultMaxBytes);
}

TEST_F(StoredPictures, AnArrivingHistoryFileShowsTheArrivalAndDecodesAgainWhenItLands) {
  ASSERT_TRUE(run("convert -size 40x40 xc:'#20C040' h.png"));
  const std::string path = "media/h.png";
  const std::string full = *storedPicturePath(path);
  auto page = [&] {
    return coloredBox(kWhite, align(Alignment::topStart,
                                    sizedBox(40, 40, make<SealedPicture>({.path = path, .image = mediaImage(full, 40)}))));
  };
  HeadlessHost host({40, 40});
  host.setRoot(page());
  host.frame();
  settle();
  host.advance(300);
  EXPECT_TRUE(greenish(host.pixel(20, 20)));
  const auto decodes = imageCache().decodesStarted();

  links->comingSet.insert(path);
  links->comingNote.notifyListeners();
  host.frame();
  EXPECT_EQ(host.pixel(20, 20), Color(0xFFFF00FF)) << "the arriving placeholder";

  links->comingSet.clear();
  links->comingNote.notifyListeners();
  host.frame();
  EXPECT_EQ(imageCache().decodesStarted(), decodes + 1) << "the stale entry went and the file decodes again";
  settle();
  host.advance(300);
  EXPECT_TRUE(greenish(host.pixel(20, 20)));
}

TEST_F(StoredPictures, ADamagedFileOrAPathOutsideTheContainerShowsTheErrorView) {
  {
    std::ofstream(media + "/bad.jpg") << "\xFF\xD8\xFF not really a picture";
  }
  const std::string outside = docs + "/elsewhere.png";
  ASSERT_TRUE(run("convert -size 40x40 xc:'#20C040' '" + outside + "'"));
  auto error = [](BuildContext&, const std::string&) { return coloredBox(Color(0xFFFF0000)); };
  auto page = [&] {
    return coloredBox(kWhite,
                      align(Alignment::topStart,
                            Row({.children = {
                                     sizedBox(40, 40, make<SealedPicture>({.path = "media/bad.jpg",
                                                                           .image = mediaImage(media + "/bad.jpg", 40),
                                                                           .onError = error,
                                                                           .frame = [](El e) { return padding(EdgeInsets::all(0), e); }})),
                                     sizedBox(40, 40, make<SealedPicture>({.path = outside,
                                                                           .image = mediaImage(outside, 40),
                                                                           .onError = error})),
                                     sizedBox(40, 40, make<SealedPicture>({.path = "media/../../elsewhere.png",
                                                                           .image = mediaImage(outside, 40),
                                                                           .onError = error})),
                                 }})));
  };
  // The desktop trace, on.
  std::vector<std::string> lines;
  media::mediaTraceSink() = [&](const std::string& line) { lines.push_back(line); };
  const auto decodes = imageCache().decodesStarted();
  HeadlessHost host({120, 40});
  host.setRoot(page());
  host.frame();
  EXPECT_EQ(imageCache().decodesStarted(), decodes + 1) << "only the file inside the container is read";
  EXPECT_EQ(host.pixel(60, 20), Color(0xFFFF0000));
  EXPECT_EQ(host.pixel(100, 20), Color(0xFFFF0000));
  settle();
  host.advance(100);
  host.advance(100);
  EXPECT_EQ(host.pixel(20, 20), Color(0xFFFF0000));
  ASSERT_EQ(links->failures.size(), 1u) << "told once";
  EXPECT_EQ(links->failures[0], media + "/bad.jpg: FormatError");
  // A rebuild tells the trace again; the trace writes the line once.
  host.setRoot(page());
  host.frame();
  settle();
  host.frame();
  media::mediaTraceSink() = nullptr;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "media decode failed jpeg FormatError"), 1) << lines.size();
}

TEST_F(StoredPictures, PhotoShapeLearnsTheAspectFromTheFirstFrameAndKeepsIt) {
  ASSERT_TRUE(run("convert -size 200x100 xc:'#20C040' wide.png && convert -size 100x200 xc:'#20C040' tall.png"));
  const std::string wide = "media/wide.png", tall = "media/tall.png";
  GlobalKey key;
  auto shape = [&](const std::string& path) {
    auto src = mediaImage(*storedPicturePath(path), 300);
    return align(Alignment::topStart,
                 make<PhotoShape>({.path = path,
                                   .image = src,
                                   .maxWidth = 300,
                                   .maxHeight = 360,
                                   .child = make<SealedPicture>(key, {.path = path, .image = src})}));
  };
  HeadlessHost host({400, 400});
  gHoldDecodes = true;
  host.setRoot(shape(wide));
  host.frame();
  EXPECT_EQ(host.rectOf(key)->height(), 225) << "4 / 3 until known";
  // Reused for another path while the first still decodes: the first's aspect is not taken.
  host.setRoot(shape(tall));
  host.frame();
  gHoldDecodes = false;
  settle();
  host.frame();
  EXPECT_FALSE(photoAspectOf(wide));
  ASSERT_TRUE(photoAspectOf(tall));
  EXPECT_DOUBLE_EQ(*photoAspectOf(tall), 0.5);
  EXPECT_EQ(*host.rectOf(key), Rect::fromLTWH(0, 0, 180, 360));

  HeadlessHost again({400, 400});
  again.setRoot(shape(tall));
  again.frame();
  EXPECT_EQ(*again.rectOf(key), Rect::fromLTWH(0, 0, 180, 360)) << "kept for the process";
}

}  // namespace sealed_picture_test
