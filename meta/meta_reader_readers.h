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
// MP4, MOV and 3GP files; a file without a movie box is unreadable.
void readMp4(ByteSource& source, MetaReport& report);

struct IsoBox;
struct BoxCounter;
struct Mp4Layout;
// The movie parts, for the movie inside a picture sequence or motion photo.
void mp4MoovFindings(ByteSource& source, const Mp4Layout& layout, MetaReport& report, BoxCounter& counter);
void mp4Uuid(ByteSource& source, const IsoBox& box, MetaReport& report, bool picture);
void mp4QtMeta(ByteSource& source, const IsoBox& box, MetaReport& report, BoxCounter& counter);

// zlib data inflated, or absent when it is not valid zlib or gives more than 4 MiB.
std::optional<std::vector<std::uint8_t>> inflateCapped(std::span<const std::uint8_t> data);

}  // namespace velmo::meta
