#pragma once
// The format readers behind the dispatch, each over the whole source, and the
// capped inflation of the PNG reader.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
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

// HEIF and AVIF pictures, sequences and motion photos.
void readHeif(ByteSource& source, MetaReport& report);
struct HeifMeta;
// The major and compatible brands of an "ftyp" box of at most 1 KiB.
std::vector<std::string> heifBrands(ByteSource& source, const IsoBox& box);
bool heifIsSequence(ByteSource& source, const std::vector<IsoBox>& boxes);
bool heifKnownProperty(const std::string& type);
// The joined bytes of an item's extents (each 1 byte to 1 MiB).
std::vector<std::uint8_t> heifItemBytes(ByteSource& source, const HeifMeta& meta, std::int64_t id);

// zlib data inflated, or absent when it is not valid zlib or gives more than 4 MiB.
std::optional<std::vector<std::uint8_t>> inflateCapped(std::span<const std::uint8_t> data);

}  // namespace velmo::meta
