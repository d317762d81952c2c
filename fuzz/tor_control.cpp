// Tor's control replies as the control connection's reader takes them from a
// stream: status lines, multi-line replies, data blocks ended by ".", and
// asynchronous events handed to the event handler. The reader ends cleanly at
// the stream's end, with every event line taken from the input.
#include <sys/socket.h>

#include <cstdlib>

#include "fuzz/fuzz_kit.h"
#include "native/wrem/net/tor.h"

using namespace velmo::wrem::net;

namespace velmo::fuzz {
struct ReadLoopTag {
  using type = void (TorControl::*)();
  friend type get(ReadLoopTag);
};
struct FdTag {
  using type = Fd TorControl::*;
  friend type get(FdTag);
};
}  // namespace velmo::fuzz
template struct velmo::fuzz::Steal<velmo::fuzz::ReadLoopTag, &TorControl::readLoop>;
template struct velmo::fuzz::Steal<velmo::fuzz::FdTag, &TorControl::fd_>;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::size_t events = 0;
  {
    TorControl ctl;  // never opened: the reader runs on this thread over a local stream
    ctl.onEvent([&](const std::string& line) {
      ++events;
      if (line.size() > bytes.size()) std::abort();
    });
    velmo::fuzz::Stream s(bytes);
    (ctl.*get(velmo::fuzz::FdTag{})).reset(s.release());
    (ctl.*get(velmo::fuzz::ReadLoopTag{}))();
    if (ctl.alive()) std::abort();
    // With the stream gone a command answers an empty reply at once.
    if (ctl.command("GETINFO version", 100).code != 0) std::abort();
  }
  if (events > bytes.size()) std::abort();
  return 0;
}

void velmo::fuzz::writeSeeds(const std::string& dir) {
  writeSeed(dir, "getinfo", "250-net/listeners/socks=\"127.0.0.1:43567\"\r\n250 OK\r\n");
  writeSeed(dir, "bootstrap_event", "650 STATUS_CLIENT NOTICE BOOTSTRAP PROGRESS=100 TAG=done SUMMARY=\"Done\"\r\n");
  writeSeed(dir, "data_block", "250+onions/current=\r\nabcdef\r\nghijkl\r\n.\r\n250 OK\r\n");
  writeSeed(dir, "add_onion", "250-ServiceID=" + std::string(56, 'a') + "\r\n250-PrivateKey=ED25519-V3:AAAA\r\n250 OK\r\n");
  writeSeed(dir, "multi_event", "650-HS_DESC UPLOADED\r\n650 HS_DESC UPLOAD\r\n552 Unrecognized key\r\n");
}
