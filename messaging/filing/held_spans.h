#pragma once
// The block-span test (was an arrival sent while its sender was blocked?) and
// the scam shield run on a message request after it was saved.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "messaging/inbound.h"

namespace velmo::messaging {

// Closed block spans: (start, end) in ms.
using BlockSpans = std::vector<std::pair<std::int64_t, std::int64_t>>;

// True when the arrival is held (it was sent within a span).
bool heldBySpans(const BlockSpans& spans, std::int64_t reference, std::int64_t now,
                 const std::optional<Reached>& reached, std::optional<std::int64_t> wrappedAt,
                 std::optional<std::int64_t> writtenAt);
// The same test by the stamps alone.
bool stampHeld(const BlockSpans& spans, std::int64_t reference, std::int64_t now,
               std::optional<std::int64_t> wrappedAt, std::optional<std::int64_t> writtenAt);

}  // namespace velmo::messaging
