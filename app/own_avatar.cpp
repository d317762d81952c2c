#include "app/own_avatar.h"

#include <charconv>

#include "app/app_state.h"
#include "app/db/common.h"
#include "app/db/group_shots_rows.h"
#include "app/db/session.h"
#include "app/db/wrem_db.h"
#include "app/picture_picks.h"
#include "media/profile_photo.h"
#include "runtime/channels.h"
#include "runtime/error_type.h"
#include "runtime/stores.h"
#include "vault/containers.h"
#include "vault/lock_state.h"

namespace velmo::app {

namespace {

constexpr const char* kAvatarItem = "my_avatar";

const db::WremContainer& sideContainer() {
  const db::SessionPtr s = db::currentSession();
  if (s && s->primary()) return s->primary()->container();
  return db::WremContainer::everyday();
}

}  // namespace

std::optional<std::int64_t> avatarNumberOf(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::int64_t n = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (*first == '+') ++first;
  const auto [end, ec] = std::from_chars(first, last, n);
  if (ec != std::errc() || end != last || first == last) return std::nullopt;
  return n;
}

rt::Task<void> OwnAvatar::setMyAvatar(std::optional<std::int64_t> choice) {
  const bool quiet = quiet_ && quiet_();
  const db::WremContainer& c = quiet ? db::WremContainer::quiet() : db::WremContainer::everyday();
  const std::string key = vault::settingKey(c, kAvatarItem);
  if (choice) {
    auto writing = rt::secureStorage().write(key, rt::SecureString(std::to_string(*choice)));
    co_await writing;
  } else {
    auto removing = rt::secureStorage().remove(key);
    co_await removing;
  }
  if (quiet) {
    quietValue_ = choice;
  } else {
    everydayValue_ = choice;
  }
  if (told_) told_();
}

rt::Task<void> OwnAvatar::loadMyAvatar() {
  auto reading = rt::secureStorage().read(vault::settingKey(db::WremContainer::everyday(), kAvatarItem));
  const std::optional<rt::SecureString> stored = co_await reading;
  everydayValue_ = stored ? avatarNumberOf(std::string(stored->view())) : std::nullopt;
  if (told_) told_();
}

rt::Task<void> OwnAvatar::loadQuietAvatar() {
  auto reading = rt::secureStorage().read(vault::settingKey(db::WremContainer::quiet(), kAvatarItem));
  const std::optional<rt::SecureString> stored = co_await reading;
  quietValue_ = stored ? avatarNumberOf(std::string(stored->view())) : std::nullopt;
  if (told_) told_();
}

OwnAvatar& ownAvatar() {
  static auto* avatar = new OwnAvatar([] { return db::quietContainer(sideContainer()); },
                                      [] {
                                        if (AppState* s = currentAppState()) s->notifyListeners();
                                      });
  return *avatar;
}

// ---- the profile photo pick ------------------------------------------------------------------

rt::Task<std::optional<std::vector<std::uint8_t>>> squarePhoto(std::shared_ptr<PhotoPickLinks> links,
                                                                std::vector<std::uint8_t> upright, PhotoCrop crop) {
  std::vector<std::uint8_t> square;
  std::exception_ptr err;
  try {
    auto drawing = links->squareJpeg(std::move(upright), crop);
    square = co_await drawing;
  } catch (...) {
    err = std::current_exception();
  }
  if (err) {
    links->note("photo: not drawn (" + rt::errorTypeName(err) + ")");
    co_return std::nullopt;
  }
  if (square.empty()) co_return std::nullopt;
  auto fitting = media::photoFitOffUi(std::move(square));
  co_return co_await fitting;
}

rt::Task<PhotoPicked> pickProfilePhoto(std::shared_ptr<PhotoPickLinks> links, PhotoFrom from,
                                       std::function<void(std::vector<std::uint8_t>)> take) {
  std::optional<std::vector<std::uint8_t>> bytes;
  if (from == PhotoFrom::camera) {
    auto shooting = links->camera();
    bytes = co_await shooting;
  } else {
    std::optional<media::PickerFile> picked;
    bool dropped = false;
    try {
      auto choosing = links->gallery();
      picked = co_await choosing;
    } catch (const vault::LockDropped&) {
      dropped = true;
    }
    if (dropped || !picked) co_return PhotoPicked::none;
    std::exception_ptr err;
    try {
      auto reading = links->read(*picked);
      bytes = co_await reading;
    } catch (...) {
      err = std::current_exception();
    }
    // The picker's copy goes in every case, also when the read failed.
    auto shredding = links->shred({*picked});
    co_await shredding;
    if (err) {
      links->note("photo: the pick did not read (" + rt::errorTypeName(err) + ")");
      co_return PhotoPicked::unclean;
    }
  }
  if (!bytes || bytes->empty()) co_return PhotoPicked::none;

  std::vector<std::uint8_t> upright;
  std::exception_ptr err;
  try {
    auto drawing = links->shrinkJpeg(std::move(*bytes));
    upright = co_await drawing;
  } catch (...) {
    err = std::current_exception();
  }
  if (err) links->note("photo: not drawn upright (" + rt::errorTypeName(err) + ")");
  if (err || upright.empty()) co_return PhotoPicked::unclean;

  if (!links->stillShown()) co_return PhotoPicked::none;
  auto cropping = links->crop(upright);
  const std::optional<PhotoCrop> crop = co_await cropping;
  if (!crop) co_return PhotoPicked::none;
  auto squaring = squarePhoto(links, std::move(upright), *crop);
  std::optional<std::vector<std::uint8_t>> photo = co_await squaring;
  if (!photo) co_return PhotoPicked::unclean;
  if (take) take(std::move(*photo));
  co_return PhotoPicked::photo;
}

namespace {

const rt::MethodChannel& hostChannel() {
  static const rt::MethodChannel channel("wrem/platform");
  return channel;
}

rt::Task<std::vector<std::uint8_t>> hostPicture(std::string method, codec::Value args) {
  auto asking = hostChannel().invokeMethod(method, std::move(args));
  const codec::Value answer = co_await asking;
  if (const codec::Bytes* b = answer.asBytes()) co_return *b;
  co_return std::vector<std::uint8_t>();
}

// The desktop has no camera and its host answers neither picture operation,
// so a pick that got a picture ends unclean; the crop screen is not in the
// program, and a crop asked for counts as cancelled.
class AppPhotoPickLinks final : public PhotoPickLinks {
 public:
  rt::Task<std::optional<std::vector<std::uint8_t>>> camera() override {
    co_return std::nullopt;
  }
  rt::Task<std::optional<media::PickerFile>> gallery() override { return pickOnePicture(); }
  rt::Task<std::vector<std::uint8_t>> read(media::PickerFile file) override {
    return readPickedPicture(std::move(file));
  }
  rt::Task<void> shred(std::vector<media::PickerFile> files) override {
    return media::shredPickedImages(std::move(files));
  }
  rt::Task<std::vector<std::uint8_t>> shrinkJpeg(std::vector<std::uint8_t> bytes) override {
    return hostPicture("shrinkJpeg", codec::Value(codec::mapOf({{"bytes", codec::Value(std::move(bytes))},
                                                                 {"maxEdge", std::int64_t(1600)},
                                                                 {"quality", std::int64_t(92)}})));
  }
  rt::Task<std::vector<std::uint8_t>> squareJpeg(std::vector<std::uint8_t> upright, PhotoCrop crop) override {
    return hostPicture("squareJpeg", codec::Value(codec::mapOf({{"bytes", codec::Value(std::move(upright))},
                                                                 {"left", std::int64_t(crop.left)},
                                                                 {"top", std::int64_t(crop.top)},
                                                                 {"side", std::int64_t(crop.side)},
                                                                 {"edge", std::int64_t(512)},
                                                                 {"most", std::int64_t(98'304)}})));
  }
  bool stillShown() override { return true; }
  rt::Task<std::optional<PhotoCrop>> crop(std::vector<std::uint8_t>) override {
    db::note("photo: no crop screen in this program");
    co_return std::nullopt;
  }
  void note(const std::string& line) override { db::note(line); }
};

}  // namespace

std::shared_ptr<PhotoPickLinks> appPhotoPickLinks() { return std::make_shared<AppPhotoPickLinks>(); }

}  // namespace velmo::app
