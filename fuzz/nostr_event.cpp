// Nostr events as relays hand them over: a relay's text frame (["EVENT", sub,
// event], ["OK", id, accepted, why], others), the event object with its id and
// signature checks, and the relay lists and destinations that name where
// frames go. A verified event serialises and reads back the same.
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_kit.h"
#include "native/wrem/net/net_core.h"
#include "native/wrem/net/nostr_event.h"
#include "native/wrem/net/relay_pool.h"

using namespace velmo::wrem::net;

namespace {
void checkEvent(const nlohmann::json& j) {
  auto e = eventFromJson(j);
  if (!e) return;
  e->tag("p");
  try {
    eventSerialisation(*e);
  } catch (const nlohmann::json::exception&) {
  }
  if (!verifyEvent(*e)) return;
  auto again = eventFromJson(e->toJson());
  if (!again || again->id != e->id || again->content != e->content || again->tags != e->tags ||
      !verifyEvent(*again))
    std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_array() && j.size() >= 3 && j[0] == "EVENT" && j[1].is_string()) checkEvent(j[2]);
  if (j.is_object()) checkEvent(j);
  parseRelayList(text);
  parseDestination(text);
  isHex64(text);
  bytes32FromHex(text);
  return 0;
}

void velmo::fuzz::writeSeeds(const std::string& dir) {
  Bytes32 secret{};
  secret.fill(0x21);
  auto key = schnorrKeyFrom(secret);
  NostrEvent e;
  e.createdAt = 1'700'000'000;
  e.kind = kFrameKind;
  e.tags = {{"p", std::string(64, 'a')}, {"expiration", "1700000600"}};
  e.content = "a frame \"quoted\" \\ and \xc3\xa9";
  signEvent(e, *key);
  writeSeed(dir, "relay_event", nlohmann::json::array({"EVENT", "sub1", e.toJson()}).dump());
  writeSeed(dir, "event_object", e.toJson().dump());
  writeSeed(dir, "relay_ok", nlohmann::json::array({"OK", e.id, false, "duplicate: have it"}).dump());
  writeSeed(dir, "relay_list", "ws://relay.one:7000/path,wss://relay.two|wss://relay.three:443");
  writeSeed(dir, "destination", std::string(64, 'b') + ".00ff/device-2");
}
