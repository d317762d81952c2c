#pragma once
// The format readers behind the dispatch, each over the whole source, and the
// capped inflation of the PNG reader.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "meta/byte_source.h"
#include "meta/meta_reader.h"

namespace velmo::meta {

void readJpeg(ByteSource& source, MetaReport& report);
void readPng(ByteSource& source, MetaReport& report);
void readWebp(ByteSource& source, MetaReport& report);
void readGif(ByteSource& source, MetaReport& report);

// zlib data inflated, or absent when it is not valid zlib or gives more than 4 MiB.
std::optional<std::vector<std::uint8_t>> inflateCapped(std::span<const std::uint8_t> data);

}  // namespace velmo::meta
