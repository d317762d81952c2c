#pragma once
// Cleaned copies of media: no picture or video leaves the device, or is saved
// out of the application, with the metadata it was made with. A copy is made
// in a private work folder ("save_clean/<16 hex>" in the temporary folder),
// stripped there on a worker that sees the sealed folders, read back, and only
// then moved where it is wanted; the work folder is shredded on every path.
//
// Also the media trace: the few lines about media decoding that go to the
// desktop trace (when tracing is on), each written once.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runtime/task.h"

namespace velmo::media {

// clean: stripped and reads back without metadata; notMedia: neither a
// picture nor a video the strippers know, left as it is; refused: media that
// could not be made clean.
enum class MediaClean { clean, notMedia, refused };

struct MediaCleaned {
  MediaClean result = MediaClean::refused;
  bool video = false;       // treated as a video
  bool unreadable = false;  // could not be read at all (locked, damaged, file error)
  bool operator==(const MediaCleaned&) const = default;
};

inline constexpr std::int64_t kRedrawMaxBytes = 67'108'864;

// The temporary folder the work folders go in (the platform's private one).
// Empty hook or empty answer: no work folder can be made, and every copy is
// refused.
std::function<rt::Task<std::string>()>& mediaTemporaryFolder();

// The name of a work copy: every character other than ASCII letters, digits,
// ".", "_" and "-" becomes "_"; an empty result is "file".
std::string safeWorkName(const std::string& name);
// 16 lower-case hex digits from 8 secure random bytes.
std::string workLeaf();

// Whether the strict metadata reader finds nothing; any read error answers
// false. Blocking.
bool readsClean(const std::string& path);
// Cleans the file in place, here (blocking: a worker's call).
MediaCleaned cleanMediaFileHere(const std::string& path, const std::string& name, bool raw);
// cleanMediaFileHere on a worker that sees the sealed folders; a failed worker
// answers refused.
rt::Task<MediaCleaned> cleanMediaFile(std::string path, std::string name, bool raw = false);

// A cleaned copy of source at destination (moved there only when clean or
// not media; a refused file leaves nothing at destination).
rt::Task<MediaCleaned> copyClean(std::string source, std::string destination, std::string name, bool raw = false);

// For saving a received file out: folder is the work copy's folder to shred
// after the save (none when there is none); path is what to save: the cleaned
// copy, the file itself when it is not media, none when nothing may be saved.
struct SaveSource {
  std::optional<std::string> folder;
  std::optional<std::string> path;
};
rt::Task<SaveSource> cleanedForSave(std::string path, std::string name, std::string temporary);

// A file attached to a message. path none: nothing is sent; refused tells the
// caller to say the file could not be cleaned (a video or a picture the
// strippers know), otherwise that it could not be read.
struct SendCopy {
  std::string name;
  std::optional<std::string> path;
  bool video = false;
  bool refused = false;
};
// raw: the file's head is a raw camera picture format (FileFacts.raw).
rt::Task<SendCopy> copyForSend(std::string source, std::string destination, std::string name, bool raw);

// A picture held in memory on its way out: the send gate on a worker (strips,
// then refuses what still reads as carrying anything), or the stripper of its
// kind alone; none when refused or when it did not strip.
rt::Task<std::optional<std::vector<std::uint8_t>>> pictureForSend(std::vector<std::uint8_t> bytes);
rt::Task<std::optional<std::vector<std::uint8_t>>> pictureStripped(std::vector<std::uint8_t> bytes);
// "png", "gif", "webp" or "heic" by the sniffed kind, else "jpg".
std::string madePictureExt(std::span<const std::uint8_t> bytes);

// Writes a picture cleaned in memory; on failure the partial file is shredded
// and the answer is false.
rt::Task<bool> writeMadeCopy(std::string path, std::vector<std::uint8_t> bytes);

// A redraw as JPEG by the platform ("wrem/platform" "shrinkJpeg"); none for
// an empty or too large input, a failure or an answer that is not a JPEG. The
// desktop never redraws, so there it is always none.
rt::Task<std::optional<std::vector<std::uint8_t>>> drawAsJpeg(std::vector<std::uint8_t> bytes, int maxEdge = 1280,
                                                              int quality = 70);
// A redraw at 4,096 pixels and quality 90, then the in-memory send gate.
rt::Task<std::optional<std::vector<std::uint8_t>>> cleanJpegOf(std::vector<std::uint8_t> bytes);

// ---- the media trace ----------------------------------------------------------------------------
// Where trace lines go (the composition root points it at the desktop trace;
// empty: nowhere).
std::function<void(const std::string& line)>& mediaTraceSink();
// "media " + text, once per key.
void mediaTraceOnce(const std::string& key, const std::string& text);
// "media decode ok <kind>" or "media decode failed <kind> <error type>", once
// per outcome and path.
void traceDecode(const std::string& path, const std::optional<std::string>& errorType = std::nullopt);
// The picture kind's name of the file's head, or "unread " and the error type.
std::string mediaKindOf(const std::string& path);
// An error text without its first "error: ", lower-cased, only a-z, 0-9 and
// spaces, trimmed, at most 32 characters.
std::string traceCode(const std::string& errorText);
// Forgets which trace keys were written (tests).
void forgetMediaTracesForTesting();

}  // namespace velmo::media
