#pragma once
// A fake neighbourhood for the slice sender: a sealer that passes the envelope
// through, deliveries whose answers a test scripts (at once, after a virtual
// delay, or never), and the real envelope writer, all on a virtual clock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "media/slice_send.h"
#include "media/transfer_progress.h"
#include "messaging/wire/envelope.h"
#include "runtime/clock.h"
#include "runtime/task.h"

namespace velmo::media::testing {

namespace fs = std::filesystem;

// The envelope through the messaging layer's writer.
inline std::string wrapSlice(const SliceEnvelope& e) {
  messaging::WrapArgs a;
  a.album = e.album;
  a.burnSeconds = e.burnSecs;
  a.canResend = e.canResend;
  a.chunkIndex = e.index;
  a.chunkTotal = e.count;
  a.fileB64 = e.fileB64;
  a.fileName = e.fileName;
  a.gif = e.gif;
  a.imageB64 = e.imageB64;
  a.mediaId = e.mediaId;
  a.msgUid = e.uid;
  a.powBitsUsed = e.powBits;
  a.powNonce = e.powNonce;
  a.replyTo = e.replyTo;
  a.secure = e.secure;
  a.voice = e.voice;
  a.voiceDisguised = e.voiceDisguised;
  a.writtenAt = e.writtenAt;
  return messaging::wrapMessage(e.caption, a);
}

// One scripted delivery: its answer and how long the route takes (-1: never answers).
struct Answer {
  std::string text = "ok";
  std::int64_t delayMs = 0;
};

class FakeSlicePorts : public SliceSendPorts {
 public:
  // Per route ("onion", "fc", "relay"): answers by call, the last repeating.
  std::function<Answer(const std::string& route, std::int64_t index)> script = [](const std::string&, std::int64_t) {
    return Answer{};
  };
  bool privateRoute = false, tor = true, torReadyNow = true, held = false, blockedSomewhere = false;
  bool pairReads = true;
  std::optional<SealFault> sealFault;
  std::optional<bool> cleanAnswer = false;  // none: no answer; true: the file changed
  std::int64_t cleanDelayMs = 0;
  std::string xpub, fcAddress;
  bool drops = false;
  DropAnswer dropAnswer;
  int drains = 0;
  std::vector<std::string> envelopes;
  std::vector<std::pair<std::string, std::int64_t>> calls;  // (route, time)
  std::vector<std::int64_t> sentIndexes;
  int inFlight = 0, maxInFlight = 0;
  std::vector<rt::Completer<std::string>> never;

  std::string wrap(const SliceEnvelope& e) override {
    std::string text = wrapSlice(e);
    envelopes.push_back(text);
    return text;
  }
  Task<SliceSealed> seal(std::string, std::string envelope) override {
    if (sealFault) return rt::failedWith<SliceSealed>(SealRefused(*sealFault));
    return rt::ready(SliceSealed{envelope, 1});
  }
  bool routePrivate() override { return privateRoute; }
  bool torOn() override { return tor; }
  bool torReady() override { return torReadyNow; }
  Task<std::optional<bool>> cleanPicture(std::string) override {
    if (cleanDelayMs > 0) co_await rt::sleepMs(cleanDelayMs);
    co_return cleanAnswer;
  }
  Task<std::int64_t> grindPow(std::string) override { return rt::ready<std::int64_t>(777); }
  bool everydayHeld() override { return held; }
  Task<bool> blockedAnywhere(std::string) override { return rt::ready(bool(blockedSomewhere)); }
  Task<std::string> sendOnion(std::string, std::string cipher) override { return deliver("onion", cipher); }
  Task<std::string> peerXPub(std::string) override { return rt::ready(std::string(xpub)); }
  Task<std::string> firstContactAddress(std::string) override { return rt::ready(std::string(fcAddress)); }
  Task<std::string> sendFirstContact(int, std::string, std::string, std::string cipher) override {
    return deliver("fc", cipher);
  }
  Task<std::string> sendRelay(int, std::string, std::string cipher) override { return deliver("relay", cipher); }
  Task<bool> pairRead(std::string) override { return rt::ready(bool(pairReads)); }
  void drainOutbox() override { ++drains; }
  Task<bool> dropsFor(std::string) override { return rt::ready(bool(drops)); }
  Task<DropAnswer> sendDrop(std::string, std::string, std::string) override { return rt::ready(DropAnswer(dropAnswer)); }

  // The slice index an envelope carries (0 for a single slice).
  static std::int64_t indexOf(const std::string& envelope);

 private:
  Task<std::string> deliver(std::string route, std::string cipher) {
    const std::int64_t index = indexOf(cipher);
    calls.emplace_back(route, rt::appClock().monoMs());
    const Answer a = script(route, index);
    ++inFlight;
    maxInFlight = std::max(maxInFlight, inFlight);
    if (a.delayMs < 0) {
      rt::Completer<std::string> c;
      never.push_back(c);
      Task<std::string> hang = c.task();
      std::string out = co_await hang;
      co_return out;
    }
    if (a.delayMs > 0) co_await rt::sleepMs(a.delayMs);
    --inFlight;
    if (a.text == "ok") sentIndexes.push_back(index);
    co_return a.text;
  }
};

// A temporary folder with files of given lengths.
class SliceFiles {
 public:
  SliceFiles() {
    root_ = fs::temp_directory_path() / ("velmo-slices-" + std::to_string(::getpid()) + "-" + std::to_string(++n_));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  ~SliceFiles() { fs::remove_all(root_); }
  // A file whose byte i is (i * 7 + i / 251) & 0xff.
  std::string make(const std::string& name, std::int64_t length) {
    const fs::path p = root_ / name;
    std::ofstream out(p, std::ios::binary);
    std::string block;
    block.resize(static_cast<std::size_t>(length));
    for (std::int64_t i = 0; i < length; ++i) block[static_cast<std::size_t>(i)] = static_cast<char>((i * 7 + i / 251) & 0xff);
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    return p.string();
  }
  std::string path(const std::string& name) const { return (root_ / name).string(); }
  std::string root() const { return root_.string(); }

 private:
  fs::path root_;
  static inline int n_ = 0;
};

// Runs a task to its end on the virtual clock, stepping time; fails the test
// when it has not ended within the limit.
template <class T>
T runOn(rt::VirtualClock& clock, Task<T> t, std::int64_t limitMs = 3'600'000, std::int64_t stepMs = 100) {
  std::int64_t spent = 0;
  clock.flush();
  while (!t.done() && spent < limitMs) {
    clock.advance(stepMs);
    spent += stepMs;
  }
  EXPECT_TRUE(t.done()) << "still running after " << limitMs << " ms";
  if (!t.done()) return T{};
  return t.get();
}

// The JSON object of an envelope (after its "wrem/1:" prefix).
inline nlohmann::json envelopeJson(const std::string& envelope) {
  std::string_view body = envelope;
  if (body.starts_with(messaging::kEnvelopePrefix)) body.remove_prefix(messaging::kEnvelopePrefix.size());
  return nlohmann::json::parse(body, nullptr, false);
}

inline std::int64_t FakeSlicePorts::indexOf(const std::string& envelope) {
  auto j = envelopeJson(envelope);
  if (!j.is_object() || !j.contains("ci")) return 0;
  return j["ci"].get<std::int64_t>();
}

}  // namespace velmo::media::testing
