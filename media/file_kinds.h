#pragma once
// What a file is: its kind, extension and media type, from its name and its
// first bytes, and for archives from the entry names of their ZIP directory,
// so that an app installer cannot pass as a picture, a document or an
// innocent archive. Everything here is pure; the reads that feed it live in
// media/file_facts.h.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::media {

enum class FileKind { picture, video, audio, pdf, document, archive, text, installer, other };
enum class FileShape { picture, video, card };

struct FileFacts {
  FileKind kind = FileKind::other;
  std::string ext;  // lower case, no dot; may be empty
  std::optional<std::string> mime;
  bool isoMedia = false;  // an ISO base media file (the MP4 family)
  bool raw = false;       // a picture format the metadata stripper cannot clean in place
  bool operator==(const FileFacts&) const = default;
};

const char* kindName(FileKind kind);

// Name tests (no file access).
// The lower-cased extension (1 to 10 letters or digits after a dot that is not
// the first character); empty otherwise.
std::string extOf(std::string_view name);
// extOf the cleaned name.
std::string nameExt(std::string_view name);
FileKind kindOfName(std::string_view name);
// In the extension table or an installer extension.
bool knownExt(std::string_view ext);
bool installerExt(std::string_view ext);
bool nameSaysInstaller(std::string_view name);
// The text after the last dot of the unchanged name is a video extension.
bool nameSaysVideo(const std::optional<std::string>& name);
bool pictureShapedExt(std::string_view ext);
// The one cleaned form of a peer-given name; installers are forced to "apk".
std::string safeFileName(const std::optional<std::string>& name, const std::optional<FileFacts>& facts = std::nullopt);
// What the name alone tells.
FileFacts nameOnlyFacts(const std::optional<std::string>& name);

// Facts from a name and a head (and, for archives, the directory's names).
FileFacts factsOf(const std::optional<std::string>& name, std::span<const std::uint8_t> head,
                  const std::optional<std::vector<std::string>>& zipNames = std::nullopt, bool zipBroken = false);
FileShape fileShapeOf(const FileFacts& facts);

// ZIP tests on names and heads.
bool isZipHead(std::span<const std::uint8_t> head);
bool zipHoldsInstaller(const std::vector<std::string>& names);
// The name of the first local entry of a head that opens a ZIP archive.
std::optional<std::vector<std::string>> firstZipEntry(std::span<const std::uint8_t> head);

}  // namespace velmo::media
