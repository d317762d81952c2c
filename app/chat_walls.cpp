#include "app/chat_walls.h"

#include <memory>
#include <utility>

#include "app/db/session.h"

namespace velmo::app {

controls::ChatWall chatWallFrom(const std::optional<std::string>& atmosphere, const std::optional<db::Blob>& photo) {
  controls::ChatWall wall;
  wall.atmo = controls::atmoFromName(atmosphere.value_or(""));
  if (photo && !photo->empty()) wall.photo = std::make_shared<const controls::PhotoBytes>(*photo);
  return wall;
}

rt::Task<controls::ChatWall> chatWallOf(const db::Session& session, std::string chat, bool group) {
  std::optional<std::string> name;
  if (group) {
    auto t = session.getGroupAtmosphere(chat);
    name = co_await t;
  } else {
    auto t = session.getAtmosphere(chat);
    name = co_await t;
  }
  auto p = session.chatPhotoOf(chat, group);
  std::optional<db::Blob> photo = co_await p;
  co_return chatWallFrom(name, photo);
}

}  // namespace velmo::app
