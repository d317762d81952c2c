#include "meta/iso.h"

#include <algorithm>
#include <numeric>

namespace velmo::meta {

namespace {

void isoNeed(std::span<const std::uint8_t> b, std::int64_t pos, std::int64_t n) {
  checkRange(pos, n, static_cast<std::int64_t>(b.size()));
}

std::uint64_t isoRead64(std::span<const std::uint8_t> b, std::int64_t pos) {
  return static_cast<std::uint64_t>(be32(b, pos)) << 32 | be32(b, pos + 4);
}

}  // namespace

std::uint16_t be16(std::span<const std::uint8_t> b, std::int64_t pos) {
  isoNeed(b, pos, 2);
  const auto p = static_cast<std::size_t>(pos);
  return static_cast<std::uint16_t>(b[p] << 8 | b[p + 1]);
}

std::uint32_t be32(std::span<const std::uint8_t> b, std::int64_t pos) {
  isoNeed(b, pos, 4);
  const auto p = static_cast<std::size_t>(pos);
  return static_cast<std::uint32_t>(b[p]) << 24 | static_cast<std::uint32_t>(b[p + 1]) << 16 |
         static_cast<std::uint32_t>(b[p + 2]) << 8 | b[p + 3];
}

std::int64_t be64(std::span<const std::uint8_t> b, std::int64_t pos) {
  const std::uint64_t v = isoRead64(b, pos);
  if ((v >> 32) > 0x7FFF) throw IsoError("offset too large");
  return static_cast<std::int64_t>(v);
}

std::string fourcc(std::span<const std::uint8_t> b, std::int64_t pos) {
  isoNeed(b, pos, 4);
  return std::string(reinterpret_cast<const char*>(b.data()) + pos, 4);
}

std::vector<IsoBox> isoBoxes(ByteSource& source, std::int64_t from, std::int64_t to, BoxCounter& counter) {
  std::vector<IsoBox> out;
  std::int64_t at = from;
  while (at < to) {
    if (++counter.boxes > kMaxBoxes) throw IsoError("too many boxes");
    if (to - at < 8) throw IsoError("box header cut short");
    const Block head = source.read(at, 8);
    const std::uint32_t size = be32(head.span(), 0);
    std::string type = fourcc(head.span(), 4);
    std::int64_t length = size;
    std::int64_t header = 8;
    if (size == 1) {
      if (to - at < 16) throw IsoError("box header cut short");
      const Block wide = source.read(at + 8, 8);
      length = be64(wide.span(), 0);
      header = 16;
    } else if (size == 0) {
      length = to - at;
    }
    if (length < header || length > to - at) throw IsoError("box runs past its parent");
    out.push_back(IsoBox{std::move(type), at, at + header, at + length});
    at += length;
  }
  return out;
}

Block isoPayload(ByteSource& source, const IsoBox& box, std::int64_t max) {
  if (box.end - box.payloadStart > max) throw IsoError("box too large to read");
  return source.read(box.payloadStart, box.end - box.payloadStart);
}

const IsoBox* firstOf(const std::vector<IsoBox>& boxes, std::string_view type) {
  for (const auto& b : boxes)
    if (b.type == type) return &b;
  return nullptr;
}

bool nonZero(ByteSource& source, std::int64_t offset, std::int64_t length) {
  constexpr std::int64_t kPiece = 65536;
  for (std::int64_t done = 0; done < length;) {
    const std::int64_t n = std::min(kPiece, length - done);
    const Block piece = source.read(offset + done, n);
    if (std::any_of(piece.span().begin(), piece.span().end(), [](std::uint8_t x) { return x != 0; })) return true;
    done += n;
  }
  return false;
}

void Ranges::add(std::int64_t start, std::int64_t end) {
  if (start >= end) return;
  if (!starts_.empty() && start < starts_.back()) sorted_ = false;
  starts_.push_back(start);
  ends_.push_back(end);
}

void Ranges::addAll(const Ranges& other) {
  for (std::size_t i = 0; i < other.starts_.size(); ++i) add(other.starts_[i], other.ends_[i]);
}

std::vector<Ranges::Pair> Ranges::merged() const {
  std::vector<std::size_t> order(starts_.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  if (!sorted_) std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return starts_[a] < starts_[b]; });
  std::vector<Pair> out;
  for (const std::size_t i : order) {
    if (!out.empty() && starts_[i] <= out.back().second) {
      out.back().second = std::max(out.back().second, ends_[i]);
    } else {
      out.emplace_back(starts_[i], ends_[i]);
    }
  }
  return out;
}

std::vector<Ranges::Pair> Ranges::gaps(const std::vector<Pair>& merged, std::int64_t from, std::int64_t to) {
  std::vector<Pair> out;
  if (from >= to) return out;
  auto it = std::upper_bound(merged.begin(), merged.end(), from,
                             [](std::int64_t v, const Pair& p) { return v < p.second; });
  std::int64_t cursor = from;
  for (; it != merged.end(); ++it) {
    if (it->second <= cursor) continue;
    if (it->first >= to) break;
    if (cursor < it->first) out.emplace_back(cursor, it->first);
    cursor = std::max(cursor, it->second);
    if (cursor >= to) break;
  }
  if (cursor < to) out.emplace_back(cursor, to);
  return out;
}

}  // namespace velmo::meta
