#pragma once
// A scripted media neighbour for the chat's media tests: the media sender
// answers the verdicts the test queues (or waits for the test), a picture
// whose first byte is 'X' does not strip, copies and voice notes are real
// files, and every send, shred, dropped take and ended progress is recorded.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/files.h"
#include "screens/chat_screen_media_ports.h"

namespace velmo::screens::chat::test {

struct ScriptedMedia final : ChatMediaNeighbours {
  std::vector<MediaSendAsk> asks;
  std::deque<std::string> verdicts;  // the sender's answers in order; "ok" once none is left
  bool holdSends = false;            // set: each send waits for the test to complete it
  std::deque<rt::Completer<std::string>> waiting;
  std::vector<std::string> progressEnded, shredded, shreddedPicks, dropped, blurred, fetched;
  std::vector<std::string> placed;  // "take -> target" of each placing (with " disguised")
  rt::Notifier tick;
  std::int64_t limit = 15'728'640;
  bool cleans = true, copies = true, places = true, room = true, opus = false, keeps = true;
  bool lockedNow = false, privateOn = true;
  int keepAsked = 0;
  // Set: the store under the move guard waits for the test.
  std::optional<rt::Completer<void>> keepGate;
  std::function<void()> lockCloser;
  std::string page = "<html><head><title>A page</title></head></html>";

  // Locks the app as the lock would: the take's watch hears of it.
  void lock() {
    lockedNow = true;
    if (lockCloser) lockCloser();
  }

  Task<std::string> sendMedia(MediaSendAsk ask) override {
    asks.push_back(std::move(ask));
    if (holdSends) {
      waiting.emplace_back();
      return waiting.back().task();
    }
    std::string v = verdicts.empty() ? std::string("ok") : verdicts.front();
    if (!verdicts.empty()) verdicts.pop_front();
    return rt::ready(std::move(v));
  }
  void mediaProgressEnd(const std::string& uid) override { progressEnded.push_back(uid); }
  rt::Notifier& mediaSendsTick() override { return tick; }
  Task<std::int64_t> fileLimitFor(std::string) override { return rt::ready(limit); }

  static std::optional<std::vector<std::uint8_t>> stripOf(std::vector<std::uint8_t> b) {
    if (!b.empty() && b[0] == 'X') return std::nullopt;
    b.push_back('.');  // the mark of a stripped picture
    return b;
  }
  Task<std::optional<std::vector<std::uint8_t>>> photoToSend(std::vector<std::uint8_t> b) override {
    return rt::ready(stripOf(std::move(b)));
  }
  Task<std::optional<std::vector<std::uint8_t>>> stripPicture(std::vector<std::uint8_t> b) override {
    return rt::ready(stripOf(std::move(b)));
  }
  std::string pictureExt(const std::vector<std::uint8_t>&) override { return "jpg"; }
  Task<bool> writeMadeCopy(std::string path, std::vector<std::uint8_t> b) override {
    rt::file(path)->writeAsBytes(b, rt::FileMode::write, true);
    return rt::ready(true);
  }
  void makeBlurSoon(const std::string& path) override { blurred.push_back(path); }

  Task<bool> rawPicture(std::string, std::string) override { return rt::ready(false); }
  Task<bool> sendLaneCleans(std::string, std::string) override { return rt::ready(cleans); }
  Task<SendCopyMade> copyForSend(std::string source, std::string target, std::string name, bool) override {
    if (!copies) return rt::ready(SendCopyMade{.name = name});
    rt::file(target)->writeAsBytes(rt::file(source)->readAsBytes(), rt::FileMode::write, true);
    return rt::ready(SendCopyMade{.name = std::move(name), .path = target});
  }
  Task<void> shred(std::string path) override {
    shredded.push_back(path);
    if (rt::file(path)->exists()) rt::file(path)->remove();
    return rt::ready();
  }
  Task<void> shredPicked(std::vector<std::string> paths) override {
    shreddedPicks.insert(shreddedPicks.end(), paths.begin(), paths.end());
    return rt::ready();
  }

  Task<bool> placeVoice(std::string take, std::string target, bool disguise, std::optional<std::string>) override {
    placed.push_back(take + " -> " + target + (disguise ? " disguised" : ""));
    if (!places) return rt::ready(false);
    rt::file(take)->rename(target);
    return rt::ready(true);
  }
  Task<bool> roomForVoice(std::int64_t) override { return rt::ready(room); }
  Task<void> dropTake(std::string take, std::optional<std::string>) override {
    dropped.push_back(take);
    return rt::ready();
  }
  Task<bool> opusFor(std::string) override { return rt::ready(opus); }
  Task<std::pair<std::string, std::string>> voiceForWire(std::string wav, bool withOpus,
                                                          std::function<bool()>) override {
    if (!withOpus) return rt::ready(std::pair<std::string, std::string>(wav, "voice.wav"));
    const std::string ogg = wav.substr(0, wav.size() - 4) + ".ogg";
    const std::string head = "OggS";
    rt::file(ogg)->writeAsBytes(std::vector<std::uint8_t>(head.begin(), head.end()), rt::FileMode::write, true);
    return rt::ready(std::pair<std::string, std::string>(ogg, "voice.ogg"));
  }
  std::optional<std::int64_t> voiceFileMs(const std::string&) override { return 1500; }

  bool locked() override { return lockedNow; }
  std::function<void()> closeOnLock(std::function<void()> closer) override {
    lockCloser = std::move(closer);
    return [this] { lockCloser = nullptr; };
  }
  Task<bool> keepOwn(std::string, std::function<Task<bool>()> store) override {
    ++keepAsked;
    if (keepGate) co_await keepGate->task();
    if (!keeps) co_return false;
    const bool kept = co_await store();
    co_return kept;
  }
  Task<bool> lockHold(std::function<Task<void>()> work) override {
    co_await work();
    co_return true;
  }
  bool privateRoute() override { return privateOn; }
  Task<std::string> torStrictGet(std::string url) override {
    fetched.push_back(url);
    return rt::ready(page);
  }
};

}  // namespace velmo::screens::chat::test
