#pragma once
// Fakes of the voice controls' neighbours: a recording service that writes a
// real WAV into the folder it is given, a player that records its calls and
// reports what the test tells it, the application's lock, and a rig folder
// that every test checks is empty at the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/announce.h"
#include "controls/voice_parts.h"
#include "runtime/notifier.h"
#include "runtime/task.h"

namespace voicefake {

using namespace velmo;
namespace fs = std::filesystem;

inline void appendBytes(const std::string& path, std::size_t n, std::uint8_t v = 0x40) {
  std::ofstream f(path, std::ios::binary | std::ios::app);
  std::vector<char> b(n, char(v));
  f.write(b.data(), std::streamsize(b.size()));
}

// A 44-byte header of a 16 kHz mono 16-bit take with data size 0.
inline void writeHeader(const std::string& path) {
  const unsigned char h[44] = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0,
                               0,   0,   1,   0,   1,  0, 0x80, 0x3E, 0, 0, 0, 0x7D, 0, 0, 2, 0, 16, 0,
                               'd', 'a', 't', 'a', 0,  0, 0, 0};
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(h), 44);
}

struct MicScript {
  bool permission = true;
  bool startFails = false;
  bool stopFails = false;
  std::optional<std::string> file;  // the take being written
  int started = 0, stopped = 0, disposed = 0;
  rt::Subject<double>* levels = nullptr;
  // Writes ms of sound into the running take.
  void sound(std::int64_t ms) {
    if (file) appendBytes(*file, std::size_t(ms * 32));
  }
};

class FakeMic final : public controls::VoiceRecorder {
 public:
  explicit FakeMic(std::shared_ptr<MicScript> s) : s_(std::move(s)) { s_->levels = &levels_; }
  ~FakeMic() override {
    if (s_->levels == &levels_) s_->levels = nullptr;
  }
  rt::Task<bool> hasPermission() override { return rt::ready(s_->permission); }
  rt::Task<void> start(std::string path) override {
    if (s_->startFails) return rt::failedWith<void>(std::runtime_error("MicRefused: failed"));
    ++s_->started;
    writeHeader(path);
    s_->file = path;
    return rt::ready();
  }
  rt::Task<std::optional<std::string>> stop() override {
    ++s_->stopped;
    if (s_->stopFails) return rt::failedWith<std::optional<std::string>>(std::runtime_error("stuck"));
    return rt::ready(std::exchange(s_->file, std::nullopt));
  }
  rt::Subject<double>& levels() override { return levels_; }
  rt::Task<void> dispose() override {
    ++s_->disposed;
    return rt::ready();
  }
  std::string failedLine() override { return "mic failed"; }
  std::string refusedLine() override { return "mic refused"; }

 private:
  std::shared_ptr<MicScript> s_;
  rt::Subject<double> levels_;
};

// Every player made, in order, with what it was asked.
struct PlayerLog {
  struct Call {
    std::string what;
    std::string arg;
  };
  std::vector<std::vector<Call>> players;
  int failLoads = 0;            // the next loads that fail
  std::int64_t durationUs = 12'000'000;
  bool knowsDuration = true;
  std::vector<class FakePlayer*> live;
};

class FakePlayer final : public controls::VoicePlayer {
 public:
  FakePlayer(std::shared_ptr<PlayerLog> log) : log_(std::move(log)), index_(log_->players.size()) {
    log_->players.emplace_back();
    log_->live.push_back(this);
  }
  ~FakePlayer() override { std::erase(log_->live, this); }
  rt::Task<std::optional<std::int64_t>> setFile(std::string path) override {
    note("setFile", path);
    if (log_->failLoads > 0) {
      --log_->failLoads;
      return rt::failedWith<std::optional<std::int64_t>>(std::runtime_error("cannot play"));
    }
    file = path;
    return rt::ready(log_->knowsDuration ? std::optional(log_->durationUs) : std::nullopt);
  }
  rt::Task<void> play() override {
    note("play");
    playing = true;
    states_.add({true, controls::PlayerProcessing::ready});
    return rt::ready();
  }
  rt::Task<void> pause() override {
    note("pause");
    playing = false;
    states_.add({false, controls::PlayerProcessing::ready});
    return rt::ready();
  }
  rt::Task<void> stop() override {
    note("stop");
    playing = false;
    states_.add({false, controls::PlayerProcessing::idle});
    return rt::ready();
  }
  rt::Task<void> seek(std::int64_t us) override {
    note("seek", std::to_string(us));
    return rt::ready();
  }
  rt::Task<void> dispose() override {
    note("dispose");
    return rt::ready();
  }
  rt::Subject<controls::PlayerState>& states() override { return states_; }
  rt::Subject<std::int64_t>& positions() override { return positions_; }
  void at(std::int64_t us) { positions_.add(us); }
  void complete() { states_.add({false, controls::PlayerProcessing::completed}); }
  std::size_t index() const { return index_; }
  bool playing = false;
  std::string file;

 private:
  void note(std::string what, std::string arg = {}) { log_->players[index_].push_back({std::move(what), std::move(arg)}); }
  std::shared_ptr<PlayerLog> log_;
  std::size_t index_;
  rt::Subject<controls::PlayerState> states_;
  rt::Subject<std::int64_t> positions_;
};

// The application's lock as the controls read it.
class TestSignals final : public controls::AppSignals {
 public:
  bool locked() override { return isLocked; }
  std::optional<bool> resumed() override { return true; }
  rt::Subscription onChange(std::function<void()> fn) override { return changes.listen([fn](const int&) { fn(); }); }
  rt::Subscription onResume(std::function<void()>) override { return {}; }
  void lock(bool on) {
    isLocked = on;
    changes.add(0);
  }
  bool isLocked = false;
  rt::Subject<int> changes;
};

struct TempFolder {
  TempFolder() {
    path = fs::temp_directory_path() / ("velmo_voice_" + std::to_string(::getpid()) + "_" + std::to_string(++n));
    fs::create_directories(path);
  }
  ~TempFolder() { fs::remove_all(path); }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path)) out.push_back(e.path().filename().string());
    return out;
  }
  fs::path path;
  static inline int n = 0;
};

}  // namespace voicefake
