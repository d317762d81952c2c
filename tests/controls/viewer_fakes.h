#pragma once
// Fakes of the viewers' neighbours: a "velmo/video" host that records every
// call and answers as the test tells it (an "open" can be held until the
// test lets it answer), the viewers' host (the window-secrecy count and the
// life cycle), and the application's lock signals.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/announce.h"
#include "controls/theme_colors.h"
#include "controls/video_channel.h"
#include "runtime/channels.h"
#include "runtime/codec.h"
#include "runtime/notifier.h"
#include "runtime/task.h"
#include "ui/basic.h"
#include "ui/layout.h"

namespace viewerfake {

using namespace velmo;

class FakeVideo {
 public:
  struct Call {
    std::string method;
    codec::Value args;
  };
  explicit FakeVideo(rt::Messenger& m = rt::messenger()) : m_(m) {
    m_.setAnswer(controls::kVideoChannel,
                 rt::MethodChannel::answerer([this](const codec::MethodCall& c) { return answer(c); }));
  }
  ~FakeVideo() { m_.setAnswer(controls::kVideoChannel, nullptr); }
  FakeVideo(const FakeVideo&) = delete;
  FakeVideo& operator=(const FakeVideo&) = delete;

  int count(const std::string& method) const {
    int n = 0;
    for (const Call& c : calls) n += c.method == method;
    return n;
  }
  std::vector<std::string> methods() const {
    std::vector<std::string> out;
    for (const Call& c : calls) out.push_back(c.method);
    return out;
  }
  const Call* last(const std::string& method) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
      if (it->method == method) return &*it;
    }
    return nullptr;
  }
  // Lets a held "open" answer with a player.
  void answerHeld(std::int64_t id) {
    ASSERT_TRUE(held_);
    auto c = *held_;
    held_.reset();
    c.complete(codec::Value(codec::mapOf({{"id", id}, {"w", 1280}, {"h", 720}, {"ms", lengthMs}})));
  }

  std::vector<Call> calls;
  bool plays = true;      // false: "open" fails with an error answer
  bool holdOpen = false;  // "open" waits for answerHeld
  std::int64_t nextId = 7;
  std::int64_t lengthMs = 10'000;
  std::int64_t w = 1920, h = 1080;  // the size "open" answers
  std::int64_t ms = 0;
  bool playing = false, done = false;
  std::function<void(const codec::MethodCall&)> onOpen;
  std::string failText = "the host has no player for it";

 private:
  rt::Task<codec::Value> answer(codec::MethodCall c) {
    calls.push_back({c.method, c.arguments});
    if (c.method == "open") {
      if (onOpen) onOpen(c);
      if (!plays) throw rt::PlatformError("no-player", failText);
      if (holdOpen) {
        held_.emplace();
        auto waiting = held_->task();
        co_return co_await waiting;
      }
      co_return codec::Value(codec::mapOf({{"id", nextId++}, {"w", w}, {"h", h}, {"ms", lengthMs}}));
    }
    if (c.method == "play") {
      playing = true;
      done = false;
    } else if (c.method == "pause") {
      playing = false;
    } else if (c.method == "seek") {
      if (const auto* v = c.arguments.get("ms")) ms = v->asInt().value_or(0);
    } else if (c.method == "state") {
      co_return codec::Value(codec::mapOf({{"ms", ms}, {"playing", playing}, {"done", done}}));
    }
    co_return codec::Value();
  }
  rt::Messenger& m_;
  std::optional<rt::Completer<codec::Value>> held_;
};

// The viewers' host: the window-secrecy count and the life cycle on call.
class TestHost final : public controls::ViewerHost {
 public:
  void forceSecure(bool on) override {
    if (on) {
      ++secure;
    } else if (secure > 0) {
      --secure;
    }
  }
  rt::Subscription onLife(std::function<void(bool)> fn) override {
    return life.listen([fn](const bool& front) { fn(front); });
  }
  ui::El texture(std::int64_t) override { return ui::coloredBox(controls::WremColors::black(), ui::expandBox()); }
  int secure = 0;
  rt::Subject<bool> life;
};

class TestSignals final : public controls::AppSignals {
 public:
  bool locked() override { return isLocked; }
  std::optional<bool> resumed() override { return true; }
  rt::Subscription onChange(std::function<void()> fn) override {
    return changes.listen([fn](const int&) { fn(); });
  }
  rt::Subscription onResume(std::function<void()>) override { return {}; }
  void lock(bool on) {
    isLocked = on;
    changes.add(0);
  }
  bool isLocked = false;
  rt::Subject<int> changes;
};

// Puts the test host, the signals and a plain channel in for a test and the previous ones back after it.
struct ViewerRig {
  ViewerRig() {
    savedHost = controls::viewerHost();
    savedSignals = controls::appSignals();
    savedChannel = controls::videoChannel();
    controls::viewerHost() = host;
    controls::appSignals() = signals;
    controls::videoChannel() = std::make_shared<controls::VideoChannel>(
        [](const std::string&, codec::Value args) { return args; });
  }
  ~ViewerRig() {
    controls::viewerHost() = savedHost;
    controls::appSignals() = savedSignals;
    controls::videoChannel() = savedChannel;
  }
  std::shared_ptr<TestHost> host = std::make_shared<TestHost>();
  std::shared_ptr<TestSignals> signals = std::make_shared<TestSignals>();
  std::shared_ptr<controls::ViewerHost> savedHost;
  std::shared_ptr<controls::AppSignals> savedSignals;
  std::shared_ptr<controls::VideoChannel> savedChannel;
};

}  // namespace viewerfake
