#pragma once
// Videos cleaned where they lie: no box changes its size or its place, so every
// chunk offset, fragment offset and index stays valid. Metadata boxes become
// "free" with zeroed payloads, stamps and names are zeroed in their fields, the
// media data of no kept track (timecode, sensor data, unclaimed bytes) is
// zeroed, and only the end can go: unknown boxes after the last known box and a
// trailer are zeroed, then cut. A file under a sealed folder is patched through
// the file layer chunk by chunk, so no plain copy is ever made.
//
// Both entry points block on file access: run them on a background job. A
// video is clean only when stripMp4Sync answered true and
// mp4MetadataCountSync answers 0.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "meta/byte_source.h"
#include "meta/meta_reader.h"
#include "runtime/files.h"

namespace velmo::meta {

// True for names ending (in any case) with ".mp4", ".m4v", ".mov", ".3gp" or ".3g2".
bool videoNameNeedsStrip(std::string_view name);

// true: cleaned; nothing: refused (not a movie, no movie box, a structural
// fault, kept media data where it would be cut or inside an unknown box), and
// then not certain to be clean. File errors other than reads past the end are
// raised. The file must exist.
std::optional<bool> stripMp4Sync(const std::string& path);
// The same over a file already opened for reading and writing (closed here on
// every path out).
std::optional<bool> stripMp4Open(rt::OpenFile& file);

// How many kinds of metadata the video still carries: 0 when it reads clean;
// nothing when it is not a movie (or has no movie box) or cannot be read. An
// error in opening the file is raised.
std::optional<std::int64_t> mp4MetadataCountSync(const std::string& path);
// The same over a source already open (not closed here).
std::optional<std::int64_t> mp4MetadataCountOf(ByteSource& source);
// The count of a report (a report with findings none of these counts gives 1).
std::int64_t mp4MetadataCount(const MetaReport& report);

}  // namespace velmo::meta
