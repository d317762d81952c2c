#pragma once
// Frames between onion services: the listener behind our onion service, its
// inbox, and the sender that reaches a peer's service through Tor's SOCKS port.
//
// Wire form of one frame on its own stream: the magic "VLF1", one kind byte
// ('m' message, 't' typing), the payload length as 4 bytes big-endian, the
// payload (UTF-8 without line feeds or NULs). The listener answers one byte:
// 0x06 when the frame was taken into the inbox, 0x15 when it was refused.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "native/wrem/net/sock.h"

namespace velmo::wrem::net {

constexpr std::uint16_t kOnionVirtPort = 80;
constexpr std::size_t kMaxOnionFrame = 1u << 20;
constexpr std::size_t kMaxInboxFrames = 4096;
constexpr std::size_t kMaxInboxBytes = 64u << 20;

// Whether a payload may travel as one frame (size, no line feed, no NUL, UTF-8).
bool framePayloadOk(const std::string& payload);
// The frame's bytes on the wire.
std::string encodeFrame(char kind, const std::string& payload);

class OnionListener {
 public:
  OnionListener() = default;
  ~OnionListener();
  OnionListener(const OnionListener&) = delete;
  OnionListener& operator=(const OnionListener&) = delete;

  // Listens on 127.0.0.1 (a port the system picks); true when it runs.
  bool start(std::string* error);
  void stop();
  std::uint16_t port() const { return port_.load(); }
  bool running() const { return running_.load(); }
  // Every frame received since the last drain, "\n"-joined ("" for none).
  std::string drain();
  std::size_t pending();
  // Streams that open with another four-byte magic go to their service, which
  // owns the stream until it returns (the file host rides on the same onion
  // service). A service is kept for the life of the listener object.
  using StreamFn = std::function<void(int fd)>;
  void serveMagic(const std::array<char, 4>& magic, StreamFn fn);

 private:
  void acceptLoop();
  void serve(int fd);
  Fd listen_;
  std::thread acceptor_;
  std::atomic<bool> running_{false};
  std::atomic<std::uint16_t> port_{0};
  std::atomic<int> serving_{0};
  std::mutex mu_;
  std::vector<std::string> inbox_;
  std::size_t inboxBytes_ = 0;
  std::map<std::array<char, 4>, StreamFn> services_;
};

// Sends one frame to `<address>` (with or without ".onion") through the SOCKS
// port and waits for the acknowledgement. "ok" or a text that begins "error".
std::string sendOnionFrame(std::uint16_t socksPort, const std::string& address, char kind,
                           const std::string& payload, int timeoutMs);

// A v3 onion address: 56 base32 letters, optionally followed by ".onion".
bool onionAddressOk(const std::string& address);

}  // namespace velmo::wrem::net
