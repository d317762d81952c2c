// The envelope reader on any text a peer may send: it never throws, a text
// without the prefix is a plain message, and a text it reads comes back the
// same through the writer. The padding of sealed and relay texts around it:
// removing the field gives back the unpadded text.
#include <cstdlib>

#include "fuzz/fuzz_kit.h"
#include "messaging/wire/envelope.h"
#include "messaging/wire/json_read.h"
#include "runtime/utf8.h"
#include "signal/padding.h"

using namespace velmo;
using namespace velmo::messaging;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const UnwrappedMessage m = unwrapMessage(text);
  if (!text.starts_with(kEnvelopePrefix)) {
    if (m.rawText != text || m.text != unmarked(text) || m.msgUid || m.writtenAt) std::abort();
  }
  // A text read from an envelope is valid UTF-8 without controls: the writer
  // carries it unchanged.
  if (text.starts_with(kEnvelopePrefix) && m.playsOpus) {
    if (!rt::isValidUtf8(m.text)) std::abort();
    const UnwrappedMessage again = unwrapMessage(wrapMessage(m.text, {.msgUid = m.msgUid, .writtenAt = 1}));
    if (again.text != m.text || again.msgUid != m.msgUid || again.writtenAt != 1) std::abort();
  }
  // The envelope's JSON reader takes what the general reader takes, as it reads it.
  // (The general reader stops at a NUL byte; this one reads to the end.)
  if (size < 4096 && text.find('\0') == std::string::npos) {
    const auto lib = nlohmann::json::parse(text, nullptr, false);
    const auto ours = readJson(text, 1 << 20);
    if (ours.has_value() != !lib.is_discarded()) std::abort();
    if (ours && (*ours != lib || ours->type() != lib.type())) std::abort();
  }
  const std::string bare = signal::unpad(text);
  if (signal::unpad(signal::padRumor(text)) != bare) std::abort();
  try {
    const std::string sealed = signal::padSeal(text);
    if (signal::unpad(sealed) != bare) std::abort();
    if (sealed.size() > signal::kLargestSealed && sealed != bare) std::abort();
  } catch (const signal::FrameTooLarge&) {
  }
  return 0;
}

void velmo::fuzz::writeSeeds(const std::string& dir) {
  writeSeed(dir, "plain", "hello");
  writeSeed(dir, "bare", wrapMessage("", {.writtenAt = 1}));
  writeSeed(dir, "message",
            wrapMessage("hi \u202Ethere", {.msgUid = "abcdefghij0123", .replyTo = "q",
                                           .sender = SenderInfo{"h", std::nullopt, "o", "x", 2}, .writtenAt = 5}));
  db::GroupControl ctl;
  ctl.kind = "add";
  ctl.members = std::vector<std::string>{"m1"};
  writeSeed(dir, "group", wrapMessage("g", {.groupControl = ctl, .groupId = "g1", .writtenAt = 5}));
  writeSeed(dir, "frames",
            wrapMessage("", {.edit = EditFrame{"u", "t"}, .intro = IntroFrame{"w", "", "x", {}, 3, "fc", "n"},
                             .need = NeedFrame{"m", {1, 2}}, .pin = PinFrame{"u", true},
                             .pollClose = PollCloseFrame{"p", nlohmann::json::parse(R"({"a":[0]})")},
                             .reaction = ReactionFrame{"u", "+"},
                             .vote = VoteFrame{"p", nlohmann::json::array({0}), 4}, .writtenAt = 5}));
  writeSeed(dir, "slice", signal::padSeal(wrapMessage("", {.chunkIndex = 0, .chunkTotal = 3, .fileB64 = "QUJD",
                                                           .mediaId = "m", .writtenAt = 5})));
  writeSeed(dir, "odd_values",
            R"(wrem/1:{"m":"x","pv":{"a":5,"b":null,"c":[1]},"rs":[1,null],"rp":[{"a":{}}],"w":1e300,"ci":-2.5,)"
            R"("vo":1.0,"al":{"id":"0123456789abcdef","n":2.0,"i":1},"gs":{"o":1,"e":0,"a":"0000000000001"}})");
  writeSeed(dir, "spoiled", R"(wrem/1:{"m":"x","in":{"h":5,"o":"","x":"k"}})");
  writeSeed(dir, "deep", "wrem/1:{\"pl\":" + std::string(300, '[') + std::string(300, ']') + "}");
  writeSeed(dir, "invalid_utf8", std::string("wrem/1:{\"m\":\"\xE2" "Af\"}") + std::string("\xE2" "Af\xff"));
}
