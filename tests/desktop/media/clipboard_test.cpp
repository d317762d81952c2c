// Clipboard pictures and files: the runner's answers and their checks, links
// that may come with a picture, PNG conversion, and the bitmap reader against
// well-formed, odd and hostile bitmaps.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "desktop/clipboard.h"
#include "runtime/channels.h"
#include "runtime/loop.h"

namespace velmo::desktop {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4, 0);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put16(Bytes& b, std::size_t at, std::uint16_t v) {
  if (b.size() < at + 2) b.resize(at + 2, 0);
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// A bitmap information header with what follows it, built field by field.
struct Dib {
  std::uint32_t headerSize = 40;
  std::int32_t width = 1;
  std::int32_t height = 1;
  std::uint16_t bits = 24;
  std::uint32_t compression = 0;
  std::uint32_t used = 0;
  std::array<std::uint32_t, 4> headerMasks{};  // at 40..55 when the header is long enough
  Bytes afterHeader;                             // masks after a short header, or repeated ones
  std::vector<std::uint32_t> table;              // 0x00RRGGBB
  std::vector<Bytes> rows;                       // stored rows, padded here to 4 bytes

  Bytes bytes() const {
    Bytes b(headerSize, 0);
    put32(b, 0, headerSize);
    put32(b, 4, static_cast<std::uint32_t>(width));
    put32(b, 8, static_cast<std::uint32_t>(height));
    put16(b, 12, 1);
    put16(b, 14, bits);
    put32(b, 16, compression);
    put32(b, 32, used);
    for (std::size_t i = 0; i < 4; ++i) {
      if (headerSize >= 44 + 4 * i && headerSize >= 52) put32(b, 40 + 4 * i, headerMasks[i]);
    }
    b.insert(b.end(), afterHeader.begin(), afterHeader.end());
    for (auto c : table) {
      b.push_back(static_cast<std::uint8_t>(c));
      b.push_back(static_cast<std::uint8_t>(c >> 8));
      b.push_back(static_cast<std::uint8_t>(c >> 16));
      b.push_back(0);
    }
    for (auto row : rows) {
      while (row.size() % 4) row.push_back(0);
      b.insert(b.end(), row.begin(), row.end());
    }
    return b;
  }
};

std::array<std::uint8_t, 4> px(const DibPixels& p, std::int64_t x, std::int64_t y) {
  const auto at = static_cast<std::size_t>((y * p.width + x) * 4);
  return {p.rgba[at], p.rgba[at + 1], p.rgba[at + 2], p.rgba[at + 3]};
}
using Px = std::array<std::uint8_t, 4>;

Bytes bgr(std::initializer_list<std::array<std::uint8_t, 3>> rgbs) {
  Bytes out;
  for (const auto& c : rgbs) {
    out.push_back(c[2]);
    out.push_back(c[1]);
    out.push_back(c[0]);
  }
  return out;
}

Dib rgb24(std::int32_t height) {
  Dib d;
  d.width = 3;
  d.height = height;
  d.bits = 24;
  d.rows = {bgr({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}), bgr({{10, 11, 12}, {13, 14, 15}, {16, 17, 18}})};
  return d;
}

TEST(Dib, TwentyFourBitRowsBottomUpAndTopDown) {
  auto up = dibToRgba(rgb24(2).bytes());
  ASSERT_TRUE(up);
  EXPECT_EQ(up->width, 3);
  EXPECT_EQ(up->height, 2);
  EXPECT_EQ(px(*up, 0, 0), (Px{10, 11, 12, 255}));  // the last stored row is the top one
  EXPECT_EQ(px(*up, 2, 1), (Px{7, 8, 9, 255}));
  auto down = dibToRgba(rgb24(-2).bytes());
  ASSERT_TRUE(down);
  EXPECT_EQ(px(*down, 0, 0), (Px{1, 2, 3, 255}));
  EXPECT_EQ(px(*down, 2, 1), (Px{16, 17, 18, 255}));
}

TEST(Dib, ThirtyTwoBitAlpha) {
  // Plain: the fourth byte is ignored.
  Dib plain;
  plain.width = 2;
  plain.bits = 32;
  plain.rows = {{30, 20, 10, 0, 3, 2, 1, 0}};
  auto p = dibToRgba(plain.bytes());
  ASSERT_TRUE(p);
  EXPECT_EQ(px(*p, 0, 0), (Px{10, 20, 30, 255}));
  EXPECT_EQ(px(*p, 1, 0), (Px{1, 2, 3, 255}));

  // Bit fields with alpha (masks after a 40-byte header): all alpha zero shows opaque.
  Dib fields;
  fields.width = 2;
  fields.bits = 32;
  fields.compression = 6;
  for (std::uint32_t m : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) put32(fields.afterHeader, fields.afterHeader.size(), m);
  fields.rows = {{30, 20, 10, 0, 3, 2, 1, 0}};
  auto opaque = dibToRgba(fields.bytes());
  ASSERT_TRUE(opaque);
  EXPECT_EQ(px(*opaque, 0, 0), (Px{10, 20, 30, 255}));
  EXPECT_EQ(px(*opaque, 1, 0), (Px{1, 2, 3, 255}));
  // Some alpha set: the alpha values stay as stored.
  fields.rows = {{30, 20, 10, 0, 3, 2, 1, 128}};
  auto kept = dibToRgba(fields.bytes());
  ASSERT_TRUE(kept);
  EXPECT_EQ(px(*kept, 0, 0), (Px{10, 20, 30, 0}));
  EXPECT_EQ(px(*kept, 1, 0), (Px{1, 2, 3, 128}));

  // A 56-byte header carries the masks itself; compression 3 reads its alpha mask there too.
  Dib v3;
  v3.headerSize = 56;
  v3.width = 1;
  v3.bits = 32;
  v3.compression = 3;
  v3.headerMasks = {0x000000FFu, 0x0000FF00u, 0x00FF0000u, 0xFF000000u};
  v3.rows = {{1, 2, 3, 200}};
  auto swapped = dibToRgba(v3.bytes());
  ASSERT_TRUE(swapped);
  EXPECT_EQ(px(*swapped, 0, 0), (Px{1, 2, 3, 200}));
}

TEST(Dib, SixteenBitChannels) {
  // Plain 16 bits read 5-5-5 with the top bit ignored.
  Dib d;
  d.width = 3;
  d.bits = 16;
  d.rows = {{0xFF, 0x7F, 0x00, 0x80, 0x1F, 0x00}};
  auto p = dibToRgba(d.bytes());
  ASSERT_TRUE(p);
  EXPECT_EQ(px(*p, 0, 0), (Px{255, 255, 255, 255}));
  EXPECT_EQ(px(*p, 1, 0), (Px{0, 0, 0, 255}));
  EXPECT_EQ(px(*p, 2, 0), (Px{0, 0, 255, 255}));

  // 5-6-5 bit fields: a 5-bit 31 gives 255 and a 5-bit 1 gives 8.
  Dib f;
  f.width = 2;
  f.bits = 16;
  f.compression = 3;
  for (std::uint32_t m : {0xF800u, 0x07E0u, 0x001Fu}) put32(f.afterHeader, f.afterHeader.size(), m);
  f.rows = {{0x1F, 0x00, 0x01, 0x08}};  // blue 31; red 1, blue 1
  auto q = dibToRgba(f.bytes());
  ASSERT_TRUE(q);
  EXPECT_EQ(px(*q, 0, 0), (Px{0, 0, 255, 255}));
  EXPECT_EQ(px(*q, 1, 0), (Px{8, 0, 8, 255}));
}

TEST(Dib, PaletteRules) {
  // 4 bits, colours used 0: a 16-entry table; the first pixel sits in the high bits.
  Dib d;
  d.width = 3;
  d.bits = 4;
  for (std::uint32_t i = 0; i < 16; ++i) d.table.push_back(i * 0x010101u);
  d.rows = {{0xC3, 0xF0}};
  auto p = dibToRgba(d.bytes());
  ASSERT_TRUE(p);
  EXPECT_EQ(px(*p, 0, 0), (Px{12, 12, 12, 255}));
  EXPECT_EQ(px(*p, 1, 0), (Px{3, 3, 3, 255}));
  EXPECT_EQ(px(*p, 2, 0), (Px{15, 15, 15, 255}));

  // Colours used 8: an index of 12 refuses the whole bitmap.
  Dib eight = d;
  eight.used = 8;
  eight.table.resize(8);
  EXPECT_FALSE(dibToRgba(eight.bytes()));
  eight.rows = {{0x17, 0x00}};
  EXPECT_TRUE(dibToRgba(eight.bytes()));

  // More entries than the bits allow is refused.
  Dib many = d;
  many.used = 17;
  many.table.resize(17);
  EXPECT_FALSE(dibToRgba(many.bytes()));

  // 1 bit: eight pixels a byte.
  Dib mono;
  mono.width = 9;
  mono.bits = 1;
  mono.table = {0x000000, 0xFFFFFF};
  mono.rows = {{0b10100000, 0b10000000}};
  auto m = dibToRgba(mono.bytes());
  ASSERT_TRUE(m);
  EXPECT_EQ(px(*m, 0, 0)[0], 255);
  EXPECT_EQ(px(*m, 1, 0)[0], 0);
  EXPECT_EQ(px(*m, 2, 0)[0], 255);
  EXPECT_EQ(px(*m, 8, 0)[0], 255);
}

TEST(Dib, MasksRepeatedAfterALongHeader) {
  Dib d;
  d.headerSize = 108;
  d.width = 1;
  d.bits = 32;
  d.compression = 3;
  d.headerMasks = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0};
  for (std::uint32_t m : {0x00FF0000u, 0x0000FF00u, 0x000000FFu}) put32(d.afterHeader, d.afterHeader.size(), m);
  d.rows = {{9, 8, 7, 0}};
  auto p = dibToRgba(d.bytes());
  ASSERT_TRUE(p);
  EXPECT_EQ(px(*p, 0, 0), (Px{7, 8, 9, 255}));  // read after the repeated masks, not from them
  // Without the repetition the pixels follow the header.
  d.afterHeader.clear();
  auto q = dibToRgba(d.bytes());
  ASSERT_TRUE(q);
  EXPECT_EQ(px(*q, 0, 0), (Px{7, 8, 9, 255}));
}

TEST(Dib, RefusedSizesAndFields) {
  auto refused = [](Dib d) { return !dibToRgba(d.bytes()).has_value(); };
  Dib ok = rgb24(2);
  ASSERT_FALSE(refused(ok));
  Dib w = ok;
  w.width = 65537;
  EXPECT_TRUE(refused(w));
  Dib area = ok;
  area.width = 8192;
  area.height = 4097;  // 65536 a side is allowed, but not this many pixels
  EXPECT_TRUE(refused(area));
  Dib tall = ok;
  tall.height = -65537;
  EXPECT_TRUE(refused(tall));
  Dib lowest = ok;
  lowest.height = INT32_MIN;
  EXPECT_TRUE(refused(lowest));
  for (std::int32_t bad : {0, -1, INT32_MIN}) {
    Dib x = ok;
    x.width = bad;
    EXPECT_TRUE(refused(x)) << bad;
  }
  Dib flat = ok;
  flat.height = 0;
  EXPECT_TRUE(refused(flat));
  Dib two = ok;
  two.bits = 2;
  EXPECT_TRUE(refused(two));
  Dib packed = ok;
  packed.compression = 1;
  EXPECT_TRUE(refused(packed));
  Dib fields24 = ok;
  fields24.compression = 3;
  EXPECT_TRUE(refused(fields24));
  Dib hugeTable = ok;
  hugeTable.used = 0xFFFFFFFFu;
  EXPECT_TRUE(refused(hugeTable));
  Dib shortMasks;
  shortMasks.bits = 32;
  shortMasks.compression = 6;
  shortMasks.afterHeader = Bytes(12, 0xFF);  // 16 needed
  EXPECT_TRUE(refused(shortMasks));

  // Header size checks, and pixels that do not fit in the data.
  auto bytes = ok.bytes();
  put32(bytes, 0, 39);
  EXPECT_FALSE(dibToRgba(bytes));
  put32(bytes, 0, static_cast<std::uint32_t>(bytes.size() + 1));
  EXPECT_FALSE(dibToRgba(bytes));
  put32(bytes, 0, 0xFFFFFFFFu);
  EXPECT_FALSE(dibToRgba(bytes));
  auto cut = ok.bytes();
  cut.pop_back();
  EXPECT_FALSE(dibToRgba(cut));
  EXPECT_FALSE(dibToRgba(Bytes(39, 0)));
  EXPECT_FALSE(dibToRgba(Bytes{}));
}

TEST(Dib, DamagedBitmapsNeverReadOutOfBounds) {
  // Random changes to well-formed bitmaps of every kind: each is read or
  // refused, and what is read has the size it claims.
  std::vector<Bytes> seeds;
  seeds.push_back(rgb24(2).bytes());
  Dib pal;
  pal.width = 5;
  pal.height = -3;
  pal.bits = 8;
  pal.used = 4;
  pal.table = {1, 2, 3, 4};
  pal.rows = {{0, 1, 2, 3, 0}, {1, 1, 1, 1, 1}, {3, 2, 1, 0, 3}};
  seeds.push_back(pal.bytes());
  Dib f;
  f.headerSize = 108;
  f.width = 2;
  f.height = 2;
  f.bits = 16;
  f.compression = 3;
  f.headerMasks = {0xF800u, 0x07E0u, 0x001Fu, 0};
  f.rows = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  seeds.push_back(f.bytes());
  std::mt19937 rng(20240611);
  for (int round = 0; round < 4000; ++round) {
    Bytes b = seeds[static_cast<std::size_t>(round) % seeds.size()];
    const int changes = 1 + static_cast<int>(rng() % 4);
    for (int c = 0; c < changes; ++c) {
      switch (rng() % 4) {
        case 0:
          b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
          break;
        case 1:
          if (b.size() >= 4) put32(b, (rng() % 14) * 4 % (b.size() - 3), static_cast<std::uint32_t>(rng()));
          break;
        case 2:
          b.resize(rng() % (b.size() + 1));
          if (b.empty()) b.push_back(0);
          break;
        default:
          put32(b, 32, static_cast<std::uint32_t>(rng() % 300));
          break;
      }
    }
    auto out = dibToRgba(b);
    if (out) {
      ASSERT_GT(out->width, 0);
      ASSERT_GT(out->height, 0);
      ASSERT_EQ(out->rgba.size(), static_cast<std::size_t>(out->width * out->height * 4));
    }
  }
}

// --- PNG ------------------------------------------------------------------------------------------

Px pngPixel(const Bytes& png, int x, int y) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr);
  gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader);
  Px out{};
  if (pb) {
    const int n = gdk_pixbuf_get_n_channels(pb);
    const guchar* p = gdk_pixbuf_read_pixels(pb) + y * gdk_pixbuf_get_rowstride(pb) + x * n;
    out = {p[0], p[1], p[2], static_cast<std::uint8_t>(n == 4 ? p[3] : 255)};
  }
  g_object_unref(loader);
  return out;
}

TEST(Png, OfBitmapsAndOtherFormats) {
  auto png = rt::waitFor(dibToPng(rgb24(2).bytes()));
  ASSERT_TRUE(png);
  EXPECT_TRUE(looksPng(*png));
  EXPECT_EQ(pngPixel(*png, 0, 0), (Px{10, 11, 12, 255}));
  EXPECT_EQ(pngPixel(*png, 2, 1), (Px{7, 8, 9, 255}));
  EXPECT_FALSE(rt::waitFor(dibToPng(Bytes(50, 0))));

  // A PNG stays as it is; a bitmap file is converted; noise is refused.
  EXPECT_EQ(pngOf(*png), *png);
  Bytes bmp = {'B', 'M'};
  const Bytes dib = rgb24(2).bytes();
  put32(bmp, 2, static_cast<std::uint32_t>(14 + dib.size()));
  put32(bmp, 10, 14 + 40);
  bmp.insert(bmp.end(), dib.begin(), dib.end());
  auto fromBmp = pngOf(bmp);
  ASSERT_TRUE(fromBmp);
  EXPECT_EQ(pngPixel(*fromBmp, 1, 0), (Px{13, 14, 15, 255}));
  EXPECT_FALSE(pngOf(Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_FALSE(pngOf(Bytes{}));
  // Too many pixels: a GIF whose screen is 8192 × 4097 around one pixel is refused.
  auto gif = [](std::uint16_t w, std::uint16_t h) {
    Bytes g = {'G', 'I', 'F', '8', '9', 'a'};
    put16(g, 6, w);
    put16(g, 8, h);
    g.insert(g.end(), {0x00, 0x00, 0x00});
    g.insert(g.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x80, 255, 0, 0, 0, 0, 255});
    g.insert(g.end(), {0x02, 0x02, 0x44, 0x01, 0x00, 0x3B});
    return g;
  };
  ASSERT_TRUE(pngOf(gif(4, 4)));
  EXPECT_FALSE(pngOf(gif(8192, 4097)));
  EXPECT_FALSE(looksPng(Bytes{137, 80, 78, 71, 13, 10, 26}));
}

TEST(LoneLink, OneHttpLinkAndNothingElse) {
  struct Case {
    std::string text;
    bool link;
  };
  const std::vector<Case> cases = {
      {"https://example.org/a.png", true},
      {"  http://example.org  \n", true},
      {"HTTPS://EXAMPLE.ORG/x?y=1#z", true},
      {"https://example.org/a b", false},
      {"look at this https://example.org", false},
      {"ftp://example.org/a.png", false},
      {"file:///home/me/a.png", false},
      {"https:///path-only", false},
      {"example.org", false},
      {"", false},
      {"   ", false},
      {"https://example.org/\xC2\xA0x", false},  // a no-break space inside
      {std::string("https://example.org/") + std::string(8200, 'a'), false},
      {"\xFF\xFE", false},
  };
  for (const auto& c : cases) EXPECT_EQ(loneLink(c.text), c.link) << c.text;
}

// --- The runner's answers --------------------------------------------------------------------------

class ClipChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::messenger().setAnswer("velmo/desktop", rt::MethodChannel::answerer([this](const codec::MethodCall& call) {
                                calls.push_back(call);
                                if (fail) throw rt::PlatformError("clip", std::string("no clipboard"));
                                return rt::ready(answer);
                              }));
  }
  void TearDown() override { rt::messenger().setAnswer("velmo/desktop", nullptr); }
  static codec::Value picture(const std::string& kind, Bytes bytes, codec::Value text = nullptr) {
    codec::Map m = codec::mapOf({{"kind", kind}, {"bytes", codec::Value(std::move(bytes))}});
    if (!text.isNull()) m.push_back({codec::Value("text"), text});
    return codec::Value(std::move(m));
  }

  codec::Value answer;
  bool fail = false;
  std::vector<codec::MethodCall> calls;
};

TEST_F(ClipChannel, CopiedFiles) {
  answer = codec::Value(codec::List{codec::Value("/home/me/a.txt"), codec::Value("/home/me/b c.png"), codec::Value(3)});
  EXPECT_EQ(rt::waitFor(clipboardFiles()), (std::vector<std::string>{"/home/me/a.txt", "/home/me/b c.png"}));
  EXPECT_EQ(calls.back().method, "clipFiles");
  answer = nullptr;
  EXPECT_TRUE(rt::waitFor(clipboardFiles()).empty());
  fail = true;
  EXPECT_TRUE(rt::waitFor(clipboardFiles()).empty());
  rt::messenger().setAnswer("velmo/desktop", nullptr);  // no runner: not implemented
  EXPECT_TRUE(rt::waitFor(clipboardFiles()).empty());
  EXPECT_FALSE(rt::waitFor(clipboardPicture()));
}

TEST_F(ClipChannel, CopiedPictures) {
  auto png = *pngOfRgba(DibPixels{1, 1, {1, 2, 3, 255}});
  answer = picture("png", png);
  EXPECT_EQ(rt::waitFor(clipboardPicture()), png);
  EXPECT_EQ(calls.back().method, "clipPicture");

  answer = picture("png", Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9});
  EXPECT_FALSE(rt::waitFor(clipboardPicture()));  // no PNG signature
  answer = picture("png", png, "two words");
  EXPECT_FALSE(rt::waitFor(clipboardPicture()));
  answer = picture("png", png, "https://example.org/cat.png");
  EXPECT_EQ(rt::waitFor(clipboardPicture()), png);
  answer = picture("png", png, codec::Value(7));
  EXPECT_FALSE(rt::waitFor(clipboardPicture()));
  answer = picture("gif", png);
  EXPECT_FALSE(rt::waitFor(clipboardPicture()));
  answer = picture("png", {});
  EXPECT_FALSE(rt::waitFor(clipboardPicture()));
  answer = codec::Value(codec::mapOf({{"kind", "png"}, {"bytes", "not bytes"}}));
  EXPECT_FALSE(rt::waitFor(clipboardPicture()));

  answer = picture("dib", rgb24(-2).bytes());
  auto fromDib = rt::waitFor(clipboardPicture());
  ASSERT_TRUE(fromDib);
  EXPECT_EQ(pngPixel(*fromDib, 0, 0), (Px{1, 2, 3, 255}));
  answer = picture("dib", Bytes(60, 0xEE));
  EXPECT_FALSE(rt::waitFor(clipboardPicture()));
  fail = true;
  EXPECT_FALSE(rt::waitFor(clipboardPicture()));
}

TEST_F(ClipChannel, CopyingAPicture) {
  auto png = *pngOfRgba(DibPixels{1, 1, {9, 9, 9, 255}});
  answer = true;
  EXPECT_TRUE(rt::waitFor(copyPicture(png)));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "setClipPicture");
  const auto* sent = calls[0].arguments.get("png");
  ASSERT_TRUE(sent && sent->asBytes());
  EXPECT_EQ(*sent->asBytes(), png);  // a PNG goes unchanged

  answer = nullptr;
  EXPECT_FALSE(rt::waitFor(copyPicture(png)));
  calls.clear();
  answer = true;
  EXPECT_FALSE(rt::waitFor(copyPicture(Bytes{1, 2, 3})));
  EXPECT_TRUE(calls.empty());  // nothing to put there
  fail = true;
  EXPECT_FALSE(rt::waitFor(copyPicture(png)));
}

}  // namespace
}  // namespace velmo::desktop
