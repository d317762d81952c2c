#pragma once
// The facts of files read from disk (through the file layer, so a sealed file
// is sniffed in place) and remembered per (path, name): at most 300 entries,
// the oldest dropped first. Concurrent reads of one key share one read. Views
// ask fileFactsNow / fileShapeNow while drawing and rebuild when
// fileFactsRead() changes. Interface thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "media/file_kinds.h"
#include "runtime/notifier.h"
#include "runtime/task.h"

namespace velmo::media {

inline constexpr std::size_t kFactsKept = 300;

// The head of a file (see pictureHead); none when it does not open or read.
std::optional<std::vector<std::uint8_t>> fileHead(const std::string& path);

// A read of the head and the ZIP directory now; none on any failure.
rt::Task<std::optional<FileFacts>> readFileFactsFresh(std::string path, std::optional<std::string> name);
// The remembered facts, the read under way for the key, or a new read that is
// remembered. Never fails: name-only facts (not remembered) when the read does.
rt::Task<FileFacts> readFileFacts(std::string path, std::optional<std::string> name);
// Remembered facts only.
std::optional<FileFacts> fileFactsNow(const std::string& path, const std::optional<std::string>& name);
// At once: from remembered facts, else from the name while a read starts.
FileShape fileShapeNow(const std::optional<std::string>& path, const std::optional<std::string>& name);
bool knownInstaller(const std::string& path, const std::optional<std::string>& name);
// Raised by one each time a fresh read is remembered.
rt::ValueNotifier<std::int64_t>& fileFactsRead();

// Whether the metadata stripper cleans this file in place.
rt::Task<bool> sendLaneCleans(std::string path, std::optional<std::string> name);
// The head, judged without a name, is an ISO media video.
rt::Task<bool> bytesSayIsoVideo(std::string path);

// Forgets what is remembered (tests only).
void forgetFileFactsForTesting();

}  // namespace velmo::media
