// The room readers on any text a message or a peer may carry: a room link
// parses without throwing and, once read, is written and read back the same;
// every link found in free text starts with a link prefix, ends before white
// space or a direction mark and does not overlap the next; a room frame keeps
// nothing of the everyday identity and the frame place never fails.
#include <cstdlib>

#include "fuzz/fuzz_kit.h"
#include "groups/room_links.h"
#include "runtime/utf8.h"

using namespace velmo;
using namespace velmo::groups;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (auto link = RoomLink::parse(text)) {
    if (link->name.empty() || !looksLikeRoomKey(link->pub)) std::abort();
    if (RoomLink::parse(link->encode()) != link) std::abort();
  }
  std::size_t after = 0;
  for (const auto& m : velmoLinksIn(text)) {
    if (m.start < after || text.compare(m.start, m.text.size(), m.text) != 0) std::abort();
    if (!m.text.starts_with("velmo://room?") && !m.text.starts_with("velmo://share?")) std::abort();
    after = m.end();
    if (after < text.size()) {
      std::size_t i = after;
      const char32_t c = rt::nextCodePoint(text, i);
      if (!endsVelmoLink(c) && c > 0x20 && c != 0xA0 && c < 0x1680) std::abort();
    }
  }
  if (auto frame = roomFrame(text, std::string(64, 'a'), 3)) {
    const auto j = nlohmann::json::parse(frame->substr(7), nullptr, false);
    if (!j.is_object() || j.value("h", "") != std::string(64, 'a') || roomFramePlace(*frame).number != 3) std::abort();
    for (const char* key : {"o", "e", "p", "bg", "av", "rp", "cp"}) {
      if (j.contains(key)) std::abort();
    }
  }
  (void)roomFramePlace(text);
  (void)roomLinkName(text);
  return 0;
}

void velmo::fuzz::writeSeeds(const std::string& dir) {
  const std::string pub(64, 'a');
  const std::string fc(64, 'b');
  writeSeed(dir, "room_link", RoomLink{.id = "r1", .name = "Caf\u00E9 & co", .expiresAt = 1900000000000, .pub = pub,
                                       .fc = fc, .cap = 30}
                                  .encode());
  writeSeed(dir, "in_words", "join velmo://room?id=r1&exp=5&pub=" + pub + "&fc=" + fc + "\u200F now velmo://share?x");
  writeSeed(dir, "bad_escape", "velmo://room?id=r%zz&exp=5&pub=" + pub + "&fc=" + fc + "&n=%E2%80");
  writeSeed(dir, "frame", R"(wrem/1:{"h":"me","o":"x","e":"y","rn":2,"gc":{"t":"leave"},"t":"hi"})");
  writeSeed(dir, "name", "  a\u0007\u200D\U0001F600\u202E  b ");
}
