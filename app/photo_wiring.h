#pragma once
// The profile photos, the own avatar and the wallpaper pictures in the
// program: the photo book as the faces' photo store, the exchange behind the
// arrivals' photo frames and sweeps, the profile's avatar load and session
// follow, the side switch's book, the wipe's stop, the data layer's picture
// pipeline, and the backdrop's wallpaper pictures over the media decoder and
// the wallpaper image cache.
#include <map>
#include <memory>
#include <utility>

#include "app/ports.h"
#include "controls/avatar.h"
#include "controls/chat_backdrop.h"
#include "media/profile_photo.h"
#include "messaging/filing/filing_ports.h"
#include "screens/avatar_picker_screen.h"
#include "ui/images.h"
#include "vault/ports.h"

namespace velmo::app {

// The faces' photo store over a photo book: a face shows its id's photo,
// decoded once per photo and size while the book keeps the photo's bytes.
class BookAvatarPhotos final : public controls::AvatarPhotos {
 public:
  explicit BookAvatarPhotos(media::PhotoBook& book) : book_(book) {}
  rt::Notifier& changes() override { return book_; }
  std::shared_ptr<const std::vector<std::uint8_t>> photoOf(const std::string& seed) override { return book_.of(seed); }
  ui::El photoFace(std::shared_ptr<const std::vector<std::uint8_t>> bytes, double size, ui::El fallback) override;
  // The decoded sources kept for the photos in use (tests look at it).
  std::size_t sourcesKept() const { return sources_.size(); }

 private:
  ui::SourcePtr sourceOf(const std::shared_ptr<const std::vector<std::uint8_t>>& bytes, int px);
  struct Kept {
    std::weak_ptr<const std::vector<std::uint8_t>> bytes;
    ui::SourcePtr source;
  };
  media::PhotoBook& book_;
  std::map<std::pair<const void*, int>, Kept> sources_;
};

// The backdrop's wallpaper pictures: samples and sizes read on workers, the
// picture drawn through the wallpaper image cache, cover fit.
class MediaWallPhotos final : public controls::WallPhotos {
 public:
  rt::Task<std::optional<std::vector<ui::Color>>> photoSamples(
      std::shared_ptr<const controls::PhotoBytes> photo) override;
  rt::Task<std::optional<controls::PhotoSize>> photoSize(std::shared_ptr<const controls::PhotoBytes> photo) override;
  double veilFor(const std::optional<std::vector<ui::Color>>& samples, ui::Color ink, bool light) override {
    return controls::veilFor(samples, ink, light);
  }
  ui::El wallPicture(const std::string& memoKey, std::shared_ptr<const controls::PhotoBytes> photo,
                     controls::PhotoSize size, ui::Size screenPx) override;
};

// The arrivals' photo frames and sweeps go to the exchange; the rest to rest.
std::shared_ptr<messaging::MediaArrivals> photoArrivals(std::shared_ptr<messaging::MediaArrivals> rest);
// The profile's avatar load and session follow; the rest to rest.
std::shared_ptr<Profile> photoProfile(std::shared_ptr<Profile> rest);
// The side switch's photo book; the rest to rest.
std::shared_ptr<vault::MediaFiles> photoMediaFiles(std::shared_ptr<vault::MediaFiles> rest);
// The wipe stops the photo pacing with the handle's repoint.
std::shared_ptr<vault::WipeForgetting> photoWipeForgetting(std::shared_ptr<vault::WipeForgetting> rest);

// The avatar picker's neighbours: the own avatar of the side in use.
std::shared_ptr<screens::AvatarNeighbours> appAvatarNeighbours();

// Installs the faces' photo store over the process's book and the backdrop's
// wallpaper pictures.
void installPhotoWiring();

}  // namespace velmo::app
