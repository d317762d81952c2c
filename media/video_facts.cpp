#include "media/video_facts.h"

#include <list>
#include <map>
#include <set>

#include "l10n/numbers.h"
#include "runtime/channels.h"
#include "runtime/secure.h"
#include "vault/pictures.h"
#include "vault/plain_views.h"

namespace velmo::media {

namespace {

struct FactsTables {
  std::list<std::pair<std::string, VideoFacts>> order;  // oldest first
  std::map<std::string, std::list<std::pair<std::string, VideoFacts>>::iterator> infos;
  std::map<std::string, rt::Task<VideoFacts>> asking;
  std::set<std::string> gone;
  std::vector<std::weak_ptr<VideoInfo>> given;
  std::int64_t framesEpoch = 0;

  void remember(const std::string& path, VideoFacts facts) {
    if (auto it = infos.find(path); it != infos.end()) {
      it->second->second = std::move(facts);
      return;
    }
    if (infos.size() >= kVideoFactsKept) {
      infos.erase(order.front().first);
      order.pop_front();
    }
    order.emplace_back(path, std::move(facts));
    infos[path] = std::prev(order.end());
  }
  void forget(const std::string& path) {
    auto it = infos.find(path);
    if (it == infos.end()) return;
    order.erase(it->second);
    infos.erase(it);
  }
};

// Made at first use and kept for the life of the process.
FactsTables& tables() {
  static FactsTables* t = new FactsTables();
  return *t;
}

void wipePoster(VideoInfo& info) {
  if (info.jpeg) {
    rt::secureZero(*info.jpeg);
    info.jpeg.reset();
  }
  info.wiped = true;
}

rt::Task<VideoFacts> askAndRemember(std::string path) {
  FactsTables& t = tables();
  VideoFacts facts;
  for (;;) {
    const std::int64_t epoch = t.framesEpoch;
    auto asking = askVideoInfo(path);
    facts = co_await asking;
    if (t.framesEpoch == epoch) break;
    // The frames were wiped while the platform answered.
    if (facts) wipePoster(*facts);
    if (vault::picturesShut().value() || t.gone.count(path)) break;
  }
  if (facts && facts->jpeg) {
    std::erase_if(t.given, [](const std::weak_ptr<VideoInfo>& w) { return w.expired(); });
    t.given.push_back(facts);
  }
  if (t.gone.erase(path) == 0) t.remember(path, facts);
  t.asking.erase(path);
  co_return facts;
}

}  // namespace

rt::Task<VideoFacts> videoInfoFor(std::string path) {
  FactsTables& t = tables();
  if (auto it = t.infos.find(path); it != t.infos.end()) {
    const VideoFacts& known = it->second->second;
    if (!known || !known->wiped) co_return known;
  }
  if (auto it = t.asking.find(path); it != t.asking.end()) {
    rt::Task<VideoFacts> joined = it->second;
    co_return co_await joined;
  }
  rt::Task<VideoFacts> running = askAndRemember(path);
  if (!running.done()) t.asking.emplace(path, running);
  co_return co_await running;
}

VideoFacts videoInfoNow(const std::string& path) {
  FactsTables& t = tables();
  auto it = t.infos.find(path);
  return it == t.infos.end() ? nullptr : it->second->second;
}

void forgetVideoInfo(const std::string& path) {
  FactsTables& t = tables();
  t.forget(path);
  if (t.asking.count(path)) t.gone.insert(path);
}

void forgetVideoFrames() {
  FactsTables& t = tables();
  ++t.framesEpoch;
  for (const auto& w : t.given) {
    if (auto info = w.lock()) wipePoster(*info);
  }
  t.given.clear();
}

rt::Task<VideoFacts> askVideoInfo(std::string path) {
  try {
    rt::MethodChannel channel("wrem/platform");
    codec::Value args(codec::mapOf({{"path", path}, {"maxEdge", std::int64_t(kPosterEdge)}}));
    auto asking = channel.invokeMethod("videoInfo", vault::withFileKey(path, std::move(args)));
    const codec::Value answer = co_await asking;
    if (!answer.isMap()) co_return nullptr;
    auto info = std::make_shared<VideoInfo>();
    if (const auto* j = answer.get("jpeg"); j && j->asBytes()) info->jpeg = *j->asBytes();
    auto whole = [&](const char* key, std::int64_t fallback, std::int64_t most) {
      const auto* v = answer.get(key);
      if (!v) return fallback;
      if (auto i = v->asInt()) return *i >= 0 && *i <= most ? *i : fallback;
      if (auto d = v->asDouble()) return *d >= 0 && *d <= double(most) ? static_cast<std::int64_t>(*d) : fallback;
      return fallback;
    };
    info->lengthMs = whole("ms", 0, std::int64_t(1) << 50);
    info->width = static_cast<int>(whole("w", 16, 1 << 20));
    info->height = static_cast<int>(whole("h", 9, 1 << 20));
    co_return info;
  } catch (...) {
    co_return nullptr;
  }
}

std::string videoLength(std::int64_t ms) {
  if (ms < 0) ms = 0;
  const std::int64_t seconds = ms / 1000;
  const std::int64_t minutes = seconds / 60;
  const std::int64_t hours = minutes / 60;
  if (hours < 1) return loc::whole(minutes) + ":" + loc::twoDigits(seconds % 60);
  return loc::whole(hours) + ":" + loc::twoDigits(minutes % 60) + ":" + loc::twoDigits(seconds % 60);
}

void forgetVideoFactsForTesting() {
  FactsTables& t = tables();
  t.order.clear();
  t.infos.clear();
  t.asking.clear();
  t.gone.clear();
  t.given.clear();
}

}  // namespace velmo::media
