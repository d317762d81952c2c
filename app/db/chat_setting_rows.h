#pragma once
// Chat setting rows: the unread and mention counters of chats, a chat's
// atmosphere (its wallpaper) with the wallpaper rows and files, the voice
// disguise switch, and the screenshot rule and announced capabilities of
// one-to-one chats.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/db/row_forms.h"
#include "app/db/rows_base.h"

namespace velmo::db {

struct WallpaperRow {
  std::string atmo;
  std::optional<Blob> photo;
};

class ChatSettingRows : protected RowsBase {
 public:
  // Counters.
  Task<void> bumpUnread(std::string_view peer);
  Task<void> clearUnread(std::string_view peer);
  Task<void> bumpGroupUnread(std::string_view group);
  Task<void> setGroupMentioned(std::string_view group);
  Task<void> clearGroupUnread(std::string_view group);

  // Atmospheres and wallpapers.
  Task<std::optional<std::string>> getAtmosphere(std::string_view peer);
  Task<std::optional<std::string>> getGroupAtmosphere(std::string_view group);
  Task<std::optional<WallpaperRow>> wallpaperRow(std::string_view chatKey);
  Task<void> setChatAtmosphere(std::string_view chat, std::optional<std::string_view> name, bool group);
  Task<bool> setChatPhoto(std::string_view chat, const Blob& photo, bool group);
  Task<void> setDefaultWallpaper(std::string_view name, const std::optional<Blob>& photo);
  // Wallpaper files (absolute paths) that no atmosphere names, modified before the time.
  Task<std::vector<std::string>> unnamedWallpapers(std::int64_t before);
  // Gives wallpaper files named after a peer random names (row first, then file).
  Task<void> renameNamedWallpapers();
  // The file names that "image:" atmospheres name.
  Task<std::set<std::string>> namedPhotos();
  // Shreds the wallpaper files of former "image:" atmospheres that no chat
  // names any more; never fails.
  Task<void> dropPhotos(const std::vector<std::optional<std::string>>& former);

  // Voice disguise.
  Task<void> setVoiceDisguise(std::string_view chat, bool on, bool group);
  Task<std::optional<bool>> voiceDisguiseOf(std::string_view chat, bool group);

  // The screenshot rule of one-to-one chats and the peer's capabilities.
  Task<ChatShots> shotsOf(std::string_view peer);
  Task<std::optional<std::int64_t>> turnShots(std::string_view peer, bool on);
  Task<bool> takeShots(std::string_view peer, std::optional<ShotsWord> word, bool plain,
                       std::optional<std::int64_t> writtenAt);
  Task<std::vector<std::string>> shotsCanTurnOn();
  Task<bool> takeCaps(std::string_view peer, const std::optional<std::vector<std::string>>& words, bool plain,
                      std::optional<std::int64_t> writtenAt);

 protected:
  explicit ChatSettingRows(WremDb& db) : RowsBase(db) {}
};

// The chat's atmosphere read on the given handle (group or contact row).
Task<std::optional<std::string>> wallOf(Executor& ex, std::string_view chat, bool group);
// The newest plain file of the folder named after the peer ("<peer>.jpg" or
// "<peer>_<16 hex>.jpg"), links not followed; none when there is none.
std::optional<std::string> namedAfter(const std::string& folder, const std::string& peer);
// The last path element of what follows "image:" in an atmosphere; none for other values.
std::optional<std::string> imageName(const std::optional<std::string>& atmosphere);

}  // namespace velmo::db
