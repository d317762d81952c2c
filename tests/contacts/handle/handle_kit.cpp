#include "handle_kit.h"

#include "runtime/clock.h"
#include "runtime/encoding.h"

namespace velmo::handle_test {

signal::LsInvite handleInviteOf(const std::string& faceHex, bool faceBit) {
  signal::LsInvite inv;
  inv.flags = faceBit ? (8u | 4u) : 4u;
  inv.edPublic = *rt::fromHex(faceHex);
  return inv;
}

app::HandleCalls HandleTestWorld::calls() {
  app::HandleCalls c;
  c.claim = [this](std::string h, std::string invite, std::string bio) {
    claims.push_back({h, invite, bio, rt::appClock().monoMs()});
    std::string answer = "ok";
    if (!claimAnswers.empty()) {
      answer = claimAnswers.front();
      claimAnswers.pop_front();
    }
    return rt::ready(answer);
  };
  c.ownGet = [this](std::string url) {
    gets.push_back(url);
    return rt::ready(document);
  };
  c.release = [this](std::string h) -> rt::Task<std::string> {
    releases.push_back(h);
    if (releaseGate) return releaseGate->task();
    std::string answer = "ok";
    if (!releaseAnswers.empty()) {
      answer = releaseAnswers.front();
      releaseAnswers.pop_front();
    }
    return rt::ready(answer);
  };
  c.listing = [this](std::string h, bool listed, std::string name) {
    listings.emplace_back(h, listed, name);
    return rt::ready(listingAnswer);
  };
  c.edPub = [this] { return ownKey; };
  c.read = [this](std::string item) {
    const auto it = store.find(item);
    return rt::ready(it == store.end() ? std::optional<std::string>() : std::optional<std::string>(it->second));
  };
  c.write = [this](std::string item, std::optional<std::string> value) {
    if (value) {
      store[item] = *value;
    } else {
      store.erase(item);
    }
    return rt::ready();
  };
  c.below = [](std::uint32_t) { return 10u; };  // every random start is 15 s
  return c;
}

}  // namespace velmo::handle_test
