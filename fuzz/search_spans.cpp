// The lit spans of a search hit: a stored message text (a peer's words, any
// bytes and any length) and a typed query, with and without the snippet cut.
// The spans always put the shown text back together, a lit span is never
// empty, and the cut text stays within 140 characters and its two marks.
#include <cstdlib>

#include "app/db/search.h"
#include "fuzz/fuzz_kit.h"
#include "runtime/utf8.h"
#include "screens/search_model.h"

using namespace velmo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const bool cut = in.byte() & 1;
  const std::string query = in.part();
  const std::string text = in.rest();
  const auto spans = screens::litSpans(text, query, cut);
  std::string joined;
  for (const auto& s : spans) {
    if (s.lit && s.text.empty()) std::abort();
    joined += s.text;
  }
  const std::string clean = screens::shownText(text);
  if (!rt::isValidUtf8(joined)) std::abort();
  if (!cut && joined != clean) std::abort();
  if (cut) {
    const auto shown = db::snippet(clean, db::matchRanges(clean, query)).first;
    if (joined != shown) std::abort();
    if (rt::utf16Length(shown) > 142) std::abort();
  }
  return 0;
}

void velmo::fuzz::writeSeeds(const std::string& dir) {
  std::string words;
  while (words.size() < 250) words += "lorem ipsum ";
  writeSeed(dir, "middle", std::string(1, '\x01') + part("needle") + words + "needle" + words);
  writeSeed(dir, "folded", std::string(1, '\x00') + part("cafe") + "Caf\xC3\xA9 au lait, CAFE\xCC\x81");
  writeSeed(dir, "operators", std::string(1, '\x01') + part("a NEAR(b) \"c\" ^d e* -f") + "a b c d e f");
  writeSeed(dir, "broken_utf8", std::string(1, '\x00') + part("\xFF") + "x\xC3 \xFF\xFE y");
  writeSeed(dir, "wide", std::string(1, '\x01') + part("\xF0\x9F\x98\x80") + "\xF0\x9F\x98\x80 smile \xE4\xBD\xA0\xE5\xA5\xBD");
}
