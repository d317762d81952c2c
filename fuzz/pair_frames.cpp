// Pair-code frames as anyone who can post on a rendezvous lane sends them: the
// sharer's offers on the lane of a code's prefix, and the answers, joins and
// acknowledgements on a run's lane, fed to a joiner and a sharer between their
// steps. An in-memory relay stands in for the relays; nothing leaves the process.
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>

#include "fuzz/fuzz_kit.h"
#include "native/wrem/net/pair.h"

using namespace velmo::wrem::net;

namespace {
// Listeners by lane tag; every frame is handed to the listeners of its lane at once.
struct Lanes {
  std::mutex mu;
  std::int64_t now = 1'700'000'000'000;
  std::map<std::string, std::map<std::string, std::function<void(const NostrEvent&)>>> subs;  // tag -> sub -> fn
  std::vector<std::string> runTags;
  int counter = 0;

  PairEnv env() {
    return PairEnv{
        [this](const std::string& tag, const SchnorrKey& author, const std::string& content) -> std::string {
          post(tag, hex(author.xonly), content);
          return "ok";
        },
        [this](const std::string& sub, const std::string& tag, std::int64_t, std::function<void(const NostrEvent&)> fn) {
          std::lock_guard<std::mutex> l(mu);
          subs[tag][sub] = std::move(fn);
          if (tag != pairMeetTag("55")) runTags.push_back(tag);
        },
        [this](const std::string& sub) {
          std::lock_guard<std::mutex> l(mu);
          for (auto& [tag, m] : subs) m.erase(sub);
        },
        [] { return 1; },
        [this] { return now; },
        [](int) {},
    };
  }
  void post(const std::string& tag, const std::string& author, const std::string& content) {
    NostrEvent e;
    e.pubkey = author;
    e.content = content;
    e.createdAt = now / 1000;
    e.tags = {{"p", tag}};
    std::vector<std::function<void(const NostrEvent&)>> to;
    {
      std::lock_guard<std::mutex> l(mu);
      e.id = std::to_string(++counter);
      for (auto& [sub, fn] : subs[tag]) to.push_back(fn);
    }
    for (auto& fn : to) fn(e);
  }
  std::string lastRun() {
    std::lock_guard<std::mutex> l(mu);
    return runTags.empty() ? pairRunTag(std::string(32, '0')) : runTags.back();
  }
};

std::string word(const std::string& s, int n) {
  std::size_t at = 0;
  for (int i = 0; i < n; ++i) at = s.find(' ', at) + 1;
  return s.substr(at, s.find(' ', at) - at);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Lanes lanes;
  PairService joiner{lanes.env()}, sharer{lanes.env()};
  const std::string j = joiner.join("55 555 555", "aW52aXRlIEI=");
  if (j.rfind("ok ", 0) != 0) std::abort();
  const std::int64_t hj = std::stoll(word(j, 1));
  const std::string s = sharer.share("aW52aXRlIEE=");
  const std::int64_t hs = s.rfind("ok ", 0) == 0 ? std::stoll(word(s, 1)) : 0;
  velmo::fuzz::Input in(data, size);
  for (int step = 0; step < 16 && !in.empty(); ++step) {
    const std::uint8_t how = in.byte();
    const std::string author = (how & 0x80) ? std::string(64, 'f') : std::string(64, 'e');
    const std::string content = in.part();
    switch (how % 4) {
      case 0: lanes.post(pairMeetTag("55"), author, content); break;
      case 1: lanes.post(lanes.lastRun(), author, content); break;
      case 2: lanes.now += (how >> 2) * 1000; break;
      default: break;
    }
    joiner.step(hj);
    if (hs) sharer.step(hs);
  }
  joiner.cancel(hj);
  if (hs) sharer.cancel(hs);
  return 0;
}

void velmo::fuzz::writeSeeds(const std::string& dir) {
  std::array<unsigned char, 32> secret{}, X{};
  pairMessage(true, "55555555", secret, X);
  const std::string sid(32, 'a');
  auto offer = [&](std::int64_t ends) {
    return nlohmann::json{{"v", 1}, {"s", sid}, {"X", hex(X)}, {"n", 0}, {"e", ends}, {"q", 1}, {"d", false}}.dump();
  };
  writeSeed(dir, "offer", std::string(1, 0) + part(offer(1'700'000'600)));
  writeSeed(dir, "offer_then_no", std::string(1, 0) + part(offer(1'700'000'600)) + std::string(1, 1) +
                                      part(R"({"k":"no","j":"00000000000000000000000000000000","n":1})"));
  writeSeed(dir, "offer_then_ok", std::string(1, 0) + part(offer(1'700'000'600)) + std::string(1, 1) +
                                      part(R"({"k":"ok","j":"00","c":"00","e":"AAAA"})"));
  writeSeed(dir, "join_to_sharer", std::string(1, 1) + part(R"({"k":"join","j":"0123456789abcdef0123456789abcdef","Y":")" +
                                                            hex(X) + R"(","c":"00","e":"AAAA"})"));
  writeSeed(dir, "time_passes", std::string(1, 0) + part(offer(1'700'000'600)) + std::string(1, static_cast<char>(0xfe)) + part(""));
  // An offer whose end, in milliseconds, would not fit.
  writeSeed(dir, "regress_offer_end_overflow", std::string(1, 0) + part(offer(9'223'372'036'854'776)));
}
