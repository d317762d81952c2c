// The ISO box walker and byte ranges over any bytes: boxes tile their range and
// nest inside their parent; merged ranges are sorted, apart and cover what was
// added; gaps and merged ranges together tile the window.
#include <algorithm>
#include <cstdlib>

#include "fuzz/fuzz_kit.h"
#include "fuzz/support/iso_seeds.h"
#include "fuzz/support/meta_check.h"
#include "meta/iso.h"

namespace {

void isoFuzzWalk(velmo::meta::ByteSource& s, std::int64_t from, std::int64_t to, velmo::meta::BoxCounter& c, int depth) {
  const auto boxes = velmo::meta::isoBoxes(s, from, to, c);
  std::int64_t at = from;
  for (const auto& b : boxes) {
    if (b.start != at || !(b.start < b.payloadStart && b.payloadStart <= b.end && b.end <= to)) std::abort();
    at = b.end;
    if (depth < 4 && b.payloadLength() >= 8) {
      try {
        isoFuzzWalk(s, b.payloadStart, b.end, c, depth + 1);
      } catch (const velmo::meta::IsoError&) {
      }
    }
  }
  if (at != to) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmo::meta;
  MemorySource src(std::span<const std::uint8_t>(data, size));
  BoxCounter c;
  velmo::fuzz::expectOnlyBrokenFileErrors([&] { isoFuzzWalk(src, 0, src.length(), c, 0); });

  // The same bytes as ranges: pairs of 16-bit values.
  Ranges r;
  for (std::size_t i = 0; i + 4 <= size && i < 4096; i += 4) r.add(data[i] | data[i + 1] << 8, data[i + 2] | data[i + 3] << 8);
  const auto m = r.merged();
  for (std::size_t i = 0; i < m.size(); ++i) {
    if (m[i].first >= m[i].second) std::abort();
    if (i && m[i].first <= m[i - 1].second) std::abort();
  }
  for (std::size_t i = 0; i < r.starts().size(); ++i)
    if (std::none_of(m.begin(), m.end(), [&](const Ranges::Pair& p) { return p.first <= r.starts()[i] && r.ends()[i] <= p.second; }))
      std::abort();
  const std::int64_t from = size > 1 ? data[0] * 200 : 0;
  const std::int64_t to = size > 2 ? data[1] * 300 : 0;
  std::int64_t covered = 0;
  for (const auto& g : Ranges::gaps(m, from, to)) {
    if (g.first < from || g.second > to || g.first >= g.second) std::abort();
    covered += g.second - g.first;
  }
  for (const auto& p : m) covered += std::max<std::int64_t>(0, std::min(p.second, to) - std::max(p.first, from));
  if (covered != std::max<std::int64_t>(0, to - from)) std::abort();
  return 0;
}

void velmo::fuzz::writeSeeds(const std::string& dir) {
  for (const auto& [name, bytes] : movieSeeds()) writeSeed(dir, name, bytes);
}
