// Web links, place links and page titles of message texts.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "messaging/chat/links.h"

using namespace velmo::messaging;

namespace {
std::string repeatLinkText(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}
}  // namespace

TEST(Links, FirstUrl) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {"none", "no link here", std::nullopt},
      {"the end of a sentence", "see https://a.example/x.", "https://a.example/x"},
      {"in parentheses", "(see https://a.example/x)", "https://a.example/x"},
      {"with its own parenthesis", "https://en.example/wiki/Foo_(bar)", "https://en.example/wiki/Foo_(bar)"},
      {"a capital scheme", "HTTPS://Example.COM/Path", "https://Example.COM/Path"},
      {"the first of two", "http://one.example two https://two.example", "http://one.example"},
      {"other schemes are no links", "ftp://x.example mailto:a@b", std::nullopt},
      {"punctuation and quotes trimmed", "\"https://q.example/?a=1\"!?", "https://q.example/?a=1"},
      {"a link inside a place label", "geo:1,2?q=1,2(see https://in.example)", std::nullopt},
      {"a link after a place link", "geo:1,2?q=1,2(label) https://out.example", "https://out.example"},
      {"a label with spaces holds the link", "geo:0,0?q=1,2(my https://in.example spot) x", std::nullopt},
      {"ends at an ideographic space", "https://a.example\u3000next", "https://a.example"},
  };
  for (const auto& c : cases) EXPECT_EQ(firstUrl(c.text), c.want) << c.what;
}

TEST(Links, TrimTail) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://a.example/x.", "https://a.example/x"},
      {"https://a.example/x),;:", "https://a.example/x"},
      {"https://a.example/(x)", "https://a.example/(x)"},
      {"https://a.example/x]", "https://a.example/x"},
      {"https://a.example/[x]'", "https://a.example/[x]"},
      {"https://a.example/x)]", "https://a.example/x"},
      {"...", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(trimTail(in), want) << in;
}

TEST(Links, DomainAndPreview) {
  EXPECT_EQ(domainOf("https://www.Example.org/a"), "example.org");
  EXPECT_EQ(domainOf("  https://user@news.example:8443/x?y "), "news.example");
  EXPECT_EQ(domainOf("  not a link "), "not a link");
  EXPECT_EQ(domainOf("mailto:a@b.example"), "mailto:a@b.example");

  const std::string long500 = repeatLinkText("t", 500);
  const auto pv = senderPreview("https://a.example", "  A \n\t title  " + long500);
  ASSERT_EQ(pv.size(), 3u);
  EXPECT_EQ(pv[0], (std::pair<std::string, std::string>{"url", "https://a.example"}));
  EXPECT_EQ(pv[1].first, "title");
  EXPECT_EQ(pv[1].second, "A title " + repeatLinkText("t", 112));  // 120 units, no ellipsis
  EXPECT_EQ(pv[2], (std::pair<std::string, std::string>{"by", "sender"}));
  // A cut never splits a character of two units: the 120th unit is dropped with its pair.
  const auto astral = senderPreview("u", repeatLinkText("x", 119) + "\U0001F600");
  EXPECT_EQ(astral[1].second, repeatLinkText("x", 119));
}

TEST(PageTitle, ReadsMetaTagsThenTheTitle) {
  struct Case {
    const char* what;
    std::string html;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {"og:title wins over the title", "<title>Plain</title><meta property=\"og:title\" content=\"Open Graph\">",
       "Open Graph"},
      {"name= and single quotes", "<META name='OG:TITLE' content='Shouty'>", "Shouty"},
      {"twitter:title next", "<meta name=\"twitter:title\" content=\"Bird\"><title>T</title>", "Bird"},
      {"the title element last", "<head><title lang=\"en\">  Hello\n  world </title>", "Hello world"},
      {"content before property is not found", "<meta content=\"Early\" property=\"og:title\"><title>T</title>", "T"},
      {"a meta without content falls through", "<meta property=\"og:title\"><title>T</title>", "T"},
      {"entities, doubly escaped ones too", "<title>Tom &amp; Jerry &amp;lt;3 &#39;n&#x27; &quot;x&quot;&nbsp;</title>",
       "Tom & Jerry <3 'n' \"x\""},
      {"direction marks removed", "<title>\u202Eevil\u202C name</title>", "evil name"},
      {"an empty title is none", "<title> </title>", std::nullopt},
      {"an empty element then a real one", "<title></title><title>Second</title>", "Second"},
      {"no title at all", "<html><body>hi</body></html>", std::nullopt},
      {"an unclosed meta before a title", "<title>Kept</title><meta property=\"og:title\" content=\"", "Kept"},
      {"an unclosed meta tag that still holds its value", "<meta property='og:title' content='Open", "Open"},
      {"the last content of the tag", "<meta property=\"og:title\" content=\"a\" content=\"b\">", "b"},
      {"a second meta tag after a failing one", "<meta name=x><meta property=\"og:title\" content=\"Two\">", "Two"},
  };
  for (const auto& c : cases) EXPECT_EQ(titleFromHtml(c.html), c.want) << c.what;
}

TEST(PageTitle, LongTitlesAndLongPages) {
  // 500 characters: 119 and an ellipsis.
  EXPECT_EQ(titleFromHtml("<title>" + repeatLinkText("a", 500) + "</title>"), repeatLinkText("a", 119) + "\u2026");
  EXPECT_EQ(titleFromHtml("<title>" + repeatLinkText("a", 120) + "</title>"), repeatLinkText("a", 120));
  // Only the head of a page that the strict fetch can hand over is read.
  const std::string pad = repeatLinkText("x", int(kPreviewPageMax));
  EXPECT_EQ(titleFromHtml(pad + "<title>Late</title>"), std::nullopt);
  EXPECT_EQ(titleFromHtml("<title>Early</title>" + pad), "Early");
  // Many "<meta" openings without a ">" (the page a quadratic scan would choke on).
  const std::string unclosed = "<meta " + repeatLinkText("<meta property=\"og:titl", 20000);
  EXPECT_EQ(titleFromHtml(unclosed + "<title>Still</title>"), "Still");
}

TEST(Places, ParsesGeoLinks) {
  struct Case {
    const char* what;
    std::string link;
    std::optional<Place> want;
  };
  const std::string label200 = repeatLinkText("b", 200);
  const std::string b79 = repeatLinkText("b", 79);
  const std::vector<Case> cases = {
      {"plain coordinates", "geo:48.8584,2.2945",
       Place{48.8584, 2.2945, std::nullopt, "geo:48.8584,2.2945?q=48.8584,2.2945"}},
      {"zero coordinates with q", "geo:0,0?q=-33.8568,151.2153(Opera House)",
       Place{-33.8568, 151.2153, "Opera House", "geo:-33.8568,151.2153?q=-33.8568,151.2153(Opera%20House)"}},
      {"zero coordinates with only a zoom", "geo:0,0?z=5", std::nullopt},
      {"zero coordinates, no query", "geo:0,0", Place{0, 0, std::nullopt, "geo:0,0?q=0,0"}},
      {"q does not move set coordinates", "geo:1,2?q=3,4(There)", Place{1, 2, "There", "geo:1,2?q=1,2(There)"}},
      {"a kept zoom", "GEO:1,2?z=21", Place{1, 2, std::nullopt, "geo:1,2?z=21&q=1,2"}},
      {"zoom 0 dropped", "geo:1,2?z=0", Place{1, 2, std::nullopt, "geo:1,2?q=1,2"}},
      {"zoom 22 dropped", "geo:1,2?z=22", Place{1, 2, std::nullopt, "geo:1,2?q=1,2"}},
      {"zoom with two decimals dropped", "geo:1,2?z=1.25", Place{1, 2, std::nullopt, "geo:1,2?q=1,2"}},
      {"latitude 91", "geo:91,0", std::nullopt},
      {"latitude -90, longitude 180", "geo:-90,180", Place{-90, 180, std::nullopt, "geo:-90,180?q=-90,180"}},
      {"longitude 181", "geo:0,181", std::nullopt},
      {"a plus sign dropped", "geo:+1.5,-2", Place{1.5, -2, std::nullopt, "geo:1.5,-2?q=1.5,-2"}},
      {"an altitude", "geo:1,2,300", Place{1, 2, std::nullopt, "geo:1,2?q=1,2"}},
      {"crs wgs84 in any case", "geo:1,2;crs=WGS84;u=35", Place{1, 2, std::nullopt, "geo:1,2?q=1,2"}},
      {"another crs", "geo:1,2;crs=etrs89", std::nullopt},
      {"a negative u", "geo:1,2;u=-1", std::nullopt},
      {"a u that is no number", "geo:1,2;u=far", std::nullopt},
      {"an encoded label", "geo:0,0?q=1,2(Caf%C3%A9+du+Coin)",
       Place{1, 2, "Caf\u00E9 du Coin", "geo:1,2?q=1,2(Caf%C3%A9%20du%20Coin)"}},
      {"a bad escape keeps the text", "geo:0,0?q=1,2(100%+sure)",
       Place{1, 2, "100% sure", "geo:1,2?q=1,2(100%25%20sure)"}},
      {"a label of 200", "geo:0,0?q=1,2(" + label200 + ")",
       Place{1, 2, b79 + "\u2026", "geo:1,2?q=1,2(" + b79 + "%E2%80%A6)"}},
      {"a label of controls and marks is none", "geo:0,0?q=1,2(%0A%E2%80%8E)",
       Place{1, 2, std::nullopt, "geo:1,2?q=1,2"}},
      {"the later q wins", "geo:0,0?q=1,2(A)&q=3,4(B)", Place{3, 4, "B", "geo:3,4?q=3,4(B)"}},
      {"an unusable q with zero coordinates", "geo:0,0?q=somewhere", std::nullopt},
      {"not a geo link", "geox:1,2", std::nullopt},
      {"a path that does not read", "geo:1;2", std::nullopt},
      {"a link over 600 units", "geo:1,2;x=" + repeatLinkText("y", 600), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parsePlace(c.link), c.want) << c.what;
}

TEST(Places, SpansAndFirstPlace) {
  using Spans = std::vector<std::pair<std::size_t, std::size_t>>;
  EXPECT_EQ(geoSpans("at geo:1,2 and (geo:3,4) x"), (Spans{{3, 10}, {16, 24}}));
  EXPECT_EQ(geoSpans("nogeo:1,2 \u00ABgeo:1,2"), (Spans{{12, 19}}));  // glued to a word: none
  EXPECT_EQ(geoSpans("geo:1,2?q=1,2(a b c) tail"), (Spans{{0, 20}}));  // a label with spaces
  EXPECT_EQ(geoSpans("geo:1,2?q=1,2(a\nb)"), (Spans{{0, 15}}));        // not past the line
  EXPECT_EQ(geoSpans("\u00E9 GEO:1,2"), (Spans{{3, 10}}));              // byte offsets

  EXPECT_EQ(firstPlace("meet at geo:0,0?z=3 or geo:1,2."), (Place{1, 2, std::nullopt, "geo:1,2?q=1,2"}));
  EXPECT_EQ(firstPlace("(geo:1,2?q=1,2(Park Gate))"), (Place{1, 2, "Park Gate", "geo:1,2?q=1,2(Park%20Gate)"}));
  EXPECT_EQ(firstPlace("no place"), std::nullopt);
}

TEST(Places, ShortCoordinates) {
  const std::vector<std::pair<double, std::string>> cases = {
      {12.3, "12.3"}, {-0.000001, "0"}, {10, "10"}, {1.234567, "1.23457"}, {-45.5, "-45.5"}, {0, "0"}};
  for (const auto& [v, want] : cases) EXPECT_EQ(shortCoordinate(v), want) << v;
  EXPECT_EQ((Place{48.85837, 2.29448, std::nullopt, ""}).coords(), "48.85837, 2.29448");
}

namespace {
struct LinkRowForTest : WordLinks {
  std::optional<std::string> text;
  std::optional<std::string_view> linkText() const override {
    if (!text) return std::nullopt;
    return std::string_view(*text);
  }
};
}  // namespace

TEST(Places, WordLinksFollowTheRowText) {
  LinkRowForTest row;
  EXPECT_EQ(row.url(), std::nullopt);
  row.text = "see https://a.example at geo:1,2";
  EXPECT_EQ(row.url(), "https://a.example");
  ASSERT_TRUE(row.place());
  EXPECT_EQ(row.place()->lat, 1);
  row.text = "edited: https://b.example";
  EXPECT_EQ(row.url(), "https://b.example");
  EXPECT_EQ(row.place(), std::nullopt);
  row.text.reset();
  EXPECT_EQ(row.url(), std::nullopt);
}
