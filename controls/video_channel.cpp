// The video channel and the viewers' host.
#include "controls/video_channel.h"

#include <cmath>
#include <mutex>
#include <utility>

#include "controls/theme_colors.h"
#include "runtime/secure.h"
#include "ui/basic.h"
#include "ui/layout.h"
#include "vault/plain_views.h"

namespace velmo::controls {

std::optional<std::int64_t> answerNumber(const codec::Value& answer, const char* key) {
  const codec::Value* v = answer.get(key);
  if (!v) return std::nullopt;
  if (auto i = v->asInt()) return *i;
  if (auto d = v->asDouble(); d && std::isfinite(*d)) return static_cast<std::int64_t>(*d);
  return std::nullopt;
}

VideoShape VideoShape::from(const codec::Value& answer, double fallback) {
  const std::int64_t w = answerNumber(answer, "w").value_or(0);
  const std::int64_t h = answerNumber(answer, "h").value_or(0);
  const std::int64_t t = answerNumber(answer, "turns").value_or(0);
  VideoShape s;
  s.aspect = w > 0 && h > 0 ? double(w) / double(h) : fallback;
  s.turns = static_cast<int>(((t % 4) + 4) % 4);
  return s;
}

VideoNow VideoNow::from(const codec::Value& answer) {
  VideoNow n;
  n.ms = answerNumber(answer, "ms").value_or(0);
  const codec::Value* playing = answer.get("playing");
  const codec::Value* done = answer.get("done");
  n.playing = playing && playing->asBool().value_or(false);
  n.done = done && done->asBool().value_or(false);
  return n;
}

// ---- the channel ------------------------------------------------------------------------------------------

namespace video_channel_impl {
namespace {

// Zeroes every byte string held in a value (a file's key).
void wipeBytes(codec::Value& v) {
  if (auto* b = std::get_if<codec::Bytes>(&v.v)) {
    (void)rt::SecureBytes::takeFrom(*b);
  } else if (auto* m = std::get_if<codec::Map>(&v.v)) {
    for (auto& e : *m) wipeBytes(e.value);
  } else if (auto* l = std::get_if<codec::List>(&v.v)) {
    for (auto& e : *l) wipeBytes(e);
  }
}

codec::Value idArgs(std::int64_t id) { return codec::mapOf({{"id", id}}); }

}  // namespace
}  // namespace video_channel_impl

VideoChannel::VideoChannel(WithKey withKey, rt::Messenger* messenger)
    : withKey_(withKey ? std::move(withKey) : WithKey(vault::withFileKey)),
      messenger_(messenger ? messenger : &rt::messenger()) {}

rt::Task<codec::Value> VideoChannel::call(std::string method, codec::Value args) {
  rt::MethodChannel channel(kVideoChannel, messenger_);
  auto calling = channel.invokeMethod(method, std::move(args));
  co_return co_await calling;
}

rt::Task<std::optional<codec::Value>> VideoChannel::open(std::string path) {
  using namespace video_channel_impl;
  std::optional<codec::Value> answer;
  try {
    codec::Value args = withKey_(path, codec::mapOf({{"path", path}}));
    codec::Bytes message = codec::encodeMethodCall(codec::MethodCall{"open", args});
    wipeBytes(args);
    // The message holds the key: the sending side sees it once and it goes.
    auto sending = messenger_->send(kVideoChannel, std::move(message));
    rt::Reply reply = co_await sending;
    if (reply && !reply->empty()) {
      codec::Envelope e = codec::decodeEnvelope(*reply);
      if (e.ok && e.result.isMap()) answer = std::move(e.result);
    }
  } catch (...) {
    // No player: the caller shows that it cannot play; nothing is written.
    answer.reset();
  }
  co_return answer;
}

rt::Task<void> VideoChannel::play(std::int64_t id) {
  auto calling = call("play", video_channel_impl::idArgs(id));
  co_await calling;
}

rt::Task<void> VideoChannel::pause(std::int64_t id) {
  auto calling = call("pause", video_channel_impl::idArgs(id));
  co_await calling;
}

rt::Task<void> VideoChannel::seek(std::int64_t id, std::int64_t ms) {
  auto calling = call("seek", codec::mapOf({{"id", id}, {"ms", ms}}));
  co_await calling;
}

rt::Task<std::optional<VideoNow>> VideoChannel::state(std::int64_t id) {
  auto calling = call("state", video_channel_impl::idArgs(id));
  codec::Value answer = co_await calling;
  if (!answer.isMap()) co_return std::nullopt;
  co_return VideoNow::from(answer);
}

void VideoChannel::close(std::int64_t id) {
  // Its outcome is ignored, a failure too: nobody waits for it.
  auto calling = call("close", video_channel_impl::idArgs(id));
  (void)calling;
}

std::shared_ptr<VideoChannel>& videoChannel() {
  static std::shared_ptr<VideoChannel> c = std::make_shared<VideoChannel>();
  return c;
}

// ---- the host ----------------------------------------------------------------------------------------------

void NotYetViewerHost::forceSecure(bool on) {
  asked("forceSecure");
  if (on) {
    ++count_;
  } else if (count_ > 0) {
    --count_;
  }
}

rt::Subscription NotYetViewerHost::onLife(std::function<void(bool)>) {
  asked("onLife");
  return {};
}

ui::El NotYetViewerHost::texture(std::int64_t) {
  asked("texture");
  return ui::coloredBox(WremColors::black(), ui::expandBox());
}

std::shared_ptr<ViewerHost>& viewerHost() {
  static std::shared_ptr<ViewerHost> h = std::make_shared<NotYetViewerHost>();
  return h;
}

}  // namespace velmo::controls
