#include "contacts/doors.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

#include "contacts/hello_receive.h"
#include "runtime/encoding.h"

namespace velmo::contacts {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kEnvelope = "wrem/1:";
// What the user writes (text, ids of the message, files, previews, places,
// stickers): never rewritten, never scanned.
constexpr std::string_view kContent[] = {"m", "i", "f", "fn", "pv", "pl", "st"};
// The sender block's members and the content: not swapped.
constexpr std::string_view kUnswapped[] = {"h", "e", "o", "x", "av", "m", "i", "f", "fn", "pv", "pl", "st"};

bool isUnswapped(std::string_view key) {
  return std::find(std::begin(kUnswapped), std::end(kUnswapped), key) != std::end(kUnswapped);
}

std::string lowered(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

std::string dumped(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

struct Swapper {
  const IdentityFace& face;
  const std::string memberId;
  const std::vector<std::string>& ids;
  const std::vector<std::string>& xs;

  Json operator()(const Json& value) const {
    if (value.is_string()) {
      if (contains(ids, value.get_ref<const std::string&>())) return Json(memberId);
      return value;
    }
    if (value.is_object()) {
      auto x = value.find("x");
      const bool keyMap = x != value.end() && x->is_string() && contains(xs, lowered(x->get<std::string>()));
      Json out = Json::object();
      for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string& k = it.key();
        if (keyMap && k == "h") {
          out[k] = memberId;
        } else if (keyMap && k == "x") {
          out[k] = face.xPub;
        } else if (keyMap && (k == "o" || k == "e" || k == "fc")) {
          out[k] = "";
        } else {
          out[k] = (*this)(it.value());
        }
      }
      return out;
    }
    if (value.is_array()) {
      Json out = Json::array();
      for (const Json& item : value) out.push_back((*this)(item));
      return out;
    }
    return value;
  }
};

// The envelope under a face other than the main one: the sender block is the
// face's, every other member but the content has the other faces' ids and key
// maps swapped for the face's. None when the envelope is not a JSON map.
std::optional<std::string> rewritten(const std::string& frame, const IdentityFace& face,
                                     const std::vector<std::string>& ids, const std::vector<std::string>& xs) {
  Json map = Json::parse(frame.begin() + static_cast<std::ptrdiff_t>(kEnvelope.size()), frame.end(), nullptr, false);
  if (map.is_discarded() || !map.is_object()) return std::nullopt;
  if (map.contains("h") || map.contains("x") || map.contains("e")) {
    for (const char* k : {"h", "e", "o", "av", "bg"}) map.erase(k);
    map["x"] = face.xPub;
    if (face.avatar) map["av"] = *face.avatar;
  }
  const Swapper swap{face, face.memberId(), ids, xs};
  for (auto it = map.begin(); it != map.end(); ++it) {
    if (isUnswapped(it.key())) continue;
    it.value() = swap(it.value());
  }
  return std::string(kEnvelope) + dumped(map);
}

// The text the marks are looked for in: the frame's JSON map without its
// content members (and without the text of an edit), else the whole frame;
// lower-cased.
std::string scanText(const std::string& frame) {
  const std::size_t from = frame.compare(0, kEnvelope.size(), kEnvelope) == 0 ? kEnvelope.size() : 0;
  Json j = Json::parse(frame.begin() + static_cast<std::ptrdiff_t>(from), frame.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return lowered(frame);
  for (std::string_view k : kContent) j.erase(std::string(k));
  if (auto ed = j.find("ed"); ed != j.end() && ed->is_object()) ed->erase("m");
  return lowered(dumped(j));
}

}  // namespace

// --- IdentityFace ------------------------------------------------------------------------------

Bytes IdentityFace::hexList(const std::string& hex) {
  Bytes out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    const auto pair = rt::fromHex(std::string_view(hex).substr(i, 2));
    // A pair that is not hex gives 0: the forms of such a key only need to be stable.
    out.push_back(pair ? (*pair)[0] : 0);
  }
  return out;
}

std::vector<std::string> IdentityFace::keyForms(const std::string& hex) {
  if (hex.empty()) return {};
  std::vector<std::string> forms{lowered(hex)};
  const Bytes key = hexList(hex);
  const std::size_t n = key.size();
  for (std::size_t i = 0; i < 3; ++i) {
    Bytes shifted(i, 0);
    shifted.insert(shifted.end(), key.begin(), key.end());
    const std::size_t from = (8 * i + 5) / 6 + 1;
    const std::size_t to = (8 * (i + n)) / 6;
    for (rt::Base64 alphabet : {rt::Base64::standard, rt::Base64::url}) {
      const std::string b64 = rt::toBase64(shifted, alphabet);
      // `to` - 1 is the end; a key too short for a middle gives an empty form.
      forms.push_back(to >= from + 1 ? b64.substr(from, to - 1 - from) : std::string());
    }
  }
  return forms;
}

std::string IdentityFace::memberId() const {
  if (boundId) return *boundId;
  const Bytes key = hexList("05" + xPub);
  return unboundIdOf(ByteView(key.data(), key.size()));
}

std::vector<std::string> IdentityFace::marks() const {
  std::vector<std::string> out;
  if (boundId) out.push_back(*boundId);
  if (handle) out.push_back(*handle);
  if (onion && !onion->empty()) {
    out.push_back(*onion);
    std::string bare = *onion;
    for (std::size_t at; (at = bare.find(".onion")) != std::string::npos;) bare.erase(at, 6);
    out.push_back(bare);
  }
  auto add = [&out](const std::string& hex) {
    for (std::string& f : keyForms(hex)) out.push_back(std::move(f));
  };
  add(xPub);
  add("05" + xPub);
  if (edPub && !edPub->empty()) add(*edPub);
  for (const std::string& fc : fcKeys) add(fc);
  return out;
}

// --- The door frame ------------------------------------------------------------------------------

std::string doorFrame(const std::string& frame, const IdentityFace& face, const std::vector<IdentityFace>& others,
                      const std::vector<std::string>& ids, const std::vector<std::string>& xs) {
  std::string out = frame;
  if (!face.main() && frame.compare(0, kEnvelope.size(), kEnvelope) == 0) {
    if (std::optional<std::string> door = rewritten(frame, face, ids, xs)) out = std::move(*door);
  }
  const std::string scan = scanText(out);
  for (const IdentityFace& other : others) {
    for (const std::string& mark : other.marks()) {
      if (mark.size() < kShortestMark) continue;
      const std::string needle = lowered(mark);
      const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
      if (std::search(scan.begin(), scan.end(), searcher) != scan.end()) {
        throw OtherIdentity("identity " + std::to_string(other.id));
      }
    }
  }
  return out;
}

// --- Taken room doors ------------------------------------------------------------------------------

TakenDoors& TakenDoors::shared() {
  static auto* doors = new TakenDoors();
  return *doors;
}

std::string TakenDoors::take(const Link& link) {
  auto id = link.find("id");
  auto fc = link.find("fc");
  const std::string value = fc == link.end() ? std::string() : fc->second;
  fcOfRoom_[id == link.end() ? std::string() : id->second] = value;
  return value;
}

bool TakenDoors::taken(const Link& link) {
  auto id = link.find("id");
  auto entry = fcOfRoom_.find(id == link.end() ? std::string() : id->second);
  if (entry == fcOfRoom_.end()) return false;
  auto fc = link.find("fc");
  const bool same = fc != link.end() && entry->second == fc->second;
  fcOfRoom_.erase(entry);
  return same;
}

}  // namespace velmo::contacts
