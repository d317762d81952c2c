#pragma once
// Fakes of the handle tests: a link reader that knows a few v4 links, and a
// registry, a store and an application around StateHandle on virtual time.
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/state_handle.h"
#include "contacts/handle_lookup.h"
#include "runtime/task.h"

namespace velmo::handle_test {

inline constexpr const char* kAliceKey = "9f2c4a1e0b7d3c5a8e6f1d2b4c7a9e0f3d5b8c1a2e4f6d7b9c0a1e3f5d7b9c2a";
inline constexpr const char* kMalloryKey = "1111111111111111111111111111111111111111111111111111111111111111";
inline constexpr const char* kAliceLink = "velmo://share?v=4&i=QUxJQ0U";
inline constexpr const char* kAliceLinkNext = "velmo://share?v=4&i=QUxJQ0UtMg";

// An invite with the face bit and the face key of the hex, or without the bit.
signal::LsInvite handleInviteOf(const std::string& faceHex, bool faceBit = true);

// Reads the links it was told of; every other link gives nothing.
class HandleTestLinks final : public contacts::HandleLinks {
 public:
  std::map<std::string, signal::LsInvite> known;
  std::vector<std::string> asked;
  std::optional<signal::LsInvite> v4OfLink(const std::string& link) override {
    asked.push_back(link);
    const auto it = known.find(link);
    if (it == known.end()) return std::nullopt;
    return it->second;
  }
};

// The application around the handle: flags the tests set.
class HandleTestNeeds final : public app::HandleNeeds {
 public:
  bool quiet = false, onion = true, loaded = true, link = true, held = false, wipe = false;
  std::optional<std::string> invite = std::string(kAliceLink);
  int changes = 0;
  std::vector<std::string> traces;
  bool quietContainer() override { return quiet; }
  bool onionKnown() override { return onion; }
  bool firstContactLoaded() override { return loaded; }
  bool linkUp() override { return link; }
  bool everydayHeld() override { return held; }
  bool wiping() override { return wipe; }
  rt::Task<std::optional<std::string>> myV4Invite() override { return rt::ready(invite); }
  void changed() override { ++changes; }
  void trace(const std::string& line) override { traces.push_back(line); }
};

// A registry and a store: the calls are recorded, the answers scripted (an
// empty script answers "ok").
struct HandleTestWorld {
  struct Claim {
    std::string handle, invite, bio;
    std::int64_t at;
  };
  std::vector<Claim> claims;
  std::deque<std::string> claimAnswers;
  std::vector<std::string> releases;
  std::deque<std::string> releaseAnswers;
  std::vector<std::tuple<std::string, bool, std::string>> listings;
  std::string listingAnswer = "ok";
  std::vector<std::string> gets;
  std::string document;
  std::string ownKey = kAliceKey;
  std::map<std::string, std::string> store;
  // While set, a release waits for this to complete.
  std::optional<rt::Completer<std::string>> releaseGate;

  app::HandleCalls calls();
};

}  // namespace velmo::handle_test
