#include "media/zip_dir.h"

#include <algorithm>

#include "media/file_names.h"

namespace velmo::media {

namespace {
constexpr std::uint64_t kEndSig = 0x06054B50;
constexpr std::uint64_t kLocatorSig = 0x07064B50;
constexpr std::uint64_t kEnd64Sig = 0x06064B50;
constexpr std::uint64_t kDirSig = 0x02014B50;
constexpr std::uint64_t kEndSize = 22;
constexpr std::uint64_t kLocatorSize = 20;
constexpr std::uint64_t kEnd64Size = 56;
constexpr std::uint64_t kDirRecord = 46;

std::optional<std::uint64_t> leAt(std::span<const std::uint8_t> b, std::uint64_t at, unsigned n) {
  if (at > b.size() || b.size() - at < n) return std::nullopt;
  std::uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) v |= std::uint64_t(b[at + i]) << (8 * i);
  return v;
}

// The end record at p, when it is one, with its comment's end (p + 22 + comment).
std::optional<std::uint64_t> endRecordEnd(std::span<const std::uint8_t> tail, std::uint64_t p) {
  if (zipU32(tail, p) != kEndSig) return std::nullopt;
  const auto comment = zipU16(tail, p + 20);
  if (!comment) return std::nullopt;
  return p + kEndSize + *comment;
}
}  // namespace

std::optional<std::uint64_t> zipU16(std::span<const std::uint8_t> b, std::uint64_t at) { return leAt(b, at, 2); }
std::optional<std::uint64_t> zipU32(std::span<const std::uint8_t> b, std::uint64_t at) { return leAt(b, at, 4); }
std::optional<std::uint64_t> zipU64(std::span<const std::uint8_t> b, std::uint64_t at) { return leAt(b, at, 8); }

std::optional<std::uint64_t> zipEndIn(std::span<const std::uint8_t> tail) {
  const std::uint64_t t = tail.size();
  if (t < kEndSize) return std::nullopt;
  for (std::uint64_t p = t - kEndSize + 1; p-- > 0;) {
    const auto end = endRecordEnd(tail, p);
    if (end && *end == t) return p;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> zipEndLooseIn(std::span<const std::uint8_t> tail) {
  const std::uint64_t t = tail.size();
  if (t < kEndSize) return std::nullopt;
  for (std::uint64_t p = t - kEndSize + 1; p-- > 0;) {
    const auto end = endRecordEnd(tail, p);
    if (end && *end < t) return p;
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> zipNamesIn(std::span<const std::uint8_t> dir, std::uint64_t count) {
  if (count > kZipEntriesMax) return std::nullopt;
  std::vector<std::string> names;
  // The count comes from the file: reserve no more than the bytes can hold.
  names.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, dir.size() / kDirRecord)));
  std::uint64_t at = 0;
  while (names.size() < count) {
    if (at > dir.size() || dir.size() - at < kDirRecord) return std::nullopt;
    if (zipU32(dir, at) != kDirSig) return std::nullopt;
    const std::uint64_t nameLen = *zipU16(dir, at + 28);
    const std::uint64_t extra = *zipU16(dir, at + 30);
    const std::uint64_t comment = *zipU16(dir, at + 32);
    if (dir.size() - at - kDirRecord < nameLen) return std::nullopt;
    const std::string_view name(reinterpret_cast<const char*>(dir.data() + at + kDirRecord),
                                static_cast<std::size_t>(nameLen));
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; });
    names.push_back(ascii ? std::string(name) : lossyUtf8(name));
    at += kDirRecord + nameLen + extra + comment;  // at most 46 + 3 × 65,535 further: no overflow
  }
  return names;
}

ZipPlan zipPlanOf(std::span<const std::uint8_t> tail, std::uint64_t fileLength, const ZipReadAt& readAt) {
  ZipPlan plan;
  if (tail.size() > fileLength) return plan;  // not this file's tail
  bool exact = true;
  auto p = zipEndIn(tail);
  if (!p) {
    exact = false;
    p = zipEndLooseIn(tail);
  }
  if (!p) return plan;
  plan.fallback.broken = exact;

  std::uint64_t total = *zipU16(tail, *p + 10);
  std::uint64_t size = *zipU32(tail, *p + 12);
  const std::uint64_t offset = *zipU32(tail, *p + 16);
  std::uint64_t at = fileLength - tail.size() + *p;  // the record's position in the file

  if (total == 0xFFFF || size == 0xFFFFFFFF || offset == 0xFFFFFFFF) {
    if (*p < kLocatorSize) return plan;
    const std::uint64_t loc = *p - kLocatorSize;
    if (zipU32(tail, loc) != kLocatorSig) return plan;
    const std::uint64_t q = *zipU64(tail, loc + 8);
    if (q > fileLength || fileLength - q < kEnd64Size) return plan;
    const std::vector<std::uint8_t> rec = readAt(q, kEnd64Size);
    if (rec.size() != kEnd64Size || zipU32(rec, 0) != kEnd64Sig) return plan;
    total = *zipU64(rec, 32);
    size = *zipU64(rec, 40);
    at = q;
  }
  // The directory ends where the end record begins; the stored offset is not
  // used, so bytes before the archive do not matter.
  if (size > kZipDirMax || size > at || total > kZipEntriesMax) return plan;
  plan.listable = true;
  plan.start = at - size;
  plan.size = size;
  plan.count = total;
  return plan;
}

ZipDir zipDirIn(std::span<const std::uint8_t> file) {
  const std::uint64_t len = file.size();
  const std::uint64_t t = std::min(len, kZipTail);
  const auto readAt = [&](std::uint64_t pos, std::uint64_t n) {
    if (pos >= len) return std::vector<std::uint8_t>();
    const std::uint64_t k = std::min(n, len - pos);
    return std::vector<std::uint8_t>(file.begin() + pos, file.begin() + pos + k);
  };
  const ZipPlan plan = zipPlanOf(file.subspan(len - t), len, readAt);
  if (!plan.listable) return plan.fallback;
  const std::vector<std::uint8_t> dir = readAt(plan.start, plan.size);
  if (dir.size() != plan.size) return plan.fallback;
  auto names = zipNamesIn(dir, plan.count);
  if (!names) return plan.fallback;
  return ZipDir{std::move(names), false};
}

}  // namespace velmo::media
