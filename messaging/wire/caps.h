#pragma once
// The capability words an envelope carries in "cp": the own words of group
// envelopes and the reading of a received list. (The stored caps text and its
// update rule live with the contact rows: db::capsOfText, db::capsAfter.)
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmo::messaging {

// "gs", "ty", "fb", "pp", "pq" in this order; without "gs" in the desktop program.
std::vector<std::string> myGroupCaps();
// myGroupCaps followed by "dv": the words of one-to-one envelopes.
std::vector<std::string> myCaps();
// Tests of media in slices between two programs: the own words without "fb",
// so that the other side sends no drops.
void setDropsWordForTesting(bool on);
// The known words of a received "cp" value, in its order, when it is a list of
// fewer than 17 texts; none for anything else.
std::optional<std::vector<std::string>> capsFromWire(const nlohmann::json& v);

}  // namespace velmo::messaging
