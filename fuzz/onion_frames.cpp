// Frames between onion services as the listener reads them from a stream: the
// magic, the kind, the length, the payload, further frames on the same stream,
// and streams of another service's magic. Whatever the inbox takes is a
// payload that may travel as a frame; every frame read is answered.
#include <unistd.h>

#include <cstdlib>

#include "fuzz/fuzz_kit.h"
#include "native/wrem/net/onion.h"

using namespace velmo::wrem::net;

namespace velmo::fuzz {
struct ServeTag {
  using type = void (OnionListener::*)(int);
  friend type get(ServeTag);
};
}  // namespace velmo::fuzz
template struct velmo::fuzz::Steal<velmo::fuzz::ServeTag, &OnionListener::serve>;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  framePayloadOk(bytes);
  onionAddressOk(bytes);
  OnionListener listener;  // never started: no socket is listened on
  bool served = false;
  listener.serveMagic({'V', 'L', 'D', '1'}, [&](int fd) {
    served = true;
    char c;
    while (::read(fd, &c, 1) == 1) {
    }
  });
  velmo::fuzz::Stream s(bytes);
  (listener.*get(velmo::fuzz::ServeTag{}))(s.near());
  const std::string got = listener.drain();
  std::size_t start = 0;
  while (!got.empty() && start <= got.size()) {
    std::size_t end = got.find('\n', start);
    if (end == std::string::npos) end = got.size();
    if (!framePayloadOk(got.substr(start, end - start))) std::abort();
    start = end + 1;
  }
  if (served && bytes.compare(0, 4, "VLD1") != 0) std::abort();
  return 0;
}

void velmo::fuzz::writeSeeds(const std::string& dir) {
  writeSeed(dir, "message", encodeFrame('m', "wrem/1:{\"m\":\"hello\"}"));
  writeSeed(dir, "typing_then_message", encodeFrame('t', "typing") + encodeFrame('m', "caf\xc3\xa9"));
  writeSeed(dir, "bad_kind", encodeFrame('x', "payload"));
  writeSeed(dir, "line_feed", encodeFrame('m', "two\nlines"));
  writeSeed(dir, "other_service", "VLD1{\"op\":\"get\"}\n");
  writeSeed(dir, "address", std::string(56, 'a') + ".onion");
}
