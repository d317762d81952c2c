#pragma once
// Web links and place links of message texts: the first web link, a page's
// title read out of fetched HTML, the preview a sender attaches, the domain a
// link card shows, and "geo:" place links with their parsed places. The cache
// of both findings (WordLinks) is carried by every chat row model.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "messaging/wire/envelope.h"

namespace velmo::messaging {

// The most of a fetched page that is read for its title: the core's strict
// fetch hands over at most the first 512 KiB of a page.
inline constexpr std::size_t kPreviewPageMax = 512u << 10;
// Titles are at most this many UTF-16 units.
inline constexpr int kTitleUnits = 120;

// A map place: degrees within -90..90 and -180..180, the cleaned label, and the
// canonical "geo:" link of the place.
struct Place {
  double lat = 0;
  double lng = 0;
  std::optional<std::string> label;
  std::string uri;
  // "lat, lng", each with at most five decimals.
  std::string coords() const;
  bool operator==(const Place&) const = default;
};

// The first http or https link of a text, its tail trimmed and its scheme
// lower-cased; a link written inside a place link's label does not count.
std::optional<std::string> firstUrl(std::string_view text);
// A link candidate without its trailing punctuation (full stop, comma,
// semicolon, colon, !, ?, quotes; a ")" or "]" whose opening bracket is nowhere
// in the candidate).
std::string trimTail(std::string_view link);
// The title of an HTML page: og:title, then twitter:title, then the title
// element; entities unescaped, direction marks removed, white space folded,
// cut to 119 units and "…" when longer than 120. Reads at most kPreviewPageMax
// bytes, in one pass per kind of title (time linear in the page).
std::optional<std::string> titleFromHtml(std::string_view html);
// &amp; &quot; &#39; &#x27; &lt; &gt; &nbsp; replaced, in that order.
std::string unescapeHtml(std::string_view text);
// The preview a sender attaches: "url", "title" (white space folded, at most
// 120 UTF-16 units, no ellipsis), "by": "sender".
StringPairs senderPreview(std::string_view url, std::string_view title);
// The host a link card shows, without "www."; the trimmed link itself when it
// has no host.
std::string domainOf(std::string_view link);

// The place links of a text, as byte ranges [first, second) in order.
std::vector<std::pair<std::size_t, std::size_t>> geoSpans(std::string_view text);
// The first place link of a text that parses.
std::optional<Place> firstPlace(std::string_view text);
// One "geo:" link parsed (coordinates, "crs" and "u" parameters, "z" and "q").
std::optional<Place> parsePlace(std::string_view link);
// A place label cleaned: no direction marks or control characters, white space
// folded, none when empty, more than 80 code points cut to 79 and "…".
std::optional<std::string> cleanLabel(std::string_view label);
// A coordinate with at most five decimals, trailing zeros dropped, never "-0".
std::string shortCoordinate(double v);

// The web link and place of a row's text, found again only when the text
// changed since they were last found.
class WordLinks {
 public:
  virtual ~WordLinks() = default;
  const std::optional<std::string>& url();
  const std::optional<Place>& place();

 protected:
  // The row's current text, or none.
  virtual std::optional<std::string_view> linkText() const = 0;

 private:
  void read();
  bool read_ = false;
  std::optional<std::string> last_;
  std::optional<std::string> url_;
  std::optional<Place> place_;
};

}  // namespace velmo::messaging
