#pragma once
// Chat files and the form in which rows name them.
//
// Every column that names a chat file (messages.media_path and file_path, and
// the "image:" atmospheres of contacts and groups) stores it relative to the
// container that holds the row: the area ("media" or "wallpapers", without the
// container's folder suffix), a "/", then the file's name inside the area, for
// example "media/ab12.jpg" or "image:wallpapers/wp_….jpg". A container resolves
// it in its own folder of that area (documents folder / area + folder suffix),
// so a row copied into another container names the file there unchanged, and
// moving a chat is moving its files. Rows written before this form hold
// absolute paths inside the container's folders; every reader still accepts
// them and the chat mover lists both forms.
//
// Nothing outside the container's folders is ever resolved: no absolute path
// elsewhere, no ".." step, no other area, and no link on the way from the area
// folder to the file's folder. Only resolved paths are handed to the shredder
// (app/db/shredding.h), and only after the rows naming them are committed away.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/db/container.h"
#include "app/db/sql.h"

namespace velmo::db {

inline constexpr std::string_view kMediaArea = "media";
inline constexpr std::string_view kWallpaperArea = "wallpapers";
inline constexpr std::string_view kImageAtmo = "image:";

// The stored form of a file of an area: "<area>/<name>".
std::string storedChatPath(std::string_view area, std::string_view name);
// The stored form of a path that names a file of the container's areas, given
// in either form (relative, or absolute inside an area folder); none otherwise.
// With an area only paths of that area are taken.
std::optional<std::string> relativeChatPath(std::string_view stored, const WremContainer& container,
                                            std::optional<std::string_view> area = std::nullopt);
// Whether a stored text is a chat file in the relative form of that area.
bool isRelativeChatPath(std::string_view stored, std::string_view area);
// The absolute path of a stored chat file, when it resolves inside the
// container's area folder with real folders (no links) all the way down.
std::optional<std::string> chatFileOf(std::string_view stored, const WremContainer& container,
                                      std::optional<std::string_view> area = std::nullopt);
// The absolute path to shred for a stored chat file, when it resolves; a path
// that leads anywhere else is traced and never handed to the shredder.
std::optional<std::string> chatFileToShred(std::string_view stored, const WremContainer& container,
                                           std::optional<std::string_view> area = std::nullopt);
// The files to shred of the non-empty media_path and file_path of each row.
std::vector<std::string> chatFilesToShred(const Rows& rows, const WremContainer& container);

}  // namespace velmo::db
