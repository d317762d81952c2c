#pragma once
// A chat's backdrop setting (controls::ChatWall) from its stored rows: the
// atmosphere name of its contacts or groups row and the photo of its
// wallpaper row. The chat screens read it and hand it to ChatBackdrop.
#include <optional>
#include <string>
#include <string_view>

#include "app/db/sql.h"
#include "controls/chat_backdrop.h"
#include "runtime/task.h"

namespace velmo::db {
class Session;
}

namespace velmo::app {

// The wall of a stored atmosphere name (any name that is no atmosphere, the
// photo mark "photo" included, is none) and a stored photo (none or empty:
// no photo).
controls::ChatWall chatWallFrom(const std::optional<std::string>& atmosphere, const std::optional<db::Blob>& photo);

// The chat's wall read through the session (the database that serves the chat).
rt::Task<controls::ChatWall> chatWallOf(const db::Session& session, std::string chat, bool group);

}  // namespace velmo::app
