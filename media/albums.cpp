#include "media/albums.h"

#include <algorithm>
#include <cmath>

#include "runtime/secure.h"

namespace velmo::media {

namespace {

// A whole number within the tag's range, from an integer or a real.
std::optional<std::int64_t> albumWhole(std::optional<std::int64_t> asInt, std::optional<double> asReal) {
  if (asInt) return asInt;
  if (!asReal || !std::isfinite(*asReal) || *asReal != std::trunc(*asReal)) return std::nullopt;
  if (std::abs(*asReal) > 1e6) return std::nullopt;
  return static_cast<std::int64_t>(*asReal);
}

bool albumIdOk(std::string_view id) {
  if (id.size() < 16 || id.size() > 32) return false;
  return std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<db::AlbumTag> albumTagOfParts(const std::string* id, std::optional<std::int64_t> n,
                                            std::optional<std::int64_t> i) {
  if (!id || !n || !i) return std::nullopt;
  db::AlbumTag t{*id, *n, *i};
  if (!albumTagValid(t)) return std::nullopt;
  return t;
}

std::optional<std::int64_t> albumValueWhole(const db::Value& v) {
  if (v.isInt()) return v.asInt();
  if (v.isReal()) return albumWhole(std::nullopt, std::get<double>(v.var()));
  return std::nullopt;
}

std::optional<std::int64_t> albumJsonWhole(const nlohmann::json* v) {
  if (!v || !v->is_number()) return std::nullopt;
  if (v->is_number_integer()) {
    if (v->is_number_unsigned()) {
      const auto u = v->get<std::uint64_t>();
      if (u > 1'000'000) return std::nullopt;
      return static_cast<std::int64_t>(u);
    }
    return v->get<std::int64_t>();
  }
  return albumWhole(std::nullopt, v->get<double>());
}

}  // namespace

bool albumTagValid(const db::AlbumTag& t) {
  return albumIdOk(t.id) && t.n >= kAlbumMinMembers && t.n <= kAlbumMaxMembers && t.i >= 0 && t.i < t.n;
}

std::optional<db::AlbumTag> albumTagOf(const db::Value& id, const db::Value& n, const db::Value& i) {
  if (!id.isText()) return std::nullopt;
  return albumTagOfParts(&id.text(), albumValueWhole(n), albumValueWhole(i));
}

std::optional<db::AlbumTag> albumTagOfRow(const db::Row& row) {
  return albumTagOf(row["album_id"], row["album_n"], row["album_i"]);
}

db::Row albumTagToRow(const db::AlbumTag& tag) {
  db::Row r;
  r.set("album_id", tag.id);
  r.set("album_n", tag.n);
  r.set("album_i", tag.i);
  return r;
}

std::optional<db::AlbumTag> albumTagFromWire(const nlohmann::json& v) {
  if (!v.is_object()) return std::nullopt;
  auto member = [&](const char* k) -> const nlohmann::json* {
    auto it = v.find(k);
    return it == v.end() ? nullptr : &*it;
  };
  const nlohmann::json* id = member("id");
  if (!id || !id->is_string()) return std::nullopt;
  return albumTagOfParts(&id->get_ref<const std::string&>(), albumJsonWhole(member("n")), albumJsonWhole(member("i")));
}

nlohmann::json albumTagToWire(const db::AlbumTag& tag) { return {{"id", tag.id}, {"n", tag.n}, {"i", tag.i}}; }

std::string albumTagText(const db::AlbumTag& tag) {
  return "AlbumTag(" + tag.id + ", " + std::to_string(tag.i) + " of " + std::to_string(tag.n) + ")";
}

bool albumTagSame(const db::AlbumTag& a, const db::AlbumTag& b) { return a.id == b.id && a.n == b.n && a.i == b.i; }

std::string freshAlbumId() {
  static constexpr char digits[] = "0123456789abcdef";
  std::string id;
  for (int k = 0; k < 16; ++k) id.push_back(digits[rt::randomUniform(16)]);
  return id;
}

std::vector<std::size_t> albumBatchSizes(std::size_t count) {
  if (count == 0) return {};
  const std::size_t batches = (count + kAlbumMax - 1) / kAlbumMax;
  const std::size_t base = count / batches, extra = count % batches;
  std::vector<std::size_t> out;
  for (std::size_t k = 0; k < batches; ++k) out.push_back(base + (k < extra ? 1 : 0));
  return out;
}

bool albumInWindow(std::int64_t a, std::int64_t b) {
  const std::int64_t d = a > b ? a - b : b - a;
  return d <= kAlbumWindowMs;
}

double albumGridHeight(std::size_t count, double w) {
  if (count == 2) return 0.62 * w;
  if (count == 3) return 0.8 * w;
  return w;
}

std::vector<AlbumCell> albumCells(std::size_t count, double w) {
  const double h = albumGridHeight(count, w), g2 = kAlbumGap;
  if (count <= 1) return {AlbumCell{0, 0, 0, w, w, 0}};
  if (count == 2) {
    const double half = (w - g2) / 2;
    return {AlbumCell{0, 0, 0, half, h, 0}, AlbumCell{1, half + g2, 0, w, h, 0}};
  }
  if (count == 3) {
    const double g = 0.62 * (w - g2), half = (h - g2) / 2;
    return {AlbumCell{0, 0, 0, g, h, 0}, AlbumCell{1, g + g2, 0, w, half, 0},
            AlbumCell{2, g + g2, half + g2, w, h, 0}};
  }
  const double s = (w - g2) / 2;
  return {AlbumCell{0, 0, 0, s, s, 0}, AlbumCell{1, s + g2, 0, w, s, 0}, AlbumCell{2, 0, s + g2, s, w, 0},
          AlbumCell{3, s + g2, s + g2, w, w, count - 4}};
}

std::optional<std::size_t> albumOpenAt(std::size_t place, const std::vector<std::optional<std::string>>& paths) {
  std::vector<std::size_t> present;
  for (std::size_t k = 0; k < paths.size(); ++k)
    if (paths[k]) present.push_back(k);
  if (present.empty()) return std::nullopt;
  for (std::size_t pos = 0; pos < present.size(); ++pos)
    if (present[pos] >= place) return pos;
  return present.size() - 1;
}

std::optional<std::int64_t> albumBurnAt(const std::vector<std::optional<std::int64_t>>& times) {
  std::optional<std::int64_t> out;
  for (const auto& t : times)
    if (t && (!out || *t < *out)) out = t;
  return out;
}

std::int64_t albumItemBurnAt(std::int64_t wanted, const std::vector<std::optional<std::int64_t>>& members,
                             std::int64_t now) {
  const auto earliest = albumBurnAt(members);
  if (!earliest) return wanted;
  return std::min(wanted, std::max(*earliest, now + 10'000));
}

std::map<std::string, std::string> albumReactions(const std::vector<std::map<std::string, std::string>>& maps) {
  std::map<std::string, std::string> out;
  for (const auto& m : maps)
    for (const auto& [who, what] : m) out.emplace(who, what);
  return out;
}

std::string albumGoneUid(std::string_view albumId) { return "al:" + std::string(albumId); }

}  // namespace velmo::media
