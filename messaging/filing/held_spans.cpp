#pragma message("stand-ins: replaced whole by the owner")
#include "messaging/filing/held_spans.h"

#include <stdexcept>

namespace velmo::messaging {

bool heldBySpans(const BlockSpans&, std::int64_t, std::int64_t, const std::optional<Reached>&,
                 std::optional<std::int64_t>, std::optional<std::int64_t>) {
  throw std::logic_error("heldBySpans: not built yet");
}
bool stampHeld(const BlockSpans&, std::int64_t, std::int64_t, std::optional<std::int64_t>,
               std::optional<std::int64_t>) {
  throw std::logic_error("stampHeld: not built yet");
}

}  // namespace velmo::messaging
