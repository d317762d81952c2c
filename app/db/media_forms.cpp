#include "app/db/media_forms.h"

#include <algorithm>
#include <regex>

#include "runtime/secure.h"
#include "runtime/utf8.h"

namespace velmo::db {

std::vector<std::string> unfinishedPastCap(const UnfinishedTally& tally, const std::set<std::string>& keep) {
  std::int64_t sum = 0;
  for (auto& [id, f] : tally) sum += f.bytes;
  std::size_t count = tally.size();
  if (count <= kUnfinishedMaxFiles && sum <= kUnfinishedMaxBytes) return {};
  struct Candidate {
    bool huge;
    std::int64_t at;
    std::string id;
    std::int64_t bytes;
  };
  std::vector<Candidate> candidates;
  for (auto& [id, f] : tally) {
    if (keep.count(id)) continue;
    candidates.push_back({f.bytes > kUnfinishedMaxBytes, f.lastAt, id, f.bytes});
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.huge != b.huge) return a.huge;
    if (a.at != b.at) return a.at < b.at;
    return a.id < b.id;
  });
  std::vector<std::string> out;
  for (auto& c : candidates) {
    if (count <= kUnfinishedMaxFiles && sum <= kUnfinishedMaxBytes) break;
    out.push_back(c.id);
    sum -= c.bytes;
    --count;
  }
  return out;
}

std::int64_t asksAfterAsk(std::int64_t askedAt, std::int64_t asks, std::int64_t lastAt) {
  if (askedAt < 1 || askedAt < lastAt) return 1;
  return asks + 1;
}

bool photoVersionTakes(std::int64_t version, std::int64_t held, std::int64_t now) {
  return now + 86'400'000 >= version && held < version;
}

std::optional<Blob> joinPhotoSlices(const std::map<std::int64_t, Blob>& slices, std::int64_t count) {
  if (count < 1 || static_cast<std::int64_t>(slices.size()) != count) return std::nullopt;
  Blob out;
  for (std::int64_t i = 0; i < count; ++i) {
    auto it = slices.find(i);
    if (it == slices.end()) return std::nullopt;
    out.insert(out.end(), it->second.begin(), it->second.end());
  }
  return out;
}

std::optional<Blob> blobOf(const Value& v) {
  if (const Blob* b = v.blob()) return *b;
  return std::nullopt;
}

std::string freshWallLeaf() {
  auto b = rt::randomBytes(16);
  static const char* d = "0123456789abcdef";
  std::string out = "wp_";
  for (auto x : b) {
    out += d[x >> 4];
    out += d[x & 15];
  }
  return out + ".jpg";
}

bool isRandomWallName(const std::string& name) {
  static const std::regex re("^wp_[0-9a-f]{32}\\.jpg$");
  return std::regex_match(name, re);
}

Shelved shelfVerdict(const Shelf& shelf, const std::optional<std::string>& mediaId,
                     std::optional<std::int64_t> chunk, std::optional<std::int64_t> total, bool overflow,
                     std::int64_t length) {
  if (shelf.bytes + length > kShelfMaxChars) return Shelved::dropped;
  if (overflow) return Shelved::kept;
  if (mediaId && chunk && (*chunk < 0 || (total && *chunk >= *total))) return Shelved::dropped;
  auto held = mediaId ? shelf.files.find(*mediaId) : shelf.files.end();
  if (!mediaId || held == shelf.files.end() || held->second.empty())
    return shelf.places >= kShelfMaxPlaces ? Shelved::full : Shelved::kept;
  return held->second.size() < kShelfMaxSlices ? Shelved::kept : Shelved::dropped;
}

Shelved shelfTotalVerdict(std::int64_t totalHeld, std::int64_t length) {
  return totalHeld + length > kShelfTotalMaxBytes ? Shelved::full : Shelved::kept;
}

bool shelvesNearlyFull(std::int64_t totalHeld) { return totalHeld + kShelfTotalRoom > kShelfTotalMaxBytes; }

std::int64_t firstRetryGap(std::int64_t tries) {
  const std::int64_t shift = std::clamp<std::int64_t>(tries, 0, 9);
  return std::min<std::int64_t>(60'000LL << shift, 360LL * 60'000);
}

std::int64_t textLength(const std::string& s) { return static_cast<std::int64_t>(rt::codePointCount(s)); }

}  // namespace velmo::db
