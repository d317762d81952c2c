#include "messaging/wire/frames.h"

#include <algorithm>
#include <bit>

#include "runtime/utf8.h"

namespace velmo::messaging {

namespace {

bool lowerHex(const nlohmann::json& v, std::size_t digits) {
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  if (s.size() != digits) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// An integer value (a JSON integer, not a number with a fraction part).
std::optional<std::int64_t> integerOf(const nlohmann::json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

const nlohmann::json& member(const nlohmann::json& obj, const char* key) {
  static const nlohmann::json none;
  auto it = obj.find(key);
  return it == obj.end() ? none : *it;
}

}  // namespace

std::int64_t dropPadChunks(std::int64_t n) {
  if (n <= 16) return n;
  const int bits = std::bit_width(static_cast<std::uint64_t>(n));
  const std::int64_t unit = std::int64_t{1} << (bits - 4);
  return (n + unit - 1) / unit * unit;
}

std::optional<DropFrame> DropFrame::fromWire(const nlohmann::json& v) { return _parse(v, true); }

std::optional<DropFrame> DropFrame::_parse(const nlohmann::json& v, bool tokenRequired) {
  if (!v.is_object()) return std::nullopt;
  const auto& h = member(v, "h");
  if (!h.is_string() || h.get_ref<const std::string&>() != "f1") return std::nullopt;
  if (!lowerHex(member(v, "i"), 32) || !lowerHex(member(v, "k"), 64) || !lowerHex(member(v, "d"), 64))
    return std::nullopt;
  const auto s = integerOf(member(v, "s"));
  if (!s || *s <= 0 || *s > kDropMaxSize) return std::nullopt;
  const auto c = integerOf(member(v, "c"));
  if (!c || *c != dropPadChunks((*s + kDropChunkBytes - 1) / kDropChunkBytes)) return std::nullopt;
  DropFrame f;
  f.host = "f1";
  f.id = member(v, "i").get<std::string>();
  f.key = member(v, "k").get<std::string>();
  f.size = *s;
  f.chunks = *c;
  f.sum = member(v, "d").get<std::string>();
  if (lowerHex(member(v, "t"), 64)) {
    f.token = member(v, "t").get<std::string>();
  } else if (tokenRequired) {
    return std::nullopt;
  }
  return f;
}

nlohmann::ordered_json DropFrame::toWire() const {
  nlohmann::ordered_json j;
  j["h"] = host;
  j["i"] = id;
  j["k"] = key;
  j["s"] = size;
  j["c"] = chunks;
  j["d"] = sum;
  if (token) j["t"] = *token;
  return j;
}

DropFrame DropFrame::withToken(std::string t) const {
  DropFrame f = *this;
  f.token = std::move(t);
  return f;
}

std::string DropFrame::fetchJob(const std::string& path, bool blind) const {
  nlohmann::ordered_json j;
  j["host"] = host;
  j["id"] = id;
  if (!blind) j["key"] = key;
  j["size"] = size;
  j["chunks"] = chunks;
  j["path"] = path;
  j["token"] = token.value_or("");
  if (!blind) j["sum"] = sum;
  j["blind"] = blind;
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::ordered_json NeedFrame::toJson() const {
  nlohmann::ordered_json j;
  j["u"] = mediaId;
  j["i"] = indexes;
  return j;
}

std::optional<NeedFrame> NeedFrame::fromJson(const nlohmann::json& v) {
  if (!v.is_object()) return std::nullopt;
  const auto& u = member(v, "u");
  const auto& i = member(v, "i");
  if (!u.is_string() || !i.is_array()) return std::nullopt;
  const auto& id = u.get_ref<const std::string&>();
  // Characters as the peer's texts count them (UTF-16 units).
  if (id.empty() || rt::utf16Length(id) > kNeedMaxId) return std::nullopt;
  if (i.empty() || i.size() > kNeedMaxIndexes) return std::nullopt;
  NeedFrame f;
  f.mediaId = id;
  for (const auto& e : i) {
    const auto n = integerOf(e);
    if (!n || *n < 0 || *n > kNeedMaxIndex) return std::nullopt;
    f.indexes.push_back(*n);
  }
  std::sort(f.indexes.begin(), f.indexes.end());
  f.indexes.erase(std::unique(f.indexes.begin(), f.indexes.end()), f.indexes.end());
  return f;
}

}  // namespace velmo::messaging
