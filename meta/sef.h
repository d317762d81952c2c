#pragma once
// The block of named entries some phones append after a picture or a video:
// a little-endian directory at the end of the file ("SEFH" … "SEFT") that can
// hold the cell network's country code, a motion video, depth maps and further
// pictures. Only the directory is read, and the first bytes of each entry.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "meta/byte_source.h"
#include "meta/meta_reader.h"

namespace velmo::meta {

struct SefEntry {
  std::string name;
  std::int64_t offset = 0;  // absolute position of the payload
  std::int64_t length = 0;  // payload bytes
};

struct SefTrailer {
  std::int64_t start = 0;  // where the trailer's data begins
  std::vector<SefEntry> entries;

  // The digits of the first non-empty "MCC_Data" entry of 1 to 16 bytes.
  std::optional<std::string> networkCountry(ByteSource& source) const;
};

// The trailer at the end of the source, beginning no earlier than `from`; absent
// when there is none or any entry points outside it.
std::optional<SefTrailer> readSef(ByteSource& source, std::int64_t from = 0);

// Records what the trailer holds: names, country, motion video, depth, pictures.
void sefFindings(ByteSource& source, const SefTrailer& trailer, MetaReport& report);

}  // namespace velmo::meta
