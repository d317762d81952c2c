#pragma once
// The parts the privacy tools' screens share. For now the size text of a
// file: prettySize.
#include <cstdint>
#include <string>

namespace velmo::controls {

// A byte count as short size text: below 1024 the bytes grouped by the
// locale; below 1 MiB the kilobytes rounded to whole; else the megabytes with
// one fraction digit below 100 and none from 100 on.
std::string prettySize(std::int64_t bytes);

}  // namespace velmo::controls
