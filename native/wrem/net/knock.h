#pragma once
// Helper knocks: the relay service wakes a sleeping device by knocking on an
// endpoint of the device's push helper when a frame arrives for one of its
// lanes. The core lists the lanes it would like woken (knock addresses, in
// groups), and registers or withdraws them at the relay service's web endpoint:
//   POST /knock/register {"items": [{"n": name, "i": address id | "k": slot key
//        and "s": slot, "e": endpoint ("" withdraws), "t": seconds, "p": key,
//        "g": signature}]}  ->  {"done": [...], "dup": [...], "refused": [...],
//        "unknown": [...]} (names)
//   GET  /knock/check  ->  "yes" or "no"
// Each name signs with a key of its own (identity_keys.h) the lines
// "velmo-knock/v1", name, address id or slot key, endpoint, t (joined by "\n").
// Hidden chats are never listed and never registered.
//
// Groups of knock addresses: "everyday:<identity>:<batch>" for the lanes of
// contacts (32 a batch, in the order of their tags), "firstcontact:<identity>"
// for the own first-contact address, the hello lane and the invites' keys,
// "room:<room key>" for rooms.
#include <string>

namespace velmo::wrem::net {

std::string knockAddresses(const std::string& hiddenJson);
std::string knockRegister(const std::string& requestJson);
std::string knockCheck();
// The address id of a lane tag.
std::string knockIdOf(const std::string& laneTag);
// A push token sealed to the push relay's key (43 URL-safe base64 letters):
// URL-safe base64 without padding, or an error text.
std::string pushSeal(const std::string& keyB64, const std::string& token);
// Seeds of pairs handed over by the application, kept for the run.
std::string pairSeedKeep(int ident, const std::string& peer, const std::string& seedHex);

}  // namespace velmo::wrem::net
