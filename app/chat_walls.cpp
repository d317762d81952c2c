#include "app/chat_walls.h"

#include <memory>
#include <utility>

#include "app/db/common.h"
#include "app/picture_picks.h"
#include "media/profile_photo.h"
#include "runtime/error_type.h"
#include "vault/lock_state.h"

namespace velmo::app {

namespace {

bool sameDatabases(const db::SessionPtr& a, const db::SessionPtr& b) {
  return a && b && a->primary() == b->primary() && a->vault() == b->vault();
}

class AppWallPickLinks final : public WallPickLinks {
 public:
  rt::Task<std::optional<media::PickerFile>> pick() override { return pickOnePicture(); }
  rt::Task<std::vector<std::uint8_t>> read(media::PickerFile file) override {
    return readPickedPicture(std::move(file));
  }
  rt::Task<void> shred(std::vector<media::PickerFile> files) override {
    return media::shredPickedImages(std::move(files));
  }
  void note(const std::string& line) override { db::note(line); }
};

}  // namespace

controls::ChatWall chatWallFrom(const std::optional<std::string>& atmosphere, const std::optional<db::Blob>& photo) {
  controls::ChatWall wall;
  wall.atmo = controls::atmoFromName(atmosphere.value_or(""));
  if (photo && !photo->empty()) wall.photo = std::make_shared<const controls::PhotoBytes>(*photo);
  return wall;
}

controls::ChatWall wallOfDefault(const std::optional<db::WallpaperRow>& row) {
  if (!row) return {};
  if (row->atmo == "photo") return chatWallFrom(std::nullopt, row->photo);
  return chatWallFrom(row->atmo, std::nullopt);
}

rt::Task<controls::ChatWall> defaultWallOf(const db::Session& session) {
  std::optional<db::WallpaperRow> row;
  std::exception_ptr err;
  try {
    auto reading = session.defaultWallpaper();
    row = co_await reading;
  } catch (...) {
    err = std::current_exception();
  }
  if (err) {
    db::note("wallpaper: no default read (" + rt::errorTypeName(err) + ")");
    co_return controls::ChatWall{};
  }
  co_return wallOfDefault(row);
}

rt::Task<controls::ChatWall> chatWallOf(const db::Session& session, std::string chat, bool group) {
  std::optional<std::string> name;
  std::optional<db::Blob> photo;
  std::exception_ptr err;
  try {
    if (group) {
      auto t = session.getGroupAtmosphere(chat);
      name = co_await t;
    } else {
      auto t = session.getAtmosphere(chat);
      name = co_await t;
    }
    if (name && *name == "photo") {
      auto p = session.chatPhotoOf(chat, group);
      photo = co_await p;
    }
  } catch (...) {
    err = std::current_exception();
  }
  if (err) {
    db::note("wallpaper: not read (" + rt::errorTypeName(err) + ")");
    co_return controls::ChatWall{};
  }
  if (!name) {
    auto falling = defaultWallOf(session);
    co_return co_await falling;
  }
  if (*name == "photo") co_return chatWallFrom(std::nullopt, photo);
  co_return chatWallFrom(name, std::nullopt);
}

rt::Task<controls::ChatWall> chatWall(std::string chat, bool group) {
  const db::SessionPtr s = db::currentSession();
  if (!s) co_return controls::ChatWall{};
  auto reading = chatWallOf(*s, std::move(chat), group);
  co_return co_await reading;
}

rt::Task<controls::ChatWall> defaultWall() {
  const db::SessionPtr s = db::currentSession();
  if (!s) co_return controls::ChatWall{};
  auto reading = defaultWallOf(*s);
  co_return co_await reading;
}

rt::Task<bool> followsDefault(std::string chat, bool group) {
  const db::SessionPtr s = db::currentSession();
  if (!s) co_return true;
  std::optional<std::string> name;
  if (group) {
    auto t = s->getGroupAtmosphere(chat);
    name = co_await t;
  } else {
    auto t = s->getAtmosphere(chat);
    name = co_await t;
  }
  co_return !name.has_value();
}

rt::Task<Picked> keepPicked(db::SessionPtr session, std::vector<std::uint8_t> bytes, KeepWall keep) {
  auto cleaning = media::wallPhotoCleanOffUi(std::move(bytes));
  const std::optional<media::PhotoBytes> cleaned = co_await cleaning;
  if (!cleaned) co_return Picked::unclean;
  const db::SessionPtr now = db::currentSession();
  if (!sameDatabases(session, now)) co_return Picked::none;
  bool kept = false;
  try {
    auto keeping = keep(now, *cleaned);
    kept = co_await keeping;
  } catch (...) {
    db::note("wallpaper: not kept (" + rt::errorTypeName(std::current_exception()) + ")");
  }
  co_return kept ? Picked::kept : Picked::missed;
}

rt::Task<Picked> pickWallpaperPhoto(std::shared_ptr<WallPickLinks> links, std::function<void(Picked)> onFailure,
                                    KeepWall keep) {
  const db::SessionPtr began = db::currentSession();
  std::optional<media::PickerFile> picked;
  bool dropped = false;
  try {
    auto choosing = links->pick();
    picked = co_await choosing;
  } catch (const vault::LockDropped&) {
    dropped = true;
  }
  if (dropped || !picked) co_return Picked::none;
  std::vector<std::uint8_t> bytes;
  std::exception_ptr err;
  try {
    auto reading = links->read(*picked);
    bytes = co_await reading;
  } catch (...) {
    err = std::current_exception();
  }
  auto shredding = links->shred({*picked});
  co_await shredding;
  Picked outcome = Picked::unclean;
  if (err) {
    links->note("wallpaper: the pick did not read (" + rt::errorTypeName(err) + ")");
  } else {
    auto keeping = keepPicked(began, std::move(bytes), std::move(keep));
    outcome = co_await keeping;
  }
  if ((outcome == Picked::unclean || outcome == Picked::missed) && onFailure) onFailure(outcome);
  co_return outcome;
}

std::shared_ptr<WallPickLinks> appWallPickLinks() { return std::make_shared<AppWallPickLinks>(); }

}  // namespace velmo::app
