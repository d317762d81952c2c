#pragma once
// A chat's backdrop setting (controls::ChatWall) from its stored rows: the
// atmosphere name of its contacts or groups row and the photo of its
// wallpaper row, or the account's default when the chat has no value of its
// own. Reading never fails: an error gives the plain backdrop and a note.
//
// Picking a wallpaper photo: one picture from the picker (inside the lock's
// hold), cleaned of metadata on a worker, and handed to the caller's keep
// only while the session still has the databases it had when the pick began
// (a lock or a switch of container meanwhile stores nothing).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/db/chat_setting_rows.h"
#include "app/db/session.h"
#include "app/db/sql.h"
#include "controls/chat_backdrop.h"
#include "media/picks.h"
#include "runtime/task.h"

namespace velmo::app {

// The wall of a stored atmosphere name (any name that is no atmosphere, the
// photo mark "photo" included, is none) and a stored photo (none or empty:
// no photo).
controls::ChatWall chatWallFrom(const std::optional<std::string>& atmosphere, const std::optional<db::Blob>& photo);
// The wall of the default's row: none or a photo row without bytes give the
// plain backdrop.
controls::ChatWall wallOfDefault(const std::optional<db::WallpaperRow>& row);

// The chat's wall read through the session (the database that serves the chat):
// its own value, else the default.
rt::Task<controls::ChatWall> chatWallOf(const db::Session& session, std::string chat, bool group);
rt::Task<controls::ChatWall> defaultWallOf(const db::Session& session);
// Over the session in force.
rt::Task<controls::ChatWall> chatWall(std::string chat, bool group = false);
rt::Task<controls::ChatWall> defaultWall();
// True when the chat has no atmosphere value of its own.
rt::Task<bool> followsDefault(std::string chat, bool group = false);

// The outcome of a wallpaper pick.
enum class Picked { none, unclean, missed, kept };

// Stores the cleaned photo for the session; true when stored.
using KeepWall = std::function<rt::Task<bool>(db::SessionPtr session, std::vector<std::uint8_t> cleaned)>;

// Cleans the picture on a worker and keeps it, when the session in force
// still has the given one's databases.
rt::Task<Picked> keepPicked(db::SessionPtr session, std::vector<std::uint8_t> bytes, KeepWall keep);

// What a wallpaper pick reaches.
class WallPickLinks {
 public:
  virtual ~WallPickLinks() = default;
  // One picture, inside the lock's hold (a container switch raises vault::LockDropped).
  virtual rt::Task<std::optional<media::PickerFile>> pick() = 0;
  virtual rt::Task<std::vector<std::uint8_t>> read(media::PickerFile file) = 0;
  virtual rt::Task<void> shred(std::vector<media::PickerFile> files) = 0;
  virtual void note(const std::string& line) = 0;
};
// The desktop's: the file picker's picture filter, the file handed as it is.
std::shared_ptr<WallPickLinks> appWallPickLinks();

// The pick; onFailure hears of unclean and missed outcomes.
rt::Task<Picked> pickWallpaperPhoto(std::shared_ptr<WallPickLinks> links, std::function<void(Picked)> onFailure,
                                    KeepWall keep);

}  // namespace velmo::app
