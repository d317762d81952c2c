#include "meta/mp4_strip.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>

#include "meta/file_source.h"
#include "meta/iso.h"
#include "meta/mp4_clean.h"
#include "meta/mp4_tracks.h"
#include "meta/sef.h"

namespace velmo::meta {

namespace {

constexpr std::int64_t kZeroPiece = 65536;

// One zero-filled piece for every stripping of the process; only ever read.
const std::array<std::uint8_t, kZeroPiece>& stripZeros() {
  static const std::array<std::uint8_t, kZeroPiece> z{};
  return z;
}

bool stripKnownTop(const std::string& t) {
  static constexpr std::array<std::string_view, 10> k = {"ftyp", "moov", "mdat", "free", "skip",
                                                         "wide", "moof", "mfra", "sidx", "styp"};
  return std::find(k.begin(), k.end(), t) != k.end();
}
bool stripFiller(const std::string& t) { return t == "free" || t == "skip" || t == "wide"; }

// The open file as a byte source; its length is taken once, when stripping starts.
class RafSource final : public ByteSource {
 public:
  RafSource(rt::OpenFile& file, std::int64_t length) : file_(file), length_(length) {}
  std::int64_t length() const override { return length_; }
  Block read(std::int64_t offset, std::int64_t count) override {
    checkRange(offset, count, length_);
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(count));
    file_.setPosition(offset);
    std::int64_t got = 0;
    while (got < count) {
      const std::int64_t n = file_.readInto(buf.data() + got, count - got);
      if (n <= 0) break;
      got += n;
    }
    if (got < count) {
      Block wipe(std::move(buf));
      throw ByteRangeError("short read at " + std::to_string(offset));
    }
    return Block(std::move(buf));
  }

 private:
  rt::OpenFile& file_;
  std::int64_t length_;
};

// The file form of the patch: writes in place, zeros from the shared piece.
class RafPatch final : public Mp4Patch {
 public:
  explicit RafPatch(rt::OpenFile& file) : file_(file) {}
  void zero(std::int64_t from, std::int64_t to) override {
    if (from >= to) return;
    file_.setPosition(from);
    for (std::int64_t at = from; at < to;) {
      const std::int64_t n = std::min(kZeroPiece, to - at);
      file_.write(stripZeros().data(), n);
      at += n;
    }
  }
  void neuter(const IsoBox& box) override {
    static constexpr std::uint8_t kFree[4] = {'f', 'r', 'e', 'e'};
    file_.setPosition(box.start + 4);
    file_.write(kFree, 4);
    zero(box.payloadStart, box.end);
  }

 private:
  rt::OpenFile& file_;
};

std::optional<bool> stripOver(rt::OpenFile& file) {
  const std::int64_t length = file.length();
  RafSource source(file, length);
  RafPatch patch(file);
  BoxCounter counter;

  // A file the reader takes for a picture (HEIF brands) keeps items this
  // cleaning does not touch; it is not cleaned as a video.
  if (kindOf(source) != MetaKind::mp4) return std::nullopt;
  std::int64_t cut = length;
  if (const auto sef = readSef(source)) cut = sef->start;
  const auto boxes = isoBoxes(source, 0, cut, counter);
  if (boxes.empty() || !stripKnownTop(boxes.front().type)) return std::nullopt;
  const Mp4Layout layout = readMp4LayoutOf(source, boxes, counter);
  // Without a movie box no player can use the media data, and nothing tells
  // which of its bytes are media: such a file is never passed as clean.
  if (!layout.moov) return std::nullopt;
  // A dropped track is known by its ID: one that a kept track shares would take
  // the kept track's fragments and references with it.
  std::set<std::int64_t> keptIds;
  for (const auto& t : layout.tracks)
    if (t.kept()) keptIds.insert(t.trackId);
  for (const auto& t : layout.tracks)
    if (!t.kept() && keptIds.count(t.trackId)) return std::nullopt;
  // Kept samples lie in media data: anywhere else the cleaning would zero them.
  const auto kept = layout.keptSamples().merged();
  const auto mdats = layout.mdats();
  for (const Ranges::Pair& r : kept)
    if (std::none_of(mdats.begin(), mdats.end(),
                     [&](const IsoBox& m) { return m.payloadStart <= r.first && r.second <= m.end; }))
      return std::nullopt;
  cleanMoov(source, patch, layout);

  for (auto b = boxes.rbegin(); b != boxes.rend() && !stripKnownTop(b->type); ++b) cut = b->start;
  if (std::any_of(kept.begin(), kept.end(), [&](const Ranges::Pair& r) { return r.second > cut; })) return std::nullopt;

  for (const IsoBox& b : boxes) {
    if (b.start >= cut) break;
    if (stripFiller(b.type)) {
      patch.zero(b.payloadStart, b.end);
    } else if (!stripKnownTop(b.type)) {
      const auto first = std::upper_bound(kept.begin(), kept.end(), b.start,
                                          [](std::int64_t v, const Ranges::Pair& r) { return v < r.second; });
      if (first != kept.end() && first->first < b.end) return std::nullopt;
      patch.neuter(b);
    } else if (b.type == "mdat") {
      for (const auto& [from, to] : Ranges::gaps(kept, b.payloadStart, b.end)) patch.zero(from, to);
    }
  }
  if (cut < length) {
    patch.zero(cut, length);
    file.flush();
    file.truncate(cut);
  }
  file.flush();
  return true;
}

}  // namespace

bool videoNameNeedsStrip(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const std::string_view ext : {".mp4", ".m4v", ".mov", ".3gp", ".3g2"})
    if (lower.ends_with(ext)) return true;
  return false;
}

std::optional<bool> stripMp4Open(rt::OpenFile& file) {
  std::optional<bool> result;
  try {
    result = stripOver(file);
  } catch (const IsoError&) {
    result = std::nullopt;
  } catch (const Unreadable&) {
    result = std::nullopt;
  } catch (const ByteRangeError&) {
    result = std::nullopt;
  } catch (...) {
    try {
      file.close();
    } catch (...) {
    }
    throw;
  }
  file.close();
  return result;
}

std::optional<bool> stripMp4Sync(const std::string& path) {
  auto f = rt::file(path);
  // Opened without emptying: the append mode keeps the bytes, and every write
  // below moves to its place first. That mode would make a missing file.
  if (!f->exists()) throw rt::FileSystemError("cannot strip a missing file", path);
  const auto open = f->open(rt::FileMode::append);
  return stripMp4Open(*open);
}

std::int64_t mp4MetadataCount(const MetaReport& r) {
  std::int64_t n = static_cast<std::int64_t>(r.videoTags.size() + r.also.size()) + r.dataTracks;
  for (const bool b : {r.gps.has_value(), r.make || r.model || r.software, r.created || r.taken, r.hasTimeStamps,
                       r.hasCredentials, r.hasTimecode, r.gpsSamples > 0, r.hasHandlerNames, r.hiddenBytes > 0,
                       r.liveId.has_value(), r.networkCountry.has_value()})
    n += b ? 1 : 0;
  return n == 0 ? 1 : n;
}

std::optional<std::int64_t> mp4MetadataCountOf(ByteSource& source) {
  try {
    const MetaReport r = readMetaStrict(source);
    if (r.kind != MetaKind::mp4) return std::nullopt;
    if (r.status == MetaStatus::nothing) return 0;
    if (r.status == MetaStatus::found) return mp4MetadataCount(r);
  } catch (...) {
  }
  return std::nullopt;
}

std::optional<std::int64_t> mp4MetadataCountSync(const std::string& path) {
  auto src = FileSource::open(path);
  const auto out = mp4MetadataCountOf(*src);
  try {
    src->close();
  } catch (...) {
  }
  return out;
}

}  // namespace velmo::meta
