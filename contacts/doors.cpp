#include "contacts/doors.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string_view>

#include <sodium.h>

#include "runtime/encoding.h"
#include "runtime/secure.h"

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

// ASCII letters only: every mark is ASCII, and the rest of the text need not change.
std::string lowered(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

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

// Under a face other than the main one: the sender block becomes the face's,
// every other member but the content has the other faces' ids and key maps
// swapped for the face's.
void rewrite(Json& map, const IdentityFace& face, const std::vector<std::string>& ids,
             const std::vector<std::string>& xs) {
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
}

// The door frame's text and the text the marks are looked for in, from the
// frame's JSON map, member by member so that each member is written once: the
// scan text is the map without its content members (and without the text of
// an edit), lower-cased.
struct Written {
  std::string frame, scan;
};
// Writes the value compactly at the end of the text.
void dumpInto(std::string& text, const Json& value) {
  nlohmann::detail::serializer<Json> out(nlohmann::detail::output_adapter<char>(text), ' ',
                                         Json::error_handler_t::replace);
  out.dump(value, false, false, 0);
}

Written writtenOf(const Json& map, bool withFrame, std::size_t sizeHint) {
  Written w;
  w.scan.reserve(sizeHint + 16);
  w.scan = "{";
  if (withFrame) {
    w.frame.reserve(sizeHint + 64);
    w.frame = std::string(kEnvelope) + "{";
  }
  bool firstFrame = true, firstScan = true;
  for (auto it = map.begin(); it != map.end(); ++it) {
    const std::string& key = it.key();
    const bool content = std::find(std::begin(kContent), std::end(kContent), key) != std::end(kContent);
    if (!withFrame && content) continue;
    const bool edit = key == "ed" && it.value().is_object() && it.value().contains("m");
    if (withFrame) {
      if (!firstFrame) w.frame += ',';
      firstFrame = false;
      const std::size_t from = w.frame.size();
      dumpInto(w.frame, Json(key));
      w.frame += ':';
      dumpInto(w.frame, it.value());
      if (content) continue;
      if (!firstScan) w.scan += ',';
      firstScan = false;
      if (!edit) {
        w.scan.append(w.frame, from, std::string::npos);
        continue;
      }
    } else {
      if (!firstScan) w.scan += ',';
      firstScan = false;
      if (!edit) {
        dumpInto(w.scan, Json(key));
        w.scan += ':';
        dumpInto(w.scan, it.value());
        continue;
      }
    }
    // An edit's text is not scanned.
    Json without = it.value();
    without.erase("m");
    dumpInto(w.scan, Json(key));
    w.scan += ':';
    dumpInto(w.scan, without);
  }
  w.scan += '}';
  if (withFrame) w.frame += '}';
  w.scan = lowered(std::move(w.scan));
  return w;
}

// Zeroes every text of the value (its keys too) before it is dropped: a
// frame's values are the message's plaintext.
void zeroTexts(Json& value) {
  if (value.is_string()) {
    rt::secureZero(value.get_ref<std::string&>());
  } else if (value.is_array()) {
    for (Json& item : value) zeroTexts(item);
  } else if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) zeroTexts(it.value());
  }
}

// The first face (in order) of which some mark of at least kShortestMark
// characters occurs in the lower-cased scan text. One pass over the text: the
// first kShortestMark characters of every mark are looked up at each position
// (a bit filter, then a sorted table), and only those marks are compared.
std::optional<std::size_t> firstLeak(const std::string& scan, const std::vector<IdentityFace>& faces) {
  struct Mark {
    std::uint64_t head;
    std::size_t face;
    std::string text;
  };
  auto headOf = [](const char* p) {
    std::uint64_t h = 0;
    std::memcpy(&h, p, sizeof h);
    return h;
  };
  auto slot = [](std::uint64_t head) { return static_cast<std::size_t>((head * 0x9E3779B97F4A7C15ull) >> 48); };
  static_assert(kShortestMark == sizeof(std::uint64_t));
  std::vector<Mark> marks;
  for (std::size_t f = 0; f < faces.size(); ++f) {
    for (const std::string& m : faces[f].marks()) {
      if (m.size() < kShortestMark) continue;
      std::string text = lowered(m);
      marks.push_back(Mark{headOf(text.data()), f, std::move(text)});
    }
  }
  if (marks.empty() || scan.size() < kShortestMark) return std::nullopt;
  std::sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) { return a.head < b.head; });
  std::vector<std::uint64_t> filter(1 << 10);  // 65,536 bits
  for (const Mark& m : marks) filter[slot(m.head) >> 6] |= 1ull << (slot(m.head) & 63);

  std::optional<std::size_t> found;
  const char* text = scan.data();
  const std::size_t last = scan.size() - kShortestMark;
  for (std::size_t at = 0; at <= last; ++at) {
    const std::uint64_t head = headOf(text + at);
    const std::size_t s = slot(head);
    if (!(filter[s >> 6] & (1ull << (s & 63)))) continue;
    auto it = std::lower_bound(marks.begin(), marks.end(), head,
                               [](const Mark& m, std::uint64_t h) { return m.head < h; });
    for (; it != marks.end() && it->head == head; ++it) {
      if (found && it->face >= *found) continue;
      if (scan.compare(at, it->text.size(), it->text) == 0) found = it->face;
    }
    if (found && *found == 0) break;
  }
  return found;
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
  // The first 8 bytes of SHA-256 of the 33-byte Signal identity key.
  const Bytes key = hexList("05" + xPub);
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, key.data(), key.size());
  return rt::toHex(std::span<const std::uint8_t>(digest, 8));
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
  const bool envelope = frame.compare(0, kEnvelope.size(), kEnvelope) == 0;
  Json map = Json::parse(frame.begin() + static_cast<std::ptrdiff_t>(envelope ? kEnvelope.size() : 0), frame.end(),
                         nullptr, false);
  const bool isMap = !map.is_discarded() && map.is_object();
  std::string out;
  std::string scan;
  if (!isMap) {
    out = frame;
    scan = lowered(frame);  // a frame that is not a JSON map is scanned whole
  } else if (envelope && !face.main()) {
    rewrite(map, face, ids, xs);
    Written w = writtenOf(map, true, frame.size());
    out = std::move(w.frame);
    scan = std::move(w.scan);
  } else {
    out = frame;
    scan = writtenOf(map, false, frame.size()).scan;
  }
  const std::optional<std::size_t> leak = firstLeak(scan, others);
  rt::secureZero(scan);
  if (isMap) zeroTexts(map);
  if (leak) {
    rt::secureZero(out);
    throw OtherIdentity("identity " + std::to_string(others[*leak].id));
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
