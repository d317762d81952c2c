#pragma once
// The own avatar: the generated face the user chose, a number per container
// kept in the secure store under the container's "my_avatar" (on the desktop
// inside the desktop vault), held twice: one value for the everyday side and
// one for the quiet (decoy) side. And the profile photo pick: a picture from
// the camera or the gallery, drawn upright and squared by the platform host,
// cropped by the user and cleaned into the strict profile-photo form.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/picks.h"
#include "runtime/notifier.h"
#include "runtime/task.h"

namespace velmo::app {

class OwnAvatar {
 public:
  // Whether the session's main database is a quiet container (the decoy side).
  using QuietNow = std::function<bool()>;
  // Tells the application state's listeners.
  using Told = std::function<void()>;
  OwnAvatar(QuietNow quiet, Told told) : quiet_(std::move(quiet)), told_(std::move(told)) {}

  // The quiet side's value while the decoy is in use, else the everyday one.
  std::optional<std::int64_t> myAvatar() const { return quiet_ && quiet_() ? quietValue_ : everydayValue_; }
  // Sets the side in use and writes it (none removes the item) under that
  // side's container key.
  rt::Task<void> setMyAvatar(std::optional<std::int64_t> choice);
  // Reads the everyday container's item (anything but a whole number reads as none).
  rt::Task<void> loadMyAvatar();
  // Reads the quiet container's item into the quiet side's value (when the
  // decoy comes into use).
  rt::Task<void> loadQuietAvatar();
  // The quiet side's value as the side switch carries it.
  void setQuietValue(std::optional<std::int64_t> v) { quietValue_ = v; }
  std::optional<std::int64_t> quietValue() const { return quietValue_; }

 private:
  QuietNow quiet_;
  Told told_;
  std::optional<std::int64_t> everydayValue_;
  std::optional<std::int64_t> quietValue_;
};

// A stored avatar text as a number: decimal digits with an optional sign, nothing else.
std::optional<std::int64_t> avatarNumberOf(const std::string& text);

// The program's own avatar (over the session and the application state).
OwnAvatar& ownAvatar();

// ---- the profile photo pick ------------------------------------------------------------------

enum class PhotoPicked { photo, none, unclean };
enum class PhotoFrom { camera, gallery };

// The crop square in picture pixels.
struct PhotoCrop {
  int left = 0, top = 0, side = 0;
};

// What a pick reaches: the camera, the gallery inside the lock's hold, the
// platform host's picture operations and the crop screen.
class PhotoPickLinks {
 public:
  virtual ~PhotoPickLinks() = default;
  // The camera's photo (none: closed without one).
  virtual rt::Task<std::optional<std::vector<std::uint8_t>>> camera() = 0;
  // One picture from the gallery, inside the lock's hold (none: nothing
  // picked; a container switch meanwhile raises vault::LockDropped).
  virtual rt::Task<std::optional<media::PickerFile>> gallery() = 0;
  virtual rt::Task<std::vector<std::uint8_t>> read(media::PickerFile file) = 0;
  virtual rt::Task<void> shred(std::vector<media::PickerFile> files) = 0;
  // "shrinkJpeg" (upright, at most 1,600 pixels, quality 92) and "squareJpeg"
  // (512 × 512, at most 98,304 bytes) of the platform host.
  virtual rt::Task<std::vector<std::uint8_t>> shrinkJpeg(std::vector<std::uint8_t> bytes) = 0;
  virtual rt::Task<std::vector<std::uint8_t>> squareJpeg(std::vector<std::uint8_t> upright, PhotoCrop crop) = 0;
  // Whether the calling screen is still shown.
  virtual bool stillShown() = 0;
  // The crop screen over the upright picture (none: cancelled).
  virtual rt::Task<std::optional<PhotoCrop>> crop(std::vector<std::uint8_t> upright) = 0;
  virtual void note(const std::string& line) = 0;
};

// The pick; the photo goes to take only when one was made.
rt::Task<PhotoPicked> pickProfilePhoto(std::shared_ptr<PhotoPickLinks> links, PhotoFrom from,
                                       std::function<void(std::vector<std::uint8_t>)> take);
// The upright picture squared by the host and cleaned; none when either fails.
rt::Task<std::optional<std::vector<std::uint8_t>>> squarePhoto(std::shared_ptr<PhotoPickLinks> links,
                                                                std::vector<std::uint8_t> upright, PhotoCrop crop);

// The program's pick links: the desktop has no camera and no host that draws
// pictures, so a pick that got a picture ends unclean there.
std::shared_ptr<PhotoPickLinks> appPhotoPickLinks();

}  // namespace velmo::app
